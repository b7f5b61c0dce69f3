// Any note strings with any variables: playNotes either completes or raises one FatalError of
// number 5, 7 or 13, and the queue stays whole. Anything else traps.
//
// Input: the note strings up to the first NUL, one playNotes call per line; what follows the
// NUL fills the variables: strings split at NULs, numbers from the raw bytes. Variables sit at
// handles 0x0101, 0x0202, 0x0303 and 0x0404, whose reference bytes are no NUL.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "console/FatalError.hpp"
#include "console/StopKeyTrap.hpp"
#include "console/TonePlayer.hpp"
#include "platform/sim/SimPlatform.hpp"

namespace {

using namespace quillmor;

// Idle passes one input may take, so that long notes and waits stay cheap.
constexpr int idleBudget = 3000;
struct OutOfBudget {};

template <typename T>
T bytesAt(std::string_view data, std::size_t offset) {
  unsigned char raw[sizeof(T)] = {};
  for (std::size_t i = 0; i < sizeof(T) && offset + i < data.size(); ++i)
    raw[i] = static_cast<unsigned char>(data[offset + i]);
  T value;
  std::memcpy(&value, raw, sizeof(T));
  return value;
}

void fillVariables(NoteVariables& variables, std::string_view data) {
  for (std::uint16_t k = 0; k < 4; ++k) {
    const auto handle = static_cast<std::uint16_t>((k + 1) * 0x0101);
    variables.setInteger(handle, bytesAt<std::int16_t>(data, 2u * k));
    variables.setSingle(handle, std::bit_cast<float>(bytesAt<std::uint32_t>(data, 4u * k)));
    variables.setDouble(handle, std::bit_cast<double>(bytesAt<std::uint64_t>(data, 8u * k)));
  }
  std::string_view rest = data;
  for (std::uint16_t k = 0; k < 4 && !rest.empty(); ++k) {
    const std::size_t end = rest.find('\0');
    variables.setString(static_cast<std::uint16_t>((k + 1) * 0x0101), Text{rest.substr(0, end)});
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
  }
}

bool validDivisor(std::uint16_t divisor) {
  return divisor == ToneOutput::silentDivisor || (divisor >= 150 && divisor <= 18356);
}

// The ring holds whole entries, at most 38, and notesWaiting counts its note entries.
void checkQueue(const TonePlayer& player) {
  const int bytes = player.queuedBytes();
  if (bytes % ToneQueue::entryBytes != 0 || bytes > 190) __builtin_trap();
  int notes = 0;
  for (const ToneEntry& entry : player.queuedEntries()) {
    if (entry.ticks == 0 || !validDivisor(entry.divisor)) __builtin_trap();
    if (entry.kind == ToneKind::note)
      ++notes;
    else if (entry.kind != ToneKind::gap || entry.divisor != ToneOutput::silentDivisor)
      __builtin_trap();
  }
  if (notes != player.notesWaiting()) __builtin_trap();
}

// Divisors only while open, and only real pitches or silence.
void checkToneEvents(const SimPlatform& sim) {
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = input.find('\0');
  std::string_view notes = input.substr(0, nul);
  const std::string_view extra =
      nul == std::string_view::npos ? std::string_view{} : input.substr(nul + 1);

  SimPlatform sim;
  EndActions endActions;
  StopKeyTrap keys(sim, endActions);
  TonePlayer player(sim, endActions, keys);
  fillVariables(player.variables(), extra);
  int idles = 0;
  sim.setOnIdle([&] {
    if (++idles > idleBudget) throw OutOfBudget{};
  });

  try {
    for (;;) {
      const std::size_t end = notes.find('\n');
      player.playNotes(notes.substr(0, end));
      checkQueue(player);
      if (end == std::string_view::npos) break;
      notes.remove_prefix(end + 1);
    }
    while (player.isPlaying()) sim.idle();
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

  endActions.runAll();
  if (sim.toneOutputOpen() || player.isPlaying() || player.hasQueueStorage()) __builtin_trap();
  return 0;
}
