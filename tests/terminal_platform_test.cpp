// The real terminal platform, the console services and the show in a child process whose terminal
// is a pseudo-terminal read by libvterm: every ending gives back the screen the terminal showed
// before, cell for cell, and a fatal error's line is shown again on it.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/ConsoleServices.hpp"
#include "platform/terminal/TerminalPlatform.hpp"
#include "show/Show.hpp"

namespace quillmor {
namespace {

// What the terminal showed before the program: text in colours, then the command that started
// it; the cursor on the next row.
constexpr std::string_view earlierText =
    "$ ls\r\n\x1b[1;34mdocs\x1b[0m  \x1b[32mnotes.txt\x1b[0m  plain\r\n"
    "$ echo \"\x1b[7mreversed\x1b[0m\"\r\n"
    "\x1b[41;97m light on red \x1b[0m and default\r\n$ quillmor\r\n";

struct Cell {
  std::uint32_t glyph;
  VTermColor foreground;
  VTermColor background;
  VTermScreenCellAttrs attributes;
};

bool sameColour(const VTermColor& a, const VTermColor& b) {
  if (a.type != b.type) return false;
  if (VTERM_COLOR_IS_INDEXED(&a)) return a.indexed.idx == b.indexed.idx;
  return a.rgb.red == b.rgb.red && a.rgb.green == b.rgb.green && a.rgb.blue == b.rgb.blue;
}

bool sameCell(const Cell& a, const Cell& b) {
  const auto& x = a.attributes;
  const auto& y = b.attributes;
  return a.glyph == b.glyph && sameColour(a.foreground, b.foreground) &&
         sameColour(a.background, b.background) && x.bold == y.bold && x.underline == y.underline &&
         x.italic == y.italic && x.blink == y.blink && x.reverse == y.reverse;
}

// A libvterm terminal with an alternate screen, on the master side of a pseudo-terminal; it
// answers the terminal queries the program sends.
class Terminal {
 public:
  Terminal(int rows, int columns, bool alternateScreen = true)
      : rows_(rows), columns_(columns), vt_(vterm_new(rows, columns)) {
    vterm_set_utf8(vt_.get(), 1);
    screen_ = vterm_obtain_screen(vt_.get());
    static const VTermScreenCallbacks callbacks = [] {
      VTermScreenCallbacks c{};
      c.settermprop = [](VTermProp prop, VTermValue* value, void* user) {
        auto* self = static_cast<Terminal*>(user);
        if (prop == VTERM_PROP_CURSORVISIBLE) self->cursorVisible = value->boolean != 0;
        if (prop == VTERM_PROP_ALTSCREEN) self->alternate = value->boolean != 0;
        return 1;
      };
      return c;
    }();
    vterm_screen_set_callbacks(screen_, &callbacks, this);
    vterm_screen_enable_altscreen(screen_, alternateScreen ? 1 : 0);
    vterm_screen_reset(screen_, 1);
    vterm_output_set_callback(
        vt_.get(),
        [](const char* bytes, std::size_t size, void* user) {
          static_cast<Terminal*>(user)->answers.append(bytes, size);
        },
        this);
  }

  void feed(std::string_view bytes) { vterm_input_write(vt_.get(), bytes.data(), bytes.size()); }

  std::vector<Cell> cells() const {
    std::vector<Cell> all;
    for (int row = 0; row < rows_; ++row) {
      for (int column = 0; column < columns_; ++column) {
        VTermScreenCell c{};
        vterm_screen_get_cell(screen_, VTermPos{row, column}, &c);
        all.push_back({c.chars[0] == 0 ? U' ' : c.chars[0], c.fg, c.bg, c.attrs});
      }
    }
    return all;
  }
  std::string rowText(int row) const {  // 0-based, trailing blanks dropped, ASCII only
    std::string text;
    for (int column = 0; column < columns_; ++column) {
      VTermScreenCell c{};
      vterm_screen_get_cell(screen_, VTermPos{row, column}, &c);
      text += c.chars[0] == 0 ? ' ' : static_cast<char>(c.chars[0] < 128 ? c.chars[0] : '?');
    }
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }
  // Blank or a glyph, in the terminal's default colours and no other attribute.
  bool plain(int row, int column) const {
    VTermScreenCell c{};
    vterm_screen_get_cell(screen_, VTermPos{row, column}, &c);
    const auto& a = c.attrs;
    return VTERM_COLOR_IS_DEFAULT_FG(&c.fg) && VTERM_COLOR_IS_DEFAULT_BG(&c.bg) && !a.bold &&
           !a.underline && !a.italic && !a.blink && !a.reverse;
  }
  bool shows(std::string_view text) const {
    for (int row = 0; row < rows_; ++row)
      if (rowText(row).find(text) != std::string::npos) return true;
    return false;
  }
  VTermPos cursor() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_.get()), &pos);
    return pos;
  }

  std::string answers;  // what the terminal sends back, not yet passed on
  bool cursorVisible = true;
  bool alternate = false;

 private:
  struct Free {
    void operator()(VTerm* vt) const { vterm_free(vt); }
  };
  int rows_;
  int columns_;
  std::unique_ptr<VTerm, Free> vt_;
  VTermScreen* screen_ = nullptr;
};

