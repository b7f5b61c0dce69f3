#pragma once
#include <cstddef>

namespace quillmor {

// Recursion until the thread's stack overflows (SIGSEGV at its guard page). Each frame keeps a
// buffer the compiler must place on the stack and a sum to make after the call, so that the
// optimiser can turn the recursion neither into a loop nor into nothing; the flag it cannot
// see through keeps the compilers from calling it infinite.
inline volatile bool keepRecursing = true;

[[gnu::noinline]] inline std::size_t recurseWithoutEnd(std::size_t depth) {
  volatile char frame[512];
  frame[depth % sizeof frame] = static_cast<char>(depth);
  if (!keepRecursing) return depth;
  return recurseWithoutEnd(depth + 1) + static_cast<unsigned char>(frame[depth % sizeof frame]);
}

[[noreturn]] inline void overflowTheStack() {
  recurseWithoutEnd(0);
  __builtin_trap();  // not reached: the stack ends first
}

}  // namespace quillmor
