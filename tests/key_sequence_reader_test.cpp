// The terminal's OSC answers as units of their own: whole, split anywhere, and never keys; the
// strings that are no answer swallowed as before.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/terminal/KeySequenceReader.hpp"

namespace quillmor {
namespace {

using Kind = KeySequence::Kind;

// The units as text: an OSC answer as "osc:" and its text, a character as itself (after
// "alt+" with Alt), anything else as "<kind>".
std::string describe(const KeySequence& s) {
  switch (s.kind) {
    case Kind::osc:
      return "osc:" + std::string(s.text);
    case Kind::character:
      return (s.alt ? "alt+" : "") +
             (s.value < 0x80 ? std::string(1, static_cast<char>(s.value)) : "<utf8>");
    case Kind::control:
      return "<control>";
    case Kind::answer:
      return "<answer " + std::string(1, static_cast<char>(s.value)) + ">";
    default:
      return "<sequence>";
  }
}

// Read in two pieces split at `split`, then a pause.
std::vector<std::string> read(std::string_view bytes, std::size_t split) {
  KeySequenceReader reader;
  std::vector<std::string> units;
  for (std::string_view part : {bytes.substr(0, split), bytes.substr(split)}) {
    while (!part.empty())
      for (const KeySequence& s : reader.read(part)) units.push_back(describe(s));
  }
  for (const KeySequence& s : reader.expire()) units.push_back(describe(s));
  return units;
}

TEST(KeySequenceReader, OscStringsAreAnswersOfTheirOwn) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> units;
  };
  const std::string longText(64, '1');
  const Case cases[] = {
      {"ended by BEL", "\x1b]11;rgb:ffff/ffff/ffff\ax", {"osc:11;rgb:ffff/ffff/ffff", "x"}},
      {"ended by ST", "\x1b]4;4;rgb:0d0d/7373/cccc\x1b\\x", {"osc:4;4;rgb:0d0d/7373/cccc", "x"}},
      {"one after another, then the device attributes",
       "\x1b]4;1;rgb:a/0/0\a\x1b]11;rgb:0/0/0\x1b\\\x1b[?62;c",
       {"osc:4;1;rgb:a/0/0", "osc:11;rgb:0/0/0", "<answer c>"}},
      {"after the device attributes (GNU screen)",
       "\x1b[?1;2c\x1b]11;rgb:ffff/ffff/ffff\a",
       {"<answer c>", "osc:11;rgb:ffff/ffff/ffff"}},
      {"empty", "\x1b]\ay", {"osc:", "y"}},
      {"as long as is kept", "\x1b]" + longText + "\a", {"osc:" + longText}},
      // Longer than any answer: swallowed whole, and what follows is read as ever.
      {"too long", "\x1b]" + longText + "2\az", {"z"}},
      {"cancelled by CAN", "\x1b]11;rgb:0/0/0\x18q", {"q"}},
      {"cancelled by SUB", "\x1b]11;rgb:0/0/0\x1aq", {"q"}},
      // Broken off by a key's sequence, which comes through.
      {"broken off by F10", "\x1b]11;rgb:ff\x1b[21~w", {"<sequence>", "w"}},
      // Never ended: after a pause the string is dropped, and keys come through again.
      {"unterminated", "\x1b]11;rgb:ffff/ff", {}},
      {"Alt+] alone", "\x1b]", {"alt+]"}},
      // The other strings are no answer.
      {"a DCS string", "\x1bP1$r0m\x1b\\a", {"a"}},
      {"an APC string", "\x1b_Gi=1;OK\x1b\\a", {"a"}},
  };
  for (const Case& c : cases) {
    for (std::size_t split = 0; split <= c.bytes.size(); ++split) {
      SCOPED_TRACE(testing::Message() << c.what << ", split at " << split);
      EXPECT_EQ(read(c.bytes, split), c.units);
    }
  }
}

}  // namespace
}  // namespace quillmor
