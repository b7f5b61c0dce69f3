// The terminal front end on the terminal it starts on, its screen drawn, then, at the first
// key typed, a stack overflow on the thread the argument names: `terminal`, the thread that
// built the platform and writes the terminal; `keys`, the key input's thread (in the key hook,
// where the stop key's trap runs). The end-to-end test checks that the terminal is given back.
#include <sys/resource.h>

#include <cstdio>
#include <string_view>

#include "platform/terminal/TerminalPlatform.hpp"
#include "tests/RunawayRecursion.hpp"

namespace {

using namespace quillmor;

class OverflowingHook final : public KeyHook {
 public:
  bool keyboardHook(std::uint8_t, std::uint8_t) override { overflowTheStack(); }
};

}  // namespace

int main(int argc, char** argv) {
  const std::string_view where = argc == 2 ? argv[1] : "";
  if (where != "terminal" && where != "keys") {
    std::fputs("usage: stack_overflow terminal|keys\n", stderr);
    return 2;
  }
  const rlimit noCore{};
  ::setrlimit(RLIMIT_CORE, &noCore);  // the crash's default action dumps core

  TerminalPlatform::Options options;
  options.run.mute = true;
  TerminalPlatform platform(options);
  platform.display().hideCursor();
  constexpr std::string_view drawn = "drawn,type-a-key";
  for (std::size_t i = 0; i < drawn.size(); ++i)
    platform.display().drawCell(12, 30 + static_cast<int>(i), static_cast<std::uint8_t>(drawn[i]),
                                0x1E);
  OverflowingHook hook;
  if (where == "keys") platform.keyRouter().attachHook(&hook);
  platform.deliverWaitingKeys();
  PendingKey key;
  while (!platform.keyRouter().takeKey(key)) platform.sleepUntilDue();
  overflowTheStack();
}
