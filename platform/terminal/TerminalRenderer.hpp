#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "platform/CharacterDisplay.hpp"
#include "platform/kit/FramePacer.hpp"
#include "platform/terminal/CellOrder.hpp"
#include "platform/terminal/ColourEncoding.hpp"
#include "platform/terminal/CutNotice.hpp"
#include "platform/terminal/PenMoves.hpp"
#include "platform/terminal/TerminalCell.hpp"

namespace quillmor {

// The 80 x 25 character display drawn on an ANSI/xterm terminal. drawCell only stores; flush
// writes what differs from what the terminal shows, as one call of the writer, on a terminal
// that knows synchronized output (DEC mode 2026) between its marks, so that it never shows half
// a frame (a frame that changes one cell needs none). The changed cells go in the shortest of
// three orders: row by row; by colours (background, then foreground); each next the cheapest
// from the last. Each cursor move is the shortest of CR, CR LF, BS, VT, RI, CUF/CUB/CUU/CUD, CUP
// and writing the cells between again; a colour change names only the colour that changes, and a
// blank, whose foreground does not show, keeps the current one; rows of the text that moved up
// are moved by the terminal (DL, IL). On a terminal that erases in the current background
// colour (back colour erase), a screen, a row end or a run of blanks of one colour is erased
// instead of written. The text area is centred in a larger terminal, with the border colour on
// all four sides; a smaller terminal shows the cells that fit from the top left (each dimension
// on its own). Where the terminal's default background can be set, the border is drawn in it
// and a border change sets it (OSC 11), which also colours the window's margin. Blinking is done
// here, since many terminals ignore SGR 5: a blinking glyph is a space in its background colour in
// the hidden phase (blank in every colour tier and on every terminal, also one that raises the
// contrast of a glyph drawn in its background colour), so a flip writes the blinking cells only,
// shared colour changes and all. Autowrap is off while the renderer draws, so no write can wrap or
// scroll.
//
// No I/O and no clock of its own: the writer takes the bytes, flush takes the time. Not
// thread-safe: one thread calls everything.
class TerminalRenderer final : public CharacterDisplay, private RewritableCells {
 public:
  using Writer = std::function<void(std::string_view)>;
  struct Options {
    ColourEncoding colours = ColourEncoding::ansi16;
    // Another program writes to the same terminal at its cursor (a reader of the show's
    // redirected standard output): each frame then ends with default colours, autowrap on
    // and the cursor where the screen's cursor is (setCursorPlace).
    bool cursorFollowsScreen = false;
    // The terminal erases (ED, EL, ECH, and the rows DL and IL bring in) in the current
    // background colour. Without it blanks are written as spaces.
    bool backColourErase = false;
    // The terminal knows synchronized output: each frame goes between its marks. A terminal
    // that does not may complain of every mark.
    bool synchronizedOutput = false;
  };

  // The synchronized-output marks around a frame.
  static constexpr std::string_view frameBeginMark = "\x1b[?2026h";
  static constexpr std::string_view frameEndMark = "\x1b[?2026l";
  // Bytes that give the terminal back, written on the screen the renderer drew after its last
  // frame: default colours (SGR 0), the screen erased in them with the cursor home and
  // visible, autowrap on. A terminal without an alternate screen is left blank. A frame cut
  // off (by a signal) is ended first with frameEndMark, where frames are marked.
  static constexpr std::string_view restoreSequence = "\x1b[0m\x1b[2J\x1b[H\x1b[?25h\x1b[?7h";

  static constexpr int textRows = 25;
  static constexpr int textColumns = 80;
  // At most one flush per frame interval (CharacterDisplay.hpp).
  static constexpr std::int64_t frameIntervalNs = quillmor::frameIntervalNs;
  // The display's blink phase (CharacterDisplay.hpp): 16 frames shown, then 16 hidden.
  static constexpr std::int64_t blinkPhaseNs = quillmor::blinkPhaseNs;

  TerminalRenderer(Writer writer, Options options);
  TerminalRenderer(const TerminalRenderer&) = delete;
  TerminalRenderer& operator=(const TerminalRenderer&) = delete;

