#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <utility>

#include "platform/ToneOutput.hpp"
#include "platform/audio/SquareWave.hpp"
#include "platform/posix/ToneTicker.hpp"

namespace quillmor {

// The real tone output: the tone tick from a ToneTicker, the square wave through SDL2 audio.
// The first openToneOutput opens the audio device, which plays silence while the output is
// closed; after lingerNs closed its owner gives it back (releaseIdleDevice), so that no audio
// thread runs while nothing sounds, and the next openToneOutput opens it again. Without an
// audio device the tick runs just the same and nothing sounds.
//
// Tick n sounds at sample origin + n x tickUnits: changes made inside a tick are placed at the
// tick's own sample, so tone lengths are exact whatever the tick thread's timing. The origin
// is set at each openToneOutput, a fixed latency after the device's current position.
class SdlToneOutput final : public ToneOutput {
 public:
  struct Options {
    int sampleRate = 48000;
    int bufferFrames = 480;               // 10 ms per audio callback
    std::int64_t latencyNs = 20'000'000;  // from a tick to its sound: a buffer and margin
    std::function<void()> afterTick;      // on the tick thread, after every tick
    bool openDevice = true;               // false: no audio device at all, the tick alone
    // How long the device stays open after the output closes: the show's runs of notes
    // follow one another closely, and each reopening costs the device's start-up.
    std::int64_t lingerNs = 750'000'000;
  };
  static constexpr ToneTicker::Nanoseconds never = neverNs;

  SdlToneOutput() : SdlToneOutput(Options{}) {}
  explicit SdlToneOutput(Options options);
  SdlToneOutput(const SdlToneOutput&) = delete;
  SdlToneOutput& operator=(const SdlToneOutput&) = delete;
  ~SdlToneOutput() override;

  // Runs on the tick thread after the sink at every tick (e.g. to wake the show's thread). Set
  // before the first openToneOutput.
  void setAfterTick(std::function<void()> afterTick) { options_.afterTick = std::move(afterTick); }

  // ToneOutput. Outside a tick, a change (or the close) is placed at the sample the tick
  // mapping gives for now, so what has played by the tick's clock is kept and nothing after it.
  // A divisor set while the output is closed is ignored: a closed output is silent. Closing
  // from outside a tick waits for a running tick to return (never hold a lock the tick takes).
  void setTickSink(ToneTickSink* sink) override { sink_ = sink; }
  void openToneOutput() override;
  void setToneDivisor(std::uint16_t divisor) override;
  void closeToneOutput() override;

  // On the owner's thread, outside the ticks (in its waits): closes the audio device once the
  // output has been closed for lingerNs and the device has played the silence that followed.
  // Returns when to call it again (monotonic time), or never. SDL's disk driver stays open:
  // reopening would start its file again.
  ToneTicker::Nanoseconds releaseIdleDevice(ToneTicker::Nanoseconds now);

  // Silence from now on, for good: async-signal-safe, for the path of a fatal signal.
  void silenceNow() noexcept { silenced_.store(true, std::memory_order_relaxed); }
  static void silenceFromSignal(void* output) noexcept {
    static_cast<SdlToneOutput*>(output)->silenceNow();
  }

  // Observers. hasAudio: SDL had an audio driver at construction, and no opening has failed.
  bool hasAudio() const noexcept { return hasAudio_; }
  bool deviceOpen() const noexcept { return device_ != 0; }
  int sampleRate() const noexcept { return options_.sampleRate; }
  // Samples the audio callback has produced so far.
  std::int64_t renderedFrames() const noexcept {
    return renderedFrames_.load(std::memory_order_acquire);
  }
  // Sample at which tick 0 of the latest openToneOutput sounds.
  std::int64_t originSample() const noexcept {
    return originSample_.load(std::memory_order_relaxed);
  }

 private:
  struct Change {
    std::int64_t position;  // SquareWave units
    std::uint16_t divisor;
  };
  // Changes from the tick and show threads to the audio callback: lock-free, one consumer.
  class ChangeRing {
   public:
    using value_type = Change;
    static constexpr std::uint32_t capacity = 256;
    bool push(const Change& change) noexcept;
    bool peek(Change& change) const noexcept;
    void pop() noexcept;

   private:
    std::array<Change, capacity> slots_{};
    std::atomic<std::uint32_t> head_{0};  // next to read; written by the consumer
    std::atomic<std::uint32_t> tail_{0};  // next to write; written by the producers
  };

  // The one place that starts SDL's audio and opens the device, and the one that gives both back.
  void openDevice();
  void closeDevice() noexcept;
  static void onTick(void* self, std::int64_t tick);
  static std::int64_t quietTicks(void* self);
  static void audioCallback(void* self, std::uint8_t* stream, int length);
  void fill(float* out, int frames) noexcept;
  // The device's sample position now, from the recent callbacks.
  double devicePosition(ToneTicker::Nanoseconds now) const noexcept;
  // The sample position in units at which a change made now is heard.
  std::int64_t positionNow() const noexcept;
  void push(std::int64_t position, std::uint16_t divisor) noexcept;

  Options options_;
  ToneTickSink* sink_ = nullptr;
  ToneTicker ticker_;
  bool sdlAudioStarted_ = false;
  bool hasAudio_ = false;
  bool keepDeviceOpen_ = false;
  std::uint32_t device_ = 0;                          // changed only while no tick thread runs
  std::atomic<ToneTicker::Nanoseconds> closedAt_{0};  // the latest closeToneOutput

  // Producer side (tick thread, or the show's thread while no tick runs alongside).
  std::atomic_flag producing_ = ATOMIC_FLAG_INIT;
  std::atomic<bool> open_{false};
  std::atomic<std::int64_t> originSample_{0};
  std::int64_t currentTick_ = 0;   // on the tick thread, during a tick
  std::int64_t lastPosition_ = 0;  // of the latest change pushed
  ChangeRing changes_;

  // Audio side.
  SquareWave wave_;
  std::atomic<bool> silenced_{false};
  std::atomic<std::int64_t> renderedFrames_{0};
  // Monotonic time minus sample position at recent callbacks; the earliest of them maps time
  // to the furthest the device has run ahead.
  static constexpr std::size_t epochCount = 64;
  std::array<std::int64_t, epochCount> epochs_{};
  std::size_t nextEpoch_ = 0;
  std::atomic<std::int64_t> earliestEpoch_{0};
};

}  // namespace quillmor
