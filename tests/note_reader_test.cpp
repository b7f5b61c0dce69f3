// Reading note strings: characters, commands, numbers, variable references, pitches and
// lengths, observed as the entries a call leaves in the queue, and the reader on its own.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "console/FatalError.hpp"
#include "console/NoteReader.hpp"
#include "console/StopKeyTrap.hpp"
#include "console/TonePlayer.hpp"
#include "platform/sim/SimPlatform.hpp"
#include "tests/ErrorNumber.hpp"

namespace quillmor {
namespace {

using namespace std::string_literals;

constexpr std::uint16_t silent = ToneOutput::silentDivisor;

ToneEntry note(std::uint16_t ticks, std::uint16_t divisor) {
  return ToneEntry{ToneKind::note, ticks, divisor};
}
ToneEntry gap(std::uint16_t ticks) {
  return ToneEntry{ToneKind::gap, ticks, silent};
}
ToneEntry rest(std::uint16_t ticks) {
  return ToneEntry{ToneKind::note, ticks, silent};
}

std::string ref(std::uint8_t type, std::uint16_t handle) {
  return NoteVariables::reference(type, handle);
}

// Divisors of octave 4 and the show's notes.
constexpr std::uint16_t c4 = 1139;       // N49, 1047 Hz
constexpr std::uint16_t cSharp4 = 1075;  // N50, 1109 Hz
constexpr std::uint16_t f3 = 1706;       // N42, 699 Hz

// A fresh machine whose player is put into background mode, so that a call only queues; no
// tick runs until the test waits.
struct Machine {
  SimPlatform sim;
  EndActions endActions;
  StopKeyTrap keys{sim, endActions};
  TonePlayer player{sim, endActions, keys};

