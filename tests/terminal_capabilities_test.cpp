#include <gtest/gtest.h>

#include "platform/terminal/TerminalCapabilities.hpp"

namespace quillmor {
namespace {

struct EncodingCase {
  const char* name;
  TerminalEnvironment environment;
  ColourEncoding expected;
};

TEST(TerminalCapabilities, ColourEncodingFromTheEnvironment) {
  using enum ColourEncoding;
  const EncodingCase cases[] = {
      {"truecolor", {"xterm-256color", "truecolor", "", ""}, trueColour},
      {"24bit", {"xterm", "24bit", "", ""}, trueColour},
      {"256color without COLORTERM", {"xterm-256color", "", "", ""}, palette256},
      {"tmux's own TERM", {"tmux-256color", "", "", "/tmp/tmux-0/default,1,0"}, palette256},
      {"tmux with truecolor", {"screen-256color", "truecolor", "", "/tmp/t,1,0"}, trueColour},
      {"plain xterm", {"xterm", "", "", ""}, ansi16},
      {"linux console", {"linux", "", "", ""}, ansi16},
      {"an unknown COLORTERM", {"xterm", "yes", "", ""}, ansi16},
      {"screen with STY", {"screen-256color", "truecolor", "1234.pts-0.host", ""}, palette256},
      {"screen by TERM", {"screen", "truecolor", "", ""}, ansi16},
      {"screen.xterm-256color by TERM", {"screen.xterm-256color", "truecolor", "", ""}, palette256},
      {"screen TERM inside tmux", {"screen", "truecolor", "", "/tmp/t,1,0"}, trueColour},
      {"screen-like name, not screen", {"screenish", "truecolor", "", ""}, trueColour},
  };
  for (const EncodingCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(chooseColourEncoding(c.environment), c.expected);
  }
}

TEST(TerminalCapabilities, OnlyTheDumbTerminalCannotShowTheScreen) {
  EXPECT_TRUE(cannotShowScreen({"dumb", "", "", ""}));
  EXPECT_FALSE(cannotShowScreen({"xterm", "", "", ""}));
  EXPECT_FALSE(cannotShowScreen({"", "", "", ""}));
}

}  // namespace
}  // namespace quillmor
