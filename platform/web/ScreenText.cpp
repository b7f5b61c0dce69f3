/*
 * Flattens the text picture into one UTF-8 string, cutting blanks by remembering where the last
 * text ended.
 */
#include "platform/web/ScreenText.hpp"

#include "platform/Cp437.hpp"

namespace quillmor {

std::string screenText(const TextPicture& picture) {
  std::string text;
  std::size_t end = 0;  // past the last row with text
  for (int row = 1; row <= TextPicture::rows; ++row) {
    if (!text.empty()) text += '\n';
    std::size_t rowEnd = text.size();
    for (int column = 1; column <= TextPicture::columns; ++column) {
      const std::uint8_t glyph = picture.cell(row, column).glyph;
      const Utf8Glyph utf8 = cp437ToUtf8(glyph);
      text.append(utf8.bytes.data(), utf8.size);
      if (cp437ToUnicode(glyph) != U' ') rowEnd = text.size();
    }
    text.resize(rowEnd);
    if (text.empty()) continue;  // blank rows above the first with text
    // Text ending in a line break means this row was blank: rows "AB", "", "C", "" build
    // "AB\n\nC\n", which the last resize cuts to 5 bytes.
    if (!text.ends_with('\n')) end = text.size();
  }
  text.resize(end);
  return text;
}

}  // namespace quillmor
