#pragma once
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/BellToneOutput.hpp"
#include "platform/kit/FramePacer.hpp"
#include "platform/kit/FrontEndPlatform.hpp"
#include "platform/posix/Waker.hpp"
#include "platform/sdl/SdlKeyEvents.hpp"

union SDL_Event;

namespace quillmor {

class SdlToneOutput;
class SdlWindow;
class SignalGuard;

// The real machine in a window of its own: the screen drawn dot for dot in an SDL window, the
// keys from its key events, the tones and the bell through SDL audio (silent when there is no
// device), the standard streams as they are. SDL's video must be open (SdlVideo).
//
// Threads: the window's events and drawing on the thread that calls run (the main thread, as
// SDL wants it); the show on a thread of its own, which reaches the window through the
// CharacterDisplay: a drawn cell is kept for the event loop, which draws what changed at most
// about 60 times a second and when the blink phase turns.
//
// Standard streams: a regular file or a pipe is redirected data (keys are read from it, the
// printed text goes to it); anything else (a terminal, /dev/null, a socket) counts as the
// console, which is the window.
class WindowPlatform final : public FrontEndPlatform, private CharacterDisplay {
 public:
  struct Options {
    RunOptions run;  // muted: no audio device; the bell keeps its length
    int scale = 0;   // square dots at this size; 0: fitted at 4:3
  };

  // On the main thread: opens the window and the audio, and guards the ending signals.
  explicit WindowPlatform(Options options);
  ~WindowPlatform() override;
  WindowPlatform(const WindowPlatform&) = delete;
  WindowPlatform& operator=(const WindowPlatform&) = delete;

  // Runs the show on a thread of its own and the window's events on this one, until the show
  // ends (how it ended: its exit status, or the signal to die of once everything is given
  // back) or the window is closed (status 0, at once, the sound off). An exception that leaves
  // the show is thrown again here once its thread has ended.
  ProcessExit run(const ShowRun& show) override;

  // Platform, on the show's thread.
  CharacterDisplay& display() override { return *this; }
  ToneOutput& toneOutput() override { return bell_; }
  KeyRouter& keyRouter() override { return router_; }
  // Has the event loop hand every key event SDL holds to the router, and returns when it has.
  void deliverWaitingKeys() override;
  bool stdinIsConsole() override { return stdinIsConsole_; }
  bool stdoutIsConsole() override { return stdoutIsConsole_; }
  int readStdinByte() override;
  void writeStdout(std::string_view bytes) override;
  // The window has no break key of its own: Ctrl+Break and Ctrl+C are keys like any other.
  void setBreakChecking(bool) override {}
  // Written to standard error once the window has gone.
  void showAfterEnd(std::string_view line) override;
  void wake() noexcept override { waker_.notify(); }
  // Waits until the window shows the last picture, then ends the show's thread.
  [[noreturn]] void exitProcess(int status) override;

 private:
  // CharacterDisplay, on the show's thread.
  CellContent cellAt(int row, int column) const override;
  CursorPlace cursorAtStart() const override { return CursorPlace{1, 1}; }
  bool hasDirectBorder() const override { return true; }
  void drawCell(int row, int column, std::uint8_t glyph, std::uint8_t attribute) override;
  void showBorder(int colour) override;
  // The bell through the tone output, sounding while bellSounding.
  void ringBell() override;
  bool bellSounding() const override;
  // The window shows no cursor.
  void hideCursor() override {}
  void showCursor(int, int) override {}

  void endIfClosing() const;
  // Sleeps until the earliest of: a key event, a wake, the closing of the window, the audio
  // device's release, the deadline, and (while a wait reads it) a byte on standard input. Once
  // the window is closed, the waits end the show's thread (ProcessExit with status 0).
  void sleepUntil(std::int64_t deadlineNs) override;
  // Puts a wake event in SDL's queue unless one is waiting there already (or always).
  void wakeEventLoop(bool always = false);

  // The event loop, on the main thread.
  void eventLoop();
  void handle(const SDL_Event& event);
  // Every event waiting in SDL handled, so that every key event is delivered.
  void drainEvents();
  void deliverKeysIfAsked();
  void beginClosing();
  // Draws what the show has drawn since the last time and the blink phase, at most about 60
  // times a second.
  void update(std::int64_t nowNs);
  int waitMilliseconds(std::int64_t nowNs) const;

  Options options_;
  bool stdinIsConsole_;
  bool stdoutIsConsole_;
  bool stdinAwaited_ = false;  // readStdinByte found nothing yet
  std::string afterEnd_;       // lines for standard error after the end
  KeyRouter router_;
  Waker waker_;
  SdlKeyEvents keys_;  // the event loop's
  std::unique_ptr<SdlWindow> window_;
  std::unique_ptr<SdlToneOutput> tones_;
  BellToneOutput bell_;
  std::unique_ptr<SignalGuard> signals_;
  void (*previousPipeHandler_)(int) = nullptr;
  std::uint32_t wakeEventType_ = 0;

  // What the show has drawn and the event loop has not yet taken, guarded by screenMutex_.
  static constexpr int cellCount = 25 * 80;
  mutable std::mutex screenMutex_;
  std::array<CellContent, cellCount> screen_{};
  std::array<bool, cellCount> cellQueued_{};
  std::vector<int> queuedCells_;
  int border_ = 0;
  bool borderQueued_ = false;
  bool endRequested_ = false;      // exitProcess waits for the last picture
  bool lastPictureShown_ = false;  // ... which the event loop has shown
  std::condition_variable lastPictureShownChanged_;
  // deliverWaitingKeys' requests, and those the event loop has carried out; guarded likewise.
  std::uint64_t deliveriesAsked_ = 0;
  std::uint64_t deliveriesDone_ = 0;
  std::condition_variable deliveryDone_;

  std::atomic<bool> wakeQueued_{false};  // a wake event waits in SDL's queue
  std::atomic<bool> closing_{false};
  std::atomic<bool> showEnded_{false};
  ProcessExit ending_{0};         // how the show ended, once it has
  std::exception_ptr showError_;  // what left the show, if not its exit

  // The event loop's own.
  bool drawingOwed_ = true;
  FramePacer pacer_;
};

}  // namespace quillmor
