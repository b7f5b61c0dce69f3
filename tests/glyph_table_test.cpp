#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdio>
#include <memory>
#include <vector>

#include "platform/Cp437.hpp"
#include "platform/picture/GlyphTable.hpp"

namespace quillmor {
namespace {

constexpr std::size_t fontHeader = 4;
constexpr std::size_t glyphBytes = 16;

// The font file the build read, decompressed.
std::vector<unsigned char> fontFile() {
  const std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen("gzip -dc '" QUILLMOR_FONT "'", "r"),
                                                   pclose);
  std::vector<unsigned char> bytes;
  if (!pipe) return bytes;
  int c = 0;
  while ((c = std::fgetc(pipe.get())) != EOF) bytes.push_back(static_cast<unsigned char>(c));
  return bytes;
}

// The PSF1 font's own Unicode table: the characters each of its first 256 glyphs shows.
std::vector<std::vector<char32_t>> fontCharacters(const std::vector<unsigned char>& font) {
  std::vector<std::vector<char32_t>> characters(256);
  std::size_t at = fontHeader + 256 * glyphBytes;
  for (auto& glyph : characters) {
    while (at + 1 < font.size()) {
      const unsigned value = font[at] | static_cast<unsigned>(font[at + 1]) << 8;
      at += 2;
      if (value == 0xFFFF) break;
      if (value != 0xFFFE) glyph.push_back(value);
    }
  }
  return characters;
}

int dotsSet(const GlyphRows& glyph) {
  int count = 0;
  for (const std::uint8_t row : glyph) count += std::popcount(row);
  return count;
}

const GlyphRows& glyph(int code) {
  return glyphTable[static_cast<std::size_t>(code)];
}

TEST(GlyphTable, IsTheFontFileGlyphForGlyph) {
  const auto font = fontFile();
  ASSERT_GE(font.size(), fontHeader + 256 * glyphBytes);
  ASSERT_EQ(font[0], 0x36);  // PSF1
  ASSERT_EQ(font[3], 16);    // rows per glyph
  for (std::size_t code = 0; code < 256; ++code) {
    for (std::size_t row = 0; row < glyphBytes; ++row)
      ASSERT_EQ(glyphTable[code][row], font[fontHeader + code * glyphBytes + row])
          << "code " << code << " row " << row;
  }
}

TEST(GlyphTable, EachCodeShowsItsCodePage437Character) {
  // The font says what each glyph shows; it must be the code's character in code page 437.
  const auto characters = fontCharacters(fontFile());
  for (int code = 1; code <= 254; ++code) {
    SCOPED_TRACE(code);
    const char32_t wanted = cp437ToUnicode(static_cast<std::uint8_t>(code));
    const auto& shown = characters[static_cast<std::size_t>(code)];
    EXPECT_NE(std::find(shown.begin(), shown.end(), wanted), shown.end());
  }
}

TEST(GlyphTable, Shapes) {
  // Dots set in each row, top to bottom, for glyphs whose shape their name fixes.
  struct Case {
    int code;
    const char* name;
    std::array<std::uint8_t, 16> rows;
  };
  constexpr std::uint8_t F = 0xFF;
  const Case cases[] = {
      {0, "blank", {}},
      {32, "space", {}},
      {255, "no-break space", {}},
      {219, "full block", {F, F, F, F, F, F, F, F, F, F, F, F, F, F, F, F}},
      {220, "lower half block", {0, 0, 0, 0, 0, 0, 0, F, F, F, F, F, F, F, F, F}},
      {223, "upper half block", {F, F, F, F, F, F, F, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {221,
       "left half block",
       {0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0,
        0xF0}},
      {222,
       "right half block",
       {0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F,
        0x0F}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (std::size_t row = 0; row < 16; ++row) EXPECT_EQ(glyph(c.code)[row], c.rows[row]) << row;
  }
}

TEST(GlyphTable, ShadingGetsDenser) {
  // Light, medium and dark shade: a quarter, a half and three quarters of the dots.
  EXPECT_EQ(dotsSet(glyph(176)), 32);
  EXPECT_EQ(dotsSet(glyph(177)), 64);
  EXPECT_EQ(dotsSet(glyph(178)), 96);
}

TEST(GlyphTable, BoxDrawingLines) {
  // Horizontal line: one full row, nothing else. Vertical line: the same dots in every row,
  // reaching the cells above and below.
  const GlyphRows& horizontal = glyph(196);
  EXPECT_EQ(dotsSet(horizontal), 8);
  EXPECT_NE(std::find(horizontal.begin(), horizontal.end(), 0xFF), horizontal.end());
  const GlyphRows& vertical = glyph(179);
  EXPECT_NE(vertical[0], 0);
  for (const std::uint8_t row : vertical) EXPECT_EQ(row, vertical[0]);
  // The cross joins both: the horizontal line's row and the vertical line's column.
  const GlyphRows& cross = glyph(197);
  for (std::size_t row = 0; row < 16; ++row)
    EXPECT_EQ(cross[row], horizontal[row] | vertical[row]) << row;
}

TEST(GlyphTable, Letters) {
  // Every letter and digit has dots, and a glyph of its own.
  for (int code = '0'; code <= 'z'; ++code) {
    if (!std::isalnum(code)) continue;
    SCOPED_TRACE(code);
    EXPECT_GT(dotsSet(glyph(code)), 8);
    for (int other = code + 1; other <= 'z'; ++other) {
      if (!std::isalnum(other)) continue;
      EXPECT_NE(glyph(code), glyph(other)) << other;
    }
  }
  // T: a bar across the top, a stem down the middle; underscore: one row at the bottom.
  const GlyphRows& t = glyph('T');
  const auto top = std::find_if(t.begin(), t.end(), [](std::uint8_t row) { return row != 0; });
  ASSERT_NE(top, t.end());
  EXPECT_GE(std::popcount(*top), 6);
  EXPECT_TRUE(glyphDot(t, 8, 3) && glyphDot(t, 8, 4) && !glyphDot(t, 8, 0) && !glyphDot(t, 8, 7));
  const GlyphRows& underscore = glyph('_');
  EXPECT_EQ(dotsSet(underscore), 8);
  EXPECT_EQ(std::find(underscore.begin(), underscore.end(), 0xFF) - underscore.begin(), 13);
}

}  // namespace
}  // namespace quillmor
