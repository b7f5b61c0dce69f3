#include "console/TonePlayer.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <new>
#include <thread>

#include "console/FatalError.hpp"
#include "console/StopKeyTrap.hpp"

namespace quillmor {

namespace {

[[noreturn]] void fail(int number) {
  throw FatalError(number);
}
[[noreturn]] void illegalCall() {
  fail(errorNumbers::illegalFunctionCall);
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

// Tone ticks of x units: a unit is 2/3 of a tick, so notes run about 1.03 times their nominal
// length.
std::uint16_t ticksOf(int units) noexcept {
  return static_cast<std::uint16_t>(units + units / 2);
}

// Units of a note of length n at the tempo, with its dots. The largest (T32, whole note,
// dotted without end) stays below 6000, so its ticks fit 16 bits.
int unitsFor(int tempo, int length, int dots) noexcept {
  int units = 96000 / (tempo * length);
  int addition = units / 2;
  for (int dot = 0; dot < dots && addition > 0; ++dot) {
    units += addition;
    addition /= 2;
  }
  return units;
}

// A byte of 128-255 stands for the command letter of its low 7 bits; letters are matched in
// upper case.
int letterOf(int character) noexcept {
  const int low = character & 0x7F;
  return low >= 'a' && low <= 'z' ? low - 'a' + 'A' : low;
}

bool isDigit(int character) noexcept {
  return character >= '0' && character <= '9';
}

}  // namespace

// Reads a note string and the strings that "X" nests into it, one character at a time.
class NoteReader {
 public:
  static constexpr int endMark = -1;

  explicit NoteReader(std::string_view text) noexcept { frames_[0].text = text; }

  // The next character of the current string, blanks skipped and "a"-"z" folded to upper
  // case; endMark at the end of the current string.
  int read() noexcept {
    Frame& frame = frames_[depth_];
    while (frame.position < frame.text.size()) {
      const auto byte = static_cast<unsigned char>(frame.text[frame.position++]);
      if (byte == ' ' || byte == '\t') continue;
      back_ = frame.position - 1;
      return byte >= 'a' && byte <= 'z' ? byte - 'a' + 'A' : byte;
    }
    back_ = frame.position;
    return endMark;
  }
  // Moves back onto the character just read (nothing after endMark).
  void putBack() noexcept { frames_[depth_].position = back_; }

  std::size_t position() const noexcept { return frames_[depth_].position; }
  void moveTo(std::size_t position) noexcept { frames_[depth_].position = position; }

  // The next bytes exactly as they stand: no blank skipped, nothing folded.
  bool takeRaw(std::array<unsigned char, 3>& bytes) noexcept {
    Frame& frame = frames_[depth_];
    if (frame.text.size() - frame.position < bytes.size()) return false;
    for (auto& byte : bytes) byte = static_cast<unsigned char>(frame.text[frame.position++]);
    return true;
  }

  // Reads on in text until it ends; false when that would nest too deep.
  bool enter(std::string_view text) noexcept {
    if (depth_ == TonePlayer::maxNesting) return false;
    frames_[++depth_] = Frame{text, 0};
    return true;
  }
  // Back to the string that held the reference; false in the outermost string.
  bool leave() noexcept {
    if (depth_ == 0) return false;
    --depth_;
    return true;
  }

