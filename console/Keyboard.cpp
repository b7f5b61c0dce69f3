#include "console/Keyboard.hpp"

#include <array>
#include <cstdint>

namespace quillmor {

namespace {

struct CodeRange {
  std::uint8_t first;
  std::uint8_t last;
};

// Extended codes of keys without a character that readKey reports (PC keyboard codes).
constexpr CodeRange reportedRanges[] = {
    {59, 68},    // F1-F10
    {84, 93},    // Shift+F1-F10
    {94, 103},   // Ctrl+F1-F10
    {104, 113},  // Alt+F1-F10
    {133, 134},  // F11, F12
    {135, 140},  // Shift, Ctrl, Alt + F11, F12
    {16, 25},    // Alt+Q-P
    {30, 38},    // Alt+A-L
    {44, 50},    // Alt+Z-M
    {120, 131},  // Alt+1-0, Alt+-, Alt+=
    {71, 73},    // Home, Up, PgUp
    {75, 75},    // Left
    {77, 77},    // Right
    {79, 83},    // End, Down, PgDn, Ins, Del
    {114, 119},  // Ctrl+PrtSc, Ctrl+Left, Ctrl+Right, Ctrl+End, Ctrl+PgDn, Ctrl+Home
    {132, 132},  // Ctrl+PgUp
    {15, 15},    // Shift+Tab
    {3, 3},      // Ctrl+2
};

constexpr std::array<bool, 256> buildReportedCodes() {
  std::array<bool, 256> table{};
  for (const CodeRange& range : reportedRanges)
    for (std::size_t code = range.first; code <= range.last; ++code) table[code] = true;
  return table;
}

constexpr std::array<bool, 256> reportedCodes = buildReportedCodes();
static_assert(!reportedCodes[0], "the break code is never reported");

}  // namespace

Keyboard::Keyboard(Platform& platform)
    : platform_(platform),
      stdinIsConsole_(platform.stdinIsConsole()),
      stdoutIsConsole_(platform.stdoutIsConsole()) {}

std::string Keyboard::readKey() {
  if (!stdinIsConsole_) {
    const int byte = platform_.readStdinByte();
    // A byte that has not come yet is no key pending: the wait goes on and keeps polling.
    if (byte == Platform::noByteYet) return {};
    if (byte < 0) {
      if (endProgram_) endProgram_();
      platform_.exitProcess(0);  // in case endProgram was not set or came back
    }
    return std::string(1, static_cast<char>(byte));
  }

  PendingKey key;
  while (platform_.keyRouter().takeKey(key)) {
    if (key.character != 0) {
      const bool dropped =
          key.character == 253 || (enhanced_ && (key.character == 224 || key.character == 240));
      if (!dropped) return std::string(1, static_cast<char>(key.character));
    } else if (reportedCodes[key.code]) {
      return std::string{'\0', static_cast<char>(key.code)};
    }
    // A dropped key is gone; look at the next one.
  }
  return {};
}

}  // namespace quillmor
