#pragma once
#include <cstdint>

#include "platform/ToneOutput.hpp"
#include "platform/kit/MonotonicClock.hpp"

namespace quillmor {

// What the page's tone output needs of the page: its clocks and the way to its wave.
class AudioLink {
 public:
  // The page's monotonic clock, in nanoseconds.
  virtual std::int64_t monotonicNs() = 0;
  // The audio clock: the frame the page's audio renders now, or a negative number while no
  // audio runs (muted, not started yet, suspended).
  virtual double audioFrame() = 0;
  virtual int sampleRate() = 0;
  // From `frame` plus `remainder` / SquareWave::unitsPerSample of a frame on, the wave has
  // this divisor.
  virtual void sendDivisor(std::int64_t frame, std::int32_t remainder, std::uint16_t divisor) = 0;
  // A change was sent later than its own sample, after the page had stalled: told so the page
  // can count them.
  virtual void changeDelayed() {}

 protected:
  ~AudioLink() = default;
};

// The page's tone output. The tone tick follows the audio clock: tick n of an opening is due
// when the audio has rendered n tick lengths since the opening, and its divisor change sounds
// at its own sample, a fixed latencyNs after the audio clock at the opening, so tone lengths
// are exact however late the page runs the tick. A tick run so late that its sample is about to
// pass (the page stalled longer than the latency) sounds as soon as it safely can, and the rest
// of the opening that much later, so that only the tone it ends is longer. Without audio (muted,
// before the first key, or while the audio clock stands still), the tick follows the monotonic
// clock and nothing sounds.
//
// The page runs the ticks in its waits (runDueTicks) and sleeps until nextTickDueNs; ticks
// that only count down (quietTicksAhead) are slept through and run together with the next,
// which may wait up to slackNs more.
// One thread calls everything.
class WebToneOutput final : public ToneOutput {
 public:
  static constexpr std::int64_t latencyNs = 40'000'000;
  // A tick may run this late: its change still sounds at its own sample, and the show, a note
  // ahead of the sound, keeps its pace; so the page wakes for several ticks at once.
  static constexpr std::int64_t slackNs = 10'000'000;
  // A change sent closer than this to the audio clock might reach the wave after its sample.
  static constexpr std::int64_t guardNs = 10'000'000;
  // An audio clock that stands still this long while a tick waits for it has stopped.
  static constexpr std::int64_t stallNs = 250'000'000;
  static constexpr std::int64_t never = neverNs;

  explicit WebToneOutput(AudioLink& link) : link_(link) {}
  WebToneOutput(const WebToneOutput&) = delete;
  WebToneOutput& operator=(const WebToneOutput&) = delete;

  // ToneOutput. Outside a tick, a change (or the close) is placed where a tick now would
  // sound; a divisor set while the output is closed is ignored.
  void setTickSink(ToneTickSink* sink) override { sink_ = sink; }
  void openToneOutput() override;
  void setToneDivisor(std::uint16_t divisor) override;
  void closeToneOutput() override;

  // Runs every tick whose time has come, but stops after a tick that leaves `woken` true (it
  // woke the platform's wait): the show then reacts before the ticks after it run, as it would
  // beside a tick that runs on time. One that ran late would otherwise run the queue dry.
  void runDueTicks(const bool& woken);
  // Monotonic time at which the next tick that is not quiet is due; never while closed.
  std::int64_t nextTickDueNs() const;

  bool isOpen() const noexcept { return open_; }
  bool followsAudioClock() const noexcept { return open_ && audio_; }

 private:
  double tickFrames() const noexcept;
  double tickDueFrame(std::int64_t tick) const noexcept;
  // Where tick n sounds, in SquareWave units; where a tick now would sound.
  std::int64_t tickPosition(std::int64_t tick) const noexcept;
  std::int64_t positionNow() const;
  void send(std::int64_t position, std::uint16_t divisor);
  // The audio clock has stopped: from the next tick on, the monotonic clock.
  void followMonotonicClock(std::int64_t nowNs) noexcept;

  AudioLink& link_;
  ToneTickSink* sink_ = nullptr;
  bool open_ = false;
  bool audio_ = false;    // the ticks follow the audio clock
  bool sending_ = false;  // the opening has a wave to send its changes to
  int rate_ = 0;
  double openFrame_ = 0;          // the audio clock at the opening
  std::int64_t originUnits_ = 0;  // where tick 0 sounds
  std::int64_t baseNs_ = 0;       // monotonic: tick n is due at baseNs_ + tickOffsetNs(n)
  std::int64_t nextTick_ = 1;     // the next tick to run
  std::int64_t currentTick_ = 0;  // the tick running, while inTick_
  bool inTick_ = false;
  std::int64_t quiet_ = 0;  // quiet ticks after the last one run
  double lastFrame_ = -1;   // the audio clock as last seen to move, and when
  std::int64_t lastFrameMovedNs_ = 0;
  std::int64_t lastPosition_ = 0;  // of the latest change sent
};

}  // namespace quillmor