 private:
  struct Frame {
    std::string_view text;
    std::size_t position = 0;
  };
  std::array<Frame, TonePlayer::maxNesting + 1> frames_{};
  int depth_ = 0;
  std::size_t back_ = 0;
};

namespace {

bool isLetter(int character) noexcept {
  if (character == NoteReader::endMark) return false;
  const int letter = letterOf(character);
  return letter >= 'A' && letter <= 'Z';
}

struct Digits {
  std::uint16_t value = 0;
  bool endedBySemicolon = false;
};

// Decimal digits into a 16-bit value. Up to four digits end at the first other character (a
// ";" there is consumed); a fifth digit is taken only where nothing but blanks follows it up
// to the end of the string. No digit at all gives 0.
Digits readDigits(NoteReader& reader) {
  Digits digits;
  for (int count = 0;;) {
    const int character = reader.read();
    if (isDigit(character)) {
      digits.value = static_cast<std::uint16_t>(digits.value * 10 + (character - '0'));
      if (++count == 5) {
        if (reader.read() != NoteReader::endMark) illegalCall();
        return digits;
      }
      continue;
    }
    if (character == ';') {
      digits.endedBySemicolon = true;
      return digits;
    }
    reader.putBack();
    return digits;
  }
}

// Every command looks at the low 8 bits of its number only, so -214 and 298 both act as 42.
int low8(int value) noexcept {
  return value & 0xFF;
}

// The optional length of digits after a note; 0 when none stands.
int readLength(NoteReader& reader) {
  const int length = low8(readDigits(reader).value);
  if (length > 64) illegalCall();
  return length;
}

int readDots(NoteReader& reader) {
  int dots = 0;
  while (reader.read() == '.') ++dots;
  reader.putBack();
  return dots;
}

struct Reference {
  std::uint8_t type;
  std::uint16_t handle;
};

Reference readReference(NoteReader& reader) {
  std::array<unsigned char, 3> bytes{};
  if (!reader.takeRaw(bytes) || bytes[0] >= 9) illegalCall();
  return Reference{bytes[0], static_cast<std::uint16_t>(bytes[1] | bytes[2] << 8)};
}

// Round to nearest, halves to even. A value that no 16-bit integer holds (or NaN) is out of
// range for every command.
int roundToInteger(double value) {
  if (!(value >= -32768.5 && value <= 32767.5)) illegalCall();
  double rounded = std::round(value);
  if (std::fabs(value - std::trunc(value)) == 0.5) rounded = 2.0 * std::round(value / 2.0);
  if (rounded < -32768.0 || rounded > 32767.0) illegalCall();
  return static_cast<int>(rounded);
}

// "=" and its reference. Type codes 0, 1, 5, 6 and 7 name no kind of variable and give 0.
int readVariableNumber(NoteReader& reader, const NoteVariables& variables) {
  const Reference reference = readReference(reader);
  switch (reference.type) {
    case variableTypes::integer:
      return variables.integer(reference.handle);
    case variableTypes::single:
      return roundToInteger(variables.single(reference.handle));
    case variableTypes::doublePrecision:
      return roundToInteger(variables.doublePrecision(reference.handle));
    case variableTypes::string:
      fail(errorNumbers::typeMismatch);
    default:
      return 0;
  }
}

struct Number {
  int value;             // low 8 bits
  bool lengthMayFollow;  // ended by ";" or taken from a variable
};

// The number after N, O, P, T or L: signs ("+" dropped, "-" negates), "=" and a variable
// reference, or digits.
Number readNumber(NoteReader& reader, const NoteVariables& variables) {
  bool negative = false;
  for (;;) {
    const int character = reader.read();
    if (character == NoteReader::endMark || isLetter(character)) illegalCall();
    if (character == '+') continue;
    if (character == '-') {
      negative = !negative;
      continue;
    }
    int value = 0;
    bool lengthMayFollow = true;
    if (character == '=') {
      value = readVariableNumber(reader, variables);
    } else {
      reader.putBack();
      const Digits digits = readDigits(reader);
      value = digits.value;
      lengthMayFollow = digits.endedBySemicolon;
    }
    return Number{low8(negative ? -value : value), lengthMayFollow};
  }
}

void enterStringVariable(NoteReader& reader, const NoteVariables& variables) {
  const Reference reference = readReference(reader);
  if (reference.type != variableTypes::string) fail(errorNumbers::typeMismatch);
  if (!reader.enter(variables.string(reference.handle))) fail(errorNumbers::outOfMemory);
}

}  // namespace

// Holds the tick off for a few loads and stores of the ring.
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
  output_.setTickSink(this);
  initTonePlayer();
  endActions.add(EndActions::silenceTones, [this] {
    stopTones();
    releaseQueueStorage();
  });
}

TonePlayer::~TonePlayer() {
  output_.closeToneOutput();
  output_.setTickSink(nullptr);
}

void TonePlayer::initTonePlayer() {
  if (!ring_) {
    try {
      ring_ = std::make_unique<std::uint8_t[]>(ringBytes);
    } catch (const std::bad_alloc&) {
      fail(errorNumbers::outOfMemory);
    }
  }
  stopTones();
  state_ = PlayState{};
}

void TonePlayer::releaseQueueStorage() noexcept {
  SpinGuard guard(lock_);
  ring_.reset();
}

void TonePlayer::stopTones() {
  // Closing first waits for a running tick, so nothing below races with it.
  output_.closeToneOutput();
  SpinGuard guard(lock_);
  readPosition_ = 0;
  writePosition_ = 0;
  bytesInUse_ = 0;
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
  const std::array<std::uint8_t, entryBytes> bytes{
      static_cast<std::uint8_t>(entry.kind), static_cast<std::uint8_t>(entry.ticks & 0xFF),
      static_cast<std::uint8_t>(entry.ticks >> 8), static_cast<std::uint8_t>(entry.divisor & 0xFF),
      static_cast<std::uint8_t>(entry.divisor >> 8)};
  SpinGuard guard(lock_);
  if (bytesInUse_ > acceptLimit) return false;
  for (const std::uint8_t byte : bytes) {
    ring_[static_cast<std::size_t>(writePosition_)] = byte;
    writePosition_ = (writePosition_ + 1) % ringBytes;
  }
  bytesInUse_ += entryBytes;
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
    roomMade = bytesInUse_ > acceptLimit;
    if (bytesInUse_ == 0) {
      stopped = true;
      readPosition_ = 0;
      writePosition_ = 0;
      ticksLeft_.store(0);
      notesWaiting_.store(0);
      closing_.store(true);
      isPlaying_.store(false);
    } else {
      std::array<std::uint8_t, entryBytes> bytes{};
      for (auto& byte : bytes) {
        byte = ring_[static_cast<std::size_t>(readPosition_)];
        readPosition_ = (readPosition_ + 1) % ringBytes;
      }
      bytesInUse_ -= entryBytes;
      // ticksLeft first: isBusy reads notesWaiting, then ticksLeft, on another thread, and
      // must never see the note taken while its ticks are not there yet.
      ticksLeft_.store(static_cast<std::uint16_t>(bytes[1] | bytes[2] << 8));
      if (static_cast<ToneKind>(bytes[0]) == ToneKind::note) notesWaiting_.fetch_sub(1);
      divisor = static_cast<std::uint16_t>(bytes[3] | bytes[4] << 8);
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
  if (!ring_) fail(errorNumbers::outOfMemory);  // released by the end action
  NoteReader reader(noteString);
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
    platform_.idle();
  }
  keys_.keyboardService();
  if (!call.waitedForRoom && call.queuedNote) startPlayer();
  if (state_.playMode == PlayMode::background) return;
  // Foreground: back when at most one note waits and the tone now playing is nearly done.
  for (;;) {
    keys_.keyboardService();
    if (!isBusy()) return;
    platform_.idle();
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
      const int length = readLength(reader);
      const int dots = readDots(reader);
      return queueNote(state_.octave, semitone, length, dots, call);
    }
    case 'N': {
      const Number number = readNumber(reader, variables_);
      if (number.value > 84) illegalCall();
      const int length = number.lengthMayFollow ? readLength(reader) : 0;
      const int dots = readDots(reader);
      if (number.value == 0)
        return queueRest(length == 0 ? state_.defaultLength : length, dots, call);
      return queueNote((number.value - 1) / 12, (number.value - 1) % 12 + 1, length, dots, call);
    }
    case 'P': {
      const Number number = readNumber(reader, variables_);
      if (number.value > 64) illegalCall();
      const int dots = readDots(reader);
      return number.value == 0 || queueRest(number.value, dots, call);
    }
    case 'L': {
      const Number number = readNumber(reader, variables_);
      if (number.value == 0 || number.value > 64) illegalCall();
      state_.defaultLength = number.value;
      return true;
    }
    case 'T': {
      const Number number = readNumber(reader, variables_);
      if (number.value < 32) illegalCall();
      state_.tempo = number.value;
      return true;
    }
    case 'O': {
      const Number number = readNumber(reader, variables_);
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
      enterStringVariable(reader, variables_);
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
  return bytesInUse_;
}

std::vector<ToneEntry> TonePlayer::queuedEntries() const {
  std::array<std::uint8_t, ringBytes> ring{};
  int position = 0;
  int bytes = 0;
  {
    SpinGuard guard(lock_);
    if (ring_) std::copy(ring_.get(), ring_.get() + ringBytes, ring.begin());
    position = readPosition_;
    bytes = bytesInUse_;
  }
  std::vector<ToneEntry> entries;
  const auto at = [&](int offset) {
    return ring[static_cast<std::size_t>((position + offset) % ringBytes)];
  };
  for (int offset = 0; offset + entryBytes <= bytes; offset += entryBytes) {
    entries.push_back(ToneEntry{static_cast<ToneKind>(at(offset)),
                                static_cast<std::uint16_t>(at(offset + 1) | at(offset + 2) << 8),
                                static_cast<std::uint16_t>(at(offset + 3) | at(offset + 4) << 8)});
  }
  return entries;
}

}  // namespace quillmor
