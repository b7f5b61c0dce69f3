#include "platform/terminal/PenMoves.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <utility>

namespace quillmor {

namespace {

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
// Writing a few unchanged cells again can be shorter than a move over them.
constexpr int longestRewrite = 8;
constexpr std::size_t costBlock = 16;

ControlBytes vertical(int down, bool atRowStart) {
  ControlBytes move;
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

CursorMove along(int row, int fromColumn, int toColumn, const RewritableCells& cells) {
  CursorMove route;
  const int across = toColumn - fromColumn;
  if (across > 0) {
    route.move.csi(across, 'C');
    route.size = route.move.size;
    if (across <= longestRewrite) {
      const int bytes = cells.rewriteSize(row, fromColumn, toColumn);
      if (bytes >= 0 && bytes < route.size) {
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

int verticalSize(int down) {
  const int rows = std::abs(down);
  if (rows == 0) return 0;
  if (down > 0 && rows < csiSize(rows)) return rows;
  return rows == 1 ? 2 : csiSize(rows);
}

int alongSize(int across) {
  if (across >= 0) return across == 0 ? 0 : csiSize(across);
  return -across <= mostBackspaces ? -across : csiSize(-across);
}

// The foreground a cell is written with: its own, or for a blank the pen's, but 7 where the
// pen's is not known; anyColour: the pen's.
std::uint8_t foregroundToSet(std::uint8_t foreground, const Pen& pen) {
  return foreground == anyColour && pen.foreground == unknownColour ? 7 : foreground;
}

std::int16_t parameterSize(const std::string& parameters) {
  return static_cast<std::int16_t>(parameters.size());
}

// The costs of cells from a cursor exactly at row r0, column c0 with the colours f0, b0 set:
// moveSize and colourChangeSize, in a few operations on 16-bit numbers and no branches, which
// the compiler turns into vector instructions (restrict: no column is written but the costs).
void costsFrom(std::ptrdiff_t count, const std::int16_t* __restrict rows,
               const std::int16_t* __restrict columns, const std::int16_t* __restrict foregrounds,
               const std::int16_t* __restrict foregroundSizes,
               const std::int16_t* __restrict backgrounds,
               const std::int16_t* __restrict backgroundSizes, const std::int16_t* __restrict homes,
               const std::int16_t* __restrict rowStarts, std::int16_t* __restrict costs,
               std::int16_t r0, std::int16_t c0, std::int16_t f0, std::int16_t b0) {
  using Small = std::int16_t;
  constexpr auto block = static_cast<std::ptrdiff_t>(costBlock);
  // In blocks of a fixed size, so that the vector code needs no scalar loop after it; the
  // columns are as much longer.
  for (std::ptrdiff_t start = 0; start < count; start += block)
    for (std::ptrdiff_t i = start; i < start + block; ++i) {
      // CSI n F is 3 bytes, and the digits of n when it is not 1.
      const Small down = static_cast<Small>(rows[i] - r0);
      const Small rowsAway = down < 0 ? static_cast<Small>(-down) : down;
      const Small verticalCsi = static_cast<Small>(3 + (rowsAway >= 2) + (rowsAway >= 10) +
                                                   (rowsAway >= 100) + (rowsAway >= 1000));
      // Up to three rows down a VT (or LF) each, one up RI, else CSI B or A (verticalSize).
      const Small verticalMove = down >= 1 && down <= 3 ? down
                                 : rowsAway <= 1        ? static_cast<Small>(2 * rowsAway)
                                                        : verticalCsi;
      const Small across = static_cast<Small>(columns[i] - c0);
      const Small columnsAway = across < 0 ? static_cast<Small>(-across) : across;
      const Small horizontalCsi = static_cast<Small>(3 + (columnsAway >= 2) + (columnsAway >= 10) +
                                                     (columnsAway >= 100) + (columnsAway >= 1000));
      // CSI C right, backspaces or CSI D left (alongSize).
      const Small alongMove =
          across > 0 || columnsAway > mostBackspaces ? horizontalCsi : columnsAway;
      Small move = homes[i];
      move = std::min(move, static_cast<Small>(verticalMove + rowStarts[i]));
      move = std::min(move, static_cast<Small>(verticalMove + alongMove));
      const Small foregroundChanges = (foregroundSizes[i] != 0) & (foregrounds[i] != f0);
      const Small backgroundChanges = backgrounds[i] != b0;
      const Small colour = static_cast<Small>(
          3 * (foregroundChanges | backgroundChanges) + foregroundChanges * foregroundSizes[i] +
          backgroundChanges * backgroundSizes[i] + (foregroundChanges & backgroundChanges));
      costs[i] = static_cast<Small>(move + colour);
    }
}

}  // namespace

void ControlBytes::number(int n) {
  char digits[12];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  while (count > 0) put(digits[--count]);
}

void ControlBytes::csi(int n, char final) {
  put("\x1b[");
  if (n != 1) number(n);
  put(final);
}

CursorMove shortestMove(const Pen& pen, int row, int column, const RewritableCells& cells) {
  CursorMove best;  // CSI row;column H, with the parts that are 1 left out
  if (pen.known == CursorKnown::exactly && pen.row == row && pen.column == column) return best;
  best.move.put("\x1b[");
  if (row > 0 || column > 0) best.move.number(row + 1);
  if (column > 0) {
    best.move.put(';');
    best.move.number(column + 1);
  }
  best.move.put('H');
  best.size = best.move.size;
  // A first part that reaches the row at fromColumn, then the way along the row.
  const auto consider = [&](const ControlBytes& lead, int fromColumn) {
    const CursorMove rest = along(row, fromColumn, column, cells);
    if (lead.size + rest.size >= best.size) return;
    best.move = lead;
    best.move.append(rest.move);
    best.rewriteFrom = rest.rewriteFrom;
    best.size = lead.size + rest.size;
  };
  if (pen.known != CursorKnown::nothing) {
    // From the start of the row: CR is right even after a glyph in the last column.
    ControlBytes lead;
    lead.put('\r');
    lead.append(vertical(row - pen.row, true));
    consider(lead, 0);
  }
  if (pen.known == CursorKnown::exactly)
    consider(vertical(row - pen.row, pen.column == 0), pen.column);
  return best;
}

int moveSize(CursorKnown known, int fromRow, int fromColumn, int row, int column) {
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

void changeColours(Pen& pen, std::uint8_t foreground, std::uint8_t background,
                   const SgrColours& colours, std::string& out) {
  foreground = foregroundToSet(foreground, pen);
  const bool foregroundChanges = foreground != anyColour && foreground != pen.foreground;
  const bool backgroundChanges = background != pen.background;
  if (!foregroundChanges && !backgroundChanges) return;
  out += "\x1b[";
  if (foregroundChanges) {
    out += colours.foreground(foreground);
    pen.foreground = foreground;
  }
  if (foregroundChanges && backgroundChanges) out += ';';
  if (backgroundChanges) {
    out += colours.background(background);
    pen.background = background;
  }
  out += 'm';
}

int colourChangeSize(const Pen& pen, std::uint8_t foreground, std::uint8_t background,
                     const SgrColours& colours) {
  foreground = foregroundToSet(foreground, pen);
  const bool foregroundChanges = foreground != anyColour && foreground != pen.foreground;
  const bool backgroundChanges = background != pen.background;
  if (!foregroundChanges && !backgroundChanges) return 0;
  int size = 3;  // CSI ... m
  if (foregroundChanges) size += static_cast<int>(colours.foreground(foreground).size());
  if (backgroundChanges) size += static_cast<int>(colours.background(background).size());
  return size + (foregroundChanges && backgroundChanges ? 1 : 0);
}

Pen penAfterCell(const Pen& pen, const PendingCell& cell, int terminalColumns) {
  Pen after = pen;
  const std::uint8_t foreground = foregroundToSet(cell.want.foreground, pen);
  if (foreground != anyColour) after.foreground = foreground;
  after.background = cell.want.background;
  after.row = cell.row;
  if (cell.column == terminalColumns - 1) {
    after.known = CursorKnown::row;
  } else {
    after.known = CursorKnown::exactly;
    after.column = cell.column + 1;
  }
  return after;
}

void CellCosts::resize(std::size_t count) {
  for (auto* part : {&row_, &column_, &foreground_, &foregroundSize_, &background_,
                     &backgroundSize_, &home_, &fromRowStart_, &cost_}) {
    part->resize(count + costBlock);
  }
}

void CellCosts::set(std::size_t i, const PendingCell& cell) {
  row_[i] = cell.row;
  column_[i] = cell.column;
  const bool anyForeground = cell.want.foreground == anyColour;
  foreground_[i] = anyForeground ? -1 : cell.want.foreground;
  foregroundSize_[i] = anyForeground ? 0 : parameterSize(colours_.foreground(cell.want.foreground));
  background_[i] = cell.want.background;
  backgroundSize_[i] = parameterSize(colours_.background(cell.want.background));
  home_[i] = static_cast<std::int16_t>(moveSize(CursorKnown::nothing, 0, 0, cell.row, cell.column));
  fromRowStart_[i] = static_cast<std::int16_t>(1 + alongSize(cell.column));
}

void CellCosts::swap(std::size_t a, std::size_t b) {
  for (auto* part : {&row_, &column_, &foreground_, &foregroundSize_, &background_,
                     &backgroundSize_, &home_, &fromRowStart_}) {
    std::swap((*part)[a], (*part)[b]);
  }
}

std::size_t CellCosts::cheapest(std::size_t first, const Pen& pen) {
  const std::size_t count = row_.size() - costBlock;
  std::size_t best = first;
  if (pen.foreground == unknownColour || pen.background == unknownColour ||
      pen.known != CursorKnown::exactly) {
    // The first cell, or one after the last column: rare, the plain way.
    int bestCost = std::numeric_limits<int>::max();
    for (std::size_t i = first; i < count; ++i) {
      const auto foreground =
          foreground_[i] < 0 ? anyColour : static_cast<std::uint8_t>(foreground_[i]);
      const int cost =
          moveSize(pen.known, pen.row, pen.column, row_[i], column_[i]) +
          colourChangeSize(pen, foreground, static_cast<std::uint8_t>(background_[i]), colours_);
      if (cost < bestCost) {
        bestCost = cost;
        best = i;
      }
    }
    return best;
  }
  costsFrom(static_cast<std::ptrdiff_t>(count - first), &row_[first], &column_[first],
            &foreground_[first], &foregroundSize_[first], &background_[first],
            &backgroundSize_[first], &home_[first], &fromRowStart_[first], &cost_[first],
            static_cast<std::int16_t>(pen.row), static_cast<std::int16_t>(pen.column),
            static_cast<std::int16_t>(pen.foreground), static_cast<std::int16_t>(pen.background));
  // The least cost, then the first cell with it: two passes that run as vector instructions,
  // where one that keeps the first of the least would branch at every cell.
  const std::int16_t* costs = cost_.data();
  std::int16_t least = std::numeric_limits<std::int16_t>::max();
  for (std::size_t i = first; i < count; ++i) least = std::min(least, costs[i]);
  while (costs[best] != least) ++best;
  return best;
}

}  // namespace quillmor
