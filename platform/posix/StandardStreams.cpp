#include "platform/posix/StandardStreams.hpp"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Platform.hpp"

namespace quillmor {

int readByteNow(int fd) noexcept {
  pollfd input{fd, POLLIN, 0};
  for (;;) {
    const int ready = ::poll(&input, 1, 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) return Platform::noByteYet;  // a pipe whose writer has more to come
    unsigned char byte = 0;
    const ssize_t n = ::read(fd, &byte, 1);
    if (n == 1) return byte;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Platform::noByteYet;
    return Platform::endOfInput;
  }
}

bool isRedirectedData(int fd) noexcept {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return false;
  return S_ISREG(status.st_mode) || S_ISFIFO(status.st_mode);
}

}  // namespace quillmor