  Machine() { player.playNotes("MB"); }
  std::vector<ToneEntry> queue(std::string_view notes) {
    player.playNotes(notes);
    return player.queuedEntries();
  }
};

int errorOf(Machine& machine, std::string_view notes) {
  return errorNumberOf([&] { machine.player.playNotes(notes); });
}

struct QueueCase {
  std::string notes;
  std::vector<ToneEntry> entries;
};

// At the initial T120 L4 a quarter note has 200 units: sound 175 -> 262 ticks, gap 25 -> 37.
TEST(NoteReader, QueuesTheEntriesOfEachCommand) {
  const std::vector<QueueCase> cases = {
      {"N42 L16 T255", {note(262, f3), gap(37)}},
      {"n42 l16 t255", {note(262, f3), gap(37)}},
      {"N 4 2 L 1 6 T 2 5 5", {note(262, f3), gap(37)}},
      {"\tN\t42\t", {note(262, f3), gap(37)}},
      {"N42;L16", {note(262, f3), gap(37)}},
      {"L16 T255 N42", {note(30, f3), gap(3)}},
      {"C", {note(262, c4), gap(37)}},
      {"c", {note(262, c4), gap(37)}},
      {"C0", {note(262, c4), gap(37)}},
      {"C;", {note(262, c4), gap(37)}},
      {"C4", {note(262, c4), gap(37)}},
      {"C8", {note(130, c4), gap(18)}},
      {"C.", {note(393, c4), gap(55)}},     // u 300: sound 262, gap 37
      {"C..", {note(459, c4), gap(64)}},    // u 350: sound 306, gap 43
      {"C . .", {note(459, c4), gap(64)}},  // blanks between dots too
      {"C4.", {note(393, c4), gap(55)}},    // length before the dots
      {"MS C", {note(225, c4), gap(75)}},   // sound 150, gap 50
      {"ML C", {note(300, c4)}},            // all of it sounds
      {"MS MN C", {note(262, c4), gap(37)}},
      {"L64 T255 C", {note(6, c4)}},  // u 5: sound 4, gap 0 is not queued
      {"C#", {note(262, cSharp4), gap(37)}},
      {"C+", {note(262, cSharp4), gap(37)}},
      {"D-", {note(262, cSharp4), gap(37)}},
      {"A-", {note(262, 718), gap(37)}},  // G sharp of octave 4: 1661 Hz
      {"N49 N50", {note(262, c4), gap(37), note(262, cSharp4), gap(37)}},
      {"N42;8", {note(130, f3), gap(18)}},
      {"N42.", {note(393, f3), gap(55)}},
      {"N0", {rest(300)}},
      {"N;", {rest(300)}},
      {"N0;8", {rest(150)}},
      {"N0;8.", {rest(225)}},
      {"N.", {rest(450)}},     // no digit: N0, then its dot
      {"MS N0", {rest(300)}},  // articulation does not apply to rests
      {"P0", {}},
      {"P0.", {}},
      {"P4", {rest(300)}},
      {"P8..", {rest(262)}},  // u 100 + 50 + 25 = 175
      {"L8 P4", {rest(300)}},
      {"L8 C", {note(130, c4), gap(18)}},
      {"O0 <C", {note(262, 18356), gap(37)}},  // 65 Hz
      {"O6 >C", {note(262, 285), gap(37)}},    // 4186 Hz
      {"O3 > C", {note(262, c4), gap(37)}},
      {"O5 < C", {note(262, c4), gap(37)}},
      {"T32 L1 C", {note(3937, c4), gap(562)}},  // u 3000: sound 2625, gap 375
      {"", {}},
      {"   \t ", {}},
  };
  for (const QueueCase& test : cases) {
    SCOPED_TRACE(test.notes);
    Machine machine;
    EXPECT_EQ(machine.queue(test.notes), test.entries);
  }
}

struct StateCase {
  std::string notes;
  PlayState state;
};

PlayState background(int tempo, int length, int octave,
                     Articulation articulation = Articulation::normal) {
  return PlayState{tempo, length, octave, articulation, PlayMode::background};
}

// Settings, and numbers: 16-bit values of which every command sees the low 8 bits, signs, and
// a fifth digit at the very end of the string.
TEST(NoteReader, SetsThePlayStateFromItsNumbers) {
  const std::vector<StateCase> cases = {
      {"", background(120, 4, 4)},
      {"N42 L16 T255", background(255, 16, 4)},
      {"L64 T32 O0", background(32, 64, 0)},
      {"L1 T255 O6", background(255, 1, 6)},
      {"T+120", background(120, 4, 4)},
      {"T++ +200", background(200, 4, 4)},
      {"T--200", background(200, 4, 4)},
      {"O-250", background(120, 4, 6)},    // -250 mod 256 = 6
      {"L272", background(120, 16, 4)},    // 272 mod 256 = 16
      {"L00016", background(120, 16, 4)},  // five digits at the end
      {"L 0 0 0 1 6  ", background(120, 16, 4)},
      {"T65568", background(32, 4, 4)},   // 65568 mod 65536 = 32
      {"T99999", background(159, 4, 4)},  // 99999 mod 65536 = 34463, mod 256 = 159
      {"O0 <", background(120, 4, 0)},
      {"O6 >", background(120, 4, 6)},
      {"O3 > > <", background(120, 4, 4)},
      {"MS", background(120, 4, 4, Articulation::staccato)},
      {"ML", background(120, 4, 4, Articulation::legato)},
      {"ML MN", background(120, 4, 4)},
      {"ml", background(120, 4, 4, Articulation::legato)},
      {"L8;T200;O2;", background(200, 8, 2)},
      {"O;", background(120, 4, 0)},  // no digit is 0
      {"MF", PlayState{}},
  };
  for (const StateCase& test : cases) {
    SCOPED_TRACE(test.notes);
    Machine machine;
    machine.player.playNotes(test.notes);
    EXPECT_EQ(machine.player.playState(), test.state);
  }
}

TEST(NoteReader, SettingsPersistFromCallToCall) {
  Machine machine;
  machine.player.playNotes("L8 T240 O2 MS");
  machine.player.playNotes("");
  EXPECT_EQ(machine.queue("C"), (std::vector<ToneEntry>{note(55, 4554), gap(18)}));
}

TEST(NoteReader, NumbersAfterNAreReadTheSameWay) {
  const std::vector<QueueCase> cases = {
      {"N298", {note(262, f3), gap(37)}},   // 298 mod 256 = 42
      {"N-214", {note(262, f3), gap(37)}},  // -214 mod 256 = 42
      {"N+42", {note(262, f3), gap(37)}},
      {"N+ +42", {note(262, f3), gap(37)}},
      {"N-214;8", {note(130, f3), gap(18)}},
      {"N-;8", {rest(150)}},
      {"N00042", {note(262, f3), gap(37)}},
      {"C272", {note(64, c4), gap(9)}},  // a note's own length: 272 mod 256 = 16
      {"C00008", {note(130, c4), gap(18)}},
  };
  for (const QueueCase& test : cases) {
    SCOPED_TRACE(test.notes);
    Machine machine;
    EXPECT_EQ(machine.queue(test.notes), test.entries);
  }
}

struct PitchCase {
  std::string notes;
  std::uint16_t divisor;
};

TEST(NoteReader, PitchesOfTheShowsNotesAndTheEnds) {
  const std::vector<PitchCase> cases = {
      {"N16", 7648},  {"N32", 3043},  {"N42", 1706},  {"N48", 1207},   {"N49", 1139},
      {"N50", 1075},  {"N1", 18356},  {"N84", 150},   {"O1 D#", 7648}, {"O2 G", 3043},
      {"O3 F", 1706}, {"O3 B", 1207}, {"O4 C", 1139}, {"O4 C#", 1075}, {"O0 C", 18356},
      {"O6 B", 150},  {"O6 A#", 159},  // 7459 Hz
      {"O5 E-", 479},                  // D sharp of octave 5: 2489 Hz
  };
  for (const PitchCase& test : cases) {
    SCOPED_TRACE(test.notes);
    Machine machine;
    const auto entries = machine.queue(test.notes);
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.front().divisor, test.divisor);
    EXPECT_EQ(entries.front().kind, ToneKind::note);
  }
}

TEST(NoteReader, NDoesNotChangeTheOctave) {
  Machine machine;
  machine.player.playNotes("O2 N84");
  EXPECT_EQ(machine.player.playState().octave, 2);
}

// Bytes 128-255 stand for the command letter of their low 7 bits.
TEST(NoteReader, HighBytesActAsTheirLowSevenBits) {
  const std::vector<QueueCase> cases = {
      {"\xC3", {note(262, c4), gap(37)}},  // 'C' | 0x80
      {"\xE3", {note(262, c4), gap(37)}},  // 'c' | 0x80
      {"\xCD\xCC\xC3", {note(300, c4)}},   // M L C
      {"\xCE"
       "42",
       {note(262, f3), gap(37)}},  // N 4 2
  };
  for (const QueueCase& test : cases) {
    SCOPED_TRACE(test.notes);
    Machine machine;
    EXPECT_EQ(machine.queue(test.notes), test.entries);
  }
}

struct ErrorCase {
  std::string notes;
  int error;
};

constexpr int illegal = errorNumbers::illegalFunctionCall;
constexpr int mismatch = errorNumbers::typeMismatch;
constexpr int outOfMemory = errorNumbers::outOfMemory;

TEST(NoteReader, BadCommandsFailWithIllegalFunctionCall) {
  struct Group {
    const char* what;
    std::vector<std::string> notes;
  };
  const std::vector<Group> groups = {
      {"characters that are no command",
       {";",
        ",",
        ".",
        "#",
        "+",
        "-",
        "=",
        "1",
        "H",
        "Z",
        "!",
        "\x01",
        "\xA0",
        "\xB1",
        "C;;",
        "N42,L16",
        "N42 L16 T255 ,",
        "P4;8",
        "L4.",
        "T120."}},
      {"a number at the end or on a letter",
       {"N", "O", "P", "T", "L", "NA", "N\xC3", "L C", "N+", "N-", "N +", "T-", "N-C", "N++"}},
      {"M at the end or with another letter", {"M", "MX", "M;", "M ", "MM"}},
      {"values out of range",
       {"N85", "N-1", "P65", "L0", "L65", "L;", "L256", "T31", "T0", "T;", "O7", "C65", "C255",
        "N42;65", "N0;65"}},
      {"sharps and flats that name no note",
       {"C-", "F-", "B#", "B+", "E#", "E+", "O0 C-", "O6 B#"}},
      {"a fifth digit followed by anything",
       {"N123456", "N12345;", "N12345C", "T65568 C", "C00004."}},
  };
  for (const Group& group : groups) {
    for (const std::string& notes : group.notes) {
      SCOPED_TRACE(group.what + (": " + ::testing::PrintToString(notes)));
      Machine machine;
      EXPECT_EQ(errorOf(machine, notes), illegal);
    }
  }
  Machine machine;
  EXPECT_EQ(errorOf(machine, "C00004 \t "), 0);  // only blanks after the fifth digit
}

TEST(NoteReader, AFailingCommandKeepsWhatEarlierCommandsDid) {
  Machine machine;
  EXPECT_EQ(errorOf(machine, "L8 C D , E"), illegal);
  EXPECT_EQ(machine.player.playState().defaultLength, 8);
  EXPECT_EQ(machine.player.queuedEntries(),
            (std::vector<ToneEntry>{note(130, c4), gap(18), note(130, 1015), gap(18)}));
}

// Variables of the calling program, named by "=" and "X" with a type code and a handle.
class NoteVariablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NoteVariables& v = machine.player.variables();
    v.setInteger(1, 42);
    v.setInteger(2, -214);
    v.setInteger(3, 16);
    v.setInteger(4, -42);
    v.setInteger(5, 288);
    v.setInteger(0x6120, 42);  // bytes " " and "a": taken as they stand
    v.setSingle(1, 41.5f);
    v.setSingle(2, 42.5f);
    v.setSingle(3, std::numeric_limits<float>::quiet_NaN());
    v.setSingle(4, 1e10f);
    v.setSingle(5, std::numeric_limits<float>::infinity());
    v.setSingle(6, 42.4999f);
    v.setDouble(1, 43.5);
    v.setDouble(2, -0.5);
    v.setDouble(3, 32767.5);
    v.setDouble(4, -32768.5);
    v.setString(1, "DE");
    v.setString(2, "C X" + ref(variableTypes::string, 2));  // names itself
    v.setString(3, "t255 l16");
    v.setString(4, "N");
    v.setString(5, "L8 C , D");
    // A chain: 10 names 11, ..., 13 names 14, which plays. "X" of 10 nests five levels.
    for (std::uint16_t h = 10; h < 14; ++h)
      v.setString(h, "X" + ref(variableTypes::string, static_cast<std::uint16_t>(h + 1)));
    v.setString(14, "C");
    v.setString(20, "X" + ref(variableTypes::string, 10));
  }

  Machine machine;
};

