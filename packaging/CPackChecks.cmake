# Read by cpack before it makes a package. The Debian package's Depends come from
# dpkg-shlibdeps (dpkg-dev), which cpack runs on the binaries it finds with `file`: without
# either, cpack would make a package whose Depends are incomplete.
if(CPACK_GENERATOR STREQUAL "DEB")
  cmake_policy(SET CMP0109 NEW)  # a program is what may be run
  find_program(QUILLMOR_DPKG_SHLIBDEPS dpkg-shlibdeps)
  find_program(QUILLMOR_FILE file)
  if(NOT QUILLMOR_DPKG_SHLIBDEPS OR NOT QUILLMOR_FILE)
    message(FATAL_ERROR "the Debian package needs dpkg-shlibdeps (dpkg-dev) and file to "
                        "compute its Depends: scripts/install-deps.sh installs them")
  endif()
endif()
