/*
 * Turns the text of a terminal's colour answer into numbers and colours back into sequences to
 * send. An answer goes through parseOscColourAnswer, where leadingNumber takes each number and its
 * semicolon off the front of the view, and parseOscColour must then use up all that remains. Each
 * channel keeps its digit count beside its value, because the scaling to 8 bits, the packed form
 * and the sequence that sets the colour back all depend on it.
 */
#include "platform/terminal/OscColour.hpp"

namespace quillmor {

namespace {

constexpr std::string_view hexDigits = "0123456789abcdef";

int hexValue(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A decimal number of 1-3 digits at the front of text, and the rest after the ';' that
// follows it.
std::optional<int> leadingNumber(std::string_view& text) noexcept {
  int value = 0;
  std::size_t at = 0;
  for (; at < text.size() && at < 3 && text[at] >= '0' && text[at] <= '9'; ++at)
    value = value * 10 + (text[at] - '0');
  // A fourth digit is left standing where the ';' must be, so "1234;" fails; text is unchanged on
  // failure.
  if (at == 0 || at >= text.size() || text[at] != ';') return std::nullopt;
  text.remove_prefix(at + 1);
  return value;
}

void appendHex(std::string& out, unsigned value, int digits) {
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
    out += hexDigits[(value >> static_cast<unsigned>(shift)) & 15];
}

}  // namespace

std::uint32_t OscColour::rgb() const noexcept {
  std::uint32_t rgb = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    // The digit count must be at least 1, or this is 0 and the division below fails. One digit 8
    // has largest 15: (8 * 255 + 7) / 15 = 136, or 0x88.
    const std::uint32_t largest = (1u << (4u * digits[i])) - 1;
    rgb = rgb << 8 | (channels[i] * 255u + largest / 2) / largest;
  }
  return rgb;
}

std::uint64_t OscColour::packed() const noexcept {
  std::uint64_t bits = 0;
  // 20 bits a channel, the digit count above the 16 value bits; so even rgb:0/0/0 packs to
  // 0x100001000010000, not 0.
  for (std::size_t i = 0; i < 3; ++i)
    bits = bits << 20 | std::uint64_t{digits[i]} << 16 | channels[i];
  return bits;
}

std::optional<OscColour> OscColour::unpacked(std::uint64_t bits) noexcept {
  if (bits == 0) return std::nullopt;
  OscColour colour;
  // Blue was packed last and lies lowest, so the channels come out backwards.
  for (std::size_t i = 3; i-- > 0; bits >>= 20) {
    colour.channels[i] = static_cast<std::uint16_t>(bits & 0xFFFF);
    colour.digits[i] = static_cast<std::uint8_t>((bits >> 16) & 7);
  }
  return colour;
}

std::optional<OscColour> parseOscColour(std::string_view spec) noexcept {
  constexpr std::string_view lead = "rgb:";
  if (!spec.starts_with(lead)) return std::nullopt;
  spec.remove_prefix(lead.size());
  OscColour colour;
  for (std::size_t i = 0; i < 3; ++i) {
    if (i > 0) {
      if (spec.empty() || spec.front() != '/') return std::nullopt;
      spec.remove_prefix(1);
    }
    unsigned value = 0;
    std::uint8_t digits = 0;
    for (; !spec.empty() && hexValue(spec.front()) >= 0; spec.remove_prefix(1)) {
      // Stopping at a fifth digit keeps value within the channel's 16 bits.
      if (++digits > 4) return std::nullopt;
      value = value << 4 | static_cast<unsigned>(hexValue(spec.front()));
    }
    if (digits == 0) return std::nullopt;
    colour.channels[i] = static_cast<std::uint16_t>(value);
    colour.digits[i] = digits;
  }
  if (!spec.empty()) return std::nullopt;
  return colour;
}

std::optional<OscColourAnswer> parseOscColourAnswer(std::string_view text) noexcept {
  const std::optional<int> command = leadingNumber(text);
  if (!command) return std::nullopt;
  OscColourAnswer answer;
  if (*command == 4) {
    const std::optional<int> entry = leadingNumber(text);
    // Three digits can reach 999, so the range needs its own check.
    if (!entry || *entry > 255) return std::nullopt;
    answer.entry = *entry;
  } else if (*command != 11) {
    return std::nullopt;
  }
  const std::optional<OscColour> colour = parseOscColour(text);
  if (!colour) return std::nullopt;
  answer.colour = *colour;
  return answer;
}

std::string paletteEntryQuestion(int entry) {
  return "\x1b]4;" + std::to_string(entry) + ";?\x07";
}

void appendSetDefaultBackground(std::string& out, std::uint32_t rgb) {
  out += "\x1b]11;#";
  appendHex(out, rgb, 6);
  out += '\x07';
}

std::string setDefaultBackgroundSequence(const OscColour& colour) {
  std::string out = "\x1b]11;rgb:";
  for (std::size_t i = 0; i < 3; ++i) {
    if (i > 0) out += '/';
    // Padding to the given count matters: "0f" is 15/255, but "f" is full intensity.
    appendHex(out, colour.channels[i], colour.digits[i]);
  }
  out += '\x07';
  return out;
}

}  // namespace quillmor