TEST_F(NoteVariablesTest, EqualsTakesTheNumberOfAVariable) {
  using namespace variableTypes;
  const std::vector<QueueCase> cases = {
      {"N=" + ref(integer, 1), {note(262, f3), gap(37)}},
      {"N=" + ref(integer, 2), {note(262, f3), gap(37)}},  // -214: low 8 bits 42
      {"N-=" + ref(integer, 4), {note(262, f3), gap(37)}},
      {"N+=" + ref(integer, 1), {note(262, f3), gap(37)}},
      {"N=" + ref(single, 1), {note(262, f3), gap(37)}},  // 41.5 to even: 42
      {"N=" + ref(single, 2), {note(262, f3), gap(37)}},  // 42.5 to even: 42
      {"N=" + ref(single, 6), {note(262, f3), gap(37)}},
      {"N=" + ref(doublePrecision, 1), {note(262, 1521), gap(37)}},  // 43.5: 44
      {"N=" + ref(doublePrecision, 2), {rest(300)}},                 // -0.5: 0
      {"N=" + ref(integer, 1) + "8", {note(130, f3), gap(18)}},      // a length follows
      {"N=" + ref(integer, 1) + ".", {note(393, f3), gap(55)}},
      {"N=" + ref(integer, 0x6120), {note(262, f3), gap(37)}},
      {"N=" + ref(integer, 99), {rest(300)}},  // never set: 0
      {"N=" + ref(single, 99), {rest(300)}},
      {"P=" + ref(integer, 3), {rest(75)}},
      {"L=" + ref(integer, 5) + "C", {note(31, c4), gap(4)}},  // 288: L32
  };
  for (const QueueCase& test : cases) {
    SCOPED_TRACE(::testing::PrintToString(test.notes));
    machine.player.initTonePlayer();
    machine.player.playNotes("MB");
    EXPECT_EQ(machine.queue(test.notes), test.entries);
  }
}

