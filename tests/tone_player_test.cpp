// The tone queue and its player on virtual tone ticks: when entries sound, when playNotes
// returns, waiting for room, stopping, and the end action.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "console/FatalError.hpp"
#include "console/StopKeyTrap.hpp"
#include "console/TonePlayer.hpp"
#include "platform/sim/SimPlatform.hpp"

namespace quillmor {
namespace {

using Kind = SimPlatform::ToneEventKind;
using Nanoseconds = SimPlatform::Nanoseconds;

constexpr std::uint16_t silent = ToneOutput::silentDivisor;
constexpr std::uint16_t c4 = 1139;
constexpr std::uint16_t f3 = 1706;

// What the output did, with times as tick numbers counted from the last open (open: 0).
struct Heard {
  std::int64_t tick;
  Kind kind;
  std::uint16_t divisor = 0;
  friend bool operator==(const Heard&, const Heard&) = default;
};

std::ostream& operator<<(std::ostream& out, const Heard& heard) {
  const char* kind = heard.kind == Kind::open ? "open" : heard.kind == Kind::close ? "close" : "";
  return out << "{tick " << heard.tick << " " << kind << heard.divisor << "}";
}

// Tick number n with tickTime(origin, n) == at, or -1 when `at` is no tick's moment.
std::int64_t tickAt(Nanoseconds origin, Nanoseconds at) {
  constexpr std::int64_t perTick = 2048LL * 1'000'000'000LL;
  const std::int64_t n = ((at - origin) * ToneOutput::referenceHz + perTick / 2) / perTick;
  return SimPlatform::tickTime(origin, n) == at ? n : -1;
}

std::vector<Heard> heard(const SimPlatform& sim) {
  std::vector<Heard> result;
  Nanoseconds origin = 0;
  for (const auto& event : sim.toneEvents()) {
    if (event.kind == Kind::open) origin = event.at;
    result.push_back({event.kind == Kind::open ? 0 : tickAt(origin, event.at), event.kind,
                      event.kind == Kind::divisor ? event.divisor : std::uint16_t{0}});
  }
  return result;
}

// What the output must do when the player is started once with these entries and plays
// them out: each entry taken at the tick the previous one ends, then the close.
std::vector<Heard> played(const std::vector<ToneEntry>& entries) {
  std::vector<Heard> result{{0, Kind::open}};
  std::int64_t tick = 1;
  for (const ToneEntry& entry : entries) {
    result.push_back({tick, Kind::divisor, entry.divisor});
    tick += entry.ticks;
  }
  result.push_back({tick, Kind::close});
  return result;
}

ToneEntry note(std::uint16_t ticks, std::uint16_t divisor) {
  return ToneEntry{ToneKind::note, ticks, divisor};
}
ToneEntry gap(std::uint16_t ticks) {
  return ToneEntry{ToneKind::gap, ticks, silent};
}

struct StuckWait {};

struct Machine {
  SimPlatform sim;
  EndActions endActions;
  StopKeyTrap keys{sim, endActions};
  TonePlayer player{sim, endActions, keys};

  Machine() { watchIdle({}); }
  // A wait that has not ended after an hour of virtual time fails instead of hanging.
  void watchIdle(std::function<void()> alsoOnIdle) {
    sim.setOnWait([this, alsoOnIdle = std::move(alsoOnIdle)] {
      if (sim.now() > 3600 * SimPlatform::second) throw StuckWait{};
      if (alsoOnIdle) alsoOnIdle();
    });
  }

