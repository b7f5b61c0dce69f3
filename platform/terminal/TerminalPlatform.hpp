#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "platform/kit/FrontEndPlatform.hpp"
#include "platform/posix/Waker.hpp"
#include "platform/terminal/DefaultBackground.hpp"
#include "platform/terminal/TerminalAnswers.hpp"
#include "platform/terminal/TerminalRenderer.hpp"

namespace quillmor {

class AlternateScreen;
class TerminalModes;
class TerminalInput;
class SignalGuard;
class SdlToneOutput;
class FrameWriter;

// The real machine in a terminal: the screen and the keys on the controlling terminal, the
// tones through SDL audio (silent when there is no device), the standard streams as they are.
// The thread that builds it is the one that runs the show and writes the terminal; it alone
// handles the signals that end or stop the process (SignalGuard). When the terminal hangs up
// or the reader of standard output goes away, the next display flush or wait ends the run
// (ProcessExit with the signal).
//
// The show runs on the terminal's alternate screen; at the end the screen is erased in the
// terminal's own colours and left, so what the terminal showed before comes back, followed by
// the lines given to showAfterEnd. Standard error gets one line at the start when there is no
// terminal to read keys from, and one after the run when the terminal was too small for the
// screen at its last frame.
//
// At the start the terminal is asked what it speaks (TerminalAnswers); its answers are acted on
// whenever they come: the kitty keyboard flags pushed, the frames marked for synchronized
// output, the border drawn in the terminal's default background where it says what that is.
class TerminalPlatform final : public FrontEndPlatform, private CharacterDisplay {
 public:
  struct Options {
    RunOptions run;                         // muted: no audio device, no bell byte
    std::optional<ColourEncoding> colours;  // none: chosen from the environment
  };

  explicit TerminalPlatform(Options options);
  // Whether a standard stream is a terminal or the process has a controlling terminal.
  static bool terminalPresent();
  ~TerminalPlatform() override;
  TerminalPlatform(const TerminalPlatform&) = delete;
  TerminalPlatform& operator=(const TerminalPlatform&) = delete;

  // Platform
  CharacterDisplay& display() override { return *this; }
  ToneOutput& toneOutput() override;
  KeyRouter& keyRouter() override { return router_; }
  bool stdinIsConsole() override { return stdinIsTerminal_; }
  bool stdoutIsConsole() override { return stdoutIsTerminal_; }
  int readStdinByte() override;
  void writeStdout(std::string_view bytes) override;
  void deliverWaitingKeys() override;
  void setBreakChecking(bool enabled) override;
  void showAfterEnd(std::string_view line) override;
  void wake() noexcept override { waker_.notify(); }
  [[noreturn]] void exitProcess(int status) override;

 private:
  // CharacterDisplay: the renderer, flushed at most about 60 times a second while the show
  // draws and whenever it waits. With no terminal at all the display is headless.
  CellContent cellAt(int row, int column) const override;
  CursorPlace cursorAtStart() const override { return CursorPlace{1, 1}; }
  bool hasDirectBorder() const override { return true; }
  void drawCell(int row, int column, std::uint8_t glyph, std::uint8_t attribute) override;
  void showBorder(int colour) override;
  // Writes BEL; the bell sounds for a fixed time after it.
  void ringBell() override;
  bool bellSounding() const override;
  void hideCursor() override;
  void showCursor(int row, int column) override;
  void setCursorPlace(int row, int column) override;

  // Brings the display up to date (flushDisplay) and sleeps until the earliest of: a key event,
  // a signal, a wake, the display's next blink flip or owed flush, the audio device's release,
  // the bell's end, the end of the wait for the start's answers, the deadline, and (while a
  // wait reads it) a byte on standard input.
  void sleepUntil(std::int64_t deadlineNs) override;
  // Takes a resize or a continue after a stop (both repaint everything), brings the display up
  // to date, and ends the run when the terminal has gone.
  void flushDisplay();
  void updateTerminalSize();
  void writeTerminal(std::string_view bytes);
  void drainFrames();
  void updateSafeEnding();
  void endIfTerminalGone();
  void askTerminal();
  void takeAnswers();
  void takeColours();
  void releaseStopWhenAnswered(std::int64_t nowNs);
  static void giveDisplayBackFromSignal(void* platform) noexcept;

  Options options_;
  bool stdinIsTerminal_;
  bool stdoutIsTerminal_;
  int ownTerminalFd_ = -1;  // /dev/tty, when a standard stream is redirected
  int displayFd_ = -1;
  int keyFd_ = -1;
  int signalFd_ = -1;  // the display's terminal once more, not blocking, for the signal path
  bool terminalGone_ = false;
  bool stdinAwaited_ = false;  // readStdinByte found nothing yet
  // Without a terminal for keys, standard input's first read at start: its byte (or its end)
  // is the first that readStdinByte gives, its failure the first that it raises.
  int firstStdinRead_ = noByteYet;
  std::exception_ptr stdinFailure_;
  KeyRouter router_;
  Waker waker_;
  std::unique_ptr<AlternateScreen> screen_;  // given back after the modes (kitty's flags)
  DefaultBackground defaultBackground_;      // set back before the screen is left
  std::unique_ptr<TerminalModes> modes_;
  std::unique_ptr<TerminalRenderer> renderer_;
  ColourEncoding colours_ = ColourEncoding::ansi16;  // the renderer's
  std::unique_ptr<SignalGuard> signals_;
  std::unique_ptr<SdlToneOutput> tones_;
  std::unique_ptr<TerminalInput> input_;
  TerminalAnswers answers_;
  std::string leftover_;  // keys typed before the program started, read with the answers
  bool inputStarted_ = false;
  bool stopHeld_ = false;  // a TSTP waits for the answers, until stopHeldUntilNs_
  std::int64_t stopHeldUntilNs_ = 0;
  std::int64_t bellEndsNs_ = 0;
  std::unique_ptr<FrameWriter> frames_;
  bool drainStuck_ = false;  // the last try wrote nothing of the frame under way
  // What the signal path gives back (giveDisplayBackFromSignal).
  std::atomic<bool> displayDrawn_{false};     // the renderer has written
  std::atomic<bool> frameOpen_{false};        // a frame is being written
  std::atomic<bool> displayRestored_{false};  // the ending has erased the screen
  std::array<std::string, 2> safeEndings_;    // what makes a frame cut short safe
  std::atomic<int> safeEndingShown_{0};       // the one of them the signal path writes
  std::string afterEnd_;                      // lines for the normal screen after the end
  void (*previousPipeHandler_)(int) = nullptr;
};

}  // namespace quillmor
