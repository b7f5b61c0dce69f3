// The web page's parts that need no browser: the address's options, and the wave as the audio
// worklet renders it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/audio/SquareWave.hpp"
#include "platform/web/PageOptions.hpp"
#include "platform/web/ScreenText.hpp"
#include "platform/web/WaveRenderer.hpp"

namespace quillmor {
namespace {

// The page's address.

struct QueryCase {
  const char* query;
  // An empty want is the default: sound on, no time and scale 0. Scale 0 can only mean that the
  // address named none, since a given scale must be 1 to 8.
  PageOptions want;
};

// The leading '?' is optional and the order of parameters is free. Names and values are both
// percent-decoded: %73cale reads as scale and 07%3A08%3A09 as 07:08:09. Empty parts, as in && or
// after a last &, are skipped.
TEST(PageOptions, TheAddressSays) {
  const QueryCase cases[] = {
      {"", {}},
      {"?", {}},
      {"?mute", {{true, std::nullopt}, 0}},
      {"?scale=3", {{false, std::nullopt}, 3}},
      {"scale=8&mute", {{true, std::nullopt}, 8}},
      {"?time=12:57:30.00", {{false, TimeOfDay{12, 57, 30, 0}}, 0}},
      {"?time=07%3A08%3A09", {{false, TimeOfDay{7, 8, 9, 0}}, 0}},
      {"?mute=1&scale=1&time=23:59:59.99", {{true, TimeOfDay{23, 59, 59, 99}}, 1}},
      {"?mute=0&scale=2", {{false, std::nullopt}, 2}},
      {"?%73cale=4&&mute=1&", {{true, std::nullopt}, 4}},
  };
  for (const QueryCase& c : cases) {
    SCOPED_TRACE(c.query);
    const PageOptionsParse parse = parsePageOptions(c.query);
    EXPECT_EQ(parse.error, "");
    EXPECT_EQ(parse.options, c.want);
  }
}

// A bare mute means on, but a bare scale is an error, as its value is empty. A broken escape such
// as %zz is quoted back as it was typed. A repeat is refused even when both values agree.
TEST(PageOptions, AMistakeIsNamed) {
  const std::pair<const char*, const char*> cases[] = {
      {"?SCALE=2", "quillmor: unknown parameter 'SCALE' (the page takes scale, mute and time)"},
      {"?foo", "quillmor: unknown parameter 'foo' (the page takes scale, mute and time)"},
      {"?scale=2&=3", "quillmor: unknown parameter '' (the page takes scale, mute and time)"},
      {"?time=12:00:00&time=13:00:00", "quillmor: 'time' is given twice"},
      {"?mute&scale=1&mute=0", "quillmor: 'mute' is given twice"},
      {"?scale=1&scale=1", "quillmor: 'scale' is given twice"},
      {"?mute=yes", "quillmor: invalid value 'yes' for 'mute' (0 or 1)"},
      {"?mute=", "quillmor: invalid value '' for 'mute' (0 or 1)"},
      {"?scale=0", "quillmor: invalid value '0' for 'scale' (1 to 8)"},
      {"?scale=9", "quillmor: invalid value '9' for 'scale' (1 to 8)"},
      {"?scale", "quillmor: invalid value '' for 'scale' (1 to 8)"},
      {"?scale=%zz", "quillmor: invalid value '%zz' for 'scale' (1 to 8)"},
      {"?time=24:00:00", "quillmor: invalid value '24:00:00' for 'time' (HH:MM:SS or HH:MM:SS.hh)"},
      {"?time=12:00", "quillmor: invalid value '12:00' for 'time' (HH:MM:SS or HH:MM:SS.hh)"},
  };
  for (const auto& [query, error] : cases) {
    SCOPED_TRACE(query);
    // Only the message is compared, so nothing here fixes what the options hold after a mistake.
    EXPECT_EQ(parsePageOptions(query).error, error);
  }
}

// The screen's text for a reader.

TEST(ScreenText, TheRowsWithTextInUnicode) {
  TextPicture picture;
  EXPECT_EQ(screenText(picture), "");
  // Rows and columns count from 1. The column is the lambda's own copy, so it moves right one cell
  // per code without touching the caller's.
  const auto put = [&](int row, int column, std::string_view codes) {
    for (const char c : codes)
      picture.setCell(row, column++, CellContent{static_cast<std::uint8_t>(c), 0x07});
  };
  put(3, 1, "\x01 Hi\xFF\x00");  // a face, then blanks of all three kinds after the text
  put(5, 2, "\x82\xC9\xCD\xBB");
  put(25, 80, "z");
  // Rows 1 and 2 are empty and leave nothing before the face, while the empty row 4 between texts
  // keeps its line. From row 5 to row 25 there are 20 line ends, and blanks left of a text stay,
  // 79 of them before the z.
  EXPECT_EQ(screenText(picture), "\u263A Hi\n\n \u00E9\u2554\u2550\u2557" + std::string(20, '\n') +
                                     std::string(79, ' ') + "z");
}

// The wave.

constexpr int rate = 48000;
constexpr std::int64_t unit = SquareWave::unitsPerSample;

// The reference for the renderer: every change is set before a single render call, with positions
// counted from the wave's own first sample.
std::vector<float> renderDirect(const std::vector<std::pair<std::int64_t, std::uint16_t>>& changes,
                                int frames) {
  SquareWave wave(rate);
  for (const auto& [position, divisor] : changes) wave.setDivisorAt(position, divisor);
  std::vector<float> out(static_cast<std::size_t>(frames));
  wave.render(out.data(), frames);
  return out;
}

TEST(WaveRenderer, RendersTheWaveOnTheContextsClock) {
  // The context's frame 5000 is the renderer's first sample.
  WaveRenderer renderer(rate, 5000);
  // Frame 5100 is sample 100 of the renderer, and the remainder 12345 places the change within
  // that sample.
  EXPECT_TRUE(renderer.change(5100, 12345, 1706));
  EXPECT_TRUE(renderer.change(6000, 0, ToneOutput::silentDivisor));
  std::vector<float> got;
  for (std::int64_t at = 5000; at < 7048; at += 128) {
    const float* block = renderer.render(at, 128);
    got.insert(got.end(), block, block + 128);
  }
  // The floats must match exactly, so cutting the 2048 frames into 16 blocks may not alter a
  // single sample.
  EXPECT_EQ(got, renderDirect({{100 * unit + 12345, 1706}, {1000 * unit, 18}}, 2048));
  EXPECT_EQ(renderer.lateChanges(), 0u);
}

TEST(WaveRenderer, FramesItWasNotAskedForAreRenderedAndDropped) {
  WaveRenderer renderer(rate, 0);
  renderer.change(10, 0, 1331);
  renderer.render(0, 128);
  const float* block = renderer.render(1024, 128);  // 896 frames the audio did not ask for
  // 1152 is 1024 + 128: the wave has to run through the skipped frames to reach the same phase in
  // the last block.
  const std::vector<float> direct = renderDirect({{10 * unit, 1331}}, 1152);
  EXPECT_EQ(std::vector<float>(block, block + 128),
            std::vector<float>(direct.begin() + 1024, direct.end()));
  EXPECT_EQ(renderer.nextFrame(), 1152);
}

TEST(WaveRenderer, AChangeForARenderedSampleIsLateAndAppliesAtOnce) {
  WaveRenderer renderer(rate, 0);
  renderer.render(0, 256);
  // Frames 0 to 255 are already rendered, so frame 100 has passed.
  renderer.change(100, 0, 1706);
  EXPECT_EQ(renderer.lateChanges(), 1u);
  const float* block = renderer.render(256, 128);
  float loudest = 0;
  for (int i = 0; i < 128; ++i) loudest = std::max(loudest, std::abs(block[i]));
  EXPECT_GT(loudest, 0.2f);
}
}  // namespace
}  // namespace quillmor
