// What the window's drawing costs per picture at --scale 2 (1344 x 864) and fitted (1344 x 1037,
// 4:3): a symbol of the symbol rows (one cell and a new border colour), and a turn of the blink
// phase with the six symbol rows and the banner all blinking.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "platform/picture/PictureScaler.hpp"
#include "platform/picture/TextPicture.hpp"

namespace quillmor {
namespace {

struct Window {
  explicit Window(int scale)
      : scaler(1344, scale == 0 ? 1037 : 864, scale),
        pixels(static_cast<std::size_t>(scaler.outputWidth() * scaler.outputHeight())) {
    scaler.paint(picture, {0, 0, scaler.outputWidth(), scaler.outputHeight()}, pixels.data(),
                 scaler.outputWidth());
  }
  // Draws the changes and returns the pixels drawn.
  std::int64_t present() {
    std::int64_t drawn = 0;
    for (const PictureRect& rect : picture.paint()) {
      const PictureRect out = scaler.outputRect(rect);
      scaler.paint(picture, out, pixels.data(), scaler.outputWidth());
      drawn += std::int64_t{out.width} * out.height;
    }
    return drawn;
  }
  TextPicture picture;
  PictureScaler scaler;
  std::vector<std::uint32_t> pixels;
};

void symbol(benchmark::State& state) {
  Window window(static_cast<int>(state.range(0)));
  int n = 0;
  std::int64_t drawn = 0;
  for (auto _ : state) {
    ++n;
    window.picture.setCell(3 + n % 6, 1 + n % 80, {'T', static_cast<std::uint8_t>(n % 256)});
    window.picture.setBorder(n % 15);
    drawn += window.present();
  }
  state.counters["pixels"] = benchmark::Counter(double(drawn) / double(state.iterations()));
}
BENCHMARK(symbol)->Arg(2)->Arg(0);

void blinkTurn(benchmark::State& state) {
  Window window(static_cast<int>(state.range(0)));
  for (int row = 1; row <= 8; ++row)
    for (int column = 1; column <= 80; ++column) window.picture.setCell(row, column, {'B', 0x9E});
  window.present();
  bool hidden = false;
  std::int64_t drawn = 0;
  for (auto _ : state) {
    hidden = !hidden;
    window.picture.setBlinkHidden(hidden);
    drawn += window.present();
  }
  state.counters["pixels"] = benchmark::Counter(double(drawn) / double(state.iterations()));
}
BENCHMARK(blinkTurn)->Arg(2)->Arg(0);

}  // namespace
}  // namespace quillmor

BENCHMARK_MAIN();
