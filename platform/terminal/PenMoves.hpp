#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/terminal/ColourEncoding.hpp"
#include "platform/terminal/TerminalCell.hpp"

namespace quillmor {

// What is known of the terminal's cursor: nothing; only its row (after a glyph in the last
// column, where terminals differ about the column); or its exact place.
enum class CursorKnown : std::uint8_t { nothing, row, exactly };

// The pen a frame writes with: the terminal's cursor (0-based) and the colours set.
struct Pen {
  CursorKnown known = CursorKnown::nothing;
  int row = 0;
  int column = 0;
  std::uint8_t foreground = unknownColour;
  std::uint8_t background = unknownColour;
};

// A few bytes of a control sequence, built to compare lengths before appending.
struct ControlBytes {
  std::array<char, 32> bytes{};
  int size = 0;
  void put(char c) { bytes[static_cast<std::size_t>(size++)] = c; }
  void put(std::string_view s) {
    for (char c : s) put(c);
  }
  void number(int n);
  void csi(int n, char final);  // CSI n final, n left out when 1
  void append(const ControlBytes& other) {
    for (int i = 0; i < other.size; ++i) put(other.bytes[static_cast<std::size_t>(i)]);
  }
  std::string_view view() const { return {bytes.data(), static_cast<std::size_t>(size)}; }
};

// A way to a cell: the bytes of a cursor move, then the cells from rewriteFrom up to the cell
// written again as the terminal shows them (none when rewriteFrom is negative); size counts
// both.
struct CursorMove {
  ControlBytes move;
  int rewriteFrom = -1;
  int size = 0;
};

// The cells a move may write again instead of moving over them.
class RewritableCells {
 public:
  // The bytes of the cells of a row from fromColumn up to toColumn as the terminal shows them,
  // where writing them again in the pen's colours leaves them as they should be; else -1.
  virtual int rewriteSize(int row, int fromColumn, int toColumn) const = 0;

 protected:
  ~RewritableCells() = default;
};

// The shortest way from the pen's place to a cell, 0-based: CUP with the parts that are 1 left
// out; or CR, then down (LF) or up; or from the cursor's place down (VT), up (RI), or CUD/CUU,
// then along the row: forward (CUF, or writing a few cells again), back (BS, CUB). Nothing when
// the cursor is there already.
CursorMove shortestMove(const Pen& pen, int row, int column, const RewritableCells& cells);
// The length of the move shortestMove finds, leaving out writing cells again.
int moveSize(CursorKnown known, int fromRow, int fromColumn, int row, int column);

// Writes the SGR sequence that sets a cell's colours from the pen's, naming only the colour
// that changes: a blank (foreground anyColour) keeps the pen's foreground, or gets colour 7 when
// that is not known (the screen's first colour, not the terminal's default). Nothing when no
// colour changes. The pen then has the colours set.
void changeColours(Pen& pen, std::uint8_t foreground, std::uint8_t background,
                   const SgrColours& colours, std::string& out);
// The bytes changeColours writes.
int colourChangeSize(const Pen& pen, std::uint8_t foreground, std::uint8_t background,
                     const SgrColours& colours);
// The pen once a cell is written (moved to, its colours set, its glyph written) in a terminal
// of a number of columns: right of the cell, or after the last column on its row only.
Pen penAfterCell(const Pen& pen, const PendingCell& cell, int terminalColumns);

// The cells the search for the nearest next chooses among, a column of small numbers for each
// part (the place, the colours and the sizes of their SGR parameters, the sizes of the CUP to
// the cell and of CR and the move along its row), and the cost of each from one pen: its move
// and colour change, as shortestMove and changeColours would write them (a move that writes
// cells again counted as the move it saves). The costs are worked out for all cells at once,
// with no branches, which the compiler turns into vector instructions.
class CellCosts {
 public:
  explicit CellCosts(const SgrColours& colours) : colours_(colours) {}

  // Room for this many cells; reserved beforehand, so that a frame allocates nothing.
  void resize(std::size_t count);
  void set(std::size_t i, const PendingCell& cell);
  void swap(std::size_t a, std::size_t b);
  // Of cells first up to the count, the first that costs least from pen.
  std::size_t cheapest(std::size_t first, const Pen& pen);

 private:
  const SgrColours& colours_;
  std::vector<std::int16_t> row_, column_, foreground_, foregroundSize_, background_,
      backgroundSize_, home_, fromRowStart_, cost_;
};

}  // namespace quillmor
