// The line after a run in a terminal too small for the screen, for each way it can be cut.
#include <gtest/gtest.h>

#include <string>

#include "platform/terminal/CutNotice.hpp"

namespace quillmor {
namespace {

TEST(CutNotice, SaysWhichRowsAndColumnsWereNotShownAndHowToSeeThem) {
  struct Case {
    int rows, columns;
    bool insideTmux;
    std::string notice;  // before the advice, which all share
  };
  const std::string tmux = ", or in tmux turn the status line off: tmux set status off";
  const Case cases[] = {
      {25, 80, true, ""},
      {60, 200, false, ""},
      {24, 80, true, "only 24 rows, so row 25"},
      {25, 2, true, "only 2 columns, so columns 3-80"},
      {20, 60, false, "only 20 rows and 60 columns, so rows 21-25 and columns 61-80"},
      {0, 0, true, "only 0 rows and 0 columns, so rows 1-25 and columns 1-80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rows << " x " << c.columns);
    std::string want;
    if (!c.notice.empty()) {
      want = "quillmor: the terminal had " + c.notice +
             " of the 80 x 25 screen could not be shown; use a terminal of at least 80 columns "
             "and 25 rows";
      if (c.insideTmux && c.rows < 25) want += tmux;
    }
    EXPECT_EQ(cutNotice(c.rows, c.columns, c.insideTmux), want);
  }
}

}  // namespace
}  // namespace quillmor
