#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace quillmor {

// What the services give back when the run ends, run by rank (1 first), each once.
class EndActions {
 public:
  enum Rank : std::uint8_t {
    stopDispatching = 1,  // no trapped key is dispatched any more
    silenceTones = 2,     // tones stop, queue dropped, storage released
    keyPrompt = 3,        // the key prompt after a fatal error
    showCursor = 4,       // the display's cursor shown at the text screen's cursor
    releaseKeyboard = 5,  // keyboard hook detached, break checking restored
  };

  // At start only. One action per rank; a later add for the same rank replaces it.
  void add(Rank rank, std::function<void()> action) {
    actions_[static_cast<std::size_t>(rank)] = std::move(action);
  }

  // Runs every action by rank. Actions already run are not run again.
  void runAll() {
    for (auto& action : actions_) {
      if (!action) continue;
      auto run = std::move(action);
      action = nullptr;
      run();
    }
  }

 private:
  std::array<std::function<void()>, 6> actions_{};
};

}  // namespace quillmor