  // The terminal's size in cells. Every call (the first and each resize) repaints everything
  // at the next flush. Until the first call the terminal is taken to be 25 x 80.
  void setTerminalSize(int rows, int columns);
  // Writes what differs from what the terminal shows; writes nothing when nothing does.
  void flush(std::int64_t nowNs);
  // Asked after each change: true before the first flush, and when a frame interval has passed
  // since the last flush and since the first change not yet written was asked about. So
  // changes drawn one after another, as the scatter draws them, share a frame, and a change
  // after a quiet time waits a frame interval for those that follow it; a wait flushes at once
  // what is owed (nextFlushNs).
  bool flushDue(std::int64_t nowNs);
  // When a flush next has something to write if nothing is drawn meanwhile: for changes not
  // yet written, a frame interval after the last flush (at once before the first); for a
  // cell that blinks on screen, the next blink flip; otherwise never (noFlushDue).
  static constexpr std::int64_t noFlushDue = neverNs;
  std::int64_t nextFlushNs(std::int64_t nowNs) const;
  // From the next frame on, the border in the terminal's default background (SGR 49), which a
  // frame sets to the border's colour where it changes (OSC 11 ; #rrggbb): a border change is
  // then one short sequence instead of every border cell, and the border's cells are erased
  // with or without back colour erase. rgb: what each border colour 0-15 sets it to; called
  // again with others, the next frame sets them. The caller sets the terminal's own default
  // background back at the end (DefaultBackground). Ignored with cursorFollowsScreen: another
  // program's text in the default colours would show on the border's colour.
  void setBorderInDefaultBackground(const std::array<std::uint32_t, 16>& rgb);
  bool borderInDefaultBackground() const noexcept { return borderInDefault_; }
  // Frames from the next one on between synchronized-output marks, or not (a terminal's late
  // answer).
  void setSynchronizedOutput(bool on) noexcept { options_.synchronizedOutput = on; }
  bool synchronizedOutput() const noexcept { return options_.synchronizedOutput; }
  // One line telling which rows and columns of the screen the terminal was too small to show
  // when the screen was last painted, and how to see them; empty when nothing was cut then (a
  // terminal too small for a time has shown the whole screen again since). insideTmux adds
  // how tmux gives a pane the row its status line takes.
  std::string cutNotice(bool insideTmux) const {
    return quillmor::cutNotice(paintedRows_, paintedColumns_, insideTmux);
  }
  std::uint64_t bytesWritten() const noexcept { return bytesWritten_; }

  // True in the phase in which blinking cells show blank.
  static bool blinkHiddenAt(std::int64_t nowNs) noexcept { return quillmor::blinkHiddenAt(nowNs); }

  // Observers.
  int terminalRows() const noexcept { return terminalRows_; }
  int terminalColumns() const noexcept { return terminalColumns_; }
  // Where row 1, column 1 of the screen is on the terminal, 0-based.
  int rowOffset() const noexcept { return rowOffset_; }
  int columnOffset() const noexcept { return columnOffset_; }
  int border() const noexcept { return border_; }
  bool cursorVisible() const noexcept { return cursorVisible_; }

  // CharacterDisplay. A terminal cannot report its cells, so the start state is a blank
  // screen in attribute 7 with the cursor at row 1, column 1; cellAt then gives what was drawn.
  CellContent cellAt(int row, int column) const override;
  CursorPlace cursorAtStart() const override { return CursorPlace{1, 1}; }
  bool hasDirectBorder() const override { return true; }
  void drawCell(int row, int column, std::uint8_t glyph, std::uint8_t attribute) override;
  // Colours 0-15; a higher bit (a background of 8-15 handed on with the border) is ignored.
  void showBorder(int colour) override;
  // Writes BEL at once.
  void ringBell() override;
  // Hidden at the next flush.
  void hideCursor() override;
  // Writes the pending cells, default colours, the cursor move and the visible cursor in one
  // write, at once.
  void showCursor(int row, int column) override;
  // Where the screen's cursor is; used only with cursorFollowsScreen, from the next flush on.
  void setCursorPlace(int row, int column) override;

