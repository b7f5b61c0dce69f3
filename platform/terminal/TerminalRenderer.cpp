#include "platform/terminal/TerminalRenderer.hpp"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "platform/Cp437.hpp"
#include "platform/terminal/OscColour.hpp"

namespace quillmor {

namespace {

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

constexpr std::array<Utf8Glyph, 256> makeGlyphBytes() {
  std::array<Utf8Glyph, 256> glyphs{};
  for (std::size_t code = 0; code < 256; ++code)
    glyphs[code] = cp437ToUtf8(static_cast<std::uint8_t>(code));
  return glyphs;
}
constexpr std::array<Utf8Glyph, 256> glyphBytes = makeGlyphBytes();

constexpr std::uint8_t blinkBit = 0x80;

// A blinking cell whose glyph shows: a blank one, or one whose glyph is in its background
// colour, looks the same in both phases.
bool blinkShows(const CellContent& cell) noexcept {
  return (cell.attribute & blinkBit) != 0 && cell.glyph != 0 && cell.glyph != 32 &&
         cell.glyph != 255 && (cell.attribute & 15) != ((cell.attribute >> 4) & 7);
}

}  // namespace

TerminalRenderer::TerminalRenderer(Writer writer, Options options)
    : writer_(std::move(writer)), options_(options), colours_(options.colours), order_(colours_) {
  sizeBuffers();
  rowDirty_.fill(true);
  out_.reserve(64 * 1024);
  keptBytes_.reserve(64 * 1024);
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
  defaultShown_ = noneShown;
  // Whatever the terminal did meanwhile, the repaint starts from the opening modes again.
  started_ = false;
  if (!cursorVisible_) hidePending_ = true;
}

// Everything a frame needs is sized here, so that frames allocate nothing.
void TerminalRenderer::sizeBuffers() {
  const std::size_t cells =
      static_cast<std::size_t>(terminalRows_) * static_cast<std::size_t>(terminalColumns_);
  shown_.assign(cells, TerminalCell{});
  shownBefore_.assign(cells, TerminalCell{});
  shownKept_.assign(cells, TerminalCell{});
  pending_.clear();
  pending_.reserve(cells);
  order_.reserve(cells);
}

bool TerminalRenderer::unwritten() const {
  return !pacer_.started() || !started_ || hidePending_ || borderDirty_ ||
         defaultBackgroundOwed() ||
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
  if (pen_.foreground != unknownColour || pen_.background != unknownColour) out_ += resetColours;
  moveToTextCell(screenCursor_.row, screenCursor_.column);
  if (!autowrapOn_) out_ += autowrapOn;
  autowrapOn_ = true;
  screenCursorMoved_ = false;
  pen_.known = CursorKnown::nothing;
  pen_.foreground = unknownColour;
  pen_.background = unknownColour;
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

void TerminalRenderer::setBorderInDefaultBackground(const std::array<std::uint32_t, 16>& rgb) {
  if (options_.cursorFollowsScreen) return;
  if (!borderInDefault_) borderDirty_ = true;  // every border cell once more, in the default
  borderInDefault_ = true;
  borderRgb_ = rgb;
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
  pen_.foreground = unknownColour;
  pen_.background = unknownColour;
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
    pen_.known = CursorKnown::nothing;  // the margin reset homes the cursor on some terminals
    pen_.foreground = unknownColour;
    pen_.background = unknownColour;
  }
  if (hidePending_) {
    out_ += hideCursorSequence;
    hidePending_ = false;
    cursorVisible_ = false;
  }
}

TerminalCell TerminalRenderer::wanted(int row, int column) const {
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

// The cells that differ, row by row, left to right: the border to the left of the text, the
// text, the border to its right; rows above and below the text are all border. Then, where
// the terminal erases in the background colour, runs of blanks are erased, and the rest are
// written in the shortest order.
void TerminalRenderer::paint() {
  paintedRows_ = terminalRows_;
  paintedColumns_ = terminalColumns_;
  if (defaultBackgroundOwed()) {
    defaultShown_ = borderRgb_[static_cast<std::size_t>(border_)];
    appendSetDefaultBackground(out_, defaultShown_);
    ++cellsWritten_;  // the whole border changes at once
  }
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
  if (options_.backColourErase || borderInDefault_) {
    for (const PendingCell& cell : pending_) {
      if (cell.want.code == 32 && erasesIn(cell.want.background) &&
          !matches(shownAt(cell.row, cell.column), cell.want))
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

// Trying an order writes its cells, and taking it back restores what the terminal shows, the
// pen and the bytes as they were.
class TerminalRenderer::FrameTrial final : public OrderTrial {
 public:
  explicit FrameTrial(TerminalRenderer& renderer) : renderer_(renderer) {}
  void begin() override {
    before_ = renderer_.state();
    renderer_.shownBefore_ = renderer_.shown_;
  }
  void write(const std::vector<PendingCell>& cells) override {
    for (const PendingCell& cell : cells) renderer_.writeCell(cell.row, cell.column, cell.want);
  }
  std::size_t written() const override { return renderer_.out_.size() - before_.outSize; }
  void keep() override {
    kept_ = renderer_.state();
    renderer_.keptBytes_.assign(renderer_.out_, before_.outSize, std::string::npos);
    renderer_.shownKept_ = renderer_.shown_;
  }
  void undo() override { renderer_.restore(before_, renderer_.shownBefore_); }
  void useKept() override {
    renderer_.restore(kept_, renderer_.shownKept_);
    renderer_.out_.resize(before_.outSize);
    renderer_.out_ += renderer_.keptBytes_;
  }

 private:
  TerminalRenderer& renderer_;
  State before_{};
  State kept_{};
};

void TerminalRenderer::writePending() {
  std::erase_if(pending_, [this](const PendingCell& cell) {
    return matches(shownAt(cell.row, cell.column), cell.want);
  });
  if (pending_.empty()) return;  // the idle frame, the most common one
  FrameTrial trial(*this);
  order_.write(pending_, pen_, terminalColumns_, trial);
}

TerminalRenderer::State TerminalRenderer::state() const {
  return {pen_, cellsWritten_, out_.size()};
}

void TerminalRenderer::restore(const State& state, const std::vector<TerminalCell>& shown) {
  pen_ = state.pen;
  cellsWritten_ = state.cellsWritten;
  std::copy(shown.begin(), shown.end(), shown_.begin());
  out_.resize(std::min(out_.size(), state.outSize));
}

// After a clear of the screen, and in the first frame, most cells are blank in one pair of
// colours: erasing the whole screen in them leaves only the other cells to write. Chosen when
// the cells it puts right outnumber, with a margin, those it spoils, each of which takes a
// glyph and often a move again. Around a border only in the border's colour where that is the
// terminal's default background: in any other the erase would blank the border too, and a
// terminal that shows what it has drawn while a frame is still coming in (rxvt-unicode shows an
// erase at once) would show the whole window in one colour until the border and the glyphs
// come: the rows' own erases (eraseRun) leave the border alone.
void TerminalRenderer::eraseScreenIfShorter() {
  if ((!options_.backColourErase && !borderInDefault_) || terminalRows_ == 0 ||
      terminalColumns_ == 0)
    return;
  const bool bordered = terminalRows_ > textRows || terminalColumns_ > textColumns;
  if (bordered && !borderInDefault_) return;
  const int cells = terminalRows_ * terminalColumns_;
  const int fewest = std::max(64, cells / 4);  // fewer blanks drawn than this: no erase pays
  if (!shownUnknown_ && blankChanges_ < fewest) return;

  // Blank cells by background, wanted and not shown yet, and shown already (a blank shows no
  // foreground).
  std::array<int, 17> unshown{};  // the 16 colours and terminalDefault
  std::array<int, 17> shown{};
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
  for (std::uint8_t background = 0; background <= terminalDefault; ++background) {
    if (!erasesIn(background) || (bordered && background != terminalDefault)) continue;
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
  ControlBytes lines;
  lines.csi(bestShift, 'M');
  moveTo(top, 0);
  out_ += lines.view();
  std::copy(rowAt(top + bestShift), shown_.end(), rowAt(top));
  blankRows(terminalRows_ - bestShift, terminalRows_);
  lines = {};
  lines.csi(bestShift, 'L');
  moveTo(inserted, 0);
  out_ += lines.view();
  std::copy_backward(rowAt(inserted), rowAt(terminalRows_ - bestShift), shown_.end());
  blankRows(inserted, inserted + bestShift);
  everythingToCheck();
}

// Rows a line deletion or insertion brings in: blank in the current colours where the
// terminal erases in them, else in its default colours, which no cell wants.
void TerminalRenderer::blankRows(int fromRow, int toRow) {
  const bool known = options_.backColourErase && pen_.foreground != unknownColour &&
                     pen_.background != unknownColour;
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
  if (foreground == anyColour) foreground = pen_.foreground == unknownColour ? 7 : pen_.foreground;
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
    ControlBytes erase;
    erase.csi(last - column, 'X');
    out_ += erase.view();
    markErased(row, column, last);
  }
  return true;
}

void TerminalRenderer::markErased(int row, int fromColumn, int toColumn) {
  for (int column = fromColumn; column < toColumn; ++column)
    shownAt(row, column) = {32, pen_.foreground, pen_.background, true};
}

void TerminalRenderer::writeCell(int row, int column, const TerminalCell& want) {
  TerminalCell& shown = shownAt(row, column);
  if (matches(shown, want)) return;  // written again on the way to another
  moveTo(row, column);
  setColours(want.foreground, want.background);
  const Utf8Glyph& glyph = glyphBytes[want.code];
  out_.append(glyph.bytes.data(), glyph.size);
  shown = {want.code, pen_.foreground, pen_.background, true};
  ++cellsWritten_;
  if (column == terminalColumns_ - 1) {
    pen_.known = CursorKnown::row;  // at the last column, or past it waiting to wrap
  } else {
    pen_.column = column + 1;
  }
}

int TerminalRenderer::rewriteSize(int row, int fromColumn, int toColumn) const {
  if (pen_.background == unknownColour) return -1;
  int bytes = 0;
  for (int column = fromColumn; column < toColumn; ++column) {
    const TerminalCell want = wanted(row, column);
    const TerminalCell& shown = shownAt(row, column);
    if (!matches(shown, want) || want.background != pen_.background ||
        (want.foreground != anyColour && want.foreground != pen_.foreground)) {
      return -1;
    }
    bytes += glyphBytes[shown.code].size;
  }
  return bytes;
}

void TerminalRenderer::moveTo(int row, int column) {
  if (pen_.known == CursorKnown::exactly && pen_.row == row && pen_.column == column) return;

  const CursorMove best = shortestMove(pen_, row, column, *this);
  out_ += best.move.view();
  for (int c = best.rewriteFrom; best.rewriteFrom >= 0 && c < column; ++c) {
    TerminalCell& shown = shownAt(row, c);
    const Utf8Glyph& glyph = glyphBytes[shown.code];
    out_.append(glyph.bytes.data(), glyph.size);
    shown.foreground = pen_.foreground;
  }
  pen_.known = CursorKnown::exactly;
  pen_.row = row;
  pen_.column = column;
}

void TerminalRenderer::setColours(std::uint8_t foreground, std::uint8_t background) {
  changeColours(pen_, foreground, background, colours_, out_);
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
