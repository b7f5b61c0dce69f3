#include "platform/terminal/TerminalRenderer.hpp"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "platform/terminal/Cp437.hpp"

namespace quillmor {

namespace {

constexpr std::array<std::uint32_t, 16> textPalette = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// ANSI colour numbers run black, red, green, yellow, blue, magenta, cyan, white; the text
// colours run black, blue, green, cyan, red, magenta, brown, light grey.
constexpr std::array<char, 8> ansiDigit = {'0', '4', '2', '6', '1', '5', '3', '7'};

constexpr std::string_view opening = "\x1b[0m\x1b[r\x1b[?7l";  // plain colours, no margins, no wrap
constexpr std::string_view hideCursorSequence = "\x1b[?25l";
constexpr std::string_view showCursorSequence = "\x1b[?25h";
constexpr std::string_view resetColours = "\x1b[0m";
constexpr std::string_view autowrapOff = "\x1b[?7l";
constexpr std::string_view autowrapOn = "\x1b[?7h";
// A terminal that knows DEC mode 2026 shows what comes between these marks at once.
constexpr std::string_view frameBegin = "\x1b[?2026h";
constexpr std::string_view frameEnd = "\x1b[?2026l";

// "row 25", "rows 21-25": the part of 1..total from shown + 1 on.
std::string cutPart(std::string_view one, int shown, int total) {
  std::string part(one);
  if (shown + 1 == total) return part + ' ' + std::to_string(total);
  return part + "s " + std::to_string(shown + 1) + '-' + std::to_string(total);
}

std::string rgbParameters(std::string_view lead, std::uint32_t rgb) {
  std::string s(lead);
  for (int shift : {16, 8, 0}) {
    s += ';';
    s += std::to_string((rgb >> shift) & 0xFF);
  }
  return s;
}

// The RGB value of entry 16-255 of the 256-colour palette: a 6 x 6 x 6 cube, then 24 greys.
// Entries 0-15 are the terminal's own ANSI colours and are not used.
constexpr std::uint32_t paletteEntryRgb(int entry) {
  if (entry >= 232) {
    const std::uint32_t grey = 8 + 10 * static_cast<std::uint32_t>(entry - 232);
    return grey << 16 | grey << 8 | grey;
  }
  constexpr std::uint32_t levels[6] = {0, 95, 135, 175, 215, 255};
  const int cube = entry - 16;
  return levels[cube / 36] << 16 | levels[cube / 6 % 6] << 8 | levels[cube % 6];
}

// The palette entry nearest to an RGB value, by squared distance.
constexpr int nearestPaletteEntry(std::uint32_t rgb) {
  int best = 16;
  long bestDistance = -1;
  for (int entry = 16; entry < 256; ++entry) {
    const std::uint32_t other = paletteEntryRgb(entry);
    long distance = 0;
    for (int shift : {16, 8, 0}) {
      const long d =
          static_cast<long>((rgb >> shift) & 0xFF) - static_cast<long>((other >> shift) & 0xFF);
      distance += d * d;
    }
    if (bestDistance < 0 || distance < bestDistance) {
      best = entry;
      bestDistance = distance;
    }
  }
  return best;
}
static_assert(nearestPaletteEntry(0xAA5500) == 130 && nearestPaletteEntry(0x000000) == 16 &&
              nearestPaletteEntry(0xFFFFFF) == 231);

constexpr std::array<Utf8Glyph, 256> makeGlyphBytes() {
  std::array<Utf8Glyph, 256> glyphs{};
  for (int code = 0; code < 256; ++code)
    glyphs[code] = cp437ToUtf8(static_cast<std::uint8_t>(code));
  return glyphs;
}
constexpr std::array<Utf8Glyph, 256> glyphBytes = makeGlyphBytes();

constexpr std::uint8_t blinkBit = 0x80;

// A blinking cell whose glyph shows: a blank one looks the same in both phases.
bool blinkShows(const CellContent& cell) noexcept {
  return (cell.attribute & blinkBit) != 0 && cell.glyph != 0 && cell.glyph != 32 &&
         cell.glyph != 255;
}

// The number of the blink phase at a time, counted from 0 (floor division).
std::int64_t blinkPhaseAt(std::int64_t nowNs) noexcept {
  std::int64_t phase = nowNs / TerminalRenderer::blinkPhaseNs;
  if (nowNs < 0 && phase * TerminalRenderer::blinkPhaseNs != nowNs) --phase;
  return phase;
}

}  // namespace

void TerminalRenderer::Move::number(int n) {
  char digits[12];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  while (count > 0) put(digits[--count]);
}

void TerminalRenderer::Move::csi(int n, char final) {
  put("\x1b[");
  if (n != 1) number(n);
  put(final);
}

TerminalRenderer::TerminalRenderer(Writer writer, Options options)
    : writer_(std::move(writer)), options_(options) {
  for (int colour = 0; colour < 16; ++colour) {
    auto& fg = foregroundParameters_[colour];
    auto& bg = backgroundParameters_[colour];
    if (options_.colours == ColourEncoding::trueColour) {
      fg = rgbParameters("38;2", textPalette[colour]);
      bg = rgbParameters("48;2", textPalette[colour]);
    } else if (options_.colours == ColourEncoding::palette256) {
      const std::string entry = std::to_string(nearestPaletteEntry(textPalette[colour]));
      fg = "38;5;" + entry;
      bg = "48;5;" + entry;
    } else if (colour < 8) {
      fg = {'3', ansiDigit[colour]};
      bg = {'4', ansiDigit[colour]};
    } else {
      fg = {'9', ansiDigit[colour - 8]};
      bg = {'1', '0', ansiDigit[colour - 8]};
    }
  }
  shown_.assign(static_cast<std::size_t>(terminalRows_) * terminalColumns_, TerminalCell{});
  rowDirty_.fill(true);
  out_.reserve(64 * 1024);
}

void TerminalRenderer::setTerminalSize(int rows, int columns) {
  terminalRows_ = std::max(rows, 0);
  terminalColumns_ = std::max(columns, 0);
  rowOffset_ = std::max(terminalRows_ - textRows, 0) / 2;
  columnOffset_ = std::max(terminalColumns_ - textColumns, 0) / 2;
  smallestRows_ = std::min(smallestRows_, terminalRows_);
  smallestColumns_ = std::min(smallestColumns_, terminalColumns_);
  shown_.assign(static_cast<std::size_t>(terminalRows_) * terminalColumns_, TerminalCell{});
  rowDirty_.fill(true);
  borderDirty_ = true;
  // Whatever the terminal did meanwhile, the repaint starts from the opening modes again.
  started_ = false;
  if (!cursorVisible_) hidePending_ = true;
}

bool TerminalRenderer::blinkHiddenAt(std::int64_t nowNs) noexcept {
  return (blinkPhaseAt(nowNs) & 1) != 0;
}

bool TerminalRenderer::flushDue(std::int64_t nowNs) const {
  return !flushed_ || nowNs - lastFlushNs_ >= frameIntervalNs;
}

std::int64_t TerminalRenderer::nextFlushNs(std::int64_t nowNs) const {
  std::int64_t due = noFlushDue;
  const bool unwritten = !flushed_ || !started_ || hidePending_ || borderDirty_ ||
                         std::find(rowDirty_.begin(), rowDirty_.end(), true) != rowDirty_.end();
  if (unwritten) due = flushed_ ? std::max(nowNs, lastFlushNs_ + frameIntervalNs) : nowNs;
  if (blinkingCells_ > 0) {
    // A flip the terminal has not been shown yet is owed now.
    const std::int64_t flip =
        blinkHiddenAt(nowNs) == blinkHidden_ ? (blinkPhaseAt(nowNs) + 1) * blinkPhaseNs : nowNs;
    due = std::min(due, flip);
  }
  return due;
}

void TerminalRenderer::flush(std::int64_t nowNs) {
  prepareOutput();
  const bool hidden = blinkHiddenAt(nowNs);
  if (hidden != blinkHidden_) {
    blinkHidden_ = hidden;
    if (blinkingCells_ > 0) rowDirty_.fill(true);
  }
  paint();
  if (options_.cursorFollowsScreen) endFrameAtScreenCursor();
  flushed_ = true;
  lastFlushNs_ = nowNs;
  write();
}

void TerminalRenderer::setCursorPlace(int row, int column) {
  const CursorPlace place{row, column};
  if (place == screenCursor_) return;
  screenCursor_ = place;
  screenCursorMoved_ = true;
}

// What another program writes next lands at the screen's cursor, reads in default colours
// and wraps at the end of the row. It may move the cursor and change colours, so neither is
// known any more.
void TerminalRenderer::endFrameAtScreenCursor() {
  if (out_.size() == frameBegin.size() && !screenCursorMoved_) return;  // nothing drawn
  if (currentForeground_ != unknownColour || currentBackground_ != unknownColour)
    out_ += resetColours;
  moveToTextCell(screenCursor_.row, screenCursor_.column);
  if (!autowrapOn_) out_ += autowrapOn;
  autowrapOn_ = true;
  screenCursorMoved_ = false;
  cursorKnown_ = CursorKnown::nothing;
  currentForeground_ = unknownColour;
  currentBackground_ = unknownColour;
}

std::string TerminalRenderer::restoreSequence() const {
  std::string bytes(frameEnd);
  bytes += "\x1b[0m\x1b[2J\x1b[H\x1b[?25h\x1b[?7h";
  return bytes;
}

std::string TerminalRenderer::cutNotice(bool insideTmux) const {
  const bool rowsCut = smallestRows_ < textRows;
  const bool columnsCut = smallestColumns_ < textColumns;
  if (!rowsCut && !columnsCut) return {};
  std::string size;
  std::string cut;
  if (rowsCut) {
    size = std::to_string(smallestRows_) + " rows";
    cut = cutPart("row", smallestRows_, textRows);
  }
  if (columnsCut) {
    if (rowsCut) {
      size += " and ";
      cut += " and ";
    }
    size += std::to_string(smallestColumns_) + " columns";
    cut += cutPart("column", smallestColumns_, textColumns);
  }
  std::string line = "quillmor: the terminal had only " + size + ", so " + cut +
                     " of the 80 x 25 screen could not be shown; use a terminal of at least 80 "
                     "columns and 25 rows";
  if (insideTmux && rowsCut) line += ", or in tmux turn the status line off: tmux set status off";
  return line;
}

CellContent TerminalRenderer::cellAt(int row, int column) const {
  if (row < 1 || row > textRows || column < 1 || column > textColumns) return CellContent{};
  return cells_[static_cast<std::size_t>(index(row, column))];
}

void TerminalRenderer::drawCell(int row, int column, std::uint8_t glyph, std::uint8_t attribute) {
  if (row < 1 || row > textRows || column < 1 || column > textColumns) return;
  CellContent& cell = cells_[static_cast<std::size_t>(index(row, column))];
  const CellContent next{glyph, attribute};
  if (cell == next) return;
  blinkingCells_ += blinkShows(next) - blinkShows(cell);
  cell = next;
  rowDirty_[static_cast<std::size_t>(row - 1)] = true;
}

void TerminalRenderer::showBorder(int colour) {
  const int next = colour & 15;
  if (next == border_) return;
  border_ = next;
  borderDirty_ = true;
}

void TerminalRenderer::ringBell() {
  writer_("\a");
  bytesWritten_ += 1;
}

void TerminalRenderer::hideCursor() {
  hidePending_ = true;
}

void TerminalRenderer::showCursor(int row, int column) {
  prepareOutput();
  paint();
  out_ += resetColours;
  currentForeground_ = unknownColour;
  currentBackground_ = unknownColour;
  moveToTextCell(row, column);
  out_ += showCursorSequence;
  cursorVisible_ = true;
  write();
}

void TerminalRenderer::moveToTextCell(int row, int column) {
  if (terminalRows_ > 0 && terminalColumns_ > 0) {
    moveTo(std::clamp(row - 1 + rowOffset_, 0, terminalRows_ - 1),
           std::clamp(column - 1 + columnOffset_, 0, terminalColumns_ - 1));
  }
}

void TerminalRenderer::prepareOutput() {
  out_.clear();
  out_ += frameBegin;
  if (!started_) {
    out_ += opening;
    started_ = true;
    autowrapOn_ = false;
    cursorKnown_ = CursorKnown::nothing;  // the margin reset homes the cursor on some terminals
    currentForeground_ = unknownColour;
    currentBackground_ = unknownColour;
  }
  if (hidePending_) {
    out_ += hideCursorSequence;
    hidePending_ = false;
    cursorVisible_ = false;
  }
}

TerminalRenderer::TerminalCell TerminalRenderer::wanted(int row, int column) const {
  row -= rowOffset_;
  column -= columnOffset_;
  if (row < 0 || row >= textRows || column < 0 || column >= textColumns) return borderCell();
  const CellContent& cell = cells_[static_cast<std::size_t>(row * textColumns + column)];
  std::uint8_t code = cell.glyph;
  if (code == 0 || code == 255 || (blinkHidden_ && (cell.attribute & blinkBit) != 0)) code = 32;
  return {code, std::uint8_t(cell.attribute & 15), std::uint8_t((cell.attribute >> 4) & 7), true};
}

bool TerminalRenderer::matches(const TerminalCell& shown, const TerminalCell& want) {
  return shown.known && shown.code == want.code && shown.background == want.background &&
         (want.foreground == anyColour || shown.foreground == want.foreground);
}

// Row by row, left to right: the border to the left of the text, the text, the border to its
// right; rows above and below the text are all border.
void TerminalRenderer::paint() {
  const int textEnd = std::min(terminalColumns_, columnOffset_ + textColumns);
  const TerminalCell border = borderCell();
  for (int row = 0; row < terminalRows_; ++row) {
    const int textRow = row - rowOffset_;
    if (textRow < 0 || textRow >= textRows) {
      if (borderDirty_)
        for (int column = 0; column < terminalColumns_; ++column) paintCell(row, column, border);
      continue;
    }
    if (borderDirty_)
      for (int column = 0; column < columnOffset_; ++column) paintCell(row, column, border);
    if (rowDirty_[static_cast<std::size_t>(textRow)]) {
      for (int column = columnOffset_; column < textEnd; ++column)
        paintCell(row, column, wanted(row, column));
    }
    if (borderDirty_)
      for (int column = textEnd; column < terminalColumns_; ++column)
        paintCell(row, column, border);
  }
  rowDirty_.fill(false);
  borderDirty_ = false;
}

void TerminalRenderer::paintCell(int row, int column, const TerminalCell& want) {
  TerminalCell& shown =
      shown_[static_cast<std::size_t>(row) * static_cast<std::size_t>(terminalColumns_) +
             static_cast<std::size_t>(column)];
  if (matches(shown, want)) return;
  if (autowrapOn_) {
    out_ += autowrapOff;  // no glyph may wrap or scroll
    autowrapOn_ = false;
  }
  moveTo(row, column);
  setColours(want.foreground, want.background);
  const Utf8Glyph& glyph = glyphBytes[want.code];
  out_.append(glyph.bytes.data(), glyph.size);
  shown = {want.code, currentForeground_, currentBackground_, true};
  if (column == terminalColumns_ - 1) {
    cursorKnown_ = CursorKnown::row;  // at the last column, or past it waiting to wrap
  } else {
    cursorColumn_ = column + 1;
  }
}

bool TerminalRenderer::gapRewritable(int row, int fromColumn, int toColumn) const {
  if (currentBackground_ == unknownColour) return false;
  for (int column = fromColumn; column < toColumn; ++column) {
    const TerminalCell& shown =
        shown_[static_cast<std::size_t>(row) * static_cast<std::size_t>(terminalColumns_) +
               static_cast<std::size_t>(column)];
    const TerminalCell want = wanted(row, column);
    if (!matches(shown, want) || want.background != currentBackground_ ||
        (want.foreground != anyColour && want.foreground != currentForeground_)) {
      return false;
    }
  }
  return true;
}

void TerminalRenderer::moveTo(int row, int column) {
  if (cursorKnown_ == CursorKnown::exactly && cursorRow_ == row && cursorColumn_ == column) return;

  Move best;  // CSI row;column H, with the parts that are 1 left out
  best.put("\x1b[");
  if (row > 0 || column > 0) best.number(row + 1);
  if (column > 0) {
    best.put(';');
    best.number(column + 1);
  }
  best.put('H');
  const auto consider = [&best](const Move& move) {
    if (move.size < best.size) best = move;
  };

  if (cursorKnown_ != CursorKnown::nothing) {
    // From the start of the cursor's row or of the next one.
    if (row == cursorRow_ || row == cursorRow_ + 1) {
      Move move;
      move.put(row == cursorRow_ ? "\r" : "\r\n");
      if (column > 0) move.csi(column, 'C');
      consider(move);
    }
  }

  int gapBytes = 0;
  bool gap = false;
  if (cursorKnown_ == CursorKnown::exactly) {
    Move horizontal;
    const int across = column - cursorColumn_;
    if (across > 0) {
      horizontal.csi(across, 'C');
    } else if (across == -1) {
      horizontal.put('\b');
    } else if (across < 0) {
      horizontal.csi(-across, 'D');
    }
    if (row == cursorRow_) {
      consider(horizontal);
      // Writing a few unchanged cells again can be shorter than a move over them.
      constexpr int longestGap = 5;  // a forward move takes at most 6 bytes
      if (across > 0 && across <= longestGap && gapRewritable(row, cursorColumn_, column)) {
        for (int c = cursorColumn_; c < column; ++c) {
          gapBytes += glyphBytes[shown_[static_cast<std::size_t>(row) *
                                            static_cast<std::size_t>(terminalColumns_) +
                                        static_cast<std::size_t>(c)]
                                     .code]
                          .size;
        }
        gap = gapBytes < best.size;
      }
    } else {
      Move vertical;
      const int down = row - cursorRow_;
      vertical.csi(std::abs(down), down > 0 ? 'B' : 'A');
      vertical.put(std::string_view(horizontal.bytes.data(), horizontal.size));
      consider(vertical);
    }
  }

  if (gap) {
    for (int c = cursorColumn_; c < column; ++c) {
      TerminalCell& shown =
          shown_[static_cast<std::size_t>(row) * static_cast<std::size_t>(terminalColumns_) +
                 static_cast<std::size_t>(c)];
      const Utf8Glyph& glyph = glyphBytes[shown.code];
      out_.append(glyph.bytes.data(), glyph.size);
      shown.foreground = currentForeground_;
    }
  } else {
    out_.append(best.bytes.data(), static_cast<std::size_t>(best.size));
  }
  cursorKnown_ = CursorKnown::exactly;
  cursorRow_ = row;
  cursorColumn_ = column;
}

void TerminalRenderer::setColours(std::uint8_t foreground, std::uint8_t background) {
  // A border cell drawn first still gets a foreground of its own, not the terminal's default.
  if (foreground == anyColour && currentForeground_ == unknownColour) foreground = background;
  const bool foregroundChanges = foreground != anyColour && foreground != currentForeground_;
  const bool backgroundChanges = background != currentBackground_;
  if (!foregroundChanges && !backgroundChanges) return;
  out_ += "\x1b[";
  if (foregroundChanges) {
    out_ += foregroundParameters_[foreground];
    currentForeground_ = foreground;
  }
  if (foregroundChanges && backgroundChanges) out_ += ';';
  if (backgroundChanges) {
    out_ += backgroundParameters_[background];
    currentBackground_ = background;
  }
  out_ += 'm';
}

void TerminalRenderer::write() {
  if (out_.size() == frameBegin.size()) return;  // nothing but the mark
  out_ += frameEnd;
  writer_(out_);
  bytesWritten_ += out_.size();
}

}  // namespace quillmor