 private:
  static int index(int row, int column) { return (row - 1) * textColumns + (column - 1); }
  TerminalCell wanted(int row, int column) const;  // 0-based terminal coordinates
  TerminalCell borderCell() const {
    return {32, anyColour, borderInDefault_ ? terminalDefault : std::uint8_t(border_), true};
  }
  // The terminal erases in this background: back colour erase, or its own default.
  bool erasesIn(std::uint8_t background) const {
    return options_.backColourErase || background == terminalDefault;
  }
  bool defaultBackgroundOwed() const {
    return borderInDefault_ && defaultShown_ != borderRgb_[static_cast<std::size_t>(border_)];
  }
  void sizeBuffers();
  void prepareOutput();
  void paint();
  // What writing cells changes besides shown_, to try the orders.
  struct State {
    Pen pen;
    int cellsWritten;
    std::size_t outSize;
  };
  class FrameTrial;  // the frame as the orders are tried on it (OrderTrial)
  void writePending();
  void writeCell(int row, int column, const TerminalCell& want);
  State state() const;
  void restore(const State& state, const std::vector<TerminalCell>& shown);
  void eraseScreenIfShorter();
  void scrollIfShorter();
  int matchingCells(int row, int shownRow) const;
  void blankRows(int fromRow, int toRow);
  void everythingToCheck();
  bool eraseRun(int row, int column, const TerminalCell& want);
  void markErased(int row, int fromColumn, int toColumn);
  TerminalCell& shownAt(int row, int column) {
    return shown_[static_cast<std::size_t>(row) * static_cast<std::size_t>(terminalColumns_) +
                  static_cast<std::size_t>(column)];
  }
  const TerminalCell& shownAt(int row, int column) const {
    return shown_[static_cast<std::size_t>(row) * static_cast<std::size_t>(terminalColumns_) +
                  static_cast<std::size_t>(column)];
  }
  void moveTo(int row, int column);
  void moveToTextCell(int row, int column);  // 1-based, clamped to the terminal
  void endFrameAtScreenCursor();
  // RewritableCells: the cells between on the row show as they should in the pen's colours.
  int rewriteSize(int row, int fromColumn, int toColumn) const override;
  void setColours(std::uint8_t foreground, std::uint8_t background);
  void write();
  bool unwritten() const;  // something to write: changes, the cursor hidden, the opening

  Writer writer_;
  Options options_;
  SgrColours colours_;

  // What the show has drawn.
  std::array<CellContent, textRows * textColumns> cells_{};
  std::array<bool, textRows> rowDirty_{};
  int blinkingCells_ = 0;  // blinking cells with a glyph that shows: blank ones look the same
  int changedCells_ = 0;   // drawn with new contents since the last paint
  int blankChanges_ = 0;   // of those, drawn blank
  int border_ = 0;
  bool borderDirty_ = true;
  // The border in the terminal's default background, set to these colours.
  bool borderInDefault_ = false;
  std::array<std::uint32_t, 16> borderRgb_{};
  bool blinkHidden_ = false;

  // What the terminal shows.
  int terminalRows_ = textRows;
  int terminalColumns_ = textColumns;
  int rowOffset_ = 0;  // terminal row and column of the screen's first cell
  int columnOffset_ = 0;
  int paintedRows_ = textRows;  // the terminal's size when the screen was last painted
  int paintedColumns_ = textColumns;
  std::vector<TerminalCell> shown_;
  // Nothing of what the terminal shows is known: the first frame, after a resize.
  bool shownUnknown_ = true;
  // The RGB the terminal's default background was last set to; none known after a resize or
  // a stop (the ending sets it back).
  static constexpr std::uint32_t noneShown = 0xFFFFFFFF;
  std::uint32_t defaultShown_ = noneShown;
  Pen pen_;
  bool started_ = false;  // the opening modes have been written
  bool hidePending_ = false;
  bool cursorVisible_ = true;
  bool autowrapOn_ = false;  // left on by the previous frame (cursorFollowsScreen)
  CursorPlace screenCursor_{};
  bool screenCursorMoved_ = true;

  FramePacer pacer_;          // when the frames were written
  bool changesSeen_ = false;  // flushDue has seen changes not yet written, first at changesSeenNs_
  std::int64_t changesSeenNs_ = 0;
  std::string out_;
  std::size_t frameStart_ = 0;  // the size of out_ with nothing but the frame's begin mark
  std::uint64_t bytesWritten_ = 0;
  int cellsWritten_ = 0;  // in this frame; an erase or a line move counts as many
  // The cells a frame writes, in row order, and the order they are written in.
  std::vector<PendingCell> pending_;
  CellOrder order_;
  // What the terminal showed before the orders were tried, and with the shortest yet; its bytes.
  std::vector<TerminalCell> shownBefore_;
  std::vector<TerminalCell> shownKept_;
  std::string keptBytes_;
};

}  // namespace quillmor
