// Any note strings with any variables: playNotes either completes or raises one FatalError of
// number 5, 7 or 13, and the queue stays whole. Anything else traps.
//
// Input: the note strings up to the first NUL, one playNotes call per line; what follows the
// NUL fills the variables: strings split at NULs, numbers from the raw bytes. Variables sit at
// handles 0x0101, 0x0202, 0x0303 and 0x0404, whose reference bytes are no NUL.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "console/FatalError.hpp"
#include "console/StopKeyTrap.hpp"
#include "console/TonePlayer.hpp"
#include "platform/sim/SimPlatform.hpp"
#include "platform/sim/SimulatedParts.hpp"

namespace {

using namespace quillmor;

// Tone ticks and waiting passes one input may take, so that long notes and waits stay cheap:
// about 2.6 s of sound.
constexpr int budget = 1500;
struct OutOfBudget {};

// The fuzzer's own machinery, outside the code under test, is kept out of the coverage that
// guides it: there it would only cost time.

template <typename T>
[[clang::no_sanitize("coverage")]] T bytesAt(std::string_view data, std::size_t offset) {
  unsigned char raw[sizeof(T)] = {};
  for (std::size_t i = 0; i < sizeof(T) && offset + i < data.size(); ++i)
    raw[i] = static_cast<unsigned char>(data[offset + i]);
  T value;
  std::memcpy(&value, raw, sizeof(T));
  return value;
}

[[clang::no_sanitize("coverage")]] void fillVariables(NoteVariables& variables,
                                                      std::string_view data) {
  for (std::uint16_t k = 0; k < 4; ++k) {
    const auto handle = static_cast<std::uint16_t>((k + 1) * 0x0101);
    variables.setInteger(handle, bytesAt<std::int16_t>(data, 2u * k));
    variables.setSingle(handle, std::bit_cast<float>(bytesAt<std::uint32_t>(data, 4u * k)));
    variables.setDouble(handle, std::bit_cast<double>(bytesAt<std::uint64_t>(data, 8u * k)));
  }
  // Every string too, empty where the data has run out: it reads as one never set.
  std::string_view rest = data;
  for (std::uint16_t k = 0; k < 4; ++k) {
    const std::size_t end = rest.find('\0');
    variables.setString(static_cast<std::uint16_t>((k + 1) * 0x0101), Text{rest.substr(0, end)});
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
  }
}

[[clang::no_sanitize("coverage")]] bool validDivisor(std::uint16_t divisor) {
  return divisor == ToneOutput::silentDivisor || (divisor >= 150 && divisor <= 18356);
}

// The ring holds whole entries, at most 38, and notesWaiting counts its note entries.
[[clang::no_sanitize("coverage")]] void checkQueue(const TonePlayer& player) {
  const int bytes = player.queuedBytes();
  if (bytes % ToneQueue::entryBytes != 0 || bytes > 190) __builtin_trap();
  std::array<ToneEntry, ToneQueue::capacity> entries;
  const int count = player.queuedEntries(entries);
  int notes = 0;
  for (const ToneEntry& entry : std::span(entries).first(static_cast<std::size_t>(count))) {
    if (entry.ticks == 0 || !validDivisor(entry.divisor)) __builtin_trap();
    if (entry.kind == ToneKind::note)
      ++notes;
    else if (entry.kind != ToneKind::gap || entry.divisor != ToneOutput::silentDivisor)
      __builtin_trap();
  }
  if (notes != player.notesWaiting()) __builtin_trap();
}

// Divisors only while open, and only real pitches or silence.
[[clang::no_sanitize("coverage")]] void checkToneEvents(const SimPlatform& sim) {
  bool open = false;
  for (const auto& event : sim.toneEvents()) {
    switch (event.kind) {
      case SimPlatform::ToneEventKind::open:
        if (open) __builtin_trap();
        open = true;
        break;
      case SimPlatform::ToneEventKind::divisor:
        if (!open || !validDivisor(event.divisor)) __builtin_trap();
        break;
      case SimPlatform::ToneEventKind::close:
        open = false;
        break;
    }
  }
}

// The simulated machine, with a wait that runs at once the tone ticks that the player says
// only count down (quietTicksAhead, which the real tick thread sleeps through): they take no
// entry, and a wait would find the player as busy after each of them as before, so running
// them in one pass changes nothing that the waits do or write. They take no virtual time; the
// tone events' times are not checked. Whether the player's claim holds is checked: the ticks
// take no entry and each counts one down.
class CountdownSkipping final : public SimulatedParts {
 public:
  CountdownSkipping(SimPlatform::Options options, int& spent)
      : SimulatedParts(std::move(options)), spent_(spent) {}
  void watch(TonePlayer& player) { player_ = &player; }

