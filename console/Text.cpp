/*
 * Builds and compares byte texts, refusing bad arguments with a FatalError before any text is
 * made.
 */
#include "console/Text.hpp"

#include "console/FatalError.hpp"

namespace quillmor {

Text charFromCode(int code) {
  if (code < 0 || code > 255) throw FatalError(errorNumbers::illegalFunctionCall);
  return Text(1, static_cast<char>(static_cast<unsigned char>(code)));
}

Text substring(std::string_view text, int start, int length) {
  if (start < 1 || length < 0) throw FatalError(errorNumbers::illegalFunctionCall);
  const auto from = static_cast<std::size_t>(start - 1);
  // Start 4 in a 3-byte text gives from 3 and an empty result; substr itself would throw beyond
  // the end.
  if (from >= text.size()) return Text();
  return Text(text.substr(from, static_cast<std::size_t>(length)));
}

bool textEquals(std::string_view a, std::string_view b) noexcept {
  return a == b;
}

}  // namespace quillmor
