// Any bytes from a terminal, read whole and split anywhere: the reader gives the same units
// both ways (an OSC answer's text too), each of them well formed, at most two for a byte, and
// after a pause it holds nothing.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/terminal/KeySequenceReader.hpp"

namespace {

using quillmor::KeySequence;
using Kind = KeySequence::Kind;

struct Unit {
  Kind kind;
  bool alt;
  char32_t value;
  quillmor::SequenceParams params;
  std::uint8_t intermediate;
  std::string text;
};

bool wellFormed(const KeySequence& s) {
  const char32_t v = s.value;
  switch (s.kind) {
    case Kind::character:
      return v >= 0x20 && v != 0x7F && v <= 0x10FFFF && (v < 0xD800 || v > 0xDFFF);
    case Kind::control:
      return v < 0x20 || v == 0x7F;
    case Kind::csi:
      return ((v >= 0x40 && v <= 0x7E) || v == '$') && s.params.count <= 4;
    case Kind::ss3:
      return v >= 0x40 && v <= 0x7E && s.params.count <= 4;
    case Kind::linuxFunction:
      return v >= 'A' && v <= 'E';
    case Kind::answer:
      return v >= 0x40 && v <= 0x7E && s.params.count <= 4 &&
             (s.intermediate == 0 || (s.intermediate >= 0x20 && s.intermediate <= 0x2F));
    case Kind::osc:
      // The text between Esc ] and its end: no byte that ends or breaks off a string.
      return v == ']' && !s.alt && s.text.size() <= 64 &&
             s.text.find_first_of(std::string_view("\x07\x18\x1a\x1b", 4)) ==
                 std::string_view::npos;
  }
  return false;
}

void take(std::span<const KeySequence> units, std::vector<Unit>& out) {
  if (units.size() > 2) __builtin_trap();
  for (const KeySequence& s : units) {
    if (!wellFormed(s)) __builtin_trap();
    const bool sequence = s.kind == Kind::csi || s.kind == Kind::ss3 || s.kind == Kind::answer;
    out.push_back({s.kind, s.alt, s.value, sequence ? s.params : quillmor::SequenceParams{},
                   s.intermediate, std::string(s.text)});
  }
}

// One reader takes both parts and expires only after the second, so a sequence cut at the split
// has to carry over. An empty part is skipped.
std::vector<Unit> readAll(std::string_view bytes, std::size_t split) {
  quillmor::KeySequenceReader reader;
  std::vector<Unit> units;
  for (std::string_view part : {bytes.substr(0, split), bytes.substr(split)}) {
    while (!part.empty()) {
      const std::size_t before = part.size();
      // read shortens part from the front, so this loop ends only because each call takes
      // something.
      const auto got = reader.read(part);
      // Each read takes at least one byte, and stops short only after a unit.
      if (part.size() >= before || (got.empty() && !part.empty())) __builtin_trap();
      take(got, units);
    }
  }
  // The input has ended: whatever is still held must come out as one unit at most, leaving nothing
  // pending.
  const auto last = reader.expire();
  if (last.size() > 1) __builtin_trap();
  take(last, units);
  if (reader.pending()) __builtin_trap();
  return units;
}

bool same(const std::vector<Unit>& a, const std::vector<Unit>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].kind != b[i].kind || a[i].alt != b[i].alt || a[i].value != b[i].value ||
        a[i].params.value != b[i].params.value || a[i].params.parts != b[i].params.parts ||
        a[i].params.count != b[i].params.count || a[i].intermediate != b[i].intermediate ||
        a[i].text != b[i].text)
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte only chooses the split and is not fed to the reader. With size 10 and a first
  // byte of 23, split is 3, and the 9 remaining bytes are cut after 2.
  const std::size_t split = data[0] % size;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  // The first reading has an empty second part, so it is the whole one. The other cut is at most
  // size - 2, within bytes, so substr cannot throw; splits 0 and 1 both cut at 0.
  if (!same(readAll(bytes, bytes.size()), readAll(bytes, split > 0 ? split - 1 : 0)))
    __builtin_trap();
  return 0;
}