// The program's side: what runs in the child on the real machine.
using Program = std::function<void(ConsoleServices&, Show&)>;

[[noreturn]] void runChild(const Program& program) {
  ::setenv("TERM", "xterm-256color", 1);
  ::unsetenv("COLORTERM");
  ::unsetenv("TMUX");
  ::unsetenv("STY");
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  int status = 3;
  try {
    TerminalPlatform platform(
        TerminalPlatform::Options{RunOptions{true, TimeOfDay{12, 34, 56, 0}}, std::nullopt});
    ConsoleServices services(platform);
    Show show(services);
    program(services, show);
  } catch (const ProcessExit& exit) {
    status = exit.status;
  } catch (...) {
    status = 4;
  }
  ::_exit(status);
}

// Runs the program with the terminal as its terminal. step is called every 20 ms or sooner and
// returns the keys to type, if any. Returns the exit status.
int runOnTerminal(Terminal& terminal, int rows, int columns, const Program& program,
                  const std::function<std::string()>& step) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  int master = -1;
  const pid_t child = ::forkpty(&master, nullptr, nullptr, &size);
  if (child < 0) {
    ADD_FAILURE() << "forkpty failed";
    return -1;
  }
  if (child == 0) runChild(program);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the program did not end";
      ::kill(child, SIGKILL);
      break;
    }
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 20) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      char buffer[4096];
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n <= 0) break;  // the child has ended and closed the terminal
      terminal.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
    }
    std::string out = std::move(terminal.answers);
    terminal.answers.clear();
    out += step();
    if (!out.empty() && ::write(master, out.data(), out.size()) < 0) break;
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(master);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Types keys half a second after the terminal first shows a text, as a person would.
std::function<std::string()> typeWhenShown(const Terminal& terminal, std::string text,
                                           std::string keys) {
  using Clock = std::chrono::steady_clock;
  return [&terminal, text = std::move(text), keys = std::move(keys),
          shownAt = std::optional<Clock::time_point>(), typed = false]() mutable {
    if (typed) return std::string();
    if (!shownAt && terminal.shows(text)) shownAt = Clock::now();
    if (!shownAt || Clock::now() - *shownAt < std::chrono::milliseconds(500)) return std::string();
    typed = true;
    return keys;
  };
}

struct Ending {
  const char* name;
  int rows, columns;
  Program program;
  std::string waitFor;  // typed once this shows
  std::string keys;
  std::vector<std::string> linesAfter;  // the rows below the earlier text afterwards
};

