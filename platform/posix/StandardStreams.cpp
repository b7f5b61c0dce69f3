/*
 * Reads standard input one byte at a time without waiting, and writes standard output until every
 * byte is taken. Both loops retry after EINTR; end of input, an empty pipe and a vanished reader
 * have their own outcomes, and other errors become StreamFailure.
 */
#include "platform/posix/StandardStreams.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "platform/Platform.hpp"

namespace quillmor {

namespace {

[[noreturn]] void fail(const char* stream, int error) {
  throw StreamFailure(std::string(stream) + ": " + std::system_category().message(error));
}

}  // namespace

int readByteNow(int fd) {
  pollfd input{fd, POLLIN, 0};
  for (;;) {
    // The zero timeout keeps the read below from waiting on a blocking descriptor. A hang-up
    // counts as ready too, so that read can report the end.
    const int ready = ::poll(&input, 1, 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) return Platform::noByteYet;  // a pipe whose writer has more to come
    unsigned char byte = 0;
    const ssize_t n = ::read(fd, &byte, 1);
    if (n == 1) return byte;
    if (n == 0) return Platform::endOfInput;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return Platform::noByteYet;
    fail("standard input", errno);
  }
}

void writeStandardOutput(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n >= 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // Someone else's descriptor that does not block: wait until it takes more, as a
      // blocking one would.
      pollfd output{fd, POLLOUT, 0};
      ::poll(&output, 1, -1);
      continue;
    }
    // write returns this only while SIGPIPE is ignored, blocked or handled; its default action
    // would end the process first.
    if (errno == EPIPE) throw ProcessExit{0, SIGPIPE};
    fail("standard output", errno);
  }
}

bool isRedirectedData(int fd) noexcept {
  struct stat status = {};
  if (::fstat(fd, &status) != 0) return false;
  return S_ISREG(status.st_mode) || S_ISFIFO(status.st_mode);
}

}  // namespace quillmor
