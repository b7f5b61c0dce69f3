// The frame writer on a pseudo-terminal that nobody reads: what the terminal does not take is
// kept, goes out first when it is read, and what ends a frame cut short is known beforehand.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "platform/terminal/FrameWriter.hpp"

namespace quillmor {
namespace {

constexpr std::string_view frameBegin = "\x1b[?2026h";
constexpr std::string_view frameEnd = "\x1b[?2026l";

class Pty {
 public:
  Pty() {
    termios modes{};
    cfmakeraw(&modes);
    EXPECT_EQ(openpty(&master, &slave, nullptr, &modes, nullptr), 0);
    writer = ::open(ttyname(slave), O_WRONLY | O_NOCTTY | O_NONBLOCK);
    EXPECT_GE(writer, 0);
  }
  ~Pty() {
    ::close(writer);
    ::close(slave);
    ::close(master);
  }
  // Everything the terminal has been given so far.
  std::string readAll() {
    std::string got;
    char buffer[4096];
    for (;;) {
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) return got;
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n <= 0) return got;
      got.append(buffer, static_cast<std::size_t>(n));
    }
  }
  int master = -1, slave = -1, writer = -1;
};

// A frame far larger than the terminal's buffer, of colour changes, moves and UTF-8 glyphs.
std::string bigFrame() {
  std::string frame(frameBegin);
  while (frame.size() < 400'000) frame += "\x1b[38;2;170;85;0;48;2;0;0;170m\xe2\x96\x88\x1b[12;34H";
  frame += frameEnd;
  return frame;
}

TEST(FrameWriter, KeepsWhatTheTerminalDoesNotTakeAndSendsItFirst) {
  Pty pty;
  FrameWriter writer(pty.writer);
  const std::string frame = bigFrame();
  EXPECT_EQ(writer.write(frame), 0);  // returns at once however full the terminal is
  ASSERT_TRUE(writer.pending());
  EXPECT_LT(writer.bytesWritten(), frame.size());
  EXPECT_EQ(writer.write("\a"), 0);  // kept after the frame
  std::string got;
  for (int i = 0; i < 1000 && writer.pending(); ++i) {
    got += pty.readAll();
    EXPECT_EQ(writer.drain(), 0);
  }
  got += pty.readAll();
  EXPECT_FALSE(writer.pending());
  EXPECT_EQ(got, frame + "\a");
}

// Cut anywhere, the safe ending completes the unit the terminal got part of and closes the
// frame: what the terminal got, then the ending, parse as whole sequences and characters.
TEST(FrameWriter, SafeEndingCompletesTheCutUnitAndTheFrame) {
  Pty pty;
  FrameWriter writer(pty.writer);
  const std::string frame = bigFrame();
  writer.write(frame);
  ASSERT_TRUE(writer.pending());
  const std::string ending(writer.safeEnding());
  const std::string got = pty.readAll() + ending;
  EXPECT_TRUE(got.ends_with(frameEnd));
  // What came, taken unit by unit, ends on a unit's end just before the end mark.
  const std::string body = got.substr(0, got.size() - frameEnd.size());
  const std::string unit = "\x1b[38;2;170;85;0;48;2;0;0;170m\xe2\x96\x88\x1b[12;34H";
  std::size_t at = frameBegin.size();
  while (at < body.size()) {
    const std::size_t next = body.find('\x1b', at + 1);
    const std::string_view piece =
        std::string_view(body).substr(at, next == std::string::npos ? body.size() - at : next - at);
    EXPECT_TRUE(unit.find(piece) != std::string::npos) << "a piece that is no whole unit";
    at = next == std::string::npos ? body.size() : next;
  }
  const char last = body.back();
  EXPECT_TRUE(last == 'm' || last == 'H' || last == '\x88' || last == 'h') << int(last);
  // Once everything is out, nothing is owed.
  writer.discard();
  EXPECT_TRUE(writer.safeEnding().empty());
}

TEST(FrameWriter, CutShortKeepsOnlyTheSafeEnding) {
  Pty pty;
  FrameWriter writer(pty.writer);
  writer.write(bigFrame());
  ASSERT_TRUE(writer.pending());
  const std::string ending(writer.safeEnding());
  writer.cutShort();
  std::string got;
  for (int i = 0; i < 100 && writer.pending(); ++i) {
    got += pty.readAll();
    writer.drain();
  }
  got += pty.readAll();
  EXPECT_TRUE(got.ends_with(ending));
}

}  // namespace
}  // namespace quillmor
