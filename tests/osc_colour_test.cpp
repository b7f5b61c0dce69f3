// Colours as terminals answer colour queries, and the sequences that set the default
// background: tables of what is taken and what is refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/terminal/OscColour.hpp"

namespace quillmor {
namespace {

TEST(OscColour, TakesOneToFourDigitsAChannel) {
  struct Case {
    std::string_view spec;
    std::uint32_t rgb;  // rounded to 8 bits
  };
  const Case cases[] = {
      {"rgb:ffff/ffff/ffff", 0xFFFFFF},  // xterm, kitty, st
      {"rgb:0000/0000/0000", 0x000000},
      {"rgb:0d0d/7373/cccc", 0x0D73CC},
      {"rgb:aa/55/00", 0xAA5500},
      {"rgb:a/5/0", 0xAA5500},  // one digit: a fifteenth
      {"rgb:800/fff/000", 0x80FF00},
      {"rgb:8000/0080/ffff", 0x8000FF},  // 0x8000 of 0xFFFF rounds up, 0x0080 down
      {"rgb:FFFF/AbCd/1", 0xFFAB11},     // either case, digits differing by channel
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    const std::optional<OscColour> colour = parseOscColour(c.spec);
    ASSERT_TRUE(colour);
    EXPECT_EQ(colour->rgb(), c.rgb);
    // Set back exactly as given, digits and all.
    EXPECT_EQ(setDefaultBackgroundSequence(*colour),
              "\x1b]11;" +
                  std::string(c.spec.starts_with("rgb:FFFF") ? "rgb:ffff/abcd/1" : c.spec) + "\a");
    EXPECT_EQ(OscColour::unpacked(colour->packed()), colour);
    EXPECT_NE(colour->packed(), 0u);
  }
  EXPECT_EQ(OscColour::unpacked(0), std::nullopt);
}

TEST(OscColour, RefusesEveryOtherForm) {
  for (std::string_view spec : {"", "rgb:", "rgb:ffff/ffff", "rgb:ffff/ffff/", "rgb:/ffff/ffff",
                                "rgb:fffff/0/0", "rgb:ffff/ffff/ffff/ffff", "rgb:ffff/ffff/fffg",
                                "rgb:ffff/ffff/ffff ", "rgba:ffff/ffff/ffff/ffff", "#ffffff",
                                "#fff", "white", "RGB:ffff/ffff/ffff", "rgbi:1/1/1", "?"}) {
    EXPECT_EQ(parseOscColour(spec), std::nullopt) << spec;
  }
}

TEST(OscColour, AnswersOfTheDefaultBackgroundAndOfPaletteEntries) {
  struct Case {
    std::string_view text;  // between Esc ] and the end
    bool taken;
    int entry;
    std::uint32_t rgb;
  };
  const Case cases[] = {
      {"11;rgb:ffff/ffff/ffff", true, OscColourAnswer::defaultBackground, 0xFFFFFF},
      {"4;4;rgb:0000/0000/eeee", true, 4, 0x0000EE},
      {"4;255;rgb:eeee/eeee/eeee", true, 255, 0xEEEEEE},
      {"4;130;rgb:afaf/5f5f/0000", true, 130, 0xAF5F00},
      {"4;256;rgb:ffff/ffff/ffff", false, 0, 0},  // no such entry
      {"4;rgb:ffff/ffff/ffff", false, 0, 0},
      {"10;rgb:ffff/ffff/ffff", false, 0, 0},  // the foreground: not asked
      {"11;?", false, 0, 0},                   // the question itself
      {"11;#ffffff", false, 0, 0},
      {"111", false, 0, 0},
      {"11", false, 0, 0},
      {"", false, 0, 0},
      {"0;a title", false, 0, 0},
      {";11;rgb:ffff/ffff/ffff", false, 0, 0},
      {"1111;rgb:ffff/ffff/ffff", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<OscColourAnswer> answer = parseOscColourAnswer(c.text);
    ASSERT_EQ(answer.has_value(), c.taken);
    if (!answer) continue;
    EXPECT_EQ(answer->entry, c.entry);
    EXPECT_EQ(answer->colour.rgb(), c.rgb);
  }
}

TEST(OscColour, SequencesThatAskAndSet) {
  EXPECT_EQ(defaultBackgroundQuestion, "\x1b]11;?\a");
  EXPECT_EQ(paletteEntryQuestion(4), "\x1b]4;4;?\a");
  EXPECT_EQ(paletteEntryQuestion(231), "\x1b]4;231;?\a");
  std::string out = "x";
  appendSetDefaultBackground(out, 0x0000AA);
  appendSetDefaultBackground(out, 0xFFFFFF);
  EXPECT_EQ(out, "x\x1b]11;#0000aa\a\x1b]11;#ffffff\a");
}

}  // namespace
}  // namespace quillmor
