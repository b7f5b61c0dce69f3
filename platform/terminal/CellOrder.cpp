#include "platform/terminal/CellOrder.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace quillmor {

namespace {

// The most cells ordered each by the nearest from the last: the search takes the square of the
// cells (a millisecond or so for this many).
constexpr std::size_t mostNearest = 1024;

}  // namespace

void CellOrder::reserve(std::size_t cells) {
  ordered_.clear();
  ordered_.reserve(cells);
  costs_.resize(std::min(cells, mostNearest));
  places_.resize(std::min(cells, mostNearest));
}

void CellOrder::write(const std::vector<PendingCell>& rowOrder, Pen pen, int terminalColumns,
                      OrderTrial& trial) {
  if (rowOrder.size() < 2) {
    trial.write(rowOrder);
    return;
  }
  const std::vector<PendingCell>& grouped = byColours(rowOrder, pen);
  // All in one pair of colours: the row order is the shortest.
  if (grouped.front().want.background == grouped.back().want.background &&
      (grouped.back().want.foreground == anyColour ||
       grouped.back().want.foreground == grouped.front().want.foreground)) {
    trial.write(rowOrder);
    return;
  }
  trial.begin();
  trial.write(grouped);
  std::size_t shortest = trial.written();
  trial.keep();
  trial.undo();
  if (rowOrder.size() <= mostNearest) {
    trial.write(nearestNext(rowOrder, pen, terminalColumns));
    if (trial.written() < shortest) {
      shortest = trial.written();
      trial.keep();
    }
    trial.undo();
  }
  trial.write(rowOrder);
  if (shortest < trial.written()) trial.useKept();
}

// A counting sort.
const std::vector<PendingCell>& CellOrder::byColours(const std::vector<PendingCell>& rowOrder,
                                                     const Pen& pen) {
  constexpr std::size_t backgroundRanks = 18;  // the pen's, then 0-15 and terminalDefault
  constexpr std::size_t foregroundRanks = 18;  // any, the pen's, then 0-15
  std::array<std::size_t, backgroundRanks * foregroundRanks + 1> start{};
  const auto key = [&pen](const TerminalCell& want) {
    const std::size_t background = want.background == pen.background ? 0 : 1u + want.background;
    const std::size_t foreground = want.foreground == anyColour        ? 0
                                   : want.foreground == pen.foreground ? 1
                                                                       : 2u + want.foreground;
    return background * foregroundRanks + foreground;
  };
  for (const PendingCell& cell : rowOrder) ++start[key(cell.want) + 1];
  for (std::size_t k = 1; k < start.size(); ++k) start[k] += start[k - 1];
  ordered_.resize(rowOrder.size());
  for (const PendingCell& cell : rowOrder) ordered_[start[key(cell.want)]++] = cell;
  return ordered_;
}

// The search takes the square of the cells: CellCosts works out the costs from each pen for all
// at once.
const std::vector<PendingCell>& CellOrder::nearestNext(const std::vector<PendingCell>& rowOrder,
                                                       Pen pen, int terminalColumns) {
  const std::size_t count = rowOrder.size();
  costs_.resize(count);
  places_.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    costs_.set(i, rowOrder[i]);
    places_[i] = static_cast<std::int16_t>(i);
  }
  for (std::size_t next = 0; next < count; ++next) {
    const std::size_t best = costs_.cheapest(next, pen);
    costs_.swap(next, best);
    std::swap(places_[next], places_[best]);
    pen = penAfterCell(pen, rowOrder[static_cast<std::size_t>(places_[next])], terminalColumns);
  }
  ordered_.resize(count);
  for (std::size_t i = 0; i < count; ++i)
    ordered_[i] = rowOrder[static_cast<std::size_t>(places_[i])];
  return ordered_;
}

}  // namespace quillmor
