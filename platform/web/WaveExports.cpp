// The wave's entry points for the page's audio: the audio worklet (or the page's script
// processor) runs a second instance of the program's module that calls only these.
#include <emscripten.h>

#include <optional>

#include "platform/web/WaveRenderer.hpp"

extern "C" {

// The instance's one renderer, started anew at each call: an instance renders one wave.
EMSCRIPTEN_KEEPALIVE quillmor::WaveRenderer* quillmorWaveStart(int sampleRate,
                                                               double firstFrame) noexcept {
  static std::optional<quillmor::WaveRenderer> renderer;
  renderer.emplace(sampleRate, static_cast<std::int64_t>(firstFrame));
  return &*renderer;
}

EMSCRIPTEN_KEEPALIVE int quillmorWaveChange(quillmor::WaveRenderer* renderer, double frame,
                                            int remainder, int divisor) noexcept {
  return renderer->change(static_cast<std::int64_t>(frame), remainder,
                          static_cast<std::uint16_t>(divisor))
             ? 1
             : 0;
}

EMSCRIPTEN_KEEPALIVE const float* quillmorWaveRender(quillmor::WaveRenderer* renderer, double at,
                                                     int frames) noexcept {
  return renderer->render(static_cast<std::int64_t>(at), frames);
}

EMSCRIPTEN_KEEPALIVE int quillmorWaveLate(const quillmor::WaveRenderer* renderer) noexcept {
  return static_cast<int>(renderer->lateChanges());
}

}  // extern "C"
