#pragma once
#include <cstdint>

namespace quillmor {

// 24-bit linear congruential generator.
class RandomGenerator {
 public:
  static constexpr std::uint32_t initialState = 327680;

  void seedRandom(double seed) noexcept;
  // Positive selector: advance and return; zero: the current value again; sign bit set:
  // restart from the selector's bits, then advance.
  float nextRandom(float selector = 1.0f) noexcept;

  std::uint32_t generatorState() const noexcept { return state_; }
  void setGeneratorState(std::uint32_t state) noexcept { state_ = state & 0xFFFFFF; }

 private:
  std::uint32_t state_ = initialState;
};

}  // namespace quillmor
