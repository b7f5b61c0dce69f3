#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/EndActions.hpp"
#include "platform/Platform.hpp"

namespace quillmor {

class StopKeyTrap;
class TonePlayer;

struct ScreenColours {
  int foreground = 7;  // 0-31, 16-31 blink
  int background = 0;  // 0-15, a cell shows 0-7
  int border = 0;      // 0-15
  friend bool operator==(const ScreenColours&, const ScreenColours&) = default;
};

// The 80 x 25 character screen as the show sees it: cells, cursor, colours, border.
// Rows 1-24 scroll; row 25 (the status row) never does. Every change of a cell reaches the
// display through drawCell, so the display always mirrors the cells kept here.
//
// When standard output is not the console, printText and printLine hand their bytes to
// standard output unchanged (printLine's line end as "\n"), one write per call, and do not
// touch the screen: no cell is written, the cursor does not move, no control code acts and
// no bell rings. Clearing, colours and cursor placement still act on the screen, and the
// display is told where the cursor is, since what another program writes to the same
// terminal lands there.
class TextScreen {
 public:
  static constexpr int rows = 25;
  static constexpr int columns = 80;
  static constexpr int windowTop = 1;
  static constexpr int windowBottom = 24;
  static constexpr int statusRow = 25;

  // Start action: takes the display over in its current state (cells and cursor), hides its
  // cursor and adds the end action that shows the cursor again.
  TextScreen(Platform& platform, EndActions& endActions);
  TextScreen(const TextScreen&) = delete;
  TextScreen& operator=(const TextScreen&) = delete;

  // The bell waits while this player plays.
  void setBellHold(const TonePlayer* player) noexcept { bellHold_ = player; }
  // The bell's sound is let play out unless a handler of this trap is due (the stop key,
  // whose ending cuts the sound anyway).
  void setBellCut(const StopKeyTrap* trap) noexcept { bellCut_ = trap; }

  // Blanks rows 1-24, then row 25, in the current attribute; cursor to row 1, column 1.
  void clearScreen();
  // At least one value must be given; foreground 0-31, background and border 0-15.
  void setColours(std::optional<int> foreground, std::optional<int> background,
                  std::optional<int> border);
  // Row 1-25, column 1-80; a value left out keeps the cursor's.
  void locate(std::optional<int> row, std::optional<int> column);
  void printText(std::string_view text);
  // printText, then a line end.
  void printLine(std::string_view text);
  // Writes one byte at the cursor: a glyph, or the action of one of the ten control codes.
  // Every print goes through it (or through the one-pass path that gives the same result).
  void putChar(std::uint8_t code);

  // Observers.
  CellContent cell(int row, int column) const { return cells_[index(row, column)]; }
  int cursorRow() const noexcept { return cursorRow_; }
  int cursorColumn() const noexcept { return cursorColumn_; }
  const ScreenColours& colours() const noexcept { return colours_; }
  std::uint8_t cellAttribute() const noexcept { return attribute_; }

 private:
  static constexpr std::size_t index(int row, int column) {
    return static_cast<std::size_t>((row - 1) * columns + (column - 1));
  }
  static constexpr std::uint8_t startAttribute = 7;

  // The owed scroll and the palette, before the first use does its own work.
  void beginUse();
  void writeGlyph(std::uint8_t code);
  void tellCursor();
  void setCell(int row, int column, CellContent content);
  void newLine();
  void scrollWindow(std::uint8_t attribute);
  void blankAll();
  void ringBell();
  void tab();
  void cursorRight() noexcept;
  void cursorLeft() noexcept;
  void cursorUp() noexcept;
  void cursorDown() noexcept;
  // A new row first when the text does not fit the rest of this one (or is 256 bytes or
  // longer), unless the cursor is in column 1. Returns whether it started one.
  bool breakIfNoRoom(std::string_view text);

  Platform& platform_;
  CharacterDisplay& display_;
  const TonePlayer* bellHold_ = nullptr;
  const StopKeyTrap* bellCut_ = nullptr;
  std::array<CellContent, rows * columns> cells_{};
  int cursorRow_ = 1;
  int cursorColumn_ = 1;  // 81: the row is full, the next glyph starts the next row
  ScreenColours colours_{};
  std::uint8_t attribute_ = startAttribute;
  bool scrollOwed_ = false;
  bool firstUseDone_ = false;
  bool printToStdout_ = false;
  std::string stdoutLine_;  // printLine's bytes and line end, for one write
};

}  // namespace quillmor
