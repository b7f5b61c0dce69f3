// The simulated machine's reset: one machine reused for many runs behaves as a new one.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/sim/SimPlatform.hpp"

namespace quillmor {
namespace {

using Nanoseconds = SimPlatform::Nanoseconds;
constexpr Nanoseconds ms = SimPlatform::millisecond;

struct TickCounter final : ToneTickSink {
  std::vector<Nanoseconds> at;
  const SimPlatform* sim = nullptr;
  void onToneTick() override { at.push_back(sim->now()); }
};

SimPlatform::Options options() {
  SimPlatform::Options o;
  o.startCell = CellContent{176, 0x1E};
  o.startCursor = CursorPlace{3, 9};
  o.stdinIsConsole = false;
  o.stdinBytes = "ab";
  o.waitingAtStart = {KeyEvent{32, 0, true, PendingKey{'d', 32}}};
  return o;
}

// Everything a run can leave behind, from every record the machine keeps.
void use(SimPlatform& sim) {
  sim.drawCell(2, 5, 'x', 0x4F);
  sim.showBorder(3);
  sim.setStandardPalette();
  sim.hideCursor();
  sim.ringBell();
  sim.writeStdout("out");
  sim.showAfterEnd("after");
  sim.setCursorPlace(4, 7);
  sim.setBreakChecking(false);
  EXPECT_EQ(sim.readStdinByte(), 'a');
  sim.keyRouter().deliver(KeyEvent{30, 0, true, PendingKey{'a', 30}});  // queued, not taken
  sim.scheduleKeyStroke(500 * ms, 31, 0, PendingKey{'s', 31});          // not yet due
  sim.openToneOutput();
  sim.setToneDivisor(1139);
  for (int i = 0; i < 5; ++i) sim.sleepUntilDue();
}

void expectAsNew(SimPlatform& sim, const SimPlatform& fresh) {
  EXPECT_EQ(sim.now(), 0);
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(sim.rowText(row), fresh.rowText(row)) << row;
  EXPECT_EQ(sim.cell(2, 5), fresh.cell(2, 5));
  EXPECT_EQ(sim.border(), fresh.border());
  EXPECT_EQ(sim.borderChanges(), 0);
  EXPECT_FALSE(sim.borderShown(3));
  EXPECT_FALSE(sim.paletteSet());
  EXPECT_TRUE(sim.cursorVisible());
  EXPECT_EQ(sim.cursorPlace(), fresh.cursorPlace());
  EXPECT_TRUE(sim.breakChecking());
  EXPECT_EQ(sim.bellCount(), 0);
  EXPECT_TRUE(sim.stdoutBytes().empty());
  EXPECT_TRUE(sim.afterEndLines().empty());
  EXPECT_FALSE(sim.toldCursorPlace().has_value());
  EXPECT_EQ(sim.drawCount(), 0);
  EXPECT_EQ(sim.waitCount(), 0);
  EXPECT_FALSE(sim.toneOutputOpen());
  EXPECT_TRUE(sim.toneEvents().empty());
  EXPECT_FALSE(sim.keyRouter().hasPendingKey());
}

TEST(SimPlatform, ResetMakesAUsedMachineAsNew) {
  const SimPlatform fresh(options());
  SimPlatform sim(options());
  TickCounter ticks;
  ticks.sim = &sim;
  sim.setTickSink(&ticks);
  use(sim);
  ASSERT_FALSE(ticks.at.empty());
  sim.reset();
  expectAsNew(sim, fresh);
  EXPECT_EQ(sim.readStdinByte(), 'a');  // standard input from its start again
  // The keys typed before the start wait again, and only they.
  sim.deliverWaitingKeys();
  PendingKey key;
  ASSERT_TRUE(sim.keyRouter().takeKey(key));
  EXPECT_EQ(key, (PendingKey{'d', 32}));
  EXPECT_FALSE(sim.keyRouter().hasPendingKey());

  // The key scheduled before the reset is gone; the tick sink stays, and ticks count from the
  // new open.
  ticks.at.clear();
  sim.openToneOutput();
  while (sim.now() < SimPlatform::second) sim.sleepUntilDue();
  EXPECT_FALSE(sim.keyRouter().hasPendingKey());
  ASSERT_GE(ticks.at.size(), 3u);
  for (std::size_t n = 0; n < 3; ++n)
    EXPECT_EQ(ticks.at[n], SimPlatform::tickTime(0, static_cast<std::int64_t>(n) + 1));
}

TEST(SimPlatform, ResetTwiceInARowChangesNothing) {
  const SimPlatform fresh(options());
  SimPlatform sim(options());
  sim.reset();
  expectAsNew(sim, fresh);
  use(sim);
  sim.reset();
  sim.reset();
  expectAsNew(sim, fresh);
}

}  // namespace
}  // namespace quillmor
