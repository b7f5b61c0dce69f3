// The terminal's colours for the border: the questions each colour encoding asks, the answers
// taken, and the colours the border is set to.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "platform/terminal/TerminalColours.hpp"
#include "tests/TextColours.hpp"

namespace quillmor {
namespace {

using expected::ansiIndex;
using expected::paletteEntry;
using expected::paletteEntryRgb;
using expected::textRgb;

// The entries each encoding draws the text colours with are asked, then the default
// background, each question ended by BEL.
TEST(TerminalColours, QuestionsAskTheEntriesTheEncodingDrawsWith) {
  std::string ansi;
  std::string palette;
  for (std::size_t colour = 0; colour < 16; ++colour) {
    ansi += "\x1b]4;" + std::to_string(ansiIndex[colour]) + ";?\a";
    palette += "\x1b]4;" + std::to_string(paletteEntry[colour]) + ";?\a";
  }
  EXPECT_EQ(TerminalColours::questions(ColourEncoding::ansi16), ansi + "\x1b]11;?\a");
  EXPECT_EQ(TerminalColours::questions(ColourEncoding::palette256), palette + "\x1b]11;?\a");
  EXPECT_EQ(TerminalColours::questions(ColourEncoding::trueColour), "\x1b]11;?\a");
}

// The border's colours: what the terminal answered for the entry a colour is drawn with, and
// where it did not answer, the entry as usual (the 16 ANSI colours, which terminals do not
// agree on: the colour itself); in 24-bit colour the colour itself whatever was answered.
TEST(TerminalColours, BorderColoursAreThoseThePaletteShows) {
  TerminalColours colours;
  EXPECT_EQ(colours.shownColours(ColourEncoding::ansi16), textRgb);
  EXPECT_EQ(colours.shownColours(ColourEncoding::palette256), paletteEntryRgb);
  EXPECT_EQ(colours.shownColours(ColourEncoding::trueColour), textRgb);

  EXPECT_TRUE(colours.take("4;4;rgb:0000/0000/eeee"));    // xterm's blue: text colour 1
  EXPECT_FALSE(colours.take("4;4;rgb:0000/0000/eeee"));   // nothing new
  EXPECT_TRUE(colours.take("4;12;rgb:5c5c/5c5c/ffff"));   // light blue: 9
  EXPECT_TRUE(colours.take("4;130;rgb:b0b0/6060/0000"));  // a themed brown: 6
  EXPECT_FALSE(colours.take("4;4;rgb:zz/0/0"));
  std::array<std::uint32_t, 16> ansi = textRgb;
  ansi[1] = 0x0000EE;
  ansi[9] = 0x5C5CFF;
  EXPECT_EQ(colours.shownColours(ColourEncoding::ansi16), ansi);
  std::array<std::uint32_t, 16> palette = paletteEntryRgb;
  palette[6] = 0xB06000;
  EXPECT_EQ(colours.shownColours(ColourEncoding::palette256), palette);
  EXPECT_EQ(colours.shownColours(ColourEncoding::trueColour), textRgb);
}

// The default background is the first one answered: a later answer is someone else's.
TEST(TerminalColours, DefaultBackgroundIsTheFirstAnswered) {
  TerminalColours colours;
  EXPECT_EQ(colours.defaultBackground(), std::nullopt);
  EXPECT_FALSE(colours.take("11;?"));
  EXPECT_EQ(colours.defaultBackground(), std::nullopt);
  EXPECT_TRUE(colours.take("11;rgb:ffff/ffff/ffff"));
  EXPECT_FALSE(colours.take("11;rgb:0000/0000/0000"));
  ASSERT_TRUE(colours.defaultBackground());
  EXPECT_EQ(colours.defaultBackground()->rgb(), 0xFFFFFFu);
  EXPECT_EQ(colours.shownColours(ColourEncoding::ansi16), textRgb) << "no palette entry";
}

}  // namespace
}  // namespace quillmor