TEST(TerminalPlatform, EveryEndingGivesTheEarlierScreenBack) {
  const std::string errorLine = "Illegal function call in module QUILLMOR at address 0000:0000";
  const Program show = [](ConsoleServices&, Show& s) { s.run(); };
  const Program fatal = [](ConsoleServices& services, Show& s) {
    services.textScreen.clearScreen();
    services.textScreen.printLine("drawn before the error");
    try {
      services.textScreen.locate(26, 1);  // refused: row 26 does not exist
    } catch (const FatalError& error) {
      s.fatalErrorEnding(error);
    }
  };
  const Ending endings[] = {
      {"F10 in a larger terminal", 31, 100, show, "lets her withstand it.", "\x1b[21~", {}},
      {"F10 in an 80 x 25 terminal", 25, 80, show, "lets her withstand it.", "\x1b[21~", {}},
      {"a fatal error", 31, 100, fatal, "Hit any key to return to system", "x", {errorLine}},
      {"a fatal error in an 80 x 24 terminal",
       24,
       80,
       fatal,
       "Hit any key to return to system",
       "x",
       // The notice on standard error, wrapped at the last column.
       {errorLine,
        "quillmor: the terminal had only 24 rows, so row 25 of the 80 x 25 screen could n",
        "ot be shown; use a terminal of at least 80 columns and 25 rows"}},
  };
  for (const Ending& ending : endings) {
    SCOPED_TRACE(ending.name);
    Terminal terminal(ending.rows, ending.columns);
    terminal.feed(earlierText);
    const std::vector<Cell> before = terminal.cells();
    const VTermPos cursorBefore = terminal.cursor();
    bool sawAlternate = false;
    bool sawWaitFor = false;
    const auto type = typeWhenShown(terminal, ending.waitFor, ending.keys);
    const int status = runOnTerminal(terminal, ending.rows, ending.columns, ending.program, [&] {
      sawAlternate = sawAlternate || terminal.alternate;
      sawWaitFor = sawWaitFor || terminal.shows(ending.waitFor);
      return type();
    });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(sawAlternate) << "the show did not run on the alternate screen";
    EXPECT_TRUE(sawWaitFor);
    EXPECT_FALSE(terminal.alternate);
    EXPECT_TRUE(terminal.cursorVisible);

    // The earlier screen cell for cell; below it, only the lines the ending leaves.
    ASSERT_EQ(cursorBefore.col, 0);
    const std::vector<Cell> after = terminal.cells();
    const auto columns = static_cast<std::size_t>(ending.columns);
    for (std::size_t at = 0; at < static_cast<std::size_t>(cursorBefore.row) * columns; ++at) {
      ASSERT_TRUE(sameCell(before[at], after[at]))
          << "row " << at / columns + 1 << " column " << at % columns + 1;
    }
    EXPECT_EQ(terminal.rowText(cursorBefore.row - 1), "$ quillmor");
    std::vector<std::string> below;
    for (int row = cursorBefore.row; row < ending.rows; ++row)
      below.push_back(terminal.rowText(row));
    while (!below.empty() && below.back().empty()) below.pop_back();
    EXPECT_EQ(below, ending.linesAfter);
    if (ending.linesAfter.empty()) {
      EXPECT_EQ(terminal.cursor().row, cursorBefore.row);
      EXPECT_EQ(terminal.cursor().col, 0);
    }
  }
}

// A terminal without an alternate screen (the Linux console) is left blank in its own colours
// with the cursor visible; a fatal error's line stands just above it. (Where the cursor is
// depends on the terminal: at the top left, or where it was before, for terminals that save it
// with the alternate screen's mode even without one, as libvterm does.)
TEST(TerminalPlatform, WithoutAnAlternateScreenTheTerminalIsLeftBlankInItsOwnColours) {
  const Program show = [](ConsoleServices&, Show& s) { s.run(); };
  const Program fatal = [](ConsoleServices& services, Show& s) {
    services.textScreen.setColours(14, 1, 4);
    services.textScreen.clearScreen();
    try {
      services.textScreen.setColours(32, std::nullopt, std::nullopt);  // refused
    } catch (const FatalError& error) {
      s.fatalErrorEnding(error);
    }
  };
  const Ending endings[] = {
      {"F10", 27, 90, show, "lets her withstand it.", "\x1b[21~", {}},
      {"a fatal error",
       27,
       90,
       fatal,
       "Hit any key to return to system",
       "x",
       {"Illegal function call in module QUILLMOR at address 0000:0000"}},
  };
  for (const Ending& ending : endings) {
    SCOPED_TRACE(ending.name);
    Terminal terminal(ending.rows, ending.columns, false);
    terminal.feed(earlierText);
    const auto type = typeWhenShown(terminal, ending.waitFor, ending.keys);
    EXPECT_EQ(runOnTerminal(terminal, ending.rows, ending.columns, ending.program, type), 0);
    const int lines = static_cast<int>(ending.linesAfter.size());
    const VTermPos cursor = terminal.cursor();
    EXPECT_TRUE(terminal.cursorVisible);
    EXPECT_EQ(cursor.col, 0);
    ASSERT_GE(cursor.row, lines);
    for (int row = 0; row < ending.rows; ++row) {
      const int line = row - (cursor.row - lines);
      const std::string want =
          line >= 0 && line < lines ? ending.linesAfter[static_cast<std::size_t>(line)] : "";
      EXPECT_EQ(terminal.rowText(row), want) << "row " << row + 1;
      for (int column = 0; column < ending.columns; ++column)
        ASSERT_TRUE(terminal.plain(row, column)) << "row " << row + 1 << " column " << column + 1;
    }
  }
}

}  // namespace
}  // namespace quillmor
