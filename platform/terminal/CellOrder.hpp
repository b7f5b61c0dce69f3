#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/terminal/ColourEncoding.hpp"
#include "platform/terminal/PenMoves.hpp"
#include "platform/terminal/TerminalCell.hpp"

namespace quillmor {

// The frame the orders are tried on: cells written in one order can be taken back, and the
// shortest order's bytes kept.
class OrderTrial {
 public:
  // Remembers the frame as it is: what the terminal shows, the pen, the bytes so far.
  virtual void begin() = 0;
  virtual void write(const std::vector<PendingCell>& cells) = 0;
  // The bytes written since begin.
  virtual std::size_t written() const = 0;
  // Keeps what was written since begin, and what it leaves the terminal showing.
  virtual void keep() = 0;
  // Back to the frame as begin found it.
  virtual void undo() = 0;
  // What was written since begin replaced by what was kept.
  virtual void useKept() = 0;

 protected:
  ~OrderTrial() = default;
};

// The order a frame's changed cells are written in, the shortest of three. Row by row the cells
// need no moves between neighbours but a colour change wherever the colours change; taken by
// colours (background first, then foreground, each group row by row) they share the colour
// changes but need a move between most of them; each next the cheapest from the last is the
// shortest where neither is. A blink flip, whose cells are scattered over the screen in many
// colours, is far shorter the second or third way in 24-bit colour and somewhat shorter in the
// others; a row of new text the first way. All are built, and the shortest is sent.
class CellOrder {
 public:
  explicit CellOrder(const SgrColours& colours) : costs_(colours) {}

  // Room for the cells of a terminal, so that a frame allocates nothing.
  void reserve(std::size_t cells);
  // Writes cells given in row order through trial, from pen, in the shortest of the orders: the
  // row order where the bytes are equal, and where all cells are in one pair of colours.
  void write(const std::vector<PendingCell>& rowOrder, Pen pen, int terminalColumns,
             OrderTrial& trial);

  // Cells in row order by background, then foreground, row order kept within each: the pen's
  // colours first, a blank (any foreground) first among its background's cells.
  const std::vector<PendingCell>& byColours(const std::vector<PendingCell>& rowOrder,
                                            const Pen& pen);
  // Cells in row order each next the one that costs least from the last (CellCosts), from
  // pen, on a terminal with a number of columns.
  const std::vector<PendingCell>& nearestNext(const std::vector<PendingCell>& rowOrder, Pen pen,
                                              int terminalColumns);

 private:
  std::vector<PendingCell> ordered_;
  CellCosts costs_;
  std::vector<std::int16_t> places_;  // in the row order, of the cells as costs_ holds them
};

}  // namespace quillmor
