// The tone tick wakes the show's thread only when something its waits read has changed, and
// the ticks the player calls quiet change nothing anyone looks at. A machine that sleeps until
// it is woken must see playNotes and the bell return at the same moments as one that looks
// again after every tick, and be woken far less often than it ticks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/ConsoleServices.hpp"
#include "platform/sim/SimulatedParts.hpp"

namespace quillmor {
namespace {

using Nanoseconds = SimPlatform::Nanoseconds;

struct StuckWait {};

// The simulated machine whose waiting passes either run one step of virtual time (looking
// again after every tick) or, like the terminal platform, let virtual time run until a wake;
// news that came before the pass ends it at once. Its tone output checks after every tick that
// the ticks the player called quiet were: that the player could have run them late.
class Machine final : public SimulatedParts, private ToneOutput, private ToneTickSink {
 public:
  explicit Machine(bool sleeps) : sleeps_(sleeps) {}

  ToneOutput& toneOutput() override { return *this; }
  void setPlayer(const TonePlayer* player) { player_ = player; }

  void sleepUntilDue() override {
    if (!sleeps_) {
      sim().sleepUntilDue();
      return;
    }
    const Nanoseconds limit = sim().now() + 60 * SimPlatform::second;
    while (!woken_) {
      if (sim().now() > limit) throw StuckWait{};  // a wait nobody wakes
      sim().sleepUntilDue();
    }
    woken_ = false;
  }
  void wake() noexcept override {
    woken_ = true;
    ++wakes;
  }

  int wakes = 0;
  int quietTicks = 0;

 private:
  // ToneOutput, passed on to the simulated machine's.
  void setTickSink(ToneTickSink* sink) override {
    sink_ = sink;
    sim().setTickSink(sink != nullptr ? this : nullptr);
  }
  void openToneOutput() override { sim().openToneOutput(); }
  void setToneDivisor(std::uint16_t divisor) override {
    EXPECT_EQ(quietLeft_, 0) << "a quiet tick changed the tone";
    sim().setToneDivisor(divisor);
  }
  void closeToneOutput() override {
    if (inTick_) {
      EXPECT_EQ(quietLeft_, 0) << "a quiet tick stopped the player";
    }
    sim().closeToneOutput();
  }

  // ToneTickSink
  void onToneTick() override {
    const bool quiet = quietLeft_ > 0;
    const int bytesBefore = player_->queuedBytes();
    inTick_ = true;
    sink_->onToneTick();
    inTick_ = false;
    if (quiet) {
      --quietLeft_;
      ++quietTicks;
      EXPECT_TRUE(player_->isPlaying());
      EXPECT_TRUE(player_->notesWaiting() >= 2 || player_->ticksLeft() >= 2) << "isBusy turned";
      EXPECT_EQ(player_->queuedBytes(), bytesBefore) << "an entry was taken";
      return;
    }
    quietLeft_ = sink_->quietTicksAhead();
  }

  bool sleeps_;
  bool woken_ = false;
  const TonePlayer* player_ = nullptr;
  ToneTickSink* sink_ = nullptr;
  std::int64_t quietLeft_ = 0;
  bool inTick_ = false;
};

// A run of the player: every call's return moment and the wake count.
struct Played {
  std::vector<Nanoseconds> returns;
  int wakes = 0;
  int quietTicks = 0;
};

using Script = void (*)(ConsoleServices&, Machine&, std::vector<Nanoseconds>&);

Played play(bool sleeps, Script script) {
  Machine machine(sleeps);
  ConsoleServices services(machine);
  machine.setPlayer(&services.tonePlayer);
  Played result;
  script(services, machine, result.returns);
  result.wakes = machine.wakes;
  result.quietTicks = machine.quietTicks;
  return result;
}

void symbolRow(ConsoleServices& services, Machine& machine, std::vector<Nanoseconds>& returns) {
  // The first note is read at L4 T120 (262 ticks), every later one at L16 T255 (30 + 3).
  for (int i = 0; i < 40; ++i) {
    services.tonePlayer.playNotes("N42 L16 T255");
    returns.push_back(machine.sim().now());
  }
}

void fullQueue(ConsoleServices& services, Machine& machine, std::vector<Nanoseconds>& returns) {
  // More entries than the queue holds: the call waits for room, then a foreground note waits.
  std::string notes = "MB L64";
  for (int i = 0; i < 60; ++i) notes += " C";
  services.tonePlayer.playNotes(notes);
  returns.push_back(machine.sim().now());
  services.tonePlayer.playNotes("MF N50 N50");
  returns.push_back(machine.sim().now());
}

void bellAfterNotes(ConsoleServices& services, Machine& machine,
                    std::vector<Nanoseconds>& returns) {
  // The bell waits until the player has played everything out and stopped.
  services.tonePlayer.playNotes("MB T255 L16 N42 N50 N32");
  returns.push_back(machine.sim().now());
  services.textScreen.putChar(7);
  returns.push_back(machine.sim().now());
  EXPECT_EQ(machine.sim().bellCount(), 1);
  EXPECT_FALSE(services.tonePlayer.isPlaying());
}

struct WakeCase {
  const char* what;
  Script script;
  int ticksPerWakeAtLeast;   // ticks run for each wake, at the least
  double quietShareAtLeast;  // of all ticks, the quiet ones
};

TEST(TonePlayerWakes, WaitsThatSleepUntilWokenEndWhereWaitsThatLookEveryTickEnd) {
  const WakeCase cases[] = {
      {"a symbol row", symbolRow, 15, 0.85},
      {"a full queue", fullQueue, 3, 0.5},
      {"the bell after notes", bellAfterNotes, 15, 0.85},
  };
  for (const WakeCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Played looking = play(false, c.script);
    const Played sleeping = play(true, c.script);
    EXPECT_EQ(sleeping.returns, looking.returns);
    ASSERT_FALSE(sleeping.returns.empty());
    const double ticks =
        double(sleeping.returns.back()) * ToneOutput::referenceHz / ToneOutput::tickDivisor / 1e9;
    EXPECT_GE(ticks / sleeping.wakes, c.ticksPerWakeAtLeast) << sleeping.wakes << " wakes";
    EXPECT_GE(sleeping.quietTicks / ticks, c.quietShareAtLeast) << sleeping.quietTicks;
  }
}

}  // namespace
}  // namespace quillmor
