#pragma once
#include <string>
#include <string_view>

namespace quillmor {

// Texts are byte strings of glyph codes 0-255 (held in char), any length from 0.
using Text = std::string;

// The one-byte text holding code 0-255; any other code raises FatalError 5.
Text charFromCode(int code);
// At most length bytes from 1-based position start; start < 1 or length < 0 raise FatalError 5.
Text substring(std::string_view text, int start, int length);
bool textEquals(std::string_view a, std::string_view b) noexcept;

}  // namespace quillmor
