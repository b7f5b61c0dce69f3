/*
 * Repeats write(2) on the unwritten rest until it is empty or an error other than EINTR ends it.
 */
#include "platform/posix/WriteAll.hpp"

#include <unistd.h>

#include <cerrno>

namespace quillmor {

int writeAll(int fd, std::string_view bytes) noexcept {
  const int savedErrno = errno;
  int error = 0;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  // Last, because a failed write, even an interrupted one, changes it.
  errno = savedErrno;
  return error;
}

}  // namespace quillmor
