# The web page, included by the top CMakeLists.txt in an emscripten build (emcmake): the show,
# its services, the picture and the wave compiled to WebAssembly, with the page around them,
# as a static site in site/: index.html, quillmor.js and quillmor.wasm, nothing else.

set(web_dir ${CMAKE_CURRENT_SOURCE_DIR}/platform/web)
set(site_dir ${CMAKE_CURRENT_BINARY_DIR}/site)
file(GLOB web_sources CONFIGURE_DEPENDS ${web_dir}/*.cpp)
add_executable(quillmor_web
  ${web_sources}
  app/WebMain.cpp
  app/ShowStart.cpp
  platform/picture/TextPicture.cpp
  platform/picture/PictureScaler.cpp
  platform/picture/RgbaPicture.cpp
  platform/audio/SquareWave.cpp
  ${glyph_table})
target_link_libraries(quillmor_web PRIVATE quillmor_kit)
# The wave runs alone in a second instance of the module, in the audio worklet, whose imports
# do nothing: its code must call none, so it is built without exceptions (whose calls go
# through imports).
set_source_files_properties(${web_dir}/WaveExports.cpp ${web_dir}/WaveRenderer.cpp
  platform/audio/SquareWave.cpp PROPERTIES COMPILE_OPTIONS -fno-exceptions)
set_target_properties(quillmor_web PROPERTIES
  OUTPUT_NAME quillmor
  SUFFIX .js
  RUNTIME_OUTPUT_DIRECTORY ${site_dir}
  LINK_DEPENDS ${web_dir}/page/page.js)
target_link_options(quillmor_web PRIVATE
  # The show's blocking waits sleep in pageSleep: the stack is put aside and the page goes
  # back to the browser until the sleep ends.
  -sASYNCIFY
  "-sASYNCIFY_IMPORTS=['pageSleep']"
  -sASYNCIFY_STACK_SIZE=65536
  # A full-screen canvas of many pixels needs more than the first 16 MiB.
  -sALLOW_MEMORY_GROWTH=1
  -sENVIRONMENT=web
  # The exports by their own names (not minified): the audio worklet calls the wave's so.
  -sDECLARE_ASM_MODULE_EXPORTS=0
  # Linked at -O2, which runs no meta-DCE: emscripten 3.1.69's, at -O3, takes ASYNCIFY's own
  # exports (asyncify_start_unwind ...) for unused when the exports are not declared one by
  # one, and drops them, so the page aborts at its first sleep. The code is compiled at -O3.
  -O2
  -sFILESYSTEM=0
  # The runtime's string helpers that the EM_JS functions call: emscripten 3.1.69 leaves out
  # those that nothing asks for.
  "-sEXPORTED_RUNTIME_METHODS=['UTF8ToString','stringToUTF8']"
  --pre-js ${web_dir}/page/page.js)

# The page, with the project's icon in it, so that it fetches no icon of its own.
add_custom_command(
  OUTPUT ${site_dir}/index.html
  COMMAND ${CMAKE_COMMAND} -DTEMPLATE=${web_dir}/page/index.html.in
          -DICON=${CMAKE_CURRENT_SOURCE_DIR}/data/quillmor.svg -DOUTPUT=${site_dir}/index.html
          -P ${web_dir}/page/MakePage.cmake
  DEPENDS ${web_dir}/page/index.html.in ${web_dir}/page/MakePage.cmake
          ${CMAKE_CURRENT_SOURCE_DIR}/data/quillmor.svg
  COMMENT "Writing the page"
  VERBATIM)
add_custom_target(quillmor_page ALL DEPENDS ${site_dir}/index.html)
