// Reading and writing the standard streams: the end of input and a reader that has gone are
// endings, every other failure is a failure that names its stream and error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "platform/Platform.hpp"
#include "platform/posix/StandardStreams.hpp"

namespace quillmor {
namespace {

// A descriptor closed when the test ends.
struct Fd {
  int fd;
  explicit Fd(int value) : fd(value) { EXPECT_GE(fd, 0); }
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  void close() {
    ::close(fd);
    fd = -1;
  }
};

struct Pipe {
  Fd reader;
  Fd writer;
  static Pipe make(int flags = 0) {
    int fds[2] = {-1, -1};
    EXPECT_EQ(::pipe2(fds, flags), 0);
    return Pipe{Fd(fds[0]), Fd(fds[1])};
  }
};

template <typename Call>
std::string failureOf(Call call) {
  try {
    call();
  } catch (const StreamFailure& failure) {
    return failure.what();
  }
  return "no failure";
}

TEST(StandardStreams, ReadGivesBytesTheEndAndNothingYet) {
  Pipe pipe = Pipe::make();
  EXPECT_EQ(readByteNow(pipe.reader.fd), Platform::noByteYet);  // the writer has more to come
  ASSERT_EQ(::write(pipe.writer.fd, "\xff", 1), 1);
  EXPECT_EQ(readByteNow(pipe.reader.fd), 255);
  pipe.writer.close();
  EXPECT_EQ(readByteNow(pipe.reader.fd), Platform::endOfInput);

  const Fd null(::open("/dev/null", O_RDONLY));
  EXPECT_EQ(readByteNow(null.fd), Platform::endOfInput);
}

TEST(StandardStreams, ReadThatFailsIsNoEndOfInput) {
  const Fd directory(::open("/", O_RDONLY | O_DIRECTORY));
  EXPECT_EQ(failureOf([&] { readByteNow(directory.fd); }), "standard input: Is a directory");
}

TEST(StandardStreams, WriteToAFullDeviceFails) {
  const Fd full(::open("/dev/full", O_WRONLY));
  EXPECT_EQ(failureOf([&] { writeStandardOutput(full.fd, "text\n"); }),
            "standard output: No space left on device");
  EXPECT_EQ(failureOf([&] { writeStandardOutput(full.fd, ""); }), "no failure");
}

TEST(StandardStreams, AReaderThatHasGoneEndsLikeSigpipe) {
  const auto previous = ::signal(SIGPIPE, SIG_IGN);  // as the platforms have it
  Pipe pipe = Pipe::make();
  pipe.reader.close();
  try {
    writeStandardOutput(pipe.writer.fd, "text\n");
    ADD_FAILURE() << "the write went through";
  } catch (const ProcessExit& exit) {
    EXPECT_EQ(exit.status, 0);
    EXPECT_EQ(exit.signal, SIGPIPE);
  }
  ::signal(SIGPIPE, previous);
}

TEST(StandardStreams, AFullOutputThatDoesNotBlockTakesEverythingInTime) {
  Pipe pipe = Pipe::make(O_NONBLOCK);
  std::string text(1 << 20, '\0');  // far more than a pipe holds
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i * 7 % 251);
  std::string received;
  std::thread reader([&] {
    char buffer[4096];
    ::fcntl(pipe.reader.fd, F_SETFL, 0);
    for (ssize_t n; (n = ::read(pipe.reader.fd, buffer, sizeof buffer)) > 0;)
      received.append(buffer, static_cast<std::size_t>(n));
  });
  writeStandardOutput(pipe.writer.fd, text);
  pipe.writer.close();
  reader.join();
  EXPECT_TRUE(received == text) << received.size() << " of " << text.size() << " bytes";
}

}  // namespace
}  // namespace quillmor
