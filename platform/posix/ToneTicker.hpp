#pragma once
#include <atomic>
#include <cstdint>
#include <thread>

#include "platform/ToneOutput.hpp"
#include "platform/kit/MonotonicClock.hpp"

namespace quillmor {

// The tone tick: a thread that calls back at exactly referenceHz / tickDivisor Hz, on absolute
// monotonic deadlines so that the count of ticks never drifts. Tick n (n >= 1) is due at
// origin + tickOffset(n). A thread that falls behind runs the missed ticks at once. Ticks that
// the caller calls quiet (nothing anyone looks at changes at them) are slept through and run
// at once with the next tick that is not, at that tick's time.
class ToneTicker {
 public:
  using Nanoseconds = std::int64_t;
  // Runs on the tick thread with the tick index; it must not block or allocate.
  using Callback = void (*)(void* context, std::int64_t tick);
  // Runs on the tick thread after a tick (or a run of them): how many of the ticks that follow
  // are quiet.
  using Quiet = std::int64_t (*)(void* context);

  ToneTicker() = default;
  ToneTicker(const ToneTicker&) = delete;
  ToneTicker& operator=(const ToneTicker&) = delete;
  ~ToneTicker();

  // n x tickDivisor / referenceHz seconds in whole nanoseconds (rounded down), exact for
  // every n >= 0.
  static constexpr Nanoseconds tickOffset(std::int64_t n) noexcept {
    return ToneOutput::tickOffsetNs(n);
  }
  // Starts ticking: tick 1 at origin + one period. A thread still running or ending from an
  // earlier start is stopped and joined first.
  void start(Callback callback, void* context, Nanoseconds origin, Quiet quiet = nullptr);
  void start(Callback callback, void* context) { start(callback, context, monotonicNs()); }

  // From another thread: stops and joins; once it returns no callback runs. Do not call it
  // while holding anything the callback waits for. From inside the callback: the thread ends
  // when the callback returns, and the next start or stop joins it.
  void stop() noexcept;

  // Whether the calling thread is this ticker's tick thread.
  bool isTickThread() const noexcept;
  Nanoseconds origin() const noexcept { return origin_; }

 private:
  void run() noexcept;
  // Until `deadline` or a stop, whichever is first.
  void sleepUntil(Nanoseconds deadline) noexcept;

  std::thread thread_;
  std::atomic<bool> stopRequested_{false};
  std::atomic<std::uint32_t> stopWord_{0};  // changes at every stop, ending the sleep
  Callback callback_ = nullptr;
  Quiet quiet_ = nullptr;
  void* context_ = nullptr;
  Nanoseconds origin_ = 0;
};

}  // namespace quillmor
