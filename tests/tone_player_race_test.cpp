// The foreground wait reads notesWaiting and ticksLeft while a tick on another thread takes an
// entry: it must never see the note taken before its ticks are there, or it would return a
// whole note early.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "console/StopKeyTrap.hpp"
#include "console/TonePlayer.hpp"
#include "platform/sim/SimPlatform.hpp"
#include "platform/sim/SimulatedParts.hpp"

namespace quillmor {
namespace {

struct TickDone {};

// A tone output that runs exactly one tick on its own thread when asked.
class OneTickOutput final : public ToneOutput {
 public:
  OneTickOutput() {
    thread_ = std::thread([this] {
      for (;;) {
        int g;
        while ((g = go_.load(std::memory_order_acquire)) == 0) {
        }
        if (g < 0) return;
        sink_->onToneTick();
        go_.store(0);
        done_.store(true, std::memory_order_release);
      }
    });
  }
  ~OneTickOutput() override {
    go_.store(-1);
    thread_.join();
  }
  void setTickSink(ToneTickSink* s) override { sink_ = s; }
  void openToneOutput() override {}
  void setToneDivisor(std::uint16_t) override {}
  void closeToneOutput() override {}
  void tick() {
    done_.store(false);
    go_.store(1, std::memory_order_release);
  }
  bool done() const { return done_.load(std::memory_order_acquire); }

 private:
  ToneTickSink* sink_ = nullptr;
  std::atomic<int> go_{0};
  std::atomic<bool> done_{false};
  std::thread thread_;
};

class RacePlatform final : public SimulatedParts {
 public:
  ToneOutput& toneOutput() override { return output; }
  void sleepUntilDue() override {
    if (!armed) return;
    if (!started) {
      started = true;
      output.tick();
      return;
    }
    // Once the tick is done the player is rightly busy for 261 more ticks: end the trial.
    if (output.done()) {
      if (++afterDone > 50) throw TickDone{};
    }
  }
  OneTickOutput output;
  bool armed = false, started = false;
  int afterDone = 0;
};

TEST(TonePlayerRace, ForegroundWaitNeverEndsWhileTheFirstSoundHasManyTicksLeft) {
  RacePlatform platform;
  EndActions ea;
  StopKeyTrap keys{platform, ea};
  TonePlayer player{platform, ea, keys};
  int early = 0, trials = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (std::chrono::steady_clock::now() < end) {
    ++trials;
    player.stopTones();
    platform.armed = false;
    player.playNotes("MF T120 L4");  // initial settings again; nothing queued
    platform.started = false;
    platform.afterDone = 0;
    player.playNotes("N42 L16 T255");  // idle player: back at once, nothing taken yet
    ASSERT_EQ(player.ticksLeft(), 0);
    platform.armed = true;
    try {
      player.playNotes("N42 L16 T255");  // must wait until the first sound has 1 tick left
      while (!platform.output.done()) {
      }
      ++early;  // returned although the first sound has 261 ticks left
    } catch (const TickDone&) {
    }
  }
  EXPECT_EQ(early, 0) << "in " << trials << " trials";
}

}  // namespace
}  // namespace quillmor
