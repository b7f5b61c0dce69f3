/*
 * Keeps a copy of the character screen in memory and draws every change through to the display.
 * printText places a plain text that fits its row in one pass and hands any other to putChar,
 * which acts on control codes and leaves the rest to writeGlyph. When standard output is not the
 * console, printText and printLine write there and leave the cells alone. The cursor column may
 * stand one past the last column: the row is then full, and the wrap waits for the next glyph.
 * beginUse does the work put off at construction, once.
 */
#include "console/TextScreen.hpp"

#include <algorithm>

#include "console/FatalError.hpp"
#include "console/StopKeyTrap.hpp"
#include "console/TonePlayer.hpp"

namespace quillmor {

namespace {

constexpr std::uint8_t space = 32;
constexpr int fullRow = TextScreen::columns + 1;

[[noreturn]] void refuse() {
  throw FatalError(errorNumbers::illegalFunctionCall);
}

// An omitted value passes, since it means "leave as it is".
bool inRange(std::optional<int> value, int low, int high) noexcept {
  return !value || (*value >= low && *value <= high);
}

// Foreground 16-31 is colour 0-15 with the top bit set, and the background counts modulo 8:
// foreground 20 on background 9 gives 128 + 16 + 4 = 148.
std::uint8_t attributeOf(int foreground, int background) noexcept {
  return static_cast<std::uint8_t>((foreground >= 16 ? 128 : 0) + 16 * (background % 8) +
                                   foreground % 16);
}

}  // namespace

TextScreen::TextScreen(Platform& platform, EndActions& endActions)
    : platform_(platform), display_(platform.display()) {
  for (int row = 1; row <= rows; ++row) {
    for (int column = 1; column <= columns; ++column) {
      cells_[index(row, column)] = display_.cellAt(row, column);
    }
  }
  // A display reporting a place off the screen would put the cursor outside the cells.
  const CursorPlace start = display_.cursorAtStart();
  cursorRow_ = std::clamp(start.row, 1, rows);
  cursorColumn_ = std::clamp(start.column, 1, columns);
  // Output starts inside the window, never on the status row. The scroll that makes room for it is
  // only noted here, so construction draws no cell.
  if (cursorRow_ == statusRow) {
    cursorRow_ = windowBottom;
    scrollOwed_ = true;
  }
  printToStdout_ = !platform_.stdoutIsConsole();
  if (printToStdout_) stdoutLine_.reserve(256);
  display_.hideCursor();
  tellCursor();
  // The action captures this, so the screen must still exist when the end actions run.
  endActions.add(EndActions::showCursor,
                 [this] { display_.showCursor(cursorRow_, std::min(cursorColumn_, columns)); });
}

// The owed scroll has to come before new content is drawn, or it would move that content up a row.
void TextScreen::beginUse() {
  if (firstUseDone_) return;
  firstUseDone_ = true;
  if (scrollOwed_) {
    scrollOwed_ = false;
    scrollWindow(startAttribute);
  }
  if (!display_.hasDirectBorder()) display_.setStandardPalette();
}

void TextScreen::clearScreen() {
  beginUse();
  blankAll();
  tellCursor();
}

void TextScreen::setColours(std::optional<int> foreground, std::optional<int> background,
                            std::optional<int> border) {
  if (!foreground && !background && !border) refuse();
  // Everything is checked before anything is stored, so a refused call leaves the colours
  // unchanged.
  if (!inRange(foreground, 0, 31) || !inRange(background, 0, 15) || !inRange(border, 0, 15)) {
    refuse();
  }
  beginUse();
  if (foreground) colours_.foreground = *foreground;
  if (background) colours_.background = *background;
  if (border) colours_.border = *border;
  attribute_ = attributeOf(colours_.foreground, colours_.background);
  // The palette kind keeps border 0 whatever number is given.
  if (display_.hasDirectBorder()) display_.showBorder(colours_.border);
}

void TextScreen::locate(std::optional<int> row, std::optional<int> column) {
  if (!inRange(row, 1, rows) || !inRange(column, 1, columns)) refuse();
  beginUse();
  if (row) cursorRow_ = *row;
  if (column) cursorColumn_ = *column;
  tellCursor();
}

void TextScreen::printText(std::string_view text) {
  if (printToStdout_) {
    if (!text.empty()) platform_.writeStdout(text);
    return;
  }
  const bool broke = breakIfNoRoom(text);
  // Capped so that the sum below stays small; a capped text still fails the test, even from column
  // 1.
  const auto length = static_cast<int>(std::min<std::size_t>(text.size(), fullRow));
  const bool fits = !broke && !text.empty() && cursorColumn_ + length - 1 <= columns;
  const bool plain = std::none_of(
      text.begin(), text.end(), [](char byte) { return static_cast<std::uint8_t>(byte) < space; });
  if (fits && plain) {
    // One pass: no control code and no wrap, so the cells follow one another on this row.
    beginUse();
    int column = cursorColumn_;
    for (const char byte : text) {
      setCell(cursorRow_, column++, CellContent{static_cast<std::uint8_t>(byte), attribute_});
    }
    // May become fullRow when the text ends in the last column, just as writeGlyph leaves it.
    // tellCursor would do nothing on this path.
    cursorColumn_ = column;
    return;
  }
  for (const char byte : text) putChar(static_cast<std::uint8_t>(byte));
}

void TextScreen::printLine(std::string_view text) {
  if (printToStdout_) {
    stdoutLine_.assign(text);
    stdoutLine_.push_back('\n');
    platform_.writeStdout(stdoutLine_);
    return;
  }
  printText(text);
  // After a text that exactly fills the row the wrap is still waiting, so this moves down one row,
  // not two.
  putChar(13);
}

void TextScreen::putChar(std::uint8_t code) {
  switch (code) {
    case 7:
      ringBell();
      break;
    case 9:
      tab();
      break;
    case 10:
    case 13:
      newLine();
      break;
    case 11:
      cursorRow_ = 1;
      cursorColumn_ = 1;
      break;
    case 12:
      beginUse();
      blankAll();
      break;
    case 28:
      cursorRight();
      break;
    case 29:
      cursorLeft();
      break;
    case 30:
      cursorUp();
      break;
    case 31:
      cursorDown();
      break;
    // Codes below 32 without a case of their own are drawn as glyphs.
    default:
      writeGlyph(code);
      break;
  }
  tellCursor();
}

void TextScreen::tellCursor() {
  // fullRow is no place on the display, so a full row is reported as its last column.
  if (printToStdout_) display_.setCursorPlace(cursorRow_, std::min(cursorColumn_, columns));
}

void TextScreen::writeGlyph(std::uint8_t code) {
  beginUse();
  if (cursorColumn_ == fullRow) newLine();
  setCell(cursorRow_, cursorColumn_, CellContent{code, attribute_});
  ++cursorColumn_;
}

void TextScreen::setCell(int row, int column, CellContent content) {
  cells_[index(row, column)] = content;
  display_.drawCell(row, column, content.glyph, content.attribute);
}

void TextScreen::newLine() {
  cursorColumn_ = 1;
  // From the status row the cursor goes back into the window, which then scrolls; the status row
  // itself stays put.
  if (cursorRow_ == statusRow) cursorRow_ = windowBottom;
  if (cursorRow_ == windowBottom) {
    scrollWindow(attribute_);
  } else {
    ++cursorRow_;
  }
}

void TextScreen::scrollWindow(std::uint8_t attribute) {
  // Top to bottom, so each row is copied up before it is overwritten.
  for (int row = windowTop; row < windowBottom; ++row) {
    for (int column = 1; column <= columns; ++column) {
      setCell(row, column, cells_[index(row + 1, column)]);
    }
  }
  for (int column = 1; column <= columns; ++column) {
    setCell(windowBottom, column, CellContent{space, attribute});
  }
}

void TextScreen::blankAll() {
  // The window first, then the status row.
  for (int row = 1; row <= rows; ++row) {
    for (int column = 1; column <= columns; ++column) {
      setCell(row, column, CellContent{space, attribute_});
    }
  }
  cursorRow_ = 1;
  cursorColumn_ = 1;
}

void TextScreen::ringBell() {
  // A bell never sounds over a tone: it waits until the player has played out its queue.
  while (bellHold_ != nullptr && bellHold_->isPlaying()) platform_.sleepUntilDue();
  display_.ringBell();
  // Ends early once a key handler is due, which only a later poll runs; without bellCut_ the bell
  // plays out.
  while (display_.bellSounding() && !(bellCut_ != nullptr && bellCut_->handlerDue()))
    platform_.sleepUntilDue();
}

void TextScreen::tab() {
  // At least one space; a full row moves to the next first, as any glyph does.
  do {
    writeGlyph(space);
  } while ((cursorColumn_ - 1) % 8 != 0);
}

// Moves on from the last column or a full row alike, but never scrolls: at the window's bottom row
// the cursor stays.
void TextScreen::cursorRight() noexcept {
  if (cursorColumn_ < columns) {
    ++cursorColumn_;
  } else if (cursorRow_ < windowBottom) {
    ++cursorRow_;
    cursorColumn_ = 1;
  }
}

void TextScreen::cursorLeft() noexcept {
  if (cursorColumn_ > 1) {
    // From a full row this lands on the last column.
    --cursorColumn_;
  } else if (cursorRow_ > windowTop && cursorRow_ <= windowBottom) {
    --cursorRow_;
    cursorColumn_ = columns;
  }
}

void TextScreen::cursorUp() noexcept {
  // The upper bound keeps a cursor on the status row from entering the window.
  if (cursorRow_ > windowTop && cursorRow_ <= windowBottom) --cursorRow_;
}

void TextScreen::cursorDown() noexcept {
  if (cursorRow_ < windowBottom) ++cursorRow_;
}

// A text of 256 bytes or more always breaks first, though no row has that much room anyway.
bool TextScreen::breakIfNoRoom(std::string_view text) {
  // Cells left, counting the cursor's own; 0 on a full row. At column 1 a longer text is not
  // broken first but wraps as it is written.
  const std::size_t room = static_cast<std::size_t>(fullRow - cursorColumn_);
  if ((text.size() >= 256 || room < text.size()) && cursorColumn_ != 1) {
    newLine();
    return true;
  }
  return false;
}

}  // namespace quillmor