TEST_F(NoteVariablesTest, TypeCodesThatNameNoKindOfVariableGiveZero) {
  for (const std::uint8_t type : std::initializer_list<std::uint8_t>{0, 1, 5, 6, 7}) {
    SCOPED_TRACE(static_cast<int>(type));
    machine.player.stopTones();
    EXPECT_EQ(machine.queue("N=" + ref(type, 1)), (std::vector<ToneEntry>{rest(300)}));
    EXPECT_EQ(errorOf(machine, "X" + ref(type, 1)), mismatch);
  }
}

TEST_F(NoteVariablesTest, XReadsAStringVariableInPlace) {
  using namespace variableTypes;
  const std::vector<QueueCase> cases = {
      {"X" + ref(string, 1), {note(262, 1015), gap(37), note(262, 904), gap(37)}},
      {"C X" + ref(string, 1) + " F",
       {note(262, c4), gap(37), note(262, 1015), gap(37), note(262, 904), gap(37), note(262, 854),
        gap(37)}},
      {"X" + ref(string, 3) + "C", {note(30, c4), gap(3)}},  // folded there too
      {"X" + ref(string, 99), {}},                           // never set: empty
      {"X" + ref(string, 10), {note(262, c4), gap(37)}},     // five levels
  };
  for (const QueueCase& test : cases) {
    SCOPED_TRACE(::testing::PrintToString(test.notes));
    machine.player.initTonePlayer();
    machine.player.playNotes("MB");
    EXPECT_EQ(machine.queue(test.notes), test.entries);
  }
}

