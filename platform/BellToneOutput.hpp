#pragma once
#include <atomic>
#include <cstdint>

#include "platform/ToneOutput.hpp"

namespace quillmor {

// A tone output that also sounds the console bell: a short beep of 896 Hz for 31/64 s, through
// the same output. It stands between the output and its user (the tone player) and passes
// everything on, but while the bell sounds the ticks are its own: it counts them down and closes
// the output after the last.
//
// Threads: the user's calls and startBell on the show's thread, the ticks on the tick's.
class BellToneOutput final : public ToneOutput, private ToneTickSink {
 public:
  static constexpr std::uint16_t bellDivisor = 1331;  // 1193180 / 1331 = 896.5 Hz
  static constexpr int bellTicks = 282;               // 282 x 2048 / 1193180 = 0.4840 s

  explicit BellToneOutput(ToneOutput& output);
  ~BellToneOutput() override;
  BellToneOutput(const BellToneOutput&) = delete;
  BellToneOutput& operator=(const BellToneOutput&) = delete;

  // ToneOutput, passed on.
  void setTickSink(ToneTickSink* sink) override { sink_.store(sink); }
  void openToneOutput() override { output_.openToneOutput(); }
  void setToneDivisor(std::uint16_t divisor) override { output_.setToneDivisor(divisor); }
  void closeToneOutput() override { output_.closeToneOutput(); }

  // Opens the output for the bell; call it while the output is closed (no tone playing). The
  // bell sounds until bellSounding() turns false.
  void startBell();
  bool bellSounding() const noexcept { return bellTicksLeft_.load() > 0; }
  // Runs on the tick thread when the bell has sounded (to wake its wait). It must not block or
  // allocate. Set it before the first bell.
  using BellEnd = void (*)(void* context);
  void setBellEnd(BellEnd bellEnd, void* context) noexcept {
    bellEnd_ = bellEnd;
    bellEndContext_ = context;
  }

 private:
  void onToneTick() override;
  // While the bell sounds, every tick but its last only counts down.
  std::int64_t quietTicksAhead() const noexcept override;

  ToneOutput& output_;
  std::atomic<ToneTickSink*> sink_{nullptr};
  std::atomic<int> bellTicksLeft_{0};
  BellEnd bellEnd_ = nullptr;
  void* bellEndContext_ = nullptr;
};

}  // namespace quillmor