  Nanoseconds tick(std::int64_t n) const { return SimPlatform::tickTime(0, n); }
  void waitUntil(Nanoseconds at) {
    while (sim.now() < at) sim.sleepUntilDue();
  }
  // Until the player has stopped by itself; false if it is still playing after a minute.
  bool playOut() {
    const Nanoseconds limit = sim.now() + 60 * SimPlatform::second;
    while (player.isPlaying() && sim.now() < limit) sim.sleepUntilDue();
    return !player.isPlaying();
  }
  // The tick (from the open at 0) at which a call returned.
  std::int64_t returnTick() const { return tickAt(0, sim.now()); }
};

std::string repeat(std::string_view text, int times) {
  std::string result;
  for (int i = 0; i < times; ++i) result += text;
  return result;
}

TEST(TonePlayer, FreshPlayerReturnsAtOnceAndTheNextCallOneTickBeforeTheSoundEnds) {
  Machine m;
  m.player.playNotes("N42 L16 T255");
  EXPECT_EQ(m.sim.now(), 0);
  EXPECT_TRUE(m.player.isPlaying());
  EXPECT_EQ(m.player.notesWaiting(), 1);
  EXPECT_EQ(m.player.ticksLeft(), 0);
  EXPECT_EQ(m.player.queuedEntries(), (std::vector<ToneEntry>{note(262, f3), gap(37)}));

  m.player.playNotes("N42 L16 T255");
  // The first sound is taken at tick 1 and ends at tick 263.
  EXPECT_EQ(m.returnTick(), 262);
  EXPECT_EQ(m.player.queuedEntries(), (std::vector<ToneEntry>{gap(37), note(30, f3), gap(3)}));
  ASSERT_TRUE(m.playOut());
  EXPECT_EQ(heard(m.sim), played({note(262, f3), gap(37), note(30, f3), gap(3)}));
}

TEST(TonePlayer, CallsInQuickSuccessionReturnWhenThePreviousSoundHasOneTickLeft) {
  Machine m;
  std::vector<std::int64_t> returns;
  for (int call = 0; call < 6; ++call) {
    m.player.playNotes("N42 L16 T255");
    returns.push_back(m.returnTick());
  }
  // Sounds start at 1, 300, 333, 366, ...: each follows the previous 3-tick gap at once.
  EXPECT_EQ(returns, (std::vector<std::int64_t>{0, 262, 329, 362, 395, 428}));
  ASSERT_TRUE(m.playOut());
  std::vector<ToneEntry> entries{note(262, f3), gap(37)};
  for (int call = 1; call < 6; ++call) entries.insert(entries.end(), {note(30, f3), gap(3)});
  EXPECT_EQ(heard(m.sim), played(entries));
}

TEST(TonePlayer, ALateCallReturnsAtTheLastTickOfTheEntryThenPlaying) {
  Machine m;
  m.player.playNotes("N42 L16 T255");
  m.player.playNotes("N42 L16 T255");  // back at 262; its note sounds 300-330, gap 330-333
  m.waitUntil(m.tick(331));
  m.player.playNotes("N42 L16 T255");
  EXPECT_EQ(m.returnTick(), 332);
  ASSERT_TRUE(m.playOut());
  EXPECT_EQ(heard(m.sim),
            played({note(262, f3), gap(37), note(30, f3), gap(3), note(30, f3), gap(3)}));
}

TEST(TonePlayer, ACallAfterThePlayerRanIdleReturnsAtOnceAndStartsItAgain) {
  Machine m;
  m.player.playNotes("MB C");
  ASSERT_TRUE(m.playOut());
  EXPECT_EQ(m.returnTick(), 300);  // stopped at the tick that found the queue empty
  EXPECT_FALSE(m.sim.toneOutputOpen());
  m.waitUntil(m.sim.now() + SimPlatform::second);
  const Nanoseconds before = m.sim.now();
  m.player.playNotes("MF D");
  EXPECT_EQ(m.sim.now(), before);
  EXPECT_TRUE(m.sim.toneOutputOpen());
  EXPECT_EQ(m.sim.toneEvents().back().kind, Kind::open);
  EXPECT_EQ(m.sim.toneEvents().back().at, before);
}

TEST(TonePlayer, IsPlayingUntilTheTickThatFindsTheQueueEmpty) {
  Machine m;
  EXPECT_FALSE(m.player.isPlaying());
  m.player.playNotes("MB C");
  EXPECT_TRUE(m.player.isPlaying());
  m.waitUntil(m.tick(299));  // the gap plays 263-300
  EXPECT_TRUE(m.player.isPlaying());
  EXPECT_EQ(m.player.ticksLeft(), 1);
  m.waitUntil(m.tick(300));
  EXPECT_FALSE(m.player.isPlaying());
  EXPECT_EQ(m.player.ticksLeft(), 0);
  EXPECT_EQ(m.player.notesWaiting(), 0);
  EXPECT_EQ(m.player.queuedBytes(), 0);
  EXPECT_EQ(heard(m.sim), played({note(262, c4), gap(37)}));
}

TEST(TonePlayer, TheShowsSixNotesSoundAtTheirDivisors) {
  Machine m;
  m.player.playNotes("MB ML L64 T255 N16 N32 N42 N48 N49 N50");
  ASSERT_TRUE(m.playOut());
  EXPECT_EQ(heard(m.sim), played({note(7, 7648), note(7, 3043), note(7, 1706), note(7, 1207),
                                  note(7, 1139), note(7, 1075)}));
}

// 38 entries fill the queue (190 bytes); a 39th waits until the oldest has been taken.
TEST(TonePlayer, BackgroundCallWaitsForRoomAndReturnsWhenItsLastEntryFits) {
  Machine m;
  bool sawSoundPartQueued = false;
  m.watchIdle([&] { sawSoundPartQueued |= m.player.soundPartQueued(); });
  // 19 quarter notes, then an eighth E whose two entries wrap from the ring's end to its start.
  m.player.playNotes("MB" + repeat("C", 19) + "E8");
  // E's sound fits at tick 1 (entry 1 taken), its gap at tick 263 (entry 2 taken).
  EXPECT_EQ(m.returnTick(), 263);
  EXPECT_TRUE(sawSoundPartQueued);
  EXPECT_FALSE(m.player.soundPartQueued());
  EXPECT_EQ(m.player.queuedBytes(), 190);
  ASSERT_TRUE(m.playOut());
  std::vector<ToneEntry> entries;
  for (int i = 0; i < 19; ++i) entries.insert(entries.end(), {note(262, c4), gap(37)});
  entries.insert(entries.end(), {note(130, 904), gap(18)});
  EXPECT_EQ(heard(m.sim), played(entries));
}

TEST(TonePlayer, ForegroundCallWaitsForRoomThenUnderTheForegroundRule) {
  Machine m;
  m.player.playNotes(repeat("C", 20));
  // Note k is taken at 1 + 299 (k - 1); note 20 waits until note 19 has one tick left.
  EXPECT_EQ(m.returnTick(), 1 + 18 * 299 + 261);
  EXPECT_EQ(m.player.notesWaiting(), 1);
  EXPECT_EQ(m.player.ticksLeft(), 1);
}

TEST(TonePlayer, RestsAreCountedAsNotes) {
  Machine m;
  m.player.playNotes("P4 P4");
  EXPECT_EQ(m.returnTick(), 300);  // the first rest taken at 1, one tick left at 300
  ASSERT_TRUE(m.playOut());
  EXPECT_EQ(heard(m.sim), played({note(300, silent), note(300, silent)}));
}

TEST(TonePlayer, AFailingCommandLeavesEarlierEntriesQueuedAndPlaying) {
  Machine m;
  m.player.playNotes("C");
  EXPECT_THROW(
      {
        try {
          m.player.playNotes("D E ,");
        } catch (const FatalError& error) {
          EXPECT_EQ(error.number(), errorNumbers::illegalFunctionCall);
          throw;
        }
      },
      FatalError);
  EXPECT_EQ(m.sim.now(), 0);  // no wait after the failure
  ASSERT_TRUE(m.playOut());
  EXPECT_EQ(heard(m.sim),
            played({note(262, c4), gap(37), note(262, 1015), gap(37), note(262, 904), gap(37)}));
}

TEST(TonePlayer, AFailingFirstCallStartsNothing) {
  Machine m;
  EXPECT_THROW(m.player.playNotes("C D ,"), FatalError);
  EXPECT_FALSE(m.player.isPlaying());
  EXPECT_TRUE(m.sim.toneEvents().empty());
  EXPECT_EQ(m.player.queuedBytes(), 20);
  EXPECT_EQ(m.player.notesWaiting(), 2);
}

TEST(TonePlayer, EmptyStringStartsNothingButStillWaitsUnderTheForegroundRule) {
  Machine m;
  m.player.playNotes("");
  EXPECT_EQ(m.sim.now(), 0);
  EXPECT_TRUE(m.sim.toneEvents().empty());
  m.player.playNotes("MB C D");
  m.player.playNotes("");  // background: no wait
  EXPECT_EQ(m.sim.now(), 0);
  m.player.playNotes("MF");  // queues nothing, and waits: two notes are waiting
  EXPECT_EQ(m.returnTick(), 262);
}

TEST(TonePlayer, StopTonesDropsEverythingAtOnce) {
  Machine m;
  m.player.playNotes("MB C D E F");
  m.waitUntil(m.tick(10));
  m.player.stopTones();
  EXPECT_FALSE(m.player.isPlaying());
  EXPECT_FALSE(m.sim.toneOutputOpen());
  EXPECT_EQ(m.player.queuedBytes(), 0);
  EXPECT_EQ(m.player.ticksLeft(), 0);
  EXPECT_EQ(m.player.notesWaiting(), 0);
  m.waitUntil(m.sim.now() + 2 * SimPlatform::second);
  EXPECT_EQ(heard(m.sim),
            (std::vector<Heard>{{0, Kind::open}, {1, Kind::divisor, c4}, {10, Kind::close}}));
  // The settings stay; a later call plays again.
  m.player.playNotes("G");
  EXPECT_TRUE(m.sim.toneOutputOpen());
  EXPECT_EQ(m.player.playState().playMode, PlayMode::background);
}

TEST(TonePlayer, EndActionSilencesTonesAndReleasesTheQueue) {
  Machine m;
  m.player.playNotes("MB C D");
  m.waitUntil(m.tick(5));
  m.endActions.runAll();
  EXPECT_FALSE(m.sim.toneOutputOpen());
  EXPECT_FALSE(m.player.isPlaying());
  EXPECT_FALSE(m.player.hasQueueStorage());
  m.waitUntil(m.sim.now() + SimPlatform::second);
  EXPECT_EQ(heard(m.sim).back(), (Heard{5, Kind::close}));
  EXPECT_EQ(heard(m.sim).size(), 3u);  // open, C, close: nothing queued is played
  try {
    m.player.playNotes("C");
    ADD_FAILURE() << "played without queue storage";
  } catch (const FatalError& error) {
    EXPECT_EQ(error.number(), errorNumbers::outOfMemory);
  }
  m.player.initTonePlayer();
  EXPECT_TRUE(m.player.hasQueueStorage());
}

// After the end actions the start action may run again: the player is as new, and the end
// action it adds silences and releases it once more.
TEST(TonePlayer, StartingAgainAfterTheEndActionsGivesANewPlayer) {
  Machine m;
  m.player.playNotes("MB MS L8 C D");
  m.endActions.runAll();
  ASSERT_FALSE(m.player.hasQueueStorage());
  m.player.start(m.endActions);
  EXPECT_TRUE(m.player.hasQueueStorage());
  EXPECT_EQ(m.player.playState(), PlayState{});
  EXPECT_EQ(m.player.queuedBytes(), 0);
  m.player.playNotes("MB C");
  EXPECT_EQ(m.player.queuedEntries(), (std::vector<ToneEntry>{note(262, c4), gap(37)}));
  EXPECT_TRUE(m.sim.toneOutputOpen());
  m.endActions.runAll();
  EXPECT_FALSE(m.sim.toneOutputOpen());
  EXPECT_FALSE(m.player.isPlaying());
  EXPECT_FALSE(m.player.hasQueueStorage());
}

TEST(TonePlayer, InitTonePlayerRestoresTheInitialSettings) {
  Machine m;
  m.player.playNotes("MB MS L8 T200 O2");
  m.player.initTonePlayer();
  EXPECT_EQ(m.player.playState(), PlayState{});
  EXPECT_TRUE(m.player.hasQueueStorage());
}

// The waits run keyboardService on every pass: presses are recorded, handlers do not run.
// The foreground wait, which only lets the note sound out, ends as soon as the handler is due;
// the wait for room in the queue goes on until the whole string is queued.
TEST(TonePlayer, KeysPressedDuringTheWaitsAreRecordedButNotDispatched) {
  for (const char* notes : {"C", "MB CCCCCCCCCCCCCCCCCCCCC"}) {
    SCOPED_TRACE(notes);
    const bool foreground = notes[0] == 'C';
    Machine m;
    int handled = 0;
    m.keys.resetKeyTraps();
    m.keys.setKeyHandler(10, [&] { ++handled; });
    m.keys.switchKeyTrap(10, TrapMode::on);
    m.sim.scheduleKeyStroke(100 * SimPlatform::millisecond, scanCodes::f10, 0, PendingKey{0, 68});
    m.player.playNotes("C");
    m.player.playNotes(notes);
    if (foreground) {
      EXPECT_EQ(m.sim.now(), 100 * SimPlatform::millisecond);
      EXPECT_TRUE(m.player.isPlaying());
    } else {
      EXPECT_GT(m.sim.now(), 100 * SimPlatform::millisecond);
    }
    EXPECT_EQ(handled, 0);
    EXPECT_TRUE(m.keys.trapState(10).ready);
    m.keys.pollStopKey();
    EXPECT_EQ(handled, 1);
  }
}

// A pause holds the call inside keyboardService while the queued tones play on.
TEST(TonePlayer, QueuedTonesPlayOnWhileThePauseKeyHoldsTheCall) {
  Machine m;
  m.keys.resetKeyTraps();
  const Nanoseconds resume = 3 * SimPlatform::second;
  m.sim.scheduleKeyStroke(50 * SimPlatform::millisecond, scanCodes::numLock, shiftBits::ctrl,
                          PendingKey{});
  m.sim.scheduleKeyStroke(resume, 30, 0, PendingKey{'a', 30});
  m.player.playNotes("C");
  m.player.playNotes("D");
  EXPECT_GE(m.sim.now(), resume);
  EXPECT_FALSE(m.player.isPlaying());
  EXPECT_EQ(heard(m.sim), played({note(262, c4), gap(37), note(262, 1015), gap(37)}));
}

}  // namespace
}  // namespace quillmor