  // No vptr checks either: they would run on every tick skipped.
  [[clang::no_sanitize("coverage", "vptr")]] void sleepUntilDue() override {
    spend(1);
    sim().sleepUntilDue();
    if (!sim().toneOutputOpen()) return;
    const std::int64_t quiet = player_->quietTicksAhead();
    if (quiet <= 0) return;
    spend(static_cast<int>(quiet));
    const int bytes = player_->queuedBytes();
    const std::int64_t left = player_->ticksLeft();
    for (std::int64_t tick = 0; tick < quiet; ++tick) player_->onToneTick();
    if (player_->queuedBytes() != bytes || player_->ticksLeft() != left - quiet) __builtin_trap();
  }

 private:
  [[clang::no_sanitize("coverage")]] void spend(int units) {
    spent_ += units;
    if (spent_ > budget) throw OutOfBudget{};
  }

  int& spent_;
  TonePlayer* player_ = nullptr;
};

// One machine for the whole run, made as good as new after every input. The stop-key trap only
// serves the waits' keyboard service here: its end actions run after the first input only.
struct Machine {
  int spent = 0;
  CountdownSkipping platform{oneIdlePerTick(), spent};
  SimPlatform& sim = platform.sim();
  EndActions endActions;
  StopKeyTrap keys{platform, endActions};
  TonePlayer player{platform, endActions, keys};
  std::string variablesFrom;

  Machine() {
    platform.watch(player);
    fillVariables(player.variables(), variablesFrom);
  }

  // The variables follow from the bytes after the NUL alone, and playing only reads them: they
  // are filled again only when those bytes differ from the last input's.
  void setVariables(std::string_view data) {
    if (data == variablesFrom) return;
    fillVariables(player.variables(), data);
    variablesFrom.assign(data);
  }

  // Once the end actions have run.
  void startAnew() {
    sim.reset();
    player.start(endActions);
    spent = 0;
  }

  // A wait of the simulated machine runs the next tone tick whenever the output is open.
  static SimPlatform::Options oneIdlePerTick() {
    SimPlatform::Options options;
    options.waitQuantumNs = SimPlatform::second;
    return options;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = input.find('\0');
  std::string_view notes = input.substr(0, nul);
  const std::string_view extra =
      nul == std::string_view::npos ? std::string_view{} : input.substr(nul + 1);

  static Machine machine;
  SimPlatform& sim = machine.sim;
  TonePlayer& player = machine.player;
  machine.setVariables(extra);

  try {
    for (;;) {
      const std::size_t end = notes.find('\n');
      player.playNotes(notes.substr(0, end));
      checkQueue(player);
      if (end == std::string_view::npos) break;
      notes.remove_prefix(end + 1);
    }
    while (player.isPlaying()) machine.platform.sleepUntilDue();
    if (player.queuedBytes() != 0 || player.notesWaiting() != 0) __builtin_trap();
  } catch (const FatalError& error) {
    const int number = error.number();
    if (number != errorNumbers::illegalFunctionCall && number != errorNumbers::outOfMemory &&
        number != errorNumbers::typeMismatch)
      __builtin_trap();
    checkQueue(player);
  } catch (const OutOfBudget&) {
  } catch (...) {
    __builtin_trap();
  }
  checkToneEvents(sim);

  machine.endActions.runAll();
  if (sim.toneOutputOpen() || player.isPlaying() || player.hasQueueStorage()) __builtin_trap();
  machine.startAnew();
  return 0;
}
