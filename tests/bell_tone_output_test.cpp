#include <gtest/gtest.h>

#include "console/ConsoleServices.hpp"
#include "platform/BellToneOutput.hpp"
#include "platform/sim/SimulatedParts.hpp"

namespace quillmor {
namespace {

using Kind = SimPlatform::ToneEventKind;

// The simulated machine with the bell between its tone output and the tone player.
class BellMachine : public SimulatedParts {
 public:
  BellMachine() : bell(sim()) {}
  ToneOutput& toneOutput() override { return bell; }
  // What the window's bell does: sound, and return when it has sounded.
  void ringBell() {
    bell.startBell();
    while (bell.bellSounding()) sleepUntilDue();
  }
  BellToneOutput bell;
};

TEST(BellToneOutput, Sounds896HertzFor31SixtyFourthsOfASecond) {
  BellMachine machine;
  const SimPlatform::Nanoseconds start = machine.sim().now();
  machine.ringBell();
  const auto& events = machine.sim().toneEvents();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].kind, Kind::open);
  EXPECT_EQ(events[0].at, start);
  EXPECT_EQ(events[1].kind, Kind::divisor);
  EXPECT_NEAR(1193180.0 / events[1].divisor, 896.0, 1.0);
  EXPECT_EQ(events[2].kind, Kind::close);
  EXPECT_NEAR(double(events[2].at - start) / SimPlatform::second, 31.0 / 64, 0.001);
  // It returns as soon as it has sounded, with the output closed.
  EXPECT_EQ(machine.sim().now(), events[2].at);
  EXPECT_FALSE(machine.sim().toneOutputOpen());
}

TEST(BellToneOutput, TheTonePlayerKeepsItsTicksAroundTheBell) {
  BellMachine machine;
  ConsoleServices services(machine);
  auto& player = services.tonePlayer;
  // A note, the bell once the note has played out (as the text screen holds it back), a note.
  player.playNotes("T255 L16 N42");
  while (player.isPlaying()) machine.sleepUntilDue();
  machine.ringBell();
  player.playNotes("T255 L16 N42");
  while (player.isPlaying()) machine.sleepUntilDue();

  // The bell's open, divisor and close stand between the two notes' events, which are alike:
  // the bell took none of the player's ticks.
  const auto& events = machine.sim().toneEvents();
  ASSERT_EQ(events.size() % 2, 1u);
  const std::size_t noteEvents = (events.size() - 3) / 2;
  const SimPlatform::ToneEvent* bell = &events[noteEvents];
  EXPECT_EQ(bell[0].kind, Kind::open);
  EXPECT_EQ(bell[1].kind, Kind::divisor);
  EXPECT_EQ(bell[1].divisor, BellToneOutput::bellDivisor);
  EXPECT_EQ(bell[2].kind, Kind::close);
  for (std::size_t i = 0; i < noteEvents; ++i) {
    SCOPED_TRACE(i);
    const auto& first = events[i];
    const auto& second = events[noteEvents + 3 + i];
    EXPECT_EQ(first.kind, second.kind);
    EXPECT_EQ(first.divisor, second.divisor);
    EXPECT_EQ(first.at - events[0].at, second.at - events[noteEvents + 3].at);
  }
}

}  // namespace
}  // namespace quillmor
