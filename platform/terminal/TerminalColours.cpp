/*
 * Builds the colour questions, keeps the terminal's replies in atomics and turns the palette
 * replies back into RGB for the 16 text colours. Each atomic stands alone, so a reader may see
 * some entries answered while others still have their usual colour.
 */
#include "platform/terminal/TerminalColours.hpp"

namespace quillmor {

std::string TerminalColours::questions(ColourEncoding encoding) {
  std::string out;
  for (std::uint8_t colour = 0; colour < 16; ++colour) {
    const int entry = paletteEntry(encoding, colour);
    if (entry >= 0) out += paletteEntryQuestion(entry);
  }
  out += defaultBackgroundQuestion;
  return out;
}

bool TerminalColours::take(std::string_view text) noexcept {
  const std::optional<OscColourAnswer> answer = parseOscColourAnswer(text);
  if (!answer) return false;
  if (answer->entry == OscColourAnswer::defaultBackground) {
    std::uint64_t none = 0;
    return background_.compare_exchange_strong(none, answer->colour.packed(),
                                               std::memory_order_acq_rel);
  }
  // The flag in bit 24 tells an answered black from no answer: RGB 0 is stored as 0x1000000, which
  // differs from the initial 0 and so counts as new.
  const std::uint32_t entry = answered | answer->colour.rgb();
  return palette_[static_cast<std::size_t>(answer->entry)].exchange(
             entry, std::memory_order_acq_rel) != entry;
}

std::array<std::uint32_t, 16> TerminalColours::shownColours(
    ColourEncoding encoding) const noexcept {
  std::array<std::uint32_t, 16> shown{};
  for (std::uint8_t colour = 0; colour < 16; ++colour) {
    const int entry = paletteEntry(encoding, colour);
    const std::uint32_t given =
        entry < 0 ? 0 : palette_[static_cast<std::size_t>(entry)].load(std::memory_order_acquire);
    shown[colour] = (given & answered) != 0 ? given & 0xFFFFFF : usualRgb(encoding, colour);
  }
  return shown;
}

}  // namespace quillmor
