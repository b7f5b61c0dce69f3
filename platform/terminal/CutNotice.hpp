#pragma once
#include <string>

namespace quillmor {

// One line telling which rows and columns of the 80 x 25 screen a terminal of a number of rows
// and columns could not show, and how to see them; empty when it showed them all. insideTmux
// adds how tmux gives a pane the row its status line takes.
std::string cutNotice(int rows, int columns, bool insideTmux);

}  // namespace quillmor
