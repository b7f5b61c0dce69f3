#include "platform/terminal/TerminalRenderer.hpp"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "platform/Cp437.hpp"

namespace quillmor {

namespace {

// ANSI colour numbers run black, red, green, yellow, blue, magenta, cyan, white; the text
// colours run black, blue, green, cyan, red, magenta, brown, light grey.
constexpr std::array<char, 8> ansiDigit = {'0', '4', '2', '6', '1', '5', '3', '7'};

constexpr std::string_view opening = "\x1b[0m\x1b[r\x1b[?7l";  // plain colours, no margins, no wrap
constexpr std::string_view hideCursorSequence = "\x1b[?25l";
constexpr std::string_view showCursorSequence = "\x1b[?25h";
constexpr std::string_view resetColours = "\x1b[0m";
constexpr std::string_view autowrapOff = "\x1b[?7l";
constexpr std::string_view autowrapOn = "\x1b[?7h";
// Erased in the current colours: from the cursor to the end of the screen, to the end of the
// row.
constexpr std::string_view eraseBelow = "\x1b[J";
constexpr std::string_view eraseRowEnd = "\x1b[K";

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

constexpr int digitCount(int n) {
  int count = 1;
  for (; n >= 10; n /= 10) ++count;
  return count;
}
// CSI n F, n left out when 1.
constexpr int csiSize(int n) {
  return 3 + (n == 1 ? 0 : digitCount(n));
}
constexpr int mostBackspaces = 3;  // CSI 4 D is as long as four
constexpr int costBlock = 16;
// The most cells ordered each by the nearest from the last: the search takes the square of the
// cells (a millisecond or so for this many).
constexpr std::size_t mostNearest = 1024;

std::int16_t parameterSize(const std::string& parameters) {
  return static_cast<std::int16_t>(parameters.size());
}

// A blinking cell whose glyph shows: a blank one, or one whose glyph is in its background
// colour, looks the same in both phases.
bool blinkShows(const CellContent& cell) noexcept {
  return (cell.attribute & blinkBit) != 0 && cell.glyph != 0 && cell.glyph != 32 &&
         cell.glyph != 255 && (cell.attribute & 15) != ((cell.attribute >> 4) & 7);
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
  sizeBuffers();
  rowDirty_.fill(true);
  out_.reserve(64 * 1024);
  groupedBytes_.reserve(64 * 1024);
}

void TerminalRenderer::setTerminalSize(int rows, int columns) {
  terminalRows_ = std::max(rows, 0);
  terminalColumns_ = std::max(columns, 0);
  rowOffset_ = std::max(terminalRows_ - textRows, 0) / 2;
  columnOffset_ = std::max(terminalColumns_ - textColumns, 0) / 2;
  sizeBuffers();
  shownUnknown_ = true;
  rowDirty_.fill(true);
  borderDirty_ = true;
  // Whatever the terminal did meanwhile, the repaint starts from the opening modes again.
  started_ = false;
  if (!cursorVisible_) hidePending_ = true;
}

// Everything a frame needs is sized here, so that frames allocate nothing.
void TerminalRenderer::sizeBuffers() {
  const std::size_t cells = static_cast<std::size_t>(terminalRows_) * terminalColumns_;
  shown_.assign(cells, TerminalCell{});
  shownBefore_.assign(cells, TerminalCell{});
  shownGrouped_.assign(cells, TerminalCell{});
  pending_.clear();
  pending_.reserve(cells);
  grouped_.clear();
  grouped_.reserve(cells);
  candidates_.resize(std::min<std::size_t>(cells, mostNearest));
}

bool TerminalRenderer::unwritten() const {
  return !pacer_.started() || !started_ || hidePending_ || borderDirty_ ||
         std::find(rowDirty_.begin(), rowDirty_.end(), true) != rowDirty_.end();
}

bool TerminalRenderer::flushDue(std::int64_t nowNs) {
  const bool changes = unwritten();
  if (changes && !changesSeen_) {
    changesSeen_ = true;
    changesSeenNs_ = nowNs;
  }
  if (!pacer_.started()) return true;
  if (!pacer_.frameAllowed(nowNs)) return false;
  // Changes drawn one after another share a frame: the first waits a frame interval for the
  // rest (a wait writes them at once).
  return !changes || nowNs - changesSeenNs_ >= frameIntervalNs;
}

std::int64_t TerminalRenderer::nextFlushNs(std::int64_t nowNs) const {
  return pacer_.nextFrameNs(nowNs, unwritten(), blinkingCells_ > 0, blinkHidden_);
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
  pacer_.frameShown(nowNs);
  changesSeen_ = false;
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
  if (out_.size() == frameStart_ && !screenCursorMoved_) return;  // nothing drawn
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

std::string TerminalRenderer::cutNotice(bool insideTmux) const {
  const bool rowsCut = paintedRows_ < textRows;
  const bool columnsCut = paintedColumns_ < textColumns;
  if (!rowsCut && !columnsCut) return {};
  std::string size;
  std::string cut;
  if (rowsCut) {
    size = std::to_string(paintedRows_) + " rows";
    cut = cutPart("row", paintedRows_, textRows);
  }
  if (columnsCut) {
    if (rowsCut) {
      size += " and ";
      cut += " and ";
    }
    size += std::to_string(paintedColumns_) + " columns";
    cut += cutPart("column", paintedColumns_, textColumns);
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
  ++changedCells_;
  blankChanges_ += glyph == 0 || glyph == 32 || glyph == 255;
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
  if (options_.synchronizedOutput) out_ += frameBeginMark;
  frameStart_ = out_.size();
  cellsWritten_ = 0;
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
  if (code == 0 || code == 255 || (blinkHidden_ && blinkShows(cell))) code = 32;
  // A blank shows no foreground: any will do.
  const std::uint8_t foreground = code == 32 ? anyColour : std::uint8_t(cell.attribute & 15);
  return {code, foreground, std::uint8_t((cell.attribute >> 4) & 7), true};
}

bool TerminalRenderer::matches(const TerminalCell& shown, const TerminalCell& want) {
  return shown.known && shown.code == want.code && shown.background == want.background &&
         (want.foreground == anyColour || shown.foreground == want.foreground);
}

// The cells that differ, row by row, left to right: the border to the left of the text, the
// text, the border to its right; rows above and below the text are all border. Then, where
// the terminal erases in the background colour, runs of blanks are erased, and the rest are
// written in the shorter of two orders.
void TerminalRenderer::paint() {
  paintedRows_ = terminalRows_;
  paintedColumns_ = terminalColumns_;
  scrollIfShorter();
  eraseScreenIfShorter();
  pending_.clear();
  const int textEnd = std::min(terminalColumns_, columnOffset_ + textColumns);
  const TerminalCell border = borderCell();
  const auto consider = [&](int row, int column, const TerminalCell& want) {
    if (!matches(shownAt(row, column), want))
      pending_.push_back({static_cast<std::int16_t>(row), static_cast<std::int16_t>(column), want});
  };
  for (int row = 0; row < terminalRows_; ++row) {
    const int textRow = row - rowOffset_;
    if (textRow < 0 || textRow >= textRows) {
      if (borderDirty_)
        for (int column = 0; column < terminalColumns_; ++column) consider(row, column, border);
      continue;
    }
    if (borderDirty_)
      for (int column = 0; column < columnOffset_; ++column) consider(row, column, border);
    if (rowDirty_[static_cast<std::size_t>(textRow)]) {
      for (int column = columnOffset_; column < textEnd; ++column)
        consider(row, column, wanted(row, column));
    }
    if (borderDirty_)
      for (int column = textEnd; column < terminalColumns_; ++column) consider(row, column, border);
  }
  if (!pending_.empty() && autowrapOn_) {
    out_ += autowrapOff;  // no glyph may wrap or scroll
    autowrapOn_ = false;
  }
  if (options_.backColourErase) {
    for (const Pending& cell : pending_) {
      if (cell.want.code == 32 && !matches(shownAt(cell.row, cell.column), cell.want))
        eraseRun(cell.row, cell.column, cell.want);
    }
  }
  writePending();
  rowDirty_.fill(false);
  borderDirty_ = false;
  changedCells_ = 0;
  blankChanges_ = 0;
  shownUnknown_ = false;
}

// Row by row the cells need no moves between neighbours but a colour change wherever the
// colours change; taken by colours (background first, then foreground, each group row by row)
// they share the colour changes but need a move between most of them. A blink flip, whose cells
// are scattered over the screen in many colours, is far shorter the second way in 24-bit
// colour and somewhat shorter in the others; a row of new text the first way. Both are built,
// and the shorter is sent.
void TerminalRenderer::writePending() {
  std::erase_if(pending_, [this](const Pending& cell) {
    return matches(shownAt(cell.row, cell.column), cell.want);
  });
  if (pending_.size() < 2) {
    writeCells(pending_);
    return;
  }
  orderByColours();
  // All in one pair of colours: the row order is the shortest.
  if (grouped_.front().want.background == grouped_.back().want.background &&
      (grouped_.back().want.foreground == anyColour ||
       grouped_.back().want.foreground == grouped_.front().want.foreground)) {
    writeCells(pending_);
    return;
  }
  const State before = state();
  shownBefore_ = shown_;
  writeCells(grouped_);
  State best = state();
  groupedBytes_.assign(out_, before.outSize, std::string::npos);
  shownGrouped_ = shown_;
  restore(before, shownBefore_);
  if (pending_.size() <= mostNearest) {
    orderNearest();
    writeCells(grouped_);
    if (out_.size() < best.outSize) {
      best = state();
      groupedBytes_.assign(out_, before.outSize, std::string::npos);
      shownGrouped_ = shown_;
    }
    restore(before, shownBefore_);
  }
  writeCells(pending_);
  if (best.outSize < out_.size()) {
    restore(best, shownGrouped_);
    out_.resize(before.outSize);
    out_ += groupedBytes_;
  }
}

// Each next cell the one that costs least from the last: its cursor move and colour change as
// moveTo and setColours would write them (a move that writes cells again counted as the move it
// saves). The search takes the square of the cells, so it runs on columns of small numbers with
// the sizes that do not depend on the last cell worked out before, and with no branches, which
// the compiler turns into vector instructions.
void TerminalRenderer::orderNearest() {
  const std::size_t count = pending_.size();
  Candidates& c = candidates_;
  c.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    const Pending& cell = pending_[i];
    c.row[i] = cell.row;
    c.column[i] = cell.column;
    const bool anyForeground = cell.want.foreground == anyColour;
    c.foreground[i] = anyForeground ? -1 : cell.want.foreground;
    c.foregroundSize[i] =
        anyForeground ? 0 : parameterSize(foregroundParameters_[cell.want.foreground]);
    c.background[i] = cell.want.background;
    c.backgroundSize[i] = parameterSize(backgroundParameters_[cell.want.background]);
    c.home[i] =
        static_cast<std::int16_t>(moveSize(CursorKnown::nothing, 0, 0, cell.row, cell.column));
    c.fromRowStart[i] = static_cast<std::int16_t>(1 + alongSize(cell.column));
    c.index[i] = static_cast<std::int16_t>(i);
  }
  Pen pen = currentPen();
  for (std::size_t next = 0; next < count; ++next) {
    std::size_t best = next;
    if (pen.foreground == unknownColour || pen.background == unknownColour ||
        pen.known != CursorKnown::exactly) {
      // The first cell, or one after the last column: rare, the plain way.
      int bestCost = std::numeric_limits<int>::max();
      for (std::size_t i = next; i < count; ++i) {
        const int cost = costFrom(pen, pending_[static_cast<std::size_t>(c.index[i])]);
        if (cost < bestCost) {
          bestCost = cost;
          best = i;
        }
      }
    } else {
      c.costsFrom(next, pen.row, pen.column, pen.foreground, pen.background);
      std::int16_t bestCost = std::numeric_limits<std::int16_t>::max();
      for (std::size_t i = next; i < count; ++i) {
        if (c.cost[i] < bestCost) {
          bestCost = c.cost[i];
          best = i;
        }
      }
    }
    c.swap(next, best);
    pen = penAfter(pen, pending_[static_cast<std::size_t>(c.index[next])]);
  }
  grouped_.resize(count);
  for (std::size_t i = 0; i < count; ++i)
    grouped_[i] = pending_[static_cast<std::size_t>(c.index[i])];
}

void TerminalRenderer::Candidates::resize(std::size_t count) {
  for (auto* column : {&row, &column, &foreground, &foregroundSize, &background, &backgroundSize,
                       &home, &fromRowStart, &index, &cost}) {
    column->resize(count + costBlock);
  }
}

void TerminalRenderer::Candidates::swap(std::size_t a, std::size_t b) {
  for (auto* column : {&row, &column, &foreground, &foregroundSize, &background, &backgroundSize,
                       &home, &fromRowStart, &index}) {
    std::swap((*column)[a], (*column)[b]);
  }
}

namespace {

// The costs of cells from a cursor exactly at row r0, column c0 with the colours f0, b0 set:
// moveSize and colourSize, in a few operations on 16-bit numbers and no branches, which the
// compiler turns into vector instructions (restrict: no column is written but the costs).
void costsFrom(std::ptrdiff_t count, const std::int16_t* __restrict rows,
               const std::int16_t* __restrict columns, const std::int16_t* __restrict foregrounds,
               const std::int16_t* __restrict foregroundSizes,
               const std::int16_t* __restrict backgrounds,
               const std::int16_t* __restrict backgroundSizes, const std::int16_t* __restrict homes,
               const std::int16_t* __restrict rowStarts, std::int16_t* __restrict costs,
               std::int16_t r0, std::int16_t c0, std::int16_t f0, std::int16_t b0) {
  using Small = std::int16_t;
  // In blocks of a fixed size, so that the vector code needs no scalar loop after it; the
  // columns are as much longer.
  for (std::ptrdiff_t block = 0; block < count; block += costBlock)
    for (std::ptrdiff_t i = block; i < block + costBlock; ++i) {
      // CSI n F is 3 bytes, and the digits of n when it is not 1.
      const Small down = static_cast<Small>(rows[i] - r0);
      const Small rowsAway = down < 0 ? static_cast<Small>(-down) : down;
      const Small verticalCsi = static_cast<Small>(3 + (rowsAway >= 2) + (rowsAway >= 10) +
                                                   (rowsAway >= 100) + (rowsAway >= 1000));
      // Up to three rows down a VT (or LF) each, one up RI, else CSI B or A (verticalSize).
      const Small vertical = down >= 1 && down <= 3 ? down
                             : rowsAway <= 1        ? static_cast<Small>(2 * rowsAway)
                                                    : verticalCsi;
      const Small across = static_cast<Small>(columns[i] - c0);
      const Small columnsAway = across < 0 ? static_cast<Small>(-across) : across;
      const Small horizontalCsi = static_cast<Small>(3 + (columnsAway >= 2) + (columnsAway >= 10) +
                                                     (columnsAway >= 100) + (columnsAway >= 1000));
      // CSI C right, backspaces or CSI D left (alongSize).
      const Small along = across > 0 || columnsAway > mostBackspaces ? horizontalCsi : columnsAway;
      Small move = homes[i];
      move = std::min(move, static_cast<Small>(vertical + rowStarts[i]));
      move = std::min(move, static_cast<Small>(vertical + along));
      const Small foregroundChanges = (foregroundSizes[i] != 0) & (foregrounds[i] != f0);
      const Small backgroundChanges = backgrounds[i] != b0;
      const Small colour = static_cast<Small>(
          3 * (foregroundChanges | backgroundChanges) + foregroundChanges * foregroundSizes[i] +
          backgroundChanges * backgroundSizes[i] + (foregroundChanges & backgroundChanges));
      costs[i] = static_cast<Small>(move + colour);
    }
}

}  // namespace

void TerminalRenderer::Candidates::costsFrom(std::size_t first, int fromRow, int fromColumn,
                                             int setForeground, int setBackground) {
  quillmor::costsFrom(
      static_cast<std::ptrdiff_t>(row.size() - costBlock - first), &row[first], &column[first],
      &foreground[first], &foregroundSize[first], &background[first], &backgroundSize[first],
      &home[first], &fromRowStart[first], &cost[first], static_cast<std::int16_t>(fromRow),
      static_cast<std::int16_t>(fromColumn), static_cast<std::int16_t>(setForeground),
      static_cast<std::int16_t>(setBackground));
}

TerminalRenderer::Pen TerminalRenderer::currentPen() const {
  return {cursorKnown_, cursorRow_, cursorColumn_, currentForeground_, currentBackground_};
}

// Where the cursor is and which colours are set once a cell is written from pen.
TerminalRenderer::Pen TerminalRenderer::penAfter(const Pen& pen, const Pending& cell) const {
  Pen after = pen;
  std::uint8_t foreground = cell.want.foreground;
  if (foreground == anyColour && pen.foreground == unknownColour) foreground = 7;
  if (foreground != anyColour) after.foreground = foreground;
  after.background = cell.want.background;
  after.row = cell.row;
  if (cell.column == terminalColumns_ - 1) {
    after.known = CursorKnown::row;
  } else {
    after.known = CursorKnown::exactly;
    after.column = cell.column + 1;
  }
  return after;
}

// The bytes of the cursor move and the colour change that writing a cell takes from pen.
int TerminalRenderer::costFrom(const Pen& pen, const Pending& cell) const {
  return moveSize(pen.known, pen.row, pen.column, cell.row, cell.column) +
         colourSize(pen.foreground, pen.background, cell.want);
}

// The length of the move moveTo writes, leaving out writing cells again.
int TerminalRenderer::moveSize(CursorKnown known, int fromRow, int fromColumn, int row,
                               int column) {
  if (known == CursorKnown::exactly && fromRow == row && fromColumn == column) return 0;
  int best = 3 + (row > 0 || column > 0 ? digitCount(row + 1) : 0) +
             (column > 0 ? 1 + digitCount(column + 1) : 0);
  if (known != CursorKnown::nothing)
    best = std::min(best, 1 + verticalSize(row - fromRow) + alongSize(column));
  if (known == CursorKnown::exactly) {
    best = std::min(best, verticalSize(row - fromRow) + alongSize(column - fromColumn));
  }
  return best;
}

int TerminalRenderer::verticalSize(int down) {
  const int rows = std::abs(down);
  if (rows == 0) return 0;
  if (down > 0 && rows < csiSize(rows)) return rows;
  return rows == 1 ? 2 : csiSize(rows);
}

int TerminalRenderer::alongSize(int across) {
  if (across >= 0) return across == 0 ? 0 : csiSize(across);
  return -across <= mostBackspaces ? -across : csiSize(-across);
}

int TerminalRenderer::colourSize(std::uint8_t foreground, std::uint8_t background,
                                 const TerminalCell& want) const {
  std::uint8_t wantedForeground = want.foreground;
  if (wantedForeground == anyColour && foreground == unknownColour) wantedForeground = 7;
  const bool foregroundChanges = wantedForeground != anyColour && wantedForeground != foreground;
  const bool backgroundChanges = want.background != background;
  if (!foregroundChanges && !backgroundChanges) return 0;
  int size = 3;  // CSI ... m
  if (foregroundChanges) size += static_cast<int>(foregroundParameters_[wantedForeground].size());
  if (backgroundChanges) size += static_cast<int>(backgroundParameters_[want.background].size());
  return size + (foregroundChanges && backgroundChanges ? 1 : 0);
}

// Counting sort into grouped_ by background, then foreground, row order kept within each:
// the current colours first, a blank (any foreground) first among its background's cells.
void TerminalRenderer::orderByColours() {
  constexpr int backgroundRanks = 17;  // the current, then 0-15
  constexpr int foregroundRanks = 18;  // any, the current, then 0-15
  std::array<int, backgroundRanks * foregroundRanks + 1> start{};
  const auto key = [this](const TerminalCell& want) {
    const int background = want.background == currentBackground_ ? 0 : 1 + want.background;
    const int foreground = want.foreground == anyColour            ? 0
                           : want.foreground == currentForeground_ ? 1
                                                                   : 2 + want.foreground;
    return background * foregroundRanks + foreground;
  };
  for (const Pending& cell : pending_) ++start[static_cast<std::size_t>(key(cell.want)) + 1];
  for (std::size_t k = 1; k < start.size(); ++k) start[k] += start[k - 1];
  grouped_.resize(pending_.size());
  for (const Pending& cell : pending_)
    grouped_[static_cast<std::size_t>(start[static_cast<std::size_t>(key(cell.want))]++)] = cell;
}

void TerminalRenderer::writeCells(const std::vector<Pending>& cells) {
  for (const Pending& cell : cells) writeCell(cell.row, cell.column, cell.want);
}

TerminalRenderer::State TerminalRenderer::state() const {
  return {cursorKnown_,       cursorRow_,    cursorColumn_, currentForeground_,
          currentBackground_, cellsWritten_, out_.size()};
}

void TerminalRenderer::restore(const State& state, const std::vector<TerminalCell>& shown) {
  cursorKnown_ = state.cursorKnown;
  cursorRow_ = state.cursorRow;
  cursorColumn_ = state.cursorColumn;
  currentForeground_ = state.foreground;
  currentBackground_ = state.background;
  cellsWritten_ = state.cellsWritten;
  std::copy(shown.begin(), shown.end(), shown_.begin());
  out_.resize(std::min(out_.size(), state.outSize));
}

// After a clear of the screen, and in the first frame, most cells are blank in one pair of
// colours: erasing the whole screen in them leaves only the other cells to write. Chosen when
// the cells it puts right outnumber, with a margin, those it spoils, each of which takes a
// glyph and often a move again. Only where the screen fills the terminal. Around a border the erase
// would blank the border too, and a terminal that shows what it has drawn while a frame is still
// coming in (rxvt- unicode shows an erase at once) would show the whole window in one colour until
// the border and the glyphs come: the rows' own erases (eraseRun) leave the border alone.
void TerminalRenderer::eraseScreenIfShorter() {
  if (!options_.backColourErase || terminalRows_ == 0 || terminalColumns_ == 0) return;
  if (terminalRows_ > textRows || terminalColumns_ > textColumns) return;
  const int cells = terminalRows_ * terminalColumns_;
  const int fewest = std::max(64, cells / 4);  // fewer blanks drawn than this: no erase pays
  if (!shownUnknown_ && blankChanges_ < fewest) return;

  // Blank cells by background, wanted and not shown yet, and shown already (a blank shows no
  // foreground).
  std::array<int, 16> unshown{};
  std::array<int, 16> shown{};
  int shownCells = 0;
  for (int row = 0; row < terminalRows_; ++row) {
    for (int column = 0; column < terminalColumns_; ++column) {
      const TerminalCell want = wanted(row, column);
      const bool done = matches(shownAt(row, column), want);
      shownCells += done;
      if (want.code == 32) ++(done ? shown : unshown)[want.background];
    }
  }
  int best = -1;
  int bestGain = 0;
  for (int background = 0; background < 16; ++background) {
    const int putRight = unshown[background];
    const int spoilt = shownCells - shown[background];
    constexpr int spoiltCost = 4;  // bytes to write a spoilt cell again, about
    constexpr int eraseCost = 16;  // the move home, the colours and the erase, about
    const int gain = putRight - spoiltCost * spoilt - eraseCost;
    if (gain > bestGain) {
      best = background;
      bestGain = gain;
    }
  }
  if (best < 0) return;
  moveTo(0, 0);
  setColours(anyColour, static_cast<std::uint8_t>(best));
  out_ += eraseBelow;
  cellsWritten_ += 2;
  for (int row = 0; row < terminalRows_; ++row) markErased(row, 0, terminalColumns_);
  everythingToCheck();
}

// After an erase or a line move, any cell may differ from what it should show.
void TerminalRenderer::everythingToCheck() {
  rowDirty_.fill(true);
  borderDirty_ = true;
}

int TerminalRenderer::matchingCells(int row, int shownRow) const {
  int count = 0;
  for (int column = 0; column < terminalColumns_; ++column)
    count += matches(shownAt(shownRow, column), wanted(row, column));
  return count;
}

// When the text's rows have moved up (the window scrolled), the terminal moves them itself:
// the top rows deleted (DL) and as many blank rows inserted (IL) below the rows that moved,
// which puts the rows under them back where they were and leaves the scroll margins alone.
// Chosen when it leaves far fewer cells to write.
void TerminalRenderer::scrollIfShorter() {
  constexpr int fewestChanges = 32;  // a scroll moves at least two cells a row
  constexpr int mostRows = 2;        // rows moved at once
  constexpr int shortestGain = 32;   // cells; the scroll takes about 16 bytes
  const int rows = std::min(textRows, terminalRows_ - rowOffset_);
  if (shownUnknown_ || changedCells_ < fewestChanges || rows < 2 || terminalColumns_ == 0) return;
  std::array<int, textRows> matchingNow{};
  matchingNow.fill(-1);
  const auto now = [&](int row) {
    int& count = matchingNow[static_cast<std::size_t>(row)];
    if (count < 0) count = matchingCells(rowOffset_ + row, rowOffset_ + row);
    return count;
  };
  int bestShift = 0;
  int bestBottom = 0;  // the last text row that moves or is inserted
  int bestGain = shortestGain - 1;
  for (int shift = 1; shift <= mostRows && shift < rows; ++shift) {
    int gain = 0;
    for (int row = 0; row + shift < rows; ++row) {
      const int moved = matchingCells(rowOffset_ + row, rowOffset_ + row + shift);
      // The rows moved from the top on: each one is right already or the move puts it right.
      if (moved <= now(row) && now(row) < terminalColumns_) break;
      gain += moved - now(row);
      // Rows row + 1 ... row + shift come in blank: what they show now is lost.
      int lost = 0;
      for (int inserted = row + 1; inserted <= row + shift; ++inserted)
        lost += options_.backColourErase ? now(inserted) : terminalColumns_;
      if (gain - lost > bestGain) {
        bestGain = gain - lost;
        bestShift = shift;
        bestBottom = row + shift;
      }
    }
  }
  if (bestShift == 0) return;

  const int top = rowOffset_;
  const int inserted = rowOffset_ + bestBottom - bestShift + 1;
  const auto width = static_cast<std::ptrdiff_t>(terminalColumns_);
  const auto rowAt = [&](int row) { return shown_.begin() + row * width; };
  cellsWritten_ += 2;
  Move lines;
  lines.csi(bestShift, 'M');
  moveTo(top, 0);
  out_.append(lines.bytes.data(), static_cast<std::size_t>(lines.size));
  std::copy(rowAt(top + bestShift), shown_.end(), rowAt(top));
  blankRows(terminalRows_ - bestShift, terminalRows_);
  lines = {};
  lines.csi(bestShift, 'L');
  moveTo(inserted, 0);
  out_.append(lines.bytes.data(), static_cast<std::size_t>(lines.size));
  std::copy_backward(rowAt(inserted), rowAt(terminalRows_ - bestShift), shown_.end());
  blankRows(inserted, inserted + bestShift);
  everythingToCheck();
}

// Rows a line deletion or insertion brings in: blank in the current colours where the
// terminal erases in them, else in its default colours, which no cell wants.
void TerminalRenderer::blankRows(int fromRow, int toRow) {
  const bool known = options_.backColourErase && currentForeground_ != unknownColour &&
                     currentBackground_ != unknownColour;
  for (int row = fromRow; row < toRow; ++row) {
    if (known) {
      markErased(row, 0, terminalColumns_);
    } else {
      for (int column = 0; column < terminalColumns_; ++column) shownAt(row, column) = {};
    }
  }
}

// From an unshown blank cell, the run of cells that an erase in its colours leaves as wanted:
// erased (to the end of the row, or ECH over its unshown part) where that is shorter than
// writing it. False when nothing was erased.
bool TerminalRenderer::eraseRun(int row, int column, const TerminalCell& want) {
  const std::uint8_t background = want.background;
  std::uint8_t foreground = want.foreground;
  if (foreground == anyColour)
    foreground = currentForeground_ == unknownColour ? 7 : currentForeground_;
  int end = column;   // the run's end
  int last = column;  // one past its last cell not shown yet
  for (; end < terminalColumns_; ++end) {
    const TerminalCell cell = wanted(row, end);
    if (cell.code != 32 || cell.background != background ||
        (cell.foreground != anyColour && cell.foreground != foreground)) {
      break;
    }
    if (!matches(shownAt(row, end), cell)) last = end + 1;
  }
  const bool toRowEnd = end == terminalColumns_;
  // Spaces take a byte a cell. CSI K takes 3 bytes; CSI n X takes 4 or more and leaves the
  // cursor where it was, so the next move is longer by about as much again.
  constexpr int shortestRowEnd = 4;
  constexpr int shortestRun = 10;
  if (last - column < (toRowEnd ? shortestRowEnd : shortestRun)) return false;
  moveTo(row, column);
  setColours(foreground, background);
  cellsWritten_ += 2;
  if (toRowEnd) {
    out_ += eraseRowEnd;
    markErased(row, column, terminalColumns_);
  } else {
    Move erase;
    erase.csi(last - column, 'X');
    out_.append(erase.bytes.data(), static_cast<std::size_t>(erase.size));
    markErased(row, column, last);
  }
  return true;
}

void TerminalRenderer::markErased(int row, int fromColumn, int toColumn) {
  for (int column = fromColumn; column < toColumn; ++column)
    shownAt(row, column) = {32, currentForeground_, currentBackground_, true};
}

void TerminalRenderer::writeCell(int row, int column, const TerminalCell& want) {
  TerminalCell& shown = shownAt(row, column);
  if (matches(shown, want)) return;  // written again on the way to another
  moveTo(row, column);
  setColours(want.foreground, want.background);
  const Utf8Glyph& glyph = glyphBytes[want.code];
  out_.append(glyph.bytes.data(), glyph.size);
  shown = {want.code, currentForeground_, currentBackground_, true};
  ++cellsWritten_;
  if (column == terminalColumns_ - 1) {
    cursorKnown_ = CursorKnown::row;  // at the last column, or past it waiting to wrap
  } else {
    cursorColumn_ = column + 1;
  }
}

bool TerminalRenderer::gapRewritable(int row, int fromColumn, int toColumn) const {
  if (currentBackground_ == unknownColour) return false;
  for (int column = fromColumn; column < toColumn; ++column) {
    const TerminalCell want = wanted(row, column);
    if (!matches(shownAt(row, column), want) || want.background != currentBackground_ ||
        (want.foreground != anyColour && want.foreground != currentForeground_)) {
      return false;
    }
  }
  return true;
}

TerminalRenderer::Move TerminalRenderer::vertical(int down, bool atRowStart) {
  Move move;
  const int rows = std::abs(down);
  if (down > 0 && rows < csiSize(rows)) {
    // A byte a row: from the start of a row line feeds, which keep the column also where the
    // terminal's output adds a CR to each (ONLCR); elsewhere VTs, which the output passes on as
    // they are and terminals take as line feeds (in their default mode, in which a line feed
    // keeps the column). None is written on the bottom row (no cell lies below it), so none
    // scrolls.
    for (int i = 0; i < rows; ++i) move.put(atRowStart ? '\n' : '\v');
  } else if (down == -1) {
    // RI: one row up in the column; never from the top row, where it would scroll.
    move.put(
        "\x1b"
        "M");
  } else if (rows > 0) {
    move.csi(rows, down > 0 ? 'B' : 'A');
  }
  return move;
}

TerminalRenderer::Route TerminalRenderer::along(int row, int fromColumn, int toColumn) const {
  Route route;
  const int across = toColumn - fromColumn;
  if (across > 0) {
    route.move.csi(across, 'C');
    route.size = route.move.size;
    // Writing a few unchanged cells again can be shorter than a move over them.
    constexpr int longestRewrite = 8;
    if (across <= longestRewrite && gapRewritable(row, fromColumn, toColumn)) {
      int bytes = 0;
      for (int column = fromColumn; column < toColumn; ++column)
        bytes += glyphBytes[shownAt(row, column).code].size;
      if (bytes < route.size) {
        route.move = {};
        route.rewriteFrom = fromColumn;
        route.size = bytes;
      }
    }
  } else if (across < 0) {
    if (-across <= mostBackspaces) {
      for (int i = 0; i < -across; ++i) route.move.put('\b');
    } else {
      route.move.csi(-across, 'D');
    }
    route.size = route.move.size;
  }
  return route;
}

void TerminalRenderer::moveTo(int row, int column) {
  if (cursorKnown_ == CursorKnown::exactly && cursorRow_ == row && cursorColumn_ == column) return;

  Route best;  // CSI row;column H, with the parts that are 1 left out
  best.move.put("\x1b[");
  if (row > 0 || column > 0) best.move.number(row + 1);
  if (column > 0) {
    best.move.put(';');
    best.move.number(column + 1);
  }
  best.move.put('H');
  best.size = best.move.size;
  // A first part that reaches the row at fromColumn, then the way along the row.
  const auto consider = [&](const Move& lead, int fromColumn) {
    const Route rest = along(row, fromColumn, column);
    if (lead.size + rest.size >= best.size) return;
    best.move = lead;
    best.move.append(rest.move);
    best.rewriteFrom = rest.rewriteFrom;
    best.size = lead.size + rest.size;
  };
  if (cursorKnown_ != CursorKnown::nothing) {
    // From the start of the row: CR is right even after a glyph in the last column.
    Move lead;
    lead.put('\r');
    lead.append(vertical(row - cursorRow_, true));
    consider(lead, 0);
  }
  if (cursorKnown_ == CursorKnown::exactly)
    consider(vertical(row - cursorRow_, cursorColumn_ == 0), cursorColumn_);

  out_.append(best.move.bytes.data(), static_cast<std::size_t>(best.move.size));
  for (int c = best.rewriteFrom; best.rewriteFrom >= 0 && c < column; ++c) {
    TerminalCell& shown = shownAt(row, c);
    const Utf8Glyph& glyph = glyphBytes[shown.code];
    out_.append(glyph.bytes.data(), glyph.size);
    shown.foreground = currentForeground_;
  }
  cursorKnown_ = CursorKnown::exactly;
  cursorRow_ = row;
  cursorColumn_ = column;
}

void TerminalRenderer::setColours(std::uint8_t foreground, std::uint8_t background) {
  // A blank drawn first still gets a foreground of its own, not the terminal's default: the
  // screen's first colour.
  if (foreground == anyColour && currentForeground_ == unknownColour) foreground = 7;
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
  if (out_.size() == frameStart_) return;  // nothing but the mark
  std::string_view frame = out_;
  if (options_.synchronizedOutput) {
    if (cellsWritten_ <= 1) {
      // One cell changes at once whatever the terminal does: no marks needed.
      frame.remove_prefix(frameStart_);
    } else {
      out_ += frameEndMark;
      frame = out_;
    }
  }
  writer_(frame);
  bytesWritten_ += frame.size();
}

}  // namespace quillmor