TEST_F(NoteVariablesTest, BadReferencesFail) {
  using namespace variableTypes;
  const std::vector<ErrorCase> cases = {
      {"N=" + ref(string, 1), mismatch},
      {"X" + ref(integer, 1), mismatch},
      {"X" + ref(single, 1), mismatch},
      {"X" + ref(doublePrecision, 1), mismatch},
      {"N=", illegal},
      {"N=\x02", illegal},
      {"N=\x02\x01", illegal},  // fewer than 3 bytes left
      {"X", illegal},
      {"X\x03\x01", illegal},
      {"N=" + ref(9, 1), illegal},
      {"N=" + ref(255, 1), illegal},
      {"X" + ref(9, 1), illegal},
      {"X" + ref(string, 4), illegal},   // "N" at the end of that string
      {"N=" + ref(single, 3), illegal},  // NaN
      {"N=" + ref(single, 4), illegal},  // no 16-bit integer holds 1e10
      {"N=" + ref(single, 5), illegal},
      {"N=" + ref(doublePrecision, 3), illegal},  // 32767.5 rounds to 32768
      {"X" + ref(string, 2), outOfMemory},        // names itself: the sixth level fails
      {"X" + ref(string, 20), outOfMemory},       // the chain one level deeper
  };
  for (const ErrorCase& test : cases) {
    SCOPED_TRACE(::testing::PrintToString(test.notes));
    machine.player.initTonePlayer();
    machine.player.playNotes("MB");
    EXPECT_EQ(errorOf(machine, test.notes), test.error);
  }
}

TEST_F(NoteVariablesTest, ExtremeDoublesWithinRangeAreTaken) {
  // -32768.5 rounds to even, -32768, whose low 8 bits are 0: N0.
  EXPECT_EQ(machine.queue("N=" + ref(variableTypes::doublePrecision, 4)),
            (std::vector<ToneEntry>{rest(300)}));
}

