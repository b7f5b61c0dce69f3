#pragma once
#include <functional>
#include <string>

#include "platform/Platform.hpp"

namespace quillmor {

// Key input: readKey and whether the standard streams are the console.
class Keyboard {
 public:
  // Start action: finds out whether standard input and standard output are the console.
  explicit Keyboard(Platform& platform);

  // What readKey calls when redirected standard input is exhausted; never returns.
  void setEndProgram(std::function<void()> endProgram) { endProgram_ = std::move(endProgram); }
  // True once the 101-key keyboard interface is in use: codes 224 and 240 are dropped too.
  void setEnhancedKeyboard(bool enhanced) noexcept { enhanced_ = enhanced; }

  // The oldest pending key: "" when none, one byte for a character key, 0 and the extended
  // code for a key without a character. Never waits (except for a redirected input's byte).
  std::string readKey();

  bool stdinIsConsole() const noexcept { return stdinIsConsole_; }
  bool stdoutIsConsole() const noexcept { return stdoutIsConsole_; }

 private:
  Platform& platform_;
  std::function<void()> endProgram_;
  bool stdinIsConsole_;
  bool stdoutIsConsole_;
  bool enhanced_ = false;
};

}  // namespace quillmor
