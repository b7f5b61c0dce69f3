#pragma once
#include <string_view>

#include "platform/terminal/ColourEncoding.hpp"

namespace quillmor {

// What the environment says about the terminal. An unset variable is the empty string.
struct TerminalEnvironment {
  std::string_view term;       // TERM
  std::string_view colorTerm;  // COLORTERM
  std::string_view sty;        // STY: set inside GNU screen
  std::string_view tmux;       // TMUX: set inside tmux

  static TerminalEnvironment fromProcess();
};

// The colour encoding the terminal can show: exact RGB where COLORTERM says truecolor or 24bit,
// except inside GNU screen, which drops 24-bit colours (tmux passes them on or maps them);
// else the 256-colour palette where TERM names 256color; else the 16 ANSI colours.
ColourEncoding chooseColourEncoding(const TerminalEnvironment& environment);

// Whether the terminal erases (ED, EL, ECH, and the rows IL and DL bring in) in the current
// background colour, as xterm, the terminals that follow it, the Linux console and tmux do.
// GNU screen does so only when set to (defbce on), which its TERM then names as "bce"; any
// other TERM beginning with "screen" outside tmux may be screen too.
bool erasesInBackground(const TerminalEnvironment& environment);

// A terminal that cannot show the screen at all (TERM "dumb").
bool cannotShowScreen(const TerminalEnvironment& environment);

}  // namespace quillmor
