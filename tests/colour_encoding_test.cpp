// The SGR parameters of the 16 text colours in each encoding, against the table written out.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/terminal/ColourEncoding.hpp"
#include "tests/TextColours.hpp"

namespace quillmor {
namespace {

TEST(SgrColours, EveryTierEncodesEveryTextColour) {
  for (const expected::SgrTier& tier : expected::sgrTiers) {
    const SgrColours colours(tier.encoding);
    for (std::uint8_t colour = 0; colour < 16; ++colour) {
      SCOPED_TRACE(testing::Message() << "tier " << static_cast<int>(tier.encoding) << " colour "
                                      << static_cast<int>(colour));
      EXPECT_EQ(colours.foreground(colour), tier.foreground[colour]);
      EXPECT_EQ(colours.background(colour), tier.background[colour]);
      if (tier.encoding == ColourEncoding::palette256) {
        // The palette's entries are those the renderer's tests read back from the terminal.
        const std::string entry = std::to_string(expected::paletteEntry[colour]);
        EXPECT_EQ(colours.foreground(colour), "38;5;" + entry);
      }
    }
  }
}

}  // namespace
}  // namespace quillmor
