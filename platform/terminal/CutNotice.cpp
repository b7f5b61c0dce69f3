/*
 * Builds the one-line notice of what an 80 x 25 screen lost, collecting two phrases side by side,
 * what the terminal had and what was cut, and then joining them.
 */
#include "platform/terminal/CutNotice.hpp"

#include <string_view>

namespace quillmor {

namespace {

constexpr int screenRows = 25;
constexpr int screenColumns = 80;

// "row 25", "rows 21-25": the part of 1..total from shown + 1 on.
std::string cutPart(std::string_view one, int shown, int total) {
  std::string part(one);
  // One left over reads as a single number: 79 of 80 columns gives "column 80", 70 gives "columns
  // 71-80".
  if (shown + 1 == total) return part + ' ' + std::to_string(total);
  return part + "s " + std::to_string(shown + 1) + '-' + std::to_string(total);
}

}  // namespace

std::string cutNotice(int rows, int columns, bool insideTmux) {
  const bool rowsCut = rows < screenRows;
  const bool columnsCut = columns < screenColumns;
  if (!rowsCut && !columnsCut) return {};
  std::string size;
  std::string cut;
  if (rowsCut) {
    size = std::to_string(rows) + " rows";
    cut = cutPart("row", rows, screenRows);
  }
  if (columnsCut) {
    if (rowsCut) {
      size += " and ";
      cut += " and ";
    }
    size += std::to_string(columns) + " columns";
    cut += cutPart("column", columns, screenColumns);
  }
  std::string line = "quillmor: the terminal had only " + size + ", so " + cut +
                     " of the 80 x 25 screen could not be shown; use a terminal of at least 80 "
                     "columns and 25 rows";
  // The status line takes a row, not columns, so a pane cut only in width does not get this
  // advice.
  if (insideTmux && rowsCut) line += ", or in tmux turn the status line off: tmux set status off";
  return line;
}

}  // namespace quillmor
