#include "platform/Cp437.hpp"

#include <algorithm>
#include <utility>

namespace quillmor {

namespace {

// (character, code) pairs sorted by character, for a binary search. Code 0 and 255 are left out
// (they share U+0020 with 32); 255 comes back in as U+00A0.
constexpr auto makeReverseTable() {
  std::array<std::pair<char32_t, std::uint8_t>, 255> table{};
  std::size_t n = 0;
  for (std::size_t code = 1; code <= 254; ++code) {
    table[n++] = {cp437Table[code], static_cast<std::uint8_t>(code)};
  }
  table[n++] = {U'\u00A0', 255};
  std::sort(table.begin(), table.end());
  return table;
}

// Spot checks that keep the table's entries in their places.
static_assert(cp437Table[1] == U'\u263A' && cp437Table[127] == U'\u2302' &&
              cp437Table[128] == U'\u00C7' && cp437Table[219] == U'\u2588' &&
              cp437Table[254] == U'\u25A0' && cp437Table[255] == U' ');

constexpr auto reverseTable = makeReverseTable();

static_assert(std::adjacent_find(reverseTable.begin(), reverseTable.end(),
                                 [](const auto& a, const auto& b) { return a.first == b.first; }) ==
                  reverseTable.end(),
              "every glyph but the blank belongs to one code");

}  // namespace

int unicodeToCp437(char32_t character) {
  const auto it = std::lower_bound(
      reverseTable.begin(), reverseTable.end(), character,
      [](const std::pair<char32_t, std::uint8_t>& entry, char32_t c) { return entry.first < c; });
  if (it == reverseTable.end() || it->first != character) return -1;
  return it->second;
}

int typedCp437(char32_t character) {
  const int code = unicodeToCp437(character);
  return code >= 0 ? code : 0;
}

}  // namespace quillmor
