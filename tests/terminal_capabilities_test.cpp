/*
 * Checks three decisions made from a terminal's environment strings: how colours are encoded,
 * whether erasing fills with the background colour, and whether the screen can be shown at all.
 * The first two tests walk tables of named cases, the last calls its function directly. The
 * environments are literals, so no test here sets the process's own variables.
 */
#include <gtest/gtest.h>

#include "platform/terminal/TerminalCapabilities.hpp"

namespace quillmor {
namespace {

struct EncodingCase {
  const char* name;
  // Filled by position: TERM, COLORTERM, STY, TMUX. Swapping the last two would turn a tmux case
  // into a screen one.
  TerminalEnvironment environment;
  ColourEncoding expected;
};

TEST(TerminalCapabilities, ColourEncodingFromTheEnvironment) {
  using enum ColourEncoding;
  // COLORTERM counts only outside GNU screen, which shows by STY or by a TERM of "screen", alone
  // or followed by a dot or hyphen. So "screen" with "truecolor" gives ansi16, but trueColour once
  // TMUX is set.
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
    // Names the row in a failure, since the expectation below is the same line for each.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(chooseColourEncoding(c.environment), c.expected);
  }
}

struct EraseCase {
  const char* name;
  TerminalEnvironment environment;
  bool erasesInBackground;
};

TEST(TerminalCapabilities, EraseInTheBackgroundColourExceptInGnuScreen) {
  // STY outweighs TERM: "xterm" with STY set still expects false. A "-bce" ending turns a screen
  // case back to true, and so does TMUX.
  const EraseCase cases[] = {
      {"xterm", {"xterm-256color", "", "", ""}, true},
      {"linux console", {"linux", "", "", ""}, true},
      {"TERM unset", {"", "", "", ""}, true},
      {"tmux", {"tmux-256color", "", "", "/tmp/t,1,0"}, true},
      {"tmux with a screen TERM", {"screen-256color", "", "", "/tmp/t,1,0"}, true},
      {"screen with STY", {"screen.xterm-256color", "", "1234.pts-0.host", ""}, false},
      {"screen with STY and another TERM", {"xterm", "", "1234.pts-0.host", ""}, false},
      {"screen set to defbce", {"screen-bce", "", "1234.pts-0.host", ""}, true},
      {"a screen TERM without STY (ssh from screen)", {"screen-256color", "", "", ""}, false},
      {"screen TERM, defbce, without STY", {"screen.xterm-256color-bce", "", "", ""}, true},
  };
  for (const EraseCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(erasesInBackground(c.environment), c.erasesInBackground);
  }
}

TEST(TerminalCapabilities, OnlyTheDumbTerminalCannotShowTheScreen) {
  EXPECT_TRUE(cannotShowScreen({"dumb", "", "", ""}));
  EXPECT_FALSE(cannotShowScreen({"xterm", "", "", ""}));
  // An empty TERM is not taken for a dumb terminal.
  EXPECT_FALSE(cannotShowScreen({"", "", "", ""}));
}

}  // namespace
}  // namespace quillmor
