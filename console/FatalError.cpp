/*
 * Turns error numbers into string literals, so the pointer what() returns stays valid even after
 * the exception is gone.
 */
#include "console/FatalError.hpp"

namespace quillmor {

const char* FatalError::messageText(int number) noexcept {
  switch (number) {
    case errorNumbers::illegalFunctionCall:
      return "Illegal function call";
    case errorNumbers::outOfMemory:
      return "Out of memory";
    case errorNumbers::typeMismatch:
      return "Type mismatch";
    default:
      return "Unprintable error";
  }
}

}  // namespace quillmor
