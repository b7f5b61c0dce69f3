// The orders of a frame's changed cells asked for directly, and the choice among them tried on
// a frame that measures each order by a size of the test's own.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/terminal/CellOrder.hpp"

namespace quillmor {
namespace {

PendingCell cell(int row, int column, std::uint8_t foreground, std::uint8_t background) {
  return {static_cast<std::int16_t>(row),
          static_cast<std::int16_t>(column),
          {'x', foreground, background, true}};
}

std::string placesOf(const std::vector<PendingCell>& cells) {
  std::string places;
  for (const PendingCell& c : cells)
    places += std::to_string(c.row) + "," + std::to_string(c.column) + " ";
  return places;
}

// The pen's colours first, then background by background, foreground by foreground; a blank
// first among its background's cells; row order within.
TEST(CellOrder, ByColoursTakesBackgroundsThenForegroundsKeepingTheRowOrder) {
  const SgrColours colours(ColourEncoding::ansi16);
  CellOrder order(colours);
  order.reserve(16);
  const std::vector<PendingCell> rowOrder = {
      cell(0, 0, 4, 0),         cell(0, 1, anyColour, 2), cell(0, 2, 7, 1), cell(1, 0, 4, 1),
      cell(1, 1, anyColour, 1), cell(2, 0, 3, 0),         cell(2, 1, 4, 0), cell(3, 0, 7, 0)};
  const Pen pen{CursorKnown::exactly, 0, 0, 7, 1};
  EXPECT_EQ(placesOf(order.byColours(rowOrder, pen)), "1,1 0,2 1,0 3,0 2,0 0,0 2,1 0,1 ");
}

// Each next the cell whose move and colour change are the shortest from the last.
TEST(CellOrder, NearestNextTakesTheCheapestFromTheLast) {
  struct Case {
    const char* what;
    Pen pen;
    std::vector<PendingCell> rowOrder;
    std::string order;
  };
  const Case cases[] = {
      {"a line feed before a long move right",
       {CursorKnown::exactly, 0, 0, 7, 0},
       {cell(0, 70, 7, 0), cell(1, 0, 7, 0), cell(1, 1, 7, 0)},
       "1,0 1,1 0,70 "},
      {"a move in the same colours before a colour change",
       {CursorKnown::exactly, 0, 0, 7, 0},
       {cell(0, 1, 4, 0), cell(0, 5, 7, 0), cell(0, 7, 4, 0)},
       "0,5 0,7 0,1 "},
      {"from a cursor known only by its row",
       {CursorKnown::row, 4, 79, 7, 0},
       {cell(0, 40, 7, 0), cell(4, 0, 7, 0), cell(5, 30, 7, 0)},
       "4,0 5,30 0,40 "},
  };
  const SgrColours colours(ColourEncoding::ansi16);
  CellOrder order(colours);
  order.reserve(16);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(placesOf(order.nearestNext(c.rowOrder, c.pen, 80)), c.order);
  }
}

// A frame that measures each order by the size the test gives it, and keeps what a terminal
// would be left with: the cells written since begin.
class MeasuredFrame final : public OrderTrial {
 public:
  using Size = std::function<std::size_t(const std::vector<PendingCell>&)>;
  explicit MeasuredFrame(Size size) : size_(std::move(size)) {}

  void begin() override {
    ++begins;
    written_.clear();
  }
  void write(const std::vector<PendingCell>& cells) override { written_.push_back(cells); }
  std::size_t written() const override {
    std::size_t bytes = 0;
    for (const auto& cells : written_) bytes += size_(cells);
    return bytes;
  }
  void keep() override { kept_ = written_; }
  void undo() override { written_.clear(); }
  void useKept() override { written_ = kept_; }

  const std::vector<std::vector<PendingCell>>& result() const { return written_; }
  int begins = 0;

 private:
  Size size_;
  std::vector<std::vector<PendingCell>> written_;
  std::vector<std::vector<PendingCell>> kept_;
};

bool same(const std::vector<PendingCell>& a, const std::vector<PendingCell>& b) {
  return placesOf(a) == placesOf(b);
}

// The shortest order is what the frame is left with, written once; the row order where sizes
// are equal, the order by colours before the nearest next; the nearest next only for up to 1024
// cells, and no trial where all cells are in one pair of colours.
TEST(CellOrder, TheShortestOrderIsWritten) {
  enum Kind : std::uint8_t { rows, colours, nearest };
  struct Case {
    const char* what;
    int cells;
    std::size_t rowsSize, coloursSize, nearestSize;
    Kind written;
  };
  const Case cases[] = {
      {"by colours the shortest", 8, 30, 10, 20, colours},
      {"the nearest next the shortest", 8, 30, 20, 10, nearest},
      {"the row order the shortest", 8, 10, 20, 30, rows},
      {"the row order as short as another", 8, 20, 20, 30, rows},
      {"by colours as short as the nearest next", 8, 30, 20, 20, colours},
      {"too many cells for the nearest next", 1100, 30, 20, 10, colours},
  };
  const SgrColours sgr(ColourEncoding::trueColour);
  const Pen pen{CursorKnown::exactly, 0, 0, 7, 0};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Cells scattered over the rows in two colours, so that the three orders differ.
    std::vector<PendingCell> rowOrder;
    rowOrder.reserve(static_cast<std::size_t>(c.cells));
    for (int i = 0; i < c.cells; ++i)
      rowOrder.push_back(cell(i / 50, i % 50 * (i % 3 + 1), i % 2 == 0 ? 7 : 4, 0));
    CellOrder reference(sgr);
    reference.reserve(2000);
    const std::vector<PendingCell> byColours = reference.byColours(rowOrder, pen);
    const std::vector<PendingCell> nearest = reference.nearestNext(rowOrder, pen, 150);
    ASSERT_FALSE(same(byColours, rowOrder) || same(nearest, rowOrder) || same(nearest, byColours));
    MeasuredFrame frame([&](const std::vector<PendingCell>& cells) {
      if (same(cells, rowOrder)) return c.rowsSize;
      if (same(cells, byColours)) return c.coloursSize;
      if (same(cells, nearest)) return c.nearestSize;
      ADD_FAILURE() << "an order of its own";
      return std::size_t{0};
    });
    CellOrder order(sgr);
    order.reserve(2000);
    order.write(rowOrder, pen, 150, frame);
    ASSERT_EQ(frame.result().size(), 1u);
    const std::vector<PendingCell>& want = c.written == rows      ? rowOrder
                                           : c.written == colours ? byColours
                                                                  : nearest;
    EXPECT_TRUE(same(frame.result()[0], want)) << placesOf(frame.result()[0]);
  }

  // One cell, or all in one pair of colours: the row order, with nothing to try.
  for (const std::vector<PendingCell>& rowOrder :
       {std::vector<PendingCell>{cell(3, 3, 4, 1)},
        std::vector<PendingCell>{cell(0, 9, 4, 1), cell(2, 1, 4, 1), cell(5, 5, 4, 1)},
        std::vector<PendingCell>{cell(0, 9, anyColour, 1), cell(5, 5, anyColour, 1)}}) {
    MeasuredFrame frame([](const std::vector<PendingCell>&) { return std::size_t{1}; });
    CellOrder order(sgr);
    order.reserve(16);
    order.write(rowOrder, pen, 80, frame);
    EXPECT_EQ(frame.begins, 0);
    ASSERT_EQ(frame.result().size(), 1u);
    EXPECT_TRUE(same(frame.result()[0], rowOrder));
  }
}

}  // namespace
}  // namespace quillmor
