// The player with its tick on a thread of its own, ticking as fast as it can: no entry is lost,
// doubled or torn while playNotes writes, the player stops and restarts, and stopTones cuts
// everything off. Meant for ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "console/StopKeyTrap.hpp"
#include "console/TonePlayer.hpp"
#include "platform/sim/SimPlatform.hpp"
#include "platform/sim/SimulatedParts.hpp"

namespace quillmor {
namespace {

// A tone output whose tick runs on its own thread, back to back while open.
class ThreadedToneOutput final : public ToneOutput {
 public:
  ThreadedToneOutput() { divisors_.reserve(1 << 16); }
  ~ThreadedToneOutput() override { stopThread(); }

  void startThread() {
    thread_ = std::thread([this] {
      while (!quit_.load()) {
        {
          std::lock_guard<std::mutex> running(tickMutex_);
          if (open_.load() && sink_ != nullptr) sink_->onToneTick();
        }
        std::this_thread::yield();
      }
    });
  }
  void stopThread() {
    quit_.store(true);
    if (thread_.joinable()) thread_.join();
  }

  void setTickSink(ToneTickSink* sink) override { sink_ = sink; }
  void openToneOutput() override {
    // The player must never open an output that is open.
    if (open_.exchange(true)) doubleOpen_.store(true);
    opens_.fetch_add(1);
  }
  void setToneDivisor(std::uint16_t divisor) override {
    if (!open_.load()) divisorWhileClosed_.store(true);
    divisors_.push_back(divisor);
  }
  void closeToneOutput() override {
    if (std::this_thread::get_id() == thread_.get_id()) {
      // From inside the tick: a close that takes a moment, as a real device's may.
      std::this_thread::yield();
      open_.store(false);
      return;
    }
    open_.store(false);
    // From the show's thread: wait until a running tick has returned.
    std::lock_guard<std::mutex> wait(tickMutex_);
  }

  bool open() const { return open_.load(); }
  int opens() const { return opens_.load(); }
  bool doubleOpen() const { return doubleOpen_.load(); }
  bool divisorWhileClosed() const { return divisorWhileClosed_.load(); }
  std::size_t divisorCount() {
    std::lock_guard<std::mutex> running(tickMutex_);
    return divisors_.size();
  }
  // Only after stopThread.
  const std::vector<std::uint16_t>& divisors() const { return divisors_; }

 private:
  std::thread thread_;
  std::mutex tickMutex_;  // held while a tick runs
  std::atomic<bool> quit_{false};
  std::atomic<bool> open_{false};
  std::atomic<int> opens_{0};
  std::atomic<bool> doubleOpen_{false};
  std::atomic<bool> divisorWhileClosed_{false};
  ToneTickSink* sink_ = nullptr;
  std::vector<std::uint16_t> divisors_;  // the tick thread's
};

// The simulated machine for everything but the tone output and the waits.
class ThreadedPlatform final : public SimulatedParts {
 public:
  ToneOutput& toneOutput() override { return output; }
  // A wait that never ends fails the test instead of hanging it.
  void sleepUntilDue() override {
    if (std::chrono::steady_clock::now() > deadline_)
      throw std::runtime_error("a wait never ended");
    std::this_thread::yield();
  }

  ThreadedToneOutput output;

 private:
  std::chrono::steady_clock::time_point deadline_ =
      std::chrono::steady_clock::now() + std::chrono::seconds(30);
};

struct Machine {
  ThreadedPlatform platform;
  EndActions endActions;
  StopKeyTrap keys{platform, endActions};
  TonePlayer player{platform, endActions, keys};

  Machine() { platform.output.startThread(); }
  ~Machine() { platform.output.stopThread(); }
  // False if the player is still playing after far longer than it could need.
  bool playOut() {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (player.isPlaying() && std::chrono::steady_clock::now() < limit)
      std::this_thread::yield();
    return !player.isPlaying();
  }
};

constexpr std::uint16_t c4 = 1139;
constexpr std::uint16_t d4 = 1015;
constexpr std::uint16_t e4 = 904;
constexpr std::uint16_t silent = ToneOutput::silentDivisor;

TEST(TonePlayerThreads, EveryEntryPlaysOnceAndInOrder) {
  Machine m;
  std::vector<std::uint16_t> expected;
  // L32 T255: 11 units, a 13-tick sound and a 1-tick gap.
  m.player.playNotes("MB L32 T255");
  for (int round = 0; round < 400; ++round) {
    switch (round % 4) {
      case 0:
        m.player.playNotes("MB C D");
        expected.insert(expected.end(), {c4, silent, d4, silent});
        break;
      case 1:
        m.player.playNotes("MF E");
        expected.insert(expected.end(), {e4, silent});
        break;
      case 2:  // more entries than the queue holds: waits for room
        m.player.playNotes("MB CCCCCCCCCCCCCCCCCCCCCCCC");
        for (int i = 0; i < 24; ++i) expected.insert(expected.end(), {c4, silent});
        break;
      default:  // 3: runs idle, so the next call starts the player again
        m.player.playNotes("MB P32");
        expected.push_back(silent);
        ASSERT_TRUE(m.playOut());
        break;
    }
  }
  ASSERT_TRUE(m.playOut());
  m.platform.output.stopThread();
  EXPECT_EQ(m.platform.output.divisors(), expected);
  EXPECT_FALSE(m.platform.output.open());
  EXPECT_FALSE(m.platform.output.doubleOpen());
  EXPECT_FALSE(m.platform.output.divisorWhileClosed());
  EXPECT_GE(m.platform.output.opens(), 100);
}

TEST(TonePlayerThreads, StopTonesCutsOffWhatIsQueued) {
  Machine m;
  m.player.playNotes("MB T32 L1 CDEFGAB");  // long notes: most is still queued
  while (m.platform.output.divisorCount() == 0) std::this_thread::yield();
  m.player.stopTones();
  const std::size_t heard = m.platform.output.divisorCount();
  EXPECT_FALSE(m.platform.output.open());
  EXPECT_FALSE(m.player.isPlaying());
  EXPECT_EQ(m.player.queuedBytes(), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(m.platform.output.divisorCount(), heard);
  EXPECT_LT(heard, 14u);
}

}  // namespace
}  // namespace quillmor
