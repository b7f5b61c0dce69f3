#pragma once
#include <cstdint>

namespace quillmor {

// Receives the tone tick. Called on the tick's own thread (real machine) or inside
// Platform::sleepUntilDue (simulated machine); it must not block or allocate.
class ToneTickSink {
 public:
  virtual void onToneTick() = 0;
  // After a tick: how many of the ticks that follow only count down, so that nothing anyone
  // looks at changes at them; the output may run them late, at once with the tick after them.
  virtual std::int64_t quietTicksAhead() const noexcept { return 0; }

 protected:
  ~ToneTickSink() = default;
};

// Single-voice square-wave output with its periodic tone tick.
class ToneOutput {
 public:
  static constexpr std::uint32_t referenceHz = 1193180;  // the square wave's reference clock
  static constexpr std::uint32_t tickDivisor = 2048;     // one tone tick = 2048 reference cycles
  static constexpr std::uint16_t silentDivisor = 18;     // 66.3 kHz: silence

  // The time of n tone ticks, n x tickDivisor / referenceHz seconds, in whole nanoseconds
  // (rounded down), exact and free of overflow for every n >= 0.
  static constexpr std::int64_t tickOffsetNs(std::int64_t n) noexcept {
    constexpr std::int64_t perTick = std::int64_t{tickDivisor} * 1'000'000'000;
    constexpr std::int64_t rate = referenceHz;
    return (n / rate) * perTick + (n % rate) * perTick / rate;
  }

  virtual ~ToneOutput() = default;

  // Where the ticks go; set once before the first openToneOutput.
  virtual void setTickSink(ToneTickSink* sink) = 0;
  // Starts the tick (first tick one period after this call) and enables the output, silent
  // until the first setToneDivisor.
  virtual void openToneOutput() = 0;
  virtual void setToneDivisor(std::uint16_t divisor) = 0;
  // Silences the output at once and stops the tick. May be called from inside onToneTick.
  virtual void closeToneOutput() = 0;
};

}  // namespace quillmor