TEST_F(NoteVariablesTest, NestedFailuresKeepEarlierEntries) {
  // Five levels of "C" queue before the sixth level fails.
  EXPECT_EQ(errorOf(machine, "X" + ref(variableTypes::string, 2)), outOfMemory);
  EXPECT_EQ(machine.player.queuedEntries().size(), 10u);
  machine.player.initTonePlayer();
  machine.player.playNotes("MB");
  EXPECT_EQ(errorOf(machine, "X" + ref(variableTypes::string, 5)), illegal);
  EXPECT_EQ(machine.player.queuedEntries(), (std::vector<ToneEntry>{note(130, c4), gap(18)}));
  EXPECT_EQ(machine.player.playState().defaultLength, 8);
}

struct NumberCase {
  std::string text;
  int value;
  bool lengthMayFollow;
  int next;  // what read returns after the number
};

// The reader by itself: where a number ends and what is read after it.
TEST(NoteReader, ReadsANumberAndStopsWhereItEnds) {
  NoteVariables variables;
  variables.setInteger(1, -214);
  constexpr int end = NoteReader::endMark;
  const std::vector<NumberCase> cases = {
      {"42C", 42, false, 'C'},
      {"42;8", 42, true, '8'},
      {" + 4 2 , ", 42, false, ','},
      {"-=" + ref(variableTypes::integer, 1) + " x", 214, true, 'X'},  // -(-214)
      {"1234 5", 57, false, end},  // 12345: the fifth digit at the very end
      {"298.", 42, false, '.'},
      {";", 0, true, end},
      {"C", -1, false, 0},  // a letter where the number stands
  };
  for (const NumberCase& test : cases) {
    SCOPED_TRACE(::testing::PrintToString(test.text));
    NoteReader reader(test.text, variables);
    if (test.value < 0) {
      EXPECT_EQ(errorNumberOf([&] { reader.readNumber(); }), illegal);
      continue;
    }
    const NoteReader::Number number = reader.readNumber();
    EXPECT_EQ(number.value, test.value);
    EXPECT_EQ(number.lengthMayFollow, test.lengthMayFollow);
    EXPECT_EQ(reader.read(), test.next);
  }
}

TEST(NoteReader, ReadsNestedStringsAndGoesBackToWhereItLeft) {
  NoteVariables variables;
  variables.setString(1, "d e");
  const std::string notes = "C X" + ref(variableTypes::string, 1) + "F";
  NoteReader reader(notes, variables);
  EXPECT_EQ(reader.read(), 'C');
  const std::size_t afterC = reader.position();
  EXPECT_EQ(reader.read(), 'X');
  reader.enterStringVariable();
  EXPECT_EQ(reader.read(), 'D');
  EXPECT_EQ(reader.read(), 'E');
  EXPECT_EQ(reader.read(), NoteReader::endMark);
  reader.putBack();  // nothing to step back onto at the end
  EXPECT_EQ(reader.read(), NoteReader::endMark);
  ASSERT_TRUE(reader.leave());
  EXPECT_EQ(reader.read(), 'F');
  EXPECT_EQ(reader.read(), NoteReader::endMark);
  EXPECT_FALSE(reader.leave());
  reader.moveTo(afterC);  // a command read again
  EXPECT_EQ(reader.read(), 'X');
}

TEST(NoteVariables, MissingVariablesReadAsZeroOrEmpty) {
  NoteVariables v;
  EXPECT_EQ(v.integer(7), 0);
  EXPECT_EQ(v.single(7), 0.0f);
  EXPECT_EQ(v.doublePrecision(7), 0.0);
  EXPECT_EQ(v.string(7), "");
  v.setInteger(7, -3);
  v.setString(7, "ab");
  EXPECT_EQ(v.integer(7), -3);
  EXPECT_EQ(v.string(7), "ab");
  EXPECT_EQ(v.single(7), 0.0f);  // each type has its own handles
  v.clear();
  EXPECT_EQ(v.integer(7), 0);
  EXPECT_EQ(NoteVariables::reference(3, 0x1234), "\x03\x34\x12"s);
}

}  // namespace
}  // namespace quillmor
