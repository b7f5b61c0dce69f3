#pragma once
#include <string>

#include "platform/picture/TextPicture.hpp"

namespace quillmor {

// The screen's text as a reader of the page hears it in place of the canvas: the rows in
// Unicode (each cell's glyph in code page 437, UTF-8), one line each, without their trailing
// blanks, and without the blank rows above the first row with text and below the last.
std::string screenText(const TextPicture& picture);

}  // namespace quillmor
