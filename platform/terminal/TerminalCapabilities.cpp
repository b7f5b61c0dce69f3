/*
 * Reads four environment variables into views and derives the colour encoding and erase behaviour
 * from them by string matching alone, so the terminal itself is asked nothing.
 */
#include "platform/terminal/TerminalCapabilities.hpp"

#include <cstdlib>

namespace quillmor {

namespace {

std::string_view variable(const char* name) {
  const char* value = std::getenv(name);
  // The view points into the process environment and is valid only while that variable is left
  // unchanged.
  return value == nullptr ? std::string_view{} : std::string_view{value};
}

bool insideScreen(const TerminalEnvironment& environment) {
  if (!environment.sty.empty()) return true;
  const std::string_view term = environment.term;
  // The dot matters: "screen.xterm" counts as screen here, "screen-256color" does not.
  return environment.tmux.empty() && (term == "screen" || term.starts_with("screen."));
}

}  // namespace

TerminalEnvironment TerminalEnvironment::fromProcess() {
  return TerminalEnvironment{variable("TERM"), variable("COLORTERM"), variable("STY"),
                             variable("TMUX")};
}

ColourEncoding chooseColourEncoding(const TerminalEnvironment& environment) {
  const bool rgb = environment.colorTerm == "truecolor" || environment.colorTerm == "24bit";
  if (rgb && !insideScreen(environment)) return ColourEncoding::trueColour;
  if (environment.term.find("256color") != std::string_view::npos)
    return ColourEncoding::palette256;
  return ColourEncoding::ansi16;
}

bool erasesInBackground(const TerminalEnvironment& environment) {
  const std::string_view term = environment.term;
  // Wider than insideScreen: outside tmux "screen-256color" counts too and gives false, while
  // "screen-256color-bce" gives true.
  const bool screen =
      insideScreen(environment) || (environment.tmux.empty() && term.starts_with("screen"));
  return !screen || term.find("bce") != std::string_view::npos;
}

bool cannotShowScreen(const TerminalEnvironment& environment) {
  return environment.term == "dumb";
}

}  // namespace quillmor
