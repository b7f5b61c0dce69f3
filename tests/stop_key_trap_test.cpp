/*
 * Drives StopKeyTrap on a simulated machine whose clock is virtual, so that key presses, polls and
 * pauses can be checked to the exact moment. Events enter through the key router, where the trap's
 * hook either takes them away and records a press or a pause toggle, or lets them through to the
 * key queue. A later service pass turns the record into trap state, and a poll does that too and
 * then runs a ready handler. Tables cover the hook's rules and the states of one trap; the tests
 * after them cover the ready queue, a whole stop, the end actions, key numbers, the pause and a
 * keyboard on a second thread.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "console/EndActions.hpp"
#include "console/FatalError.hpp"
#include "console/StopKeyTrap.hpp"
#include "platform/sim/SimPlatform.hpp"

namespace quillmor {

// GoogleTest finds this printer by argument-dependent lookup, which searches quillmor because
// StopKeyTrap lives there. Inside the unnamed namespace below it would not be found, and a failed
// comparison would not show the state in words. The state called `ready` below prints as "on
// +press ready enabled handler".
void PrintTo(const StopKeyTrap::TrapState& s, std::ostream* out) {
  *out << (s.on ? "on " : "") << (s.held ? "held " : "") << (s.pending ? "+press " : "")
       << (s.ready ? "ready " : "") << (s.enabled ? "enabled " : "disabled ")
       << (s.hasHandler ? "handler" : "no handler");
}

namespace {

using State = StopKeyTrap::TrapState;
constexpr SimPlatform::Nanoseconds ms = SimPlatform::millisecond;
constexpr std::uint8_t none = 0;
constexpr std::uint8_t ctrl = shiftBits::ctrl;
constexpr std::uint8_t alt = shiftBits::alt;
constexpr std::uint8_t leftShift = shiftBits::leftShift;
constexpr std::uint8_t prefix = scanCodes::extendedPrefix;
constexpr std::uint8_t pauseKeyPrefix = scanCodes::pausePrefix;
// A scan code, not a key number: key number 30 is F11 in makeCodeOf().
constexpr std::uint8_t letterA = 30;

// Setting the bit twice changes nothing, so a code that is already a release stays as it is. The |
// yields an int, hence the cast back to a byte.
constexpr std::uint8_t released(std::uint8_t code) {
  return static_cast<std::uint8_t>(code | scanCodes::releaseBit);
}

// Every probe carries a key, so an event that is passed on shows up in the key queue.
KeyEvent probe(std::uint8_t code, std::uint8_t shift = none) {
  // The queued key has character 0 and the event's own code, so a test can tell from the queue
  // which event got through. Releases carry a key in the same way, which is why the pause test can
  // list them among the keys passed on.
  return KeyEvent{code, shift, true, PendingKey{0, code}};
}

// Maps a trap's key number to the scan code that triggers it: 10 gives f1 + 9, 11 to 14 give the
// keypad arrows, 30 and 31 give F11 and F12. Numbers 15 to 29 give 0, meaning that no key event
// can reach the trap, so callers have to check for 0 before they deliver a probe.
std::uint8_t makeCodeOf(int keyNumber) {
  if (keyNumber >= 1 && keyNumber <= 10)
    return static_cast<std::uint8_t>(scanCodes::f1 + keyNumber - 1);
  switch (keyNumber) {
    case 11:
      return scanCodes::up;
    case 12:
      return scanCodes::left;
    case 13:
      return scanCodes::right;
    case 14:
      return scanCodes::down;
    case 30:
      return scanCodes::f11;
    case 31:
      return scanCodes::f12;
    default:
      return 0;
  }
}

// A simulated machine with the trap in its initial state.
struct Machine {
  explicit Machine(SimPlatform::Options options = {})
      : sim(std::move(options)), trap(sim, endActions) {
    // Until this call the hook passes events on even for a trap that is switched on, so without it
    // none of the presses in the tests would be taken.
    trap.resetKeyTraps();
  }

  // Delivers the event through the platform's keyboard; true when the hook took it away.
  bool consumed(const KeyEvent& event) {
    PendingKey key;
    // Empties the queue first. A key left from earlier, such as a prefix that was passed on, would
    // otherwise be read as this event getting through.
    while (sim.keyRouter().takeKey(key)) {
    }
    sim.keyRouter().deliver(event);
    // The answer is read from the queue, so the event must carry a key: one without a key would
    // look consumed. Taking the key also leaves the queue empty for the next call.
    return !sim.keyRouter().takeKey(key);
  }

  // The lowest key number with a recorded press, 0 for none.
  int recordedPress() const {
    for (int n = 1; n <= StopKeyTrap::keyNumbers; ++n)
      if (trap.pressRecorded(n)) return n;
    return 0;
  }

  // Halts the show with Ctrl+NumLock, runs `body` at the first waiting pass of the pause, and
  // resumes with Esc unless the body already did.
  template <typename Body>
  void duringPause(Body body) {
    // A failed ASSERT returns from this function alone, and the calling test goes on. Tests
    // therefore need a check of their own that the body ran, as the table test has.
    ASSERT_TRUE(consumed(probe(scanCodes::numLock, ctrl)));
    bool ran = false;
    // The poll below does not return while the pause lasts, so the body has to run from within its
    // wait. The first pass runs it, and later passes send Esc only while the trap is still paused,
    // since after the pause Esc would be an ordinary key.
    sim.setOnWait([&] {
      if (!ran) {
        // Set before the body runs, so that a wait made from inside the body cannot start it a
        // second time.
        ran = true;
        body();
      } else if (trap.paused()) {
        sim.keyRouter().deliver(probe(scanCodes::esc));
      }
    });
    trap.pollStopKey();
    // The callback refers to `ran` and `body`, which end with this function, so it must be
    // detached before returning.
    sim.setOnWait(nullptr);
    EXPECT_TRUE(ran);
    EXPECT_FALSE(trap.paused());
  }

  // The order of these three members matters. The trap is built from references to the other two,
  // so it must come last; it is then also destroyed first, while the platform it gives the
  // keyboard back to still exists.
  SimPlatform sim;
  EndActions endActions;
  StopKeyTrap trap;
};

// ---------------------------------------------------------------------------------------------
// The keyboard hook's rules: one event (after any events before it) -> consumed? recorded?

// A row names what it sets; the rest are as most rows have them.
struct HookCase {
  // The rows use designated initialisers, which C++ requires in declaration order. Moving a field
  // here means reordering the rows that name it.
  const char* name;
  bool paused = false;                 // the event comes during the pause
  int trappedKey = 10;                 // switched on before the event, 0 for none
  std::vector<std::uint8_t> before{};  // codes delivered first (prefixes)
  // The one number without a default: a row that leaves it out would still deliver an event, with
  // code 0.
  std::uint8_t code;                   // the event's
  std::uint8_t shift = none;           // the event's
  bool consumed = false;               // the hook took the event away
  int recordedKey = 0;                 // whose press is recorded, 0 for none
  bool pauseToggle = false;            // the hook recorded a pause toggle
};

// Rows that do not name a trapped key run with F10 trapped. A prefix counts for the next event
// only: after prefix and Up the trap on 11 stays quiet, but after prefix, a letter and Up it
// records a press, because the letter used the prefix up. F11 matches even after a prefix. Being
// consumed and being recorded are separate results: Ctrl+Alt+NumLock is taken away without
// toggling the pause. In the paused rows duringPause() sends the Ctrl+NumLock that starts the
// pause, so it is not among the `before` codes.
const HookCase hookCases[] = {
    // Trapped keys, by make code alone.
    {.name = "F10", .code = scanCodes::f10, .consumed = true, .recordedKey = 10},
    {.name = "Shift+F10",
     .code = scanCodes::f10,
     .shift = leftShift,
     .consumed = true,
     .recordedKey = 10},
    {.name = "Ctrl+F10",
     .code = scanCodes::f10,
     .shift = ctrl,
     .consumed = true,
     .recordedKey = 10},
    {.name = "Alt+F10", .code = scanCodes::f10, .shift = alt, .consumed = true, .recordedKey = 10},
    {.name = "F10 with every lock and shift",
     .code = scanCodes::f10,
     .shift = 0xFF,
     .consumed = true,
     .recordedKey = 10},
    {.name = "F10 auto-repeat",
     .before = {scanCodes::f10},
     .code = scanCodes::f10,
     .consumed = true,
     .recordedKey = 10},
    {.name = "F10 release", .code = released(scanCodes::f10)},
    {.name = "F10 not trapped", .trappedKey = 0, .code = scanCodes::f10},
    {.name = "F9 while F10 trapped", .code = scanCodes::f1 + 8},
    {.name = "F10 after the prefix", .before = {prefix}, .code = scanCodes::f10},
    {.name = "keypad Up trapped",
     .trappedKey = 11,
     .code = scanCodes::up,
     .consumed = true,
     .recordedKey = 11},
    {.name = "grey Up never matches", .trappedKey = 11, .before = {prefix}, .code = scanCodes::up},
    {.name = "prefix is for one event",
     .trappedKey = 11,
     .before = {prefix, letterA},
     .code = scanCodes::up,
     .consumed = true,
     .recordedKey = 11},
    {.name = "F12 trapped",
     .trappedKey = 31,
     .code = scanCodes::f12,
     .consumed = true,
     .recordedKey = 31},
    {.name = "F11 after the prefix",
     .trappedKey = 30,
     .before = {prefix},
     .code = scanCodes::f11,
     .consumed = true,
     .recordedKey = 30},
    {.name = "prefix", .code = prefix},
    {.name = "letter", .code = letterA},
    // The pause key.
    {.name = "Ctrl+NumLock",
     .code = scanCodes::numLock,
     .shift = ctrl,
     .consumed = true,
     .pauseToggle = true},
    {.name = "Ctrl+Shift+NumLock",
     .code = scanCodes::numLock,
     .shift = ctrl | leftShift,
     .consumed = true,
     .pauseToggle = true},
    {.name = "Ctrl+Alt+NumLock", .code = scanCodes::numLock, .shift = ctrl | alt, .consumed = true},
    {.name = "NumLock", .code = scanCodes::numLock},
    {.name = "NumLock release with Ctrl", .code = released(scanCodes::numLock), .shift = ctrl},
    {.name = "break key", .code = scanCodes::scrollLock, .shift = ctrl},
    {.name = "grey break key", .before = {prefix}, .code = scanCodes::scrollLock, .shift = ctrl},
    {.name = "Pause key",
     .before = {pauseKeyPrefix, scanCodes::ctrl},
     .code = scanCodes::numLock,
     .shift = ctrl},
    {.name = "Pause key release",
     .before = {pauseKeyPrefix, released(scanCodes::ctrl)},
     .code = released(scanCodes::numLock),
     .shift = ctrl},
    // While paused.
    {.name = "paused: F10",
     .paused = true,
     .code = scanCodes::f10,
     .consumed = true,
     .recordedKey = 10},
    {.name = "paused: F10 release counts as F10",
     .paused = true,
     .code = released(scanCodes::f10),
     .consumed = true,
     .recordedKey = 10},
    {.name = "paused: keypad Up trapped",
     .paused = true,
     .trappedKey = 11,
     .code = scanCodes::up,
     .consumed = true,
     .recordedKey = 11},
    {.name = "paused: untrapped F1 resumes",
     .paused = true,
     .code = scanCodes::f1,
     .consumed = true,
     .pauseToggle = true},
    {.name = "paused: letter resumes",
     .paused = true,
     .code = letterA,
     .consumed = true,
     .pauseToggle = true},
    {.name = "paused: letter release resumes",
     .paused = true,
     .code = released(letterA),
     .consumed = true,
     .pauseToggle = true},
    {.name = "paused: grey Up resumes",
     .paused = true,
     .trappedKey = 11,
     .before = {prefix},
     .code = scanCodes::up,
     .consumed = true,
     .pauseToggle = true},
    {.name = "paused: Pause key resumes",
     .paused = true,
     .code = pauseKeyPrefix,
     .consumed = true,
     .pauseToggle = true},
    {.name = "paused: Ctrl", .paused = true, .code = scanCodes::ctrl, .shift = ctrl},
    {.name = "paused: Ctrl release", .paused = true, .code = released(scanCodes::ctrl)},
    {.name = "paused: left Shift",
     .paused = true,
     .code = scanCodes::leftShift,
     .shift = leftShift},
    {.name = "paused: right Shift release",
     .paused = true,
     .code = released(scanCodes::rightShift)},
    {.name = "paused: right Ctrl",
     .paused = true,
     .before = {prefix},
     .code = scanCodes::ctrl,
     .shift = ctrl},
    {.name = "paused: right Ctrl release",
     .paused = true,
     .before = {prefix},
     .code = released(scanCodes::ctrl)},
    {.name = "paused: prefix", .paused = true, .code = prefix},
    {.name = "paused: Ins", .paused = true, .code = scanCodes::ins, .consumed = true},
    {.name = "paused: CapsLock", .paused = true, .code = scanCodes::capsLock, .consumed = true},
    {.name = "paused: NumLock", .paused = true, .code = scanCodes::numLock, .consumed = true},
    {.name = "paused: ScrollLock", .paused = true, .code = scanCodes::scrollLock, .consumed = true},
    {.name = "paused: break key",
     .paused = true,
     .code = scanCodes::scrollLock,
     .shift = ctrl,
     .consumed = true},
    {.name = "paused: Alt", .paused = true, .code = scanCodes::alt, .shift = alt, .consumed = true},
    {.name = "paused: right Alt",
     .paused = true,
     .before = {prefix},
     .code = scanCodes::alt,
     .shift = alt,
     .consumed = true},
    {.name = "paused: Alt release",
     .paused = true,
     .code = released(scanCodes::alt),
     .consumed = true},
    {.name = "paused: Ctrl+NumLock again",
     .paused = true,
     .code = scanCodes::numLock,
     .shift = ctrl,
     .consumed = true},
    {.name = "paused: NumLock release with Ctrl",
     .paused = true,
     .code = released(scanCodes::numLock),
     .shift = ctrl,
     .consumed = true},
    {.name = "paused: Ctrl+Alt+NumLock",
     .paused = true,
     .code = scanCodes::numLock,
     .shift = ctrl | alt,
     .consumed = true},
};

TEST(KeyboardHook, RulesInOrder) {
  for (const HookCase& c : hookCases) {
    SCOPED_TRACE(c.name);
    // A new machine for each row, so that no prefix, recorded press or pause carries over from the
    // row before.
    Machine m;
    if (c.trappedKey != 0) m.trap.switchKeyTrap(c.trappedKey, TrapMode::on);
    // These start with values no run leaves behind, so a body that never ran shows up as an empty
    // optional instead of passing for "not consumed".
    std::optional<bool> consumed;
    int recorded = -1;
    bool toggle = false;
    // The record is read right after the event, inside the pause for the paused rows. Once the
    // pause ends, the same poll goes on to take the recorded press and toggle, and they could no
    // longer be seen.
    auto run = [&] {
      for (std::uint8_t code : c.before) m.sim.keyRouter().deliver(probe(code));
      consumed = m.consumed(probe(c.code, c.shift));
      recorded = m.recordedPress();
      toggle = m.trap.pauseToggleRecorded();
    };
    if (c.paused) {
      m.duringPause(run);
    } else {
      run();
    }
    ASSERT_TRUE(consumed.has_value());
    EXPECT_EQ(*consumed, c.consumed);
    EXPECT_EQ(recorded, c.recordedKey);
    EXPECT_EQ(toggle, c.pauseToggle);
    // Whatever the hook recorded, it told the poll.
    if (c.recordedKey != 0 || c.pauseToggle) {
      // For paused rows this is read after the poll has returned, unlike the three values above,
      // so the notice has to outlast the pause.
      EXPECT_TRUE(m.trap.eventsNoticed());
    }
  }
}

TEST(KeyboardHook, PassesEverythingOnUntilReset) {
  SimPlatform sim;
  EndActions endActions;
  // Built by hand because Machine resets the traps in its constructor, and this test is about the
  // time before that.
  StopKeyTrap trap(sim, endActions);
  EXPECT_FALSE(trap.trappingActive());
  trap.switchKeyTrap(10, TrapMode::on);
  EXPECT_FALSE(trap.keyboardHook(scanCodes::f10, none));  // trapping is not active yet
  sim.keyRouter().deliver(probe(scanCodes::f10));
  PendingKey key;
  ASSERT_TRUE(sim.keyRouter().takeKey(key));
  EXPECT_EQ(key, (PendingKey{0, scanCodes::f10}));
  // The reset makes trapping active and also clears the traps: the one switched on above is back
  // in its initial state, so a switch made before the reset does not count after it.
  trap.resetKeyTraps();
  EXPECT_TRUE(trap.trappingActive());
  EXPECT_EQ(trap.trapState(10), State{});
}

TEST(KeyboardHook, EveryDefinedKeyTrappedByKeyNumberZero) {
  Machine m;
  m.trap.switchKeyTrap(0, TrapMode::on);
  for (int n = 1; n <= StopKeyTrap::keyNumbers; ++n) {
    SCOPED_TRACE(n);
    EXPECT_TRUE(m.trap.trapState(n).on);
    const std::uint8_t code = makeCodeOf(n);
    // Undefined numbers do get switched on by key number 0, but there is no event to try them
    // with, so for them the state is the whole check.
    if (code == 0) continue;
    EXPECT_TRUE(m.consumed(probe(code)));
    EXPECT_TRUE(m.trap.pressRecorded(n));
  }
  // No poll or service pass has run since the presses, so they are still only recorded by the
  // hook. Switching off has to drop that record too, or a press made earlier would surface after
  // the trap is switched on again.
  m.trap.switchKeyTrap(0, TrapMode::off);
  for (int n = 1; n <= StopKeyTrap::keyNumbers; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(m.trap.trapState(n), State{});
    EXPECT_FALSE(m.trap.pressRecorded(n));  // the recorded press is forgotten
    if (makeCodeOf(n) != 0) {
      EXPECT_FALSE(m.consumed(probe(makeCodeOf(n))));
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The states of one trap.

enum class Op : std::uint8_t { on, held, off, press, handler, poll };

// The `before` steps bring a new trap into the starting state; then `event` alone is applied and
// judged. Rows are positional, so the order of the fields is part of the table.
struct TrapCase {
  const char* name;
  std::vector<Op> before;
  Op event;
  State after;
  int runs;                                           // handler runs during the event
  bool pressWhileRunning = false;                     // the handler sees a press of its own key
  std::optional<State> seenByHandler = std::nullopt;  // the trap's state while its handler runs
};

// Positions are on, held, pending, ready, enabled, has handler. In these states ready goes with
// exactly one combination: on, not held, a press pending and a handler set. A held trap is still
// enabled and keeps collecting presses, while an off trap is disabled but may keep its handler.
constexpr State offState{};
constexpr State onState{true, false, false, false, true, false};
constexpr State onWithHandler{true, false, false, false, true, true};
constexpr State heldState{false, true, false, false, true, false};
constexpr State heldPress{false, true, true, false, true, false};
constexpr State heldPressHandler{false, true, true, false, true, true};
constexpr State onPress{true, false, true, false, true, false};
constexpr State ready{true, false, true, true, true, true};
constexpr State onHeldPressHandler{true, true, true, false, true, true};
constexpr State onHeldHandler{true, true, false, false, true, true};
constexpr State offWithHandler{false, false, false, false, false, true};

// Being held is added to being on, not put in its place: a ready trap switched to held becomes
// onHeldPressHandler, leaving the ready queue but keeping its press, and switching it on again
// makes it ready. Dispatch uses the same hold: the poll clears the press and holds the trap, so
// the handler sees onHeldHandler, and its return lifts the hold. A press in between stays pending
// and makes the trap ready again at that moment.
const TrapCase trapCases[] = {
    {"off, switch on", {}, Op::on, onState, 0},
    {"off, switch held", {}, Op::held, heldState, 0},
    {"off, press is not taken", {}, Op::press, offState, 0},
    {"off, switch off", {}, Op::off, offState, 0},
    {"on, switch off", {Op::on}, Op::off, offState, 0},
    {"ready, switch off", {Op::on, Op::handler, Op::press}, Op::off, offWithHandler, 0},
    {"held + press, switch off", {Op::held, Op::press}, Op::off, offState, 0},
    {"on, press", {Op::on}, Op::press, onPress, 0},
    {"on with handler, press", {Op::on, Op::handler}, Op::press, ready, 0},
    {"on + press, two presses merge", {Op::on, Op::handler, Op::press}, Op::press, ready, 0},
    {"on + press, set handler", {Op::on, Op::press}, Op::handler, ready, 0},
    {"off + handler, set handler", {}, Op::handler, offWithHandler, 0},
    {"ready, switch on again", {Op::on, Op::handler, Op::press}, Op::on, ready, 0},
    {"ready, switch held", {Op::on, Op::handler, Op::press}, Op::held, onHeldPressHandler, 0},
    {"held, press", {Op::held}, Op::press, heldPress, 0},
    {"on, held, press", {Op::on, Op::held, Op::handler}, Op::press, onHeldPressHandler, 0},
    {"held + press with handler, switch on", {Op::held, Op::handler, Op::press}, Op::on, ready, 0},
    {"held + press, switch on", {Op::held, Op::press}, Op::on, onPress, 0},
    {"on, held + press, switch on", {Op::on, Op::held, Op::handler, Op::press}, Op::on, ready, 0},
    {"held + press with handler, poll",
     {Op::held, Op::handler, Op::press},
     Op::poll,
     heldPressHandler,
     0},
    {"on, held + press, poll",
     {Op::on, Op::held, Op::handler, Op::press},
     Op::poll,
     onHeldPressHandler,
     0},
    {"on + press, no handler, poll", {Op::on, Op::press}, Op::poll, onPress, 0},
    {"ready, dispatched; handler returns",
     {Op::on, Op::handler, Op::press},
     Op::poll,
     onWithHandler,
     1,
     false,
     onHeldHandler},
    {"ready, dispatched; a press while it runs makes it ready again",
     {Op::on, Op::handler, Op::press},
     Op::poll,
     ready,
     1,
     true,
     onHeldHandler},
};

TEST(KeyTrapStates, Table) {
  // Samples the kinds of key number: the first and last of F1 to F10, the last arrow, the
  // undefined 25 and F12.
  for (int key : {10, 1, 14, 25, 31}) {
    for (const TrapCase& c : trapCases) {
      SCOPED_TRACE(testing::Message() << "key " << key << ": " << c.name);
      Machine m;
      int runs = 0;
      std::optional<State> seen;
      // A std::function because the lambda calls itself: the handler installed by one step may
      // apply a press as another.
      std::function<void(Op)> apply = [&](Op op) {
        switch (op) {
          case Op::on:
            m.trap.switchKeyTrap(key, TrapMode::on);
            break;
          case Op::held:
            m.trap.switchKeyTrap(key, TrapMode::held);
            break;
          case Op::off:
            m.trap.switchKeyTrap(key, TrapMode::off);
            break;
          case Op::press:
            m.sim.keyRouter().deliver(probe(makeCodeOf(key)));
            // The service pass turns the hook's record into a pending press but runs no handler,
            // so a press and its dispatch remain two separate steps in the table.
            m.trap.keyboardService();
            break;
          case Op::handler:
            m.trap.setKeyHandler(key, [&] {
              ++runs;
              seen = m.trap.trapState(key);
              if (c.pressWhileRunning) apply(Op::press);
              m.trap.pollStopKey();  // a poll inside the handler never starts it again
            });
            break;
          case Op::poll:
            m.trap.pollStopKey();
            break;
        }
      };
      // Key 25 is undefined: no key event reaches it, so only the cases without presses apply.
      const bool needsPress =
          c.event == Op::press || c.pressWhileRunning ||
          std::find(c.before.begin(), c.before.end(), Op::press) != c.before.end();
      if (makeCodeOf(key) == 0 && needsPress) continue;
      for (Op op : c.before) apply(op);
      // Counts from here, so runs during the preparation would not be charged to the event.
      const int runsBefore = runs;
      apply(c.event);
      EXPECT_EQ(m.trap.trapState(key), c.after);
      EXPECT_EQ(runs - runsBefore, c.runs);
      // Compared as optionals: in rows where no handler may run, the expected value is empty, so
      // an unexpected run fails here as well as in the count.
      EXPECT_EQ(seen, c.seenByHandler);
      EXPECT_EQ(m.trap.readyCount(), c.after.ready ? 1 : 0);
    }
  }
}

TEST(KeyTrapStates, HandlerThatSwitchesItsTrapOff) {
  Machine m;
  m.trap.switchKeyTrap(10, TrapMode::on);
  m.trap.setKeyHandler(10, [&] { m.trap.switchKeyTrap(10, TrapMode::off); });
  m.sim.keyRouter().deliver(probe(scanCodes::f10));
  m.trap.pollStopKey();
  // The return of a handler lifts the hold that dispatch put on its trap. It must not bring back a
  // trap that the handler itself switched off, though the handler stays installed.
  EXPECT_EQ(m.trap.trapState(10), offWithHandler);
  EXPECT_FALSE(m.consumed(probe(scanCodes::f10)));
}

TEST(KeyTrapStates, HandlerReplacingItselfWhileRunning) {
  Machine m;
  int first = 0;
  int second = 0;
  m.trap.switchKeyTrap(10, TrapMode::on);
  // The string is too long to be kept inside the string object, so it owns heap memory. Replacing
  // the handler from within would free that memory under the running code unless the trap keeps
  // the running handler alive until it returns.
  m.trap.setKeyHandler(10, [&, big = std::string(100, 'x')] {
    ++first;
    m.trap.setKeyHandler(10, [&] { ++second; });
    EXPECT_EQ(big.size(), 100u);  // the running handler's state is still alive
  });
  // The first press runs the original handler, which installs the other one; the second press runs
  // that one. Hence one run each.
  for (int i = 0; i < 2; ++i) {
    m.sim.keyRouter().deliver(probe(scanCodes::f10));
    m.trap.pollStopKey();
  }
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);
}

TEST(ReadyQueue, OneHandlerPerPollFirstReadyFirst) {
  Machine m;
  std::string order;
  for (int key : {3, 10, 12}) {
    m.trap.switchKeyTrap(key, TrapMode::on);
    m.trap.setKeyHandler(key, [&order, key] { order += std::to_string(key) + " "; });
  }
  // 10 is taken first; 12 and 3 come in one service pass, lowest key number first.
  m.sim.keyRouter().deliver(probe(makeCodeOf(10)));
  m.trap.keyboardService();
  m.sim.keyRouter().deliver(probe(makeCodeOf(12)));
  m.sim.keyRouter().deliver(probe(makeCodeOf(3)));
  m.trap.keyboardService();
  ASSERT_EQ(m.trap.readyCount(), 3);
  EXPECT_EQ(m.trap.readyAt(0), 10);
  EXPECT_EQ(m.trap.readyAt(1), 3);
  EXPECT_EQ(m.trap.readyAt(2), 12);
  // From here the queue goes 10, 3, 12, then 3, 12 once 10 has run. Holding 3 leaves just 12.
  m.trap.pollStopKey();
  EXPECT_EQ(order, "10 ");
  // Withdrawing from the middle keeps the others in order.
  m.trap.switchKeyTrap(3, TrapMode::held);
  m.trap.pollStopKey();
  // This poll finds nothing ready: 3 still has its press, but a held trap is not in the queue.
  // Switching it on below puts it back without a new press.
  m.trap.pollStopKey();
  EXPECT_EQ(order, "10 12 ");
  m.trap.switchKeyTrap(3, TrapMode::on);
  m.trap.pollStopKey();
  EXPECT_EQ(order, "10 12 3 ");
}

TEST(ReadyQueue, EveryTrapReadyAtOnce) {
  Machine m;
  // Handlers are also set for 15 to 25, which are valid numbers without a key, so they must not
  // turn up in the order.
  std::vector<int> order;
  m.trap.switchKeyTrap(0, TrapMode::on);
  for (int n = 1; n <= 25; ++n) m.trap.setKeyHandler(n, [&order, n] { order.push_back(n); });
  for (int n : {30, 31}) m.trap.setKeyHandler(n, [&order, n] { order.push_back(n); });
  // Three presses of each key, delivered from the highest number down. The repeats merge, and one
  // service pass queues by key number, so neither the count nor the order of delivery shows in the
  // result.
  for (int round = 0; round < 3; ++round)
    for (int n = StopKeyTrap::keyNumbers; n >= 1; --n)
      if (makeCodeOf(n) != 0) m.sim.keyRouter().deliver(probe(makeCodeOf(n)));
  m.trap.keyboardService();
  // Keys 1 to 14 plus 30 and 31.
  EXPECT_EQ(m.trap.readyCount(), 16);
  // More polls than there are ready traps; the extra four would expose a handler that ran twice.
  for (int i = 0; i < 20; ++i) m.trap.pollStopKey();
  const std::vector<int> expected{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 30, 31};
  EXPECT_EQ(order, expected);
}

TEST(ReadyQueue, QuietPollHasNoEffect) {
  Machine m;
  m.trap.switchKeyTrap(10, TrapMode::on);
  int runs = 0;
  m.trap.setKeyHandler(10, [&] { ++runs; });
  const State before = m.trap.trapState(10);
  const auto waits = m.sim.waitCount();
  for (int i = 0; i < 1000; ++i) m.trap.pollStopKey();
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(m.trap.trapState(10), before);
  // A poll with nothing to do must neither wait nor move the clock, since the show calls it
  // between its steps and its timing would shift.
  EXPECT_EQ(m.sim.waitCount(), waits);
  EXPECT_EQ(m.sim.now(), 0);
}

// ---------------------------------------------------------------------------------------------
// The stop key as the show uses it.

struct StopKeyMachine : Machine {
  // The handler keeps a pointer to this object, so a StopKeyMachine has to stay where it was built
  // and not be copied or moved.
  StopKeyMachine() {
    trap.switchKeyTrap(10, TrapMode::on);
    trap.setKeyHandler(10, [this] { stopHandler(); });
  }
  // Like the show's stop handler: three steps, each beginning with a poll, the last ending
  // the run.
  void stopHandler() {
    // Runs inside the poll that dispatched it, with its trap held, so the polls below may take
    // further presses but cannot start it again. It does not return: exitProcess() leaves through
    // ProgramEnded, which runUntilStopped() catches.
    ++stops;
    trap.pollStopKey();
    if (pressDuringStop) sim.keyRouter().deliver(probe(scanCodes::f10));
    trap.pollStopKey();
    if (pressDuringStop) sim.keyRouter().deliver(probe(scanCodes::f10, ctrl));
    trap.pollStopKey();
    endActions.runAll();
    sim.exitProcess(0);
  }
  // Polls and waits until the run ends; the virtual moment it ended.
  SimPlatform::Nanoseconds runUntilStopped(SimPlatform::Nanoseconds limit = 10'000 * ms) {
    try {
      // Polls before it sleeps, and a sleep goes no further than the next due event. A key
      // scheduled for 7 ms is therefore met by a poll at 7 ms exactly, which lets the tests
      // compare times for equality.
      while (sim.now() < limit) {
        trap.pollStopKey();
        sim.sleepUntilDue();
      }
    } catch (const ProgramEnded& ended) {
      EXPECT_EQ(ended.status, 0);
      return sim.now();
    }
    ADD_FAILURE() << "the run did not end";
    // A negative time cannot equal an expected moment, so the caller's comparison fails too.
    return -1;
  }

  int stops = 0;
  bool pressDuringStop = false;
};

TEST(StopKey, F10WithAnyShiftStopsAtTheNextPoll) {
  const std::uint8_t shifts[] = {none,
                                 leftShift,
                                 shiftBits::rightShift,
                                 ctrl,
                                 alt,
                                 ctrl | alt | leftShift,
                                 shiftBits::numLock | shiftBits::capsLock};
  for (std::uint8_t shift : shifts) {
    SCOPED_TRACE(int{shift});
    StopKeyMachine m;
    m.sim.scheduleKeyStroke(7 * ms, scanCodes::f10, shift, PendingKey{0, scanCodes::f10});
    EXPECT_EQ(m.runUntilStopped(), 7 * ms);
    EXPECT_EQ(m.stops, 1);
    EXPECT_FALSE(m.sim.keyRouter().hasPendingKey());
    EXPECT_TRUE(m.trap.programEnding());
  }
}

TEST(StopKey, HeldOrPressedTwiceStopsOnce) {
  {
    SCOPED_TRACE("auto-repeat");
    StopKeyMachine m;
    for (int i = 0; i < 20; ++i) m.sim.scheduleKey(5 * ms, probe(scanCodes::f10));
    // Adds presses between the handler's own polls to the twenty that arrive together, one of them
    // with Ctrl.
    m.pressDuringStop = true;
    EXPECT_EQ(m.runUntilStopped(), 5 * ms);
    EXPECT_EQ(m.stops, 1);
  }
  {
    SCOPED_TRACE("pressed twice");
    StopKeyMachine m;
    m.sim.scheduleKeyStroke(5 * ms, scanCodes::f10, none, PendingKey{0, scanCodes::f10});
    // Carries a different queued key from the first press. The trap goes by the scan code, so both
    // presses are taken and neither key reaches the queue.
    m.sim.scheduleKeyStroke(5 * ms, scanCodes::f10, leftShift, PendingKey{0, 93});
    EXPECT_EQ(m.runUntilStopped(), 5 * ms);
    EXPECT_EQ(m.stops, 1);
    EXPECT_FALSE(m.sim.keyRouter().hasPendingKey());
  }
  {
    SCOPED_TRACE("handler that returns: presses before the poll merge");
    Machine m;
    int runs = 0;
    m.trap.switchKeyTrap(10, TrapMode::on);
    m.trap.setKeyHandler(10, [&] { ++runs; });
    for (int i = 0; i < 5; ++i) {
      m.sim.keyRouter().deliver(probe(scanCodes::f10));
      m.trap.keyboardService();  // the tone player's wait takes each press
    }
    m.trap.pollStopKey();
    m.trap.pollStopKey();
    EXPECT_EQ(runs, 1);
  }
}

TEST(StopKey, PressBetweenTheArmingStepsIsKept) {
  Machine m;
  int runs = 0;
  m.trap.switchKeyTrap(10, TrapMode::on);
  m.sim.keyRouter().deliver(probe(scanCodes::f10));
  m.trap.pollStopKey();  // the poll between the two arming steps takes the press as pending
  EXPECT_EQ(m.trap.trapState(10), onPress);
  // Setting the handler completes the conditions for being ready, but does not run it on the spot.
  // The pending press waits for the next poll.
  m.trap.setKeyHandler(10, [&] { ++runs; });
  EXPECT_EQ(runs, 0);
  m.trap.pollStopKey();
  EXPECT_EQ(runs, 1);
}

TEST(StopKey, PressBeforeArmingIsAnOrdinaryKey) {
  SimPlatform sim;
  EndActions endActions;
  sim.keyRouter().deliver(probe(scanCodes::f10));  // before the program started
  StopKeyTrap trap(sim, endActions);
  trap.resetKeyTraps();
  sim.keyRouter().deliver(probe(scanCodes::f10));  // before switchKeyTrap
  trap.switchKeyTrap(10, TrapMode::on);
  int runs = 0;
  trap.setKeyHandler(10, [&] { ++runs; });
  trap.pollStopKey();
  EXPECT_EQ(runs, 0);
  PendingKey key;
  // Both early presses are still queued in full: neither building the trap, nor resetting it, nor
  // switching it on reaches back for keys that were delivered before.
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(sim.keyRouter().takeKey(key));
    EXPECT_EQ(key, (PendingKey{0, scanCodes::f10}));
  }
}

TEST(StopKey, ProgramEndingStopsDispatch) {
  Machine m;
  int runs = 0;
  m.trap.switchKeyTrap(10, TrapMode::on);
  m.trap.setKeyHandler(10, [&] { ++runs; });
  m.sim.keyRouter().deliver(probe(scanCodes::f10));
  m.trap.keyboardService();
  ASSERT_EQ(m.trap.readyCount(), 1);
  // The trap is already ready here, with its handler set. Running the end actions must keep later
  // polls from dispatching it, or a handler could start while the program is shutting down.
  m.endActions.runAll();
  EXPECT_TRUE(m.trap.programEnding());
  for (int i = 0; i < 3; ++i) m.trap.pollStopKey();
  EXPECT_EQ(runs, 0);
}

TEST(EndActions, KeyboardAndBreakCheckingGivenBack) {
  SimPlatform sim;
  EXPECT_TRUE(sim.breakChecking());
  EndActions endActions;
  StopKeyTrap trap(sim, endActions);
  EXPECT_FALSE(sim.breakChecking());  // off from program start
  trap.resetKeyTraps();
  trap.switchKeyTrap(10, TrapMode::on);
  sim.keyRouter().deliver(probe(scanCodes::f10));
  EXPECT_FALSE(sim.keyRouter().hasPendingKey());
  EXPECT_FALSE(trap.programEnding());

  // The trap object still exists after this, so giving the keyboard back is the work of its end
  // actions and does not wait for its destructor.
  endActions.runAll();
  EXPECT_TRUE(trap.programEnding());
  EXPECT_TRUE(sim.breakChecking());
  sim.keyRouter().deliver(probe(scanCodes::f10));  // the keyboard behaves as before the run
  PendingKey key;
  ASSERT_TRUE(sim.keyRouter().takeKey(key));
  EXPECT_EQ(key, (PendingKey{0, scanCodes::f10}));
}

TEST(EndActions, RankOneBeforeRankFive) {
  SimPlatform sim;
  EndActions endActions;
  StopKeyTrap trap(sim, endActions);
  trap.resetKeyTraps();
  std::vector<std::string> seen;
  // This action notes what it finds when its rank comes up. It was added after the trap registered
  // its own, yet it runs between their effects: the program is already marked as ending, while
  // break checking has not been given back.
  endActions.add(EndActions::silenceTones, [&] {
    seen.push_back(std::string("ending ") + (trap.programEnding() ? "yes" : "no") +
                   ", break checking " + (sim.breakChecking() ? "on" : "off"));
  });
  endActions.runAll();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], "ending yes, break checking off");
}

TEST(EndActions, DestroyedTrapGivesTheKeyboardBack) {
  SimPlatform sim;
  {
    EndActions endActions;
    StopKeyTrap trap(sim, endActions);
    trap.resetKeyTraps();
    trap.switchKeyTrap(10, TrapMode::on);
  }
  // runAll() was never called here, so the destructor alone has to restore break checking and take
  // the hook off the router.
  EXPECT_TRUE(sim.breakChecking());
  sim.keyRouter().deliver(probe(scanCodes::f10));
  EXPECT_TRUE(sim.keyRouter().hasPendingKey());
}

// ---------------------------------------------------------------------------------------------
// Key numbers.

TEST(KeyNumbers, OutsideTheAllowedSetRaiseIllegalFunctionCall) {
  struct Case {
    int key;
    bool hasF11F12;
    bool switchAllowed;
    bool handlerAllowed;
  };
  // Key 0 means every trap, which makes sense for switching but not for a handler. 15 to 25 are
  // accepted though they have no key, 26 to 29 are refused, and 30 and 31 depend on the keyboard.
  // 65536 + 10 has the same low 16 bits as 10, so it catches a check made on a shortened number.
  const Case cases[] = {
      {0, true, true, false},   {1, true, true, true},     {10, true, true, true},
      {14, true, true, true},   {15, true, true, true},    {25, true, true, true},
      {26, true, false, false}, {29, true, false, false},  {30, true, true, true},
      {31, true, true, true},   {30, false, false, false}, {31, false, false, false},
      {32, true, false, false}, {-1, true, false, false},  {65536 + 10, true, false, false},
      {0, false, true, false},  {25, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "key " << c.key << (c.hasF11F12 ? "" : " without F11"));
    SimPlatform::Options options;
    options.hasF11F12 = c.hasF11F12;
    Machine m(options);
    EXPECT_EQ(m.trap.enhancedKeyboard(), c.hasF11F12);
    // Turns the outcome into a number, with 0 for no error, so one comparison covers both the
    // allowed and the refused calls.
    auto errorOf = [](auto call) -> int {
      try {
        call();
      } catch (const FatalError& error) {
        EXPECT_STREQ(error.what(), "Illegal function call");
        return error.number();
      }
      return 0;
    };
    for (TrapMode mode : {TrapMode::on, TrapMode::held, TrapMode::off})
      EXPECT_EQ(errorOf([&] { m.trap.switchKeyTrap(c.key, mode); }),
                c.switchAllowed ? 0 : errorNumbers::illegalFunctionCall);
    EXPECT_EQ(errorOf([&] { m.trap.setKeyHandler(c.key, [] {}); }),
              c.handlerAllowed ? 0 : errorNumbers::illegalFunctionCall);
  }
}

TEST(KeyNumbers, WithoutF11F12KeyZeroStillCoversAll) {
  SimPlatform::Options options;
  options.hasF11F12 = false;
  Machine m(options);
  m.trap.switchKeyTrap(0, TrapMode::held);
  // This includes 30 and 31, which this machine refuses when they are named one by one.
  for (int n = 1; n <= StopKeyTrap::keyNumbers; ++n) EXPECT_TRUE(m.trap.trapState(n).held) << n;
}

// ---------------------------------------------------------------------------------------------
// The pause.

TEST(Pause, HaltsAtThePollUntilAnotherKey) {
  // The poll at 10 ms starts the pause and returns at 100 ms, when the first letter resumes the
  // show. That letter is used up by the pause, its release at 110 ms and the press at 120 ms are
  // ordinary keys again. In between Ctrl and Shift are passed on, while NumLock's release, Ins,
  // CapsLock, Alt and ScrollLock are swallowed; none of them resumes.
  Machine m;
  m.sim.scheduleKey(10 * ms, probe(scanCodes::ctrl, ctrl));
  m.sim.scheduleKey(10 * ms, probe(scanCodes::numLock, ctrl));
  // The releases of the combination, and keys that do not resume.
  m.sim.scheduleKey(20 * ms, probe(released(scanCodes::numLock), ctrl));
  m.sim.scheduleKey(30 * ms, probe(released(scanCodes::ctrl)));
  m.sim.scheduleKey(40 * ms, probe(scanCodes::leftShift, leftShift));
  m.sim.scheduleKey(41 * ms, probe(released(scanCodes::leftShift)));
  m.sim.scheduleKey(50 * ms, probe(scanCodes::ins));
  m.sim.scheduleKey(60 * ms, probe(scanCodes::capsLock));
  m.sim.scheduleKey(70 * ms, probe(scanCodes::alt, alt));
  m.sim.scheduleKey(80 * ms, probe(scanCodes::scrollLock, ctrl));
  m.sim.scheduleKey(100 * ms, KeyEvent{letterA, none, true, PendingKey{'a', letterA}});
  m.sim.scheduleKey(110 * ms, probe(released(letterA)));
  m.sim.scheduleKey(120 * ms, KeyEvent{letterA, none, true, PendingKey{'a', letterA}});

  std::vector<SimPlatform::Nanoseconds> longPolls;  // polls that held the show
  std::vector<PendingKey> passed;
  while (m.sim.now() < 200 * ms) {
    const auto start = m.sim.now();
    m.trap.pollStopKey();
    // A poll without a pause leaves the virtual clock alone, so a clock that moved marks a poll
    // that held the show.
    if (m.sim.now() != start) longPolls.push_back(start);
    PendingKey key;
    while (m.sim.keyRouter().takeKey(key)) passed.push_back(key);
    m.sim.sleepUntilDue();
  }
  ASSERT_EQ(longPolls.size(), 1u);
  EXPECT_EQ(longPolls[0], 10 * ms);
  // Passed on: Ctrl and Shift (and their releases) and the key after the pause.
  const std::vector<PendingKey> expected{
      {0, scanCodes::ctrl},      {0, released(scanCodes::ctrl)},
      {0, scanCodes::leftShift}, {0, released(scanCodes::leftShift)},
      {0, released(letterA)},    {'a', letterA}};
  EXPECT_EQ(passed, expected);
  EXPECT_FALSE(m.trap.paused());
}

TEST(Pause, HeldUntilExactlyTheResumingKey) {
  Machine m;
  m.sim.scheduleKey(10 * ms, probe(scanCodes::numLock, ctrl));
  m.sim.scheduleKey(345 * ms, probe(scanCodes::esc));
  m.sim.sleepUntilDue();
  while (m.sim.now() < 10 * ms) m.sim.sleepUntilDue();
  m.trap.pollStopKey();
  // The clock advances inside the one poll, from 10 ms to the moment Esc is due, with no extra
  // delay added by the pause.
  EXPECT_EQ(m.sim.now(), 345 * ms);
  EXPECT_FALSE(m.trap.paused());
}

TEST(Pause, TheRouterTellsTheHoldFromTheKeyOnToTheResumingKey) {
  Machine m;
  KeyRouter& router = m.sim.keyRouter();
  EXPECT_FALSE(router.hookHoldsShow());
  router.deliver(probe(scanCodes::numLock, ctrl));
  EXPECT_TRUE(router.hookHoldsShow());  // recorded, before the service takes it
  m.sim.scheduleKey(100 * ms, probe(scanCodes::esc));
  bool heldInPause = false;
  m.sim.setOnWait([&] {
    // Looks only before 100 ms: from the moment Esc is delivered the hold may be over while the
    // trap has not yet left the pause.
    if (m.trap.paused() && m.sim.now() < 100 * ms) heldInPause = router.hookHoldsShow();
  });
  m.trap.pollStopKey();  // paused until Esc
  EXPECT_TRUE(heldInPause);
  EXPECT_FALSE(m.trap.paused());
  EXPECT_FALSE(router.hookHoldsShow());
}

TEST(Pause, F10DuringThePauseRunsAtTheSamePollAfterIt) {
  Machine m;
  m.trap.switchKeyTrap(10, TrapMode::on);
  int polls = 0;
  int pausedAtPoll = 0;
  int handlerAtPoll = 0;
  SimPlatform::Nanoseconds handlerAt = 0;
  m.trap.setKeyHandler(10, [&] {
    handlerAtPoll = polls;
    handlerAt = m.sim.now();
    EXPECT_FALSE(m.trap.paused());
  });
  // Notes the number of the poll in which the pause is first seen, to be compared with the poll
  // that runs the handler.
  m.sim.setOnWait([&] {
    if (m.trap.paused() && pausedAtPoll == 0) pausedAtPoll = polls;
  });
  m.sim.scheduleKey(10 * ms, probe(scanCodes::numLock, ctrl));
  m.sim.scheduleKey(20 * ms, probe(scanCodes::f10));
  m.sim.scheduleKey(21 * ms, probe(released(scanCodes::f10)));
  m.sim.scheduleKey(50 * ms, probe(letterA));
  while (m.sim.now() < 100 * ms) {
    ++polls;
    m.trap.pollStopKey();
    m.sim.sleepUntilDue();
  }
  EXPECT_NE(pausedAtPoll, 0);
  // F10 at 20 ms and its release at 21 ms are both recorded as presses and merge. The letter at 50
  // ms ends the pause, and the same poll then goes on to run the handler once the show is no
  // longer paused.
  EXPECT_EQ(handlerAtPoll, pausedAtPoll);
  EXPECT_EQ(handlerAt, 50 * ms);  // F10 did not end the pause
  EXPECT_FALSE(m.sim.keyRouter().hasPendingKey());
}

TEST(Pause, InsideTheToneWaitHandlersWaitForThePoll) {
  Machine m;
  m.trap.switchKeyTrap(10, TrapMode::on);
  int runs = 0;
  m.trap.setKeyHandler(10, [&] { ++runs; });
  m.sim.scheduleKey(5 * ms, probe(scanCodes::f10));
  m.sim.scheduleKey(30 * ms, probe(letterA));
  m.sim.keyRouter().deliver(probe(scanCodes::numLock, ctrl));
  m.trap.keyboardService();  // as the tone player's wait calls it
  // The service pass itself sits through the pause until the letter at 30 ms. F10 at 5 ms is taken
  // and made ready on the way, but its handler is left for a poll, so nothing of the show's runs
  // inside the tone player's wait.
  EXPECT_EQ(m.sim.now(), 30 * ms);
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(m.trap.trapState(10), ready);
  m.trap.pollStopKey();
  EXPECT_EQ(runs, 1);
}

TEST(Pause, TwoPauseKeysBeforeTheServiceMerge) {
  Machine m;
  m.sim.keyRouter().deliver(probe(scanCodes::numLock, ctrl));
  m.sim.keyRouter().deliver(probe(scanCodes::numLock, ctrl));
  m.sim.scheduleKey(10 * ms, probe(letterA));
  m.trap.pollStopKey();
  // The hook's record is a flag and not a count, so the second key finds it already set. Counted
  // as two toggles, they would cancel and the poll would return at 0.
  EXPECT_EQ(m.sim.now(), 10 * ms);  // paused, not toggled twice
}

// ---------------------------------------------------------------------------------------------
// The keyboard side on a thread of its own, as the terminal's input thread runs it.

bool waitFor(const std::function<bool()>& condition) {
  // Measured on the real clock, since another thread has to make progress. A hand-over that never
  // happens becomes a failed check after 30 seconds instead of a test that hangs. The condition
  // runs repeatedly on the calling thread, so what it reads must be fit for reading across
  // threads.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST(KeyboardThread, NoPressIsLost) {
  Machine m;
  std::atomic<int> runs{0};
  std::atomic<bool> done{false};
  m.trap.switchKeyTrap(10, TrapMode::on);
  m.trap.setKeyHandler(10, [&] { runs.fetch_add(1); });
  constexpr int presses = 300;
  bool allSeen = true;
  std::thread keyboard([&] {
    for (int i = 1; i <= presses && allSeen; ++i) {
      m.sim.keyRouter().deliver(probe(scanCodes::f10, i % 2 ? ctrl : none));
      m.sim.keyRouter().deliver(probe(released(scanCodes::f10)));
      m.sim.keyRouter().deliver(probe(scanCodes::f1));  // untrapped
      // Waits for the handler before the next press. Without this, presses would merge and the
      // count could not be expected to reach 300. `allSeen` is a plain bool because this thread
      // alone uses it until join().
      allSeen = waitFor([&] { return runs.load() >= i; });
    }
    done.store(true);
  });
  // The show's thread switches another trap on and off meanwhile.
  int pass = 0;
  while (!done.load()) {
    m.trap.pollStopKey();
    // Changes a neighbouring trap while presses arrive, so that an update to one trap that
    // overwrote another's record would cost a press and stop the count.
    m.trap.switchKeyTrap(11, ++pass % 2 ? TrapMode::on : TrapMode::off);
  }
  keyboard.join();
  m.trap.pollStopKey();
  EXPECT_TRUE(allSeen);
  EXPECT_EQ(runs.load(), presses);
}

TEST(KeyboardThread, BurstOfPressesMerges) {
  Machine m;
  std::atomic<int> runs{0};
  std::atomic<bool> done{false};
  m.trap.switchKeyTrap(10, TrapMode::on);
  m.trap.setKeyHandler(10, [&] { runs.fetch_add(1); });
  constexpr int presses = 2000;
  std::thread keyboard([&] {
    // No waiting between presses here, unlike the test above, so how many of them merge depends on
    // the threads' timing. Only the bounds 1 and 2000 are certain.
    for (int i = 0; i < presses; ++i) m.sim.keyRouter().deliver(probe(scanCodes::f10));
    done.store(true);
  });
  while (!done.load()) m.trap.pollStopKey();
  keyboard.join();
  // After join() no more presses can arrive, so these polls take what the last ones left behind.
  // The poll after the checks then shows that the count has settled.
  m.trap.pollStopKey();
  m.trap.pollStopKey();
  const int total = runs.load();
  EXPECT_GE(total, 1);
  EXPECT_LE(total, presses);
  EXPECT_FALSE(m.trap.pressRecorded(10));
  EXPECT_EQ(m.trap.readyCount(), 0);
  EXPECT_FALSE(m.sim.keyRouter().hasPendingKey());
  m.trap.pollStopKey();
  EXPECT_EQ(runs.load(), total);
}

TEST(KeyboardThread, PauseAndResumeFromAnotherThread) {
  Machine m;
  std::atomic<int> runs{0};
  m.trap.switchKeyTrap(10, TrapMode::on);
  m.trap.setKeyHandler(10, [&] { runs.fetch_add(1); });
  bool sawPause = false;
  bool sawResume = false;
  std::atomic<bool> done{false};
  std::thread keyboard([&] {
    for (int round = 0; round < 20; ++round) {
      m.sim.keyRouter().deliver(probe(scanCodes::numLock, ctrl));
      m.sim.keyRouter().deliver(probe(released(scanCodes::numLock), ctrl));
      // F10 must arrive during the pause to test that it is kept, so the round goes on only when
      // the show's thread has really paused.
      sawPause = waitFor([&] { return m.trap.paused(); });
      m.sim.keyRouter().deliver(probe(scanCodes::f10));
      m.sim.keyRouter().deliver(probe(released(scanCodes::ctrl)));
      m.sim.keyRouter().deliver(probe(letterA));
      m.sim.keyRouter().deliver(probe(released(letterA)));
      // In round 0 this waits for the first run, in round 19 for the twentieth. Releasing Ctrl
      // does not resume, so the handler can run only after the letter has ended the pause.
      sawResume = waitFor([&] { return runs.load() > round; });
      if (!sawPause || !sawResume) {
        // Do not leave the show's thread paused forever.
        m.sim.keyRouter().deliver(probe(letterA));
        break;
      }
    }
    done.store(true);
  });
  while (!done.load()) m.trap.pollStopKey();
  keyboard.join();
  m.trap.pollStopKey();
  // Each round overwrites both flags and the loop stops at the first false one, so the last values
  // speak for all rounds.
  EXPECT_TRUE(sawPause);
  EXPECT_TRUE(sawResume);
  EXPECT_EQ(runs.load(), 20);
  EXPECT_FALSE(m.trap.paused());
}

}  // namespace
}  // namespace quillmor
