#include "platform/posix/WriteAll.hpp"

#include <unistd.h>

#include <cerrno>

namespace quillmor {

bool writeAll(int fd, std::string_view bytes) noexcept {
  const int savedErrno = errno;
  bool written = true;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      written = false;
      break;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  errno = savedErrno;
  return written;
}

}  // namespace quillmor
