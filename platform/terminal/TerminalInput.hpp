#pragma once
#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/keys/KeyRouter.hpp"
#include "platform/terminal/KeyDecoder.hpp"

namespace quillmor {

class TerminalAnswers;

// The keyboard side on a terminal: a thread that reads the terminal's bytes, decodes them
// and hands every key event to the router (the hook sees it first), then calls onEvent, which
// must not block (it wakes the show's thread). The terminal's answers to the start's
// questions, when they come this late, go to answers, and onEvent is called for them too. A
// lone Esc counts as the Esc key once no byte has followed it for escapeWaitMs. No allocation
// per key.
class TerminalInput {
 public:
  static constexpr int escapeWaitMs = 40;

  // fd: the terminal's input side, in raw mode. kittyMode: the terminal's kitty keyboard
  // protocol flags are pushed (TerminalModes::pushKittyFlags). answers: where answers go
  // (none: dropped). Throws std::system_error when the stop signal cannot be made.
  TerminalInput(int fd, KeyRouter& router, std::function<void()> onEvent, bool kittyMode = false,
                TerminalAnswers* answers = nullptr);
  // Stops the thread and joins it.
  ~TerminalInput();
  TerminalInput(const TerminalInput&) = delete;
  TerminalInput& operator=(const TerminalInput&) = delete;

  // Decodes, on the calling thread, leftover (bytes read before, such as keys typed during
  // the terminal's negotiation) and then every byte already waiting on fd, so that keys typed
  // before the program started are delivered before this returns; then starts the thread,
  // which blocks the signals sent from outside. Once only.
  void start(std::string_view leftover = {});

  // True once the terminal has hung up or failed: no key will come any more. onEvent is
  // called when it happens.
  bool ended() const noexcept { return ended_.load(std::memory_order_acquire); }

  // From the show's thread, once the kitty flags are pushed after the start: the keys read
  // from then on are in the protocol's encoding.
  void setKittyMode(bool on) noexcept { kittyMode_.store(on, std::memory_order_release); }

 private:
  void run() noexcept;
  void deliver(const KeyEvent& event);
  // Reads and decodes what fd holds now, without waiting. False when the terminal is gone.
  bool readWaiting();
  void feed(std::string_view bytes);

  int fd_;
  KeyRouter& router_;
  std::function<void()> onEvent_;
  KeyDecoder decoder_;     // the thread's alone once it runs
  KeyDecoder::Emit emit_;  // built once: it holds one pointer, so calling it allocates nothing
  bool startedOnce_ = false;
  int stopFd_ = -1;  // an eventfd that ends the thread's wait
  std::atomic<bool> ended_{false};
  std::atomic<bool> kittyMode_{false};
  std::thread thread_;
};

}  // namespace quillmor
