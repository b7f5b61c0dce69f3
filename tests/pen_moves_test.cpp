// The pen's moves asked for directly: each cursor move's shortest form, the colour changes, and
// the costs the search for the nearest next works with, against the bytes they stand for.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/terminal/PenMoves.hpp"
#include "tests/ShortestMoves.hpp"

namespace quillmor {
namespace {

// Cells between that can be written again as blanks, a byte each, or none that can.
class BlankCells final : public RewritableCells {
 public:
  explicit BlankCells(bool rewritable) : rewritable_(rewritable) {}
  int rewriteSize(int, int fromColumn, int toColumn) const override {
    return rewritable_ ? toColumn - fromColumn : -1;
  }

 private:
  bool rewritable_;
};

// The bytes a move writes: its sequence, then the blanks it writes again.
std::string bytesOf(const CursorMove& move, int toColumn) {
  std::string bytes(move.move.view());
  if (move.rewriteFrom >= 0)
    bytes.append(static_cast<std::size_t>(toColumn - move.rewriteFrom), ' ');
  return bytes;
}

TEST(PenMoves, EachMoveTakesItsShortestForm) {
  for (const expected::ShortestMove& c : expected::shortestMoves) {
    SCOPED_TRACE(c.what);
    // Just right of a glyph at fromColumn, 0-based; after the last column only the row is known.
    Pen pen{CursorKnown::exactly, c.fromRow - 1, c.fromColumn, 7, 0};
    if (c.fromColumn == 80) pen.known = CursorKnown::row;
    const CursorMove move =
        shortestMove(pen, c.toRow - 1, c.toColumn - 1, BlankCells(c.between == 7));
    EXPECT_EQ(bytesOf(move, c.toColumn - 1), c.move);
    EXPECT_EQ(move.size, static_cast<int>(c.move.size()));
  }
}

// The cost the order of cells is chosen by is the length of the move written, from wherever the
// cursor is known to be to anywhere, across the places where the lengths of numbers change.
TEST(PenMoves, MoveSizeIsTheLengthOfTheMoveWritten) {
  const int places[] = {0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 50, 98, 99, 100, 101, 150};
  const BlankCells none(false);
  for (const CursorKnown known : {CursorKnown::nothing, CursorKnown::row, CursorKnown::exactly}) {
    for (const int fromRow : places) {
      for (const int fromColumn : places) {
        const Pen pen{known, fromRow, fromColumn, 7, 0};
        for (const int row : places) {
          for (const int column : places) {
            const CursorMove move = shortestMove(pen, row, column, none);
            ASSERT_EQ(move.size, move.move.size);
            ASSERT_EQ(moveSize(known, fromRow, fromColumn, row, column), move.size)
                << "known " << static_cast<int>(known) << " from " << fromRow << "," << fromColumn
                << " to " << row << "," << column << ": " << bytesOf(move, column);
          }
        }
      }
    }
  }
}

TEST(PenMoves, ColourChangesNameOnlyTheColourThatChanges) {
  struct Case {
    const char* what;
    std::uint8_t penForeground, penBackground;
    std::uint8_t foreground, background;
    std::string_view bytes;
    std::uint8_t foregroundAfter;
  };
  const Case cases[] = {
      {"none changes", 7, 0, 7, 0, "", 7},
      {"both", 7, 0, 14, 1, "\x1b[93;44m", 14},
      {"the foreground", 14, 1, 12, 1, "\x1b[91m", 12},
      {"a blank keeps the foreground", 14, 1, anyColour, 2, "\x1b[42m", 14},
      {"a blank on the same background: nothing", 14, 1, anyColour, 1, "", 14},
      {"a blank first gets colour 7", unknownColour, unknownColour, anyColour, 0, "\x1b[37;40m", 7},
      {"a glyph first", unknownColour, unknownColour, 3, 0, "\x1b[36;40m", 3},
      {"a background not known", 7, unknownColour, anyColour, 4, "\x1b[41m", 7},
  };
  const SgrColours colours(ColourEncoding::ansi16);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Pen pen{CursorKnown::exactly, 3, 3, c.penForeground, c.penBackground};
    std::string out;
    EXPECT_EQ(colourChangeSize(pen, c.foreground, c.background, colours),
              static_cast<int>(c.bytes.size()));
    changeColours(pen, c.foreground, c.background, colours, out);
    EXPECT_EQ(out, c.bytes);
    EXPECT_EQ(pen.foreground, c.foregroundAfter);
    EXPECT_EQ(pen.background, c.background);
  }
}

// In every encoding and from any pen: a colour change costs the bytes it writes, and the pen
// after a cell has the colours the change set, the cursor right of the cell or, after the last
// column, on its row only.
TEST(PenMoves, ColourChangeSizeAndPenAfterAgreeWithWhatIsWritten) {
  std::mt19937 random(5);
  const auto colour = [&](bool any) {
    const auto pick = static_cast<std::uint8_t>(random() % 18);
    return pick == 16 ? any ? anyColour : unknownColour : pick == 17 ? std::uint8_t(7) : pick;
  };
  for (const ColourEncoding encoding :
       {ColourEncoding::ansi16, ColourEncoding::palette256, ColourEncoding::trueColour}) {
    const SgrColours colours(encoding);
    for (int trial = 0; trial < 2000; ++trial) {
      const Pen pen{CursorKnown::exactly, 4, 7, colour(false), colour(false)};
      const PendingCell cell{4,
                             static_cast<std::int16_t>(random() % 80),
                             {65, colour(true), static_cast<std::uint8_t>(random() % 16), true}};
      Pen changed = pen;
      std::string out;
      changeColours(changed, cell.want.foreground, cell.want.background, colours, out);
      ASSERT_EQ(colourChangeSize(pen, cell.want.foreground, cell.want.background, colours),
                static_cast<int>(out.size()))
          << out;
      const Pen after = penAfterCell(pen, cell, 80);
      EXPECT_EQ(after.foreground, changed.foreground);
      EXPECT_EQ(after.background, changed.background);
      EXPECT_EQ(after.row, 4);
      if (cell.column == 79) {
        EXPECT_EQ(after.known, CursorKnown::row);
      } else {
        EXPECT_EQ(after.known, CursorKnown::exactly);
        EXPECT_EQ(after.column, cell.column + 1);
      }
    }
  }
}

// The costs worked out for all cells at once choose the cell that the move and colour change
// one at a time say is the cheapest (the first of equal ones), from pens of every kind, on
// terminals of many shapes, large enough for moves of three-digit counts.
TEST(PenMoves, CheapestCellIsTheOneWhoseMoveAndColourChangeCostLeast) {
  std::mt19937 random(9);
  for (const ColourEncoding encoding :
       {ColourEncoding::ansi16, ColourEncoding::palette256, ColourEncoding::trueColour}) {
    SCOPED_TRACE(static_cast<int>(encoding));
    const SgrColours colours(encoding);
    CellCosts costs(colours);
    for (int trial = 0; trial < 3000; ++trial) {
      const std::size_t count = trial % 10 == 0 ? 200 : 2 + random() % 4;
      // Narrow and flat ones too, where most moves are along a column or a row.
      const int sizes[] = {3, 25, 250};
      const int rows = sizes[random() % 3];
      const int columns = sizes[random() % 3];
      std::vector<PendingCell> cells(count);
      costs.resize(count);
      for (std::size_t i = 0; i < count; ++i) {
        const auto foreground = static_cast<std::uint8_t>(random() % 17);
        cells[i] = {static_cast<std::int16_t>(random() % static_cast<unsigned>(rows)),
                    static_cast<std::int16_t>(random() % static_cast<unsigned>(columns)),
                    {65, foreground == 16 ? anyColour : foreground,
                     static_cast<std::uint8_t>(random() % 16), true}};
        costs.set(i, cells[i]);
      }
      Pen pen{static_cast<CursorKnown>(trial % 5 == 0 ? random() % 3 : 2),
              static_cast<int>(random() % static_cast<unsigned>(rows)),
              static_cast<int>(random() % static_cast<unsigned>(columns)),
              static_cast<std::uint8_t>(random() % 16), static_cast<std::uint8_t>(random() % 16)};
      if (trial % 7 == 0) pen.foreground = unknownColour;
      const std::size_t first = random() % count;
      std::size_t want = first;
      int least = std::numeric_limits<int>::max();
      for (std::size_t i = first; i < count; ++i) {
        const int cost =
            moveSize(pen.known, pen.row, pen.column, cells[i].row, cells[i].column) +
            colourChangeSize(pen, cells[i].want.foreground, cells[i].want.background, colours);
        if (cost < least) {
          least = cost;
          want = i;
        }
      }
      ASSERT_EQ(costs.cheapest(first, pen), want) << "trial " << trial;
    }
  }
}

}  // namespace
}  // namespace quillmor
