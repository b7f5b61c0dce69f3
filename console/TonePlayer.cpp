#include "console/TonePlayer.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <new>
#include <thread>

#include "console/FatalError.hpp"
#include "console/NoteReader.hpp"
#include "console/StopKeyTrap.hpp"

namespace quillmor {

namespace {

[[noreturn]] void illegalCall() {
  throw FatalError(errorNumbers::illegalFunctionCall);
}

// Octave 6 in whole hertz, semitone 1 (C) to 12 (B).
constexpr std::array<int, 12> pitchTable{4186, 4435, 4699, 4978, 5274, 5588,
                                         5920, 6272, 6645, 7040, 7459, 7902};

// Semitones of the letters A to G.
constexpr std::array<int, 7> letterSemitones{10, 12, 1, 3, 5, 6, 8};

std::uint16_t divisorFor(int octave, int semitone) noexcept {
  const int hz = pitchTable[static_cast<std::size_t>(semitone - 1)];
  const int shift = 6 - octave;
  // Divided by 2^shift, halves rounded up.
  const int frequency = shift == 0 ? hz : (hz + (1 << (shift - 1))) >> shift;
  return static_cast<std::uint16_t>(ToneOutput::referenceHz /
                                    static_cast<std::uint32_t>(frequency));
}

// A sharp or flat must land on a black key: C#, D#, F#, G#, A# (or the same as flats).
constexpr bool isBlackKey(int semitone) noexcept {
  return semitone == 2 || semitone == 4 || semitone == 7 || semitone == 9 || semitone == 11;
}

// Note lengths are counted in units of 1.5 tone ticks. A whole note at tempo T is four beats
// of 60 / T seconds, 240 / T s, which at a nominal 400 units a second is 96000 / T units. A
// unit is 1.5 x tickDivisor cycles of the reference clock, 2.57 ms rather than the nominal
// 2.5, so notes run about 1.03 times their nominal length.
constexpr int nominalUnitsPerSecond = 400;
constexpr int unitsPerWholeNote = 240 * nominalUnitsPerSecond;  // at tempo 1
static_assert(unitsPerWholeNote == 96000);
// What the nominal second of 400 units lasts, in hundredths of a real second (rounded).
constexpr std::int64_t nominalSecondHundredths =
    (3 * std::int64_t{ToneOutput::tickDivisor} * nominalUnitsPerSecond * 100 +
     ToneOutput::referenceHz) /
    (2 * std::int64_t{ToneOutput::referenceHz});
static_assert(nominalSecondHundredths == 103);

// Tone ticks of x units: a unit is 1.5 ticks, the half tick of an odd count dropped.
std::uint16_t ticksOf(int units) noexcept {
  return static_cast<std::uint16_t>(units + units / 2);
}

// Units of a note of length n at the tempo, with its dots. The largest (T32, whole note,
// dotted without end) stays below 6000, so its ticks fit 16 bits.
int unitsFor(int tempo, int length, int dots) noexcept {
  int units = unitsPerWholeNote / (tempo * length);
  int addition = units / 2;
  for (int dot = 0; dot < dots && addition > 0; ++dot) {
    units += addition;
    addition /= 2;
  }
  return units;
}

}  // namespace

// Holds the tick off for a few loads and stores of the queue.
class TonePlayer::SpinGuard {
 public:
  explicit SpinGuard(std::atomic_flag& flag) noexcept : flag_(flag) {
    while (flag_.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
  }
  ~SpinGuard() { flag_.clear(std::memory_order_release); }
  SpinGuard(const SpinGuard&) = delete;
  SpinGuard& operator=(const SpinGuard&) = delete;

 private:
  std::atomic_flag& flag_;
};

TonePlayer::TonePlayer(Platform& platform, EndActions& endActions, StopKeyTrap& keys)
    : platform_(platform), output_(platform.toneOutput()), keys_(keys) {
  output_.setTickSink(&tickSink_);
  start(endActions);
}

TonePlayer::~TonePlayer() {
  output_.closeToneOutput();
  output_.setTickSink(nullptr);
}

void TonePlayer::start(EndActions& endActions) {
  initTonePlayer();
  endActions.add(EndActions::silenceTones, [this] {
    stopTones();
    releaseQueueStorage();
  });
}

void TonePlayer::initTonePlayer() {
  try {
    queue_.obtainStorage();
  } catch (const std::bad_alloc&) {
    throw FatalError(errorNumbers::outOfMemory);
  }
  stopTones();
  state_ = PlayState{};
}

void TonePlayer::releaseQueueStorage() noexcept {
  SpinGuard guard(lock_);
  queue_.releaseStorage();
}

void TonePlayer::stopTones() {
  // Closing first waits for a running tick, so nothing below races with it.
  output_.closeToneOutput();
  SpinGuard guard(lock_);
  queue_.clear();
  ticksLeft_.store(0);
  notesWaiting_.store(0);
  isPlaying_.store(false);
  soundPartQueued_ = false;
}

void TonePlayer::startPlayer() {
  if (isPlaying_.exchange(true)) return;
  // The tick that found the queue empty may still be inside its close; opening before that
  // close has returned would let it close the restarted output.
  while (closing_.load()) std::this_thread::yield();
  output_.openToneOutput();
}

bool TonePlayer::tryWrite(const ToneEntry& entry) noexcept {
  SpinGuard guard(lock_);
  if (!queue_.tryPush(entry)) return false;
  if (entry.kind == ToneKind::note) notesWaiting_.fetch_add(1);
  return true;
}

void TonePlayer::onToneTick() {
  if (!isPlaying_.load()) return;  // a late tick of a player already stopped
  std::uint16_t left = ticksLeft_.load();
  if (left > 0) {
    ticksLeft_.store(--left);
    if (left > 0) {
      if (left == 1 && !isBusy()) platform_.wake();  // the foreground wait is over
      return;
    }
  }
  bool stopped = false;
  bool roomMade = false;
  std::uint16_t divisor = 0;
  {
    SpinGuard guard(lock_);
    roomMade = queue_.full();
    if (queue_.bytesInUse() == 0) {
      stopped = true;
      queue_.clear();
      ticksLeft_.store(0);
      notesWaiting_.store(0);
      closing_.store(true);
      isPlaying_.store(false);
    } else {
      const ToneEntry entry = queue_.pop();
      // ticksLeft first: isBusy reads notesWaiting, then ticksLeft, on another thread, and
      // must never see the note taken while its ticks are not there yet.
      ticksLeft_.store(entry.ticks);
      if (entry.kind == ToneKind::note) notesWaiting_.fetch_sub(1);
      divisor = entry.divisor;
    }
  }
  if (stopped) {
    output_.closeToneOutput();
    closing_.store(false);
    platform_.wake();  // the bell's wait is over
    return;
  }
  output_.setToneDivisor(divisor);
  // The show's thread sleeps through the other ticks: nothing its waits read has changed.
  if (roomMade || !isBusy()) platform_.wake();
}

std::int64_t TonePlayer::quietTicksAhead() const noexcept {
  if (!isPlaying_.load()) return 0;
  const std::uint16_t left = ticksLeft_.load();
  if (left <= 1) return 0;
  return notesWaiting_.load() >= 2 ? left - 1 : left - 2;
}

void TonePlayer::playNotes(std::string_view noteString) {
  // The storage is gone once the end action has run.
  if (!queue_.hasStorage()) throw FatalError(errorNumbers::outOfMemory);
  NoteReader reader(noteString, variables_);
  CallState call;
  for (;;) {
    const std::size_t commandStart = reader.position();
    const int character = reader.read();
    if (character == NoteReader::endMark) {
      if (reader.leave()) continue;
      break;
    }
    if (runCommand(character, reader, call)) continue;
    // The queue is full: wait a pass for room, then read the whole command again.
    reader.moveTo(commandStart);
    keys_.keyboardService();
    if (!call.waitedForRoom) {
      call.waitedForRoom = true;
      if (call.queuedNote) startPlayer();
    }
    if (!isBusy()) startPlayer();
    platform_.sleepUntilDue();
  }
  keys_.keyboardService();
  if (!call.waitedForRoom && call.queuedNote) startPlayer();
  if (state_.playMode == PlayMode::background) return;
  // Foreground: back when at most one note waits and the tone now playing is nearly done, or
  // at once when a handler (the stop key) is due: the wait only lets the note sound out, and
  // the ending cuts the sound anyway.
  for (;;) {
    keys_.keyboardService();
    if (!isBusy() || keys_.handlerDue()) return;
    platform_.sleepUntilDue();
  }
}

bool TonePlayer::runCommand(int character, NoteReader& reader, CallState& call) {
  const int command = letterOf(character);
  switch (command) {
    case 'A':
    case 'B':
    case 'C':
    case 'D':
    case 'E':
    case 'F':
    case 'G': {
      int semitone = letterSemitones[static_cast<std::size_t>(command - 'A')];
      const int sign = reader.read();
      if (sign == '#' || sign == '+' || sign == '-') {
        semitone += sign == '-' ? -1 : 1;
        if (!isBlackKey(semitone)) illegalCall();
      } else {
        reader.putBack();
      }
      const int length = reader.readLength();
      const int dots = reader.readDots();
      return queueNote(state_.octave, semitone, length, dots, call);
    }
    case 'N': {
      const NoteReader::Number number = reader.readNumber();
      if (number.value > 84) illegalCall();
      const int length = number.lengthMayFollow ? reader.readLength() : 0;
      const int dots = reader.readDots();
      if (number.value == 0)
        return queueRest(length == 0 ? state_.defaultLength : length, dots, call);
      return queueNote((number.value - 1) / 12, (number.value - 1) % 12 + 1, length, dots, call);
    }
    case 'P': {
      const NoteReader::Number number = reader.readNumber();
      if (number.value > 64) illegalCall();
      const int dots = reader.readDots();
      return number.value == 0 || queueRest(number.value, dots, call);
    }
    case 'L': {
      const NoteReader::Number number = reader.readNumber();
      if (number.value == 0 || number.value > 64) illegalCall();
      state_.defaultLength = number.value;
      return true;
    }
    case 'T': {
      const NoteReader::Number number = reader.readNumber();
      if (number.value < 32) illegalCall();
      state_.tempo = number.value;
      return true;
    }
    case 'O': {
      const NoteReader::Number number = reader.readNumber();
      if (number.value > 6) illegalCall();
      state_.octave = number.value;
      return true;
    }
    case '<':
      if (state_.octave > 0) --state_.octave;
      return true;
    case '>':
      if (state_.octave < 6) ++state_.octave;
      return true;
    case 'M': {
      const int mode = reader.read();
      if (mode == NoteReader::endMark) illegalCall();
      switch (letterOf(mode)) {
        case 'N':
          state_.articulation = Articulation::normal;
          return true;
        case 'L':
          state_.articulation = Articulation::legato;
          return true;
        case 'S':
          state_.articulation = Articulation::staccato;
          return true;
        case 'F':
          state_.playMode = PlayMode::foreground;
          return true;
        case 'B':
          state_.playMode = PlayMode::background;
          return true;
        default:
          illegalCall();
      }
    }
    case 'X':
      reader.enterStringVariable();
      return true;
    default:
      illegalCall();
  }
}

// A note of its own length (0: the default length): its sound, then the gap that its
// articulation leaves. After a refused gap only the gap is written when the command is read
// again.
bool TonePlayer::queueNote(int octave, int semitone, int length, int dots, CallState& call) {
  const int units = unitsFor(state_.tempo, length == 0 ? state_.defaultLength : length, dots);
  int sound = units;
  int gap = 0;
  switch (state_.articulation) {
    case Articulation::normal:
      sound = units * 7 / 8;
      gap = units / 8;
      break;
    case Articulation::staccato:
      sound = units * 3 / 4;
      gap = units / 4;
      break;
    case Articulation::legato:
      break;
  }
  if (sound == 0) sound = 1;
  if (!soundPartQueued_) {
    if (!tryWrite(ToneEntry{ToneKind::note, ticksOf(sound), divisorFor(octave, semitone)}))
      return false;
    call.queuedNote = true;
  }
  if (gap > 0 && !tryWrite(ToneEntry{ToneKind::gap, ticksOf(gap), ToneOutput::silentDivisor})) {
    soundPartQueued_ = true;
    return false;
  }
  soundPartQueued_ = false;
  return true;
}

bool TonePlayer::queueRest(int length, int dots, CallState& call) {
  const int units = unitsFor(state_.tempo, length, dots);
  if (!tryWrite(ToneEntry{ToneKind::note, ticksOf(units), ToneOutput::silentDivisor})) return false;
  call.queuedNote = true;
  return true;
}

int TonePlayer::queuedBytes() const noexcept {
  SpinGuard guard(lock_);
  return queue_.bytesInUse();
}

int TonePlayer::queuedEntries(std::span<ToneEntry, ToneQueue::capacity> out) const noexcept {
  SpinGuard guard(lock_);
  return queue_.copyEntries(out);
}

std::vector<ToneEntry> TonePlayer::queuedEntries() const {
  std::array<ToneEntry, ToneQueue::capacity> entries{};
  const int count = queuedEntries(entries);
  return {entries.begin(), entries.begin() + count};
}

}  // namespace quillmor
