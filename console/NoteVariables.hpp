#pragma once
#include <cstdint>
#include <map>
#include <string_view>

#include "console/Text.hpp"

namespace quillmor {

// Type codes of a variable reference in a note string.
namespace variableTypes {
inline constexpr std::uint8_t integer = 2;          // 16-bit integer
inline constexpr std::uint8_t string = 3;           // text
inline constexpr std::uint8_t single = 4;           // Single
inline constexpr std::uint8_t doublePrecision = 8;  // double
}  // namespace variableTypes

// The calling program's variables that a note string can name with "=" or "X": a type code
// and a 16-bit handle. A variable is found by both, so every type has its own handles; one
// that was never set reads as 0 or as the empty text. Filled before playing; reading never
// allocates.
class NoteVariables {
 public:
  void setInteger(std::uint16_t handle, std::int16_t value) { integers_[handle] = value; }
  void setSingle(std::uint16_t handle, float value) { singles_[handle] = value; }
  void setDouble(std::uint16_t handle, double value) { doubles_[handle] = value; }
  void setString(std::uint16_t handle, Text value) { strings_[handle] = std::move(value); }
  void clear();

  std::int16_t integer(std::uint16_t handle) const noexcept;
  float single(std::uint16_t handle) const noexcept;
  double doublePrecision(std::uint16_t handle) const noexcept;
  // Valid until that string variable is set again or cleared.
  std::string_view string(std::uint16_t handle) const noexcept;

  // The 3 bytes that follow "=" or "X": the type code, then the handle, low byte first.
  static Text reference(std::uint8_t type, std::uint16_t handle);

 private:
  std::map<std::uint16_t, std::int16_t> integers_;
  std::map<std::uint16_t, float> singles_;
  std::map<std::uint16_t, double> doubles_;
  std::map<std::uint16_t, Text> strings_;
};

}  // namespace quillmor
