#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/BellToneOutput.hpp"
#include "platform/kit/FramePacer.hpp"
#include "platform/kit/FrontEndPlatform.hpp"
#include "platform/picture/RgbaPicture.hpp"
#include "platform/web/PageOptions.hpp"
#include "platform/web/WebKeyEvents.hpp"
#include "platform/web/WebToneOutput.hpp"

namespace quillmor {

// The real machine on a web page (built with emscripten): the screen drawn dot for dot on the
// page's canvas, the keys from its key events, the tones and the bell through the page's
// audio, the time of day from the browser's clock. The page counts as the console for both
// standard streams.
//
// One thread, the page's: the show runs on it, and each of its waits hands the page back to
// the browser (an asynchronous sleep: the program's stack is put aside until the sleep ends)
// until something is due: a key event, the wait's deadline, a tone tick that is not quiet, a
// picture owed (at most about 60 a second) or the next blink flip. The page's events call in
// while the show sleeps, and wake it.
class WebPlatform final : public FrontEndPlatform, private CharacterDisplay, private AudioLink {
 public:
  static constexpr std::string_view endedLine =
      "The show has ended. Reload the page to see it again.";

  explicit WebPlatform(const PageOptions& options);
  ~WebPlatform() override;
  WebPlatform(const WebPlatform&) = delete;
  WebPlatform& operator=(const WebPlatform&) = delete;

  // Platform
  CharacterDisplay& display() override { return *this; }
  ToneOutput& toneOutput() override { return bell_; }
  KeyRouter& keyRouter() override { return router_; }
  bool stdinIsConsole() override { return true; }
  bool stdoutIsConsole() override { return true; }
  int readStdinByte() override { return endOfInput; }
  // Shown under the canvas, where no text of the show goes otherwise.
  void writeStdout(std::string_view bytes) override;
  // The page has no break key of its own: Ctrl+Break and Ctrl+C are keys like any other.
  void setBreakChecking(bool) override {}
  // Shown under the canvas once the show has ended.
  void showAfterEnd(std::string_view line) override;
  void wake() noexcept override { woken_ = true; }
  // Shows the last picture and the line that the show has ended, then ends the show's run
  // (ProcessExit, which the main catches).
  [[noreturn]] void exitProcess(int status) override;

  // The page's events, while the show sleeps. key returns a WebKeyEvents::Handled.
  int key(const BrowserKey& event);
  // Whether the keys so far hold the show (a pause), for the page's controls.
  bool held() noexcept { return router_.hookHoldsShow(); }
  void focusLost();
  void resized(int width, int height);
  // The show has ended without reaching exitProcess (a fatal error at start): the line, the
  // picture as it is, and the page's keys given back.
  void endWithLine(std::string_view line);

  static constexpr std::size_t keyCodeSize = 32;
  char* keyCodeBuffer() noexcept { return keyCode_.data(); }

 private:
  // CharacterDisplay
  CellContent cellAt(int row, int column) const override {
    return canvas_.picture().cell(row, column);
  }
  CursorPlace cursorAtStart() const override { return CursorPlace{1, 1}; }
  bool hasDirectBorder() const override { return true; }
  void drawCell(int row, int column, std::uint8_t glyph, std::uint8_t attribute) override;
  // The border is the colour of the page's element around the canvas, set as the picture is
  // shown.
  void showBorder(int colour) override { canvas_.picture().setBorder(colour); }
  // The bell through the tone output, sounding while bellSounding (its last tick wakes the
  // wait).
  void ringBell() override { bell_.startBell(); }
  bool bellSounding() const override { return bell_.bellSounding(); }
  // The page shows no cursor.
  void hideCursor() override {}
  void showCursor(int, int) override {}

  // AudioLink
  std::int64_t monotonicNs() override;
  double audioFrame() override;
  int sampleRate() override;
  void sendDivisor(std::int64_t frame, std::int32_t remainder, std::uint16_t divisor) override;
  void changeDelayed() override;

  // Runs the tone ticks that are due and shows what changed, then hands the page back to the
  // browser until the deadline or, sooner, a wake or the next thing due.
  void sleepUntil(std::int64_t deadlineNs) override;
  // Shows what changed, at most once a frame interval unless `now`.
  void present(std::int64_t nowNs, bool now = false);
  // The last picture, the lines under it, and the page's keys given back.
  void end();
  // Tells the page when the show waits for a key to start: its first wait that only a key can
  // end (no deadline, no tone, no bell: the introduction's), until its first wait with a
  // deadline after it.
  void noteKeyWait(std::int64_t deadlineNs);

  KeyRouter router_;
  WebKeyEvents keys_;
  RgbaPicture canvas_;
  WebToneOutput tones_;
  BellToneOutput bell_;
  std::array<char, keyCodeSize> keyCode_{};
  bool woken_ = false;
  bool ended_ = false;
  enum class KeyWait : std::uint8_t { notYet, waiting, over };
  KeyWait keyWait_ = KeyWait::notYet;
  int shownBorder_ = -1;  // the page element's colour, as last set
  FramePacer pacer_;
  std::string output_;    // what was written to standard output
  std::string afterEnd_;  // lines to show at the end
};

}  // namespace quillmor
