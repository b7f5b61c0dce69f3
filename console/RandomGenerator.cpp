#include "console/RandomGenerator.hpp"

#include <cstring>

namespace quillmor {

namespace {

constexpr std::uint32_t multiplier = 214013;
constexpr std::uint32_t increment = 2531011;
constexpr std::uint32_t stateMask = 0xFFFFFF;  // modulus 2^24
constexpr float divisor = 16777216.0f;

// The bit pattern of a value, as std::bit_cast gives it (which the web build's standard
// library lacks).
template <class To, class From>
To bitsOf(const From& from) noexcept {
  static_assert(sizeof(To) == sizeof(From));
  To to;
  std::memcpy(&to, &from, sizeof to);
  return to;
}

}  // namespace

void RandomGenerator::seedRandom(double seed) noexcept {
  const std::uint64_t pattern = bitsOf<std::uint64_t>(seed);
  const auto word = static_cast<std::uint32_t>(((pattern >> 32) ^ (pattern >> 48)) & 0xFFFF);
  state_ = (state_ & 0xFF) | (word << 8);
}

float RandomGenerator::nextRandom(float selector) noexcept {
  const std::uint32_t bits = bitsOf<std::uint32_t>(selector);
  if ((bits & 0x80000000u) != 0) {
    // Restart from the low 24 bits of the pattern plus its top byte.
    state_ = ((bits & stateMask) + (bits >> 24)) & stateMask;
  } else if (bits == 0) {
    return static_cast<float>(state_) / divisor;
  }
  // Unsigned arithmetic wraps modulo 2^32, a multiple of the modulus, so masking is exact.
  state_ = (state_ * multiplier + increment) & stateMask;
  // The state fits a float's significand and the divisor is a power of two: exact.
  return static_cast<float>(state_) / divisor;
}

}  // namespace quillmor
