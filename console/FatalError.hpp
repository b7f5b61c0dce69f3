#pragma once
#include <exception>

namespace quillmor {

namespace errorNumbers {
inline constexpr int illegalFunctionCall = 5;
inline constexpr int outOfMemory = 7;
inline constexpr int typeMismatch = 13;
}  // namespace errorNumbers

// Raised by a console service that cannot carry out a call. Only the main catches it and
// hands it to the show's fatal-error ending.
class FatalError : public std::exception {
 public:
  explicit FatalError(int number) noexcept : number_(number) {}
  int number() const noexcept { return number_; }
  const char* what() const noexcept override { return messageText(number_); }
  static const char* messageText(int number) noexcept;

 private:
  int number_;
};

}  // namespace quillmor
