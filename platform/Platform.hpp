#pragma once
#include <string_view>

#include "platform/CharacterDisplay.hpp"
#include "platform/ToneOutput.hpp"
#include "platform/keys/KeyRouter.hpp"

namespace quillmor {

struct TimeOfDay {
  int hours = 0;       // 0-23
  int minutes = 0;     // 0-59
  int seconds = 0;     // 0-59
  int hundredths = 0;  // 0-99
  friend bool operator==(const TimeOfDay&, const TimeOfDay&) = default;
};

// Thrown by a real platform's exitProcess and caught by the main, so that everything the
// platform took over is given back by its destructors before the process ends. A run that ends
// because the terminal hung up or the reader of standard output went away then dies of the
// signal that says so (HUP, PIPE), as a session and a pipeline expect.
struct ProcessExit {
  int status;
  int signal = 0;
};

// Everything the console services reach the machine through. The console is the screen and
// the keyboard the show runs on: the terminal, the window or the web page (or the simulated
// machine's). The mains build one real platform; the tests build simulated ones.
class Platform {
 public:
  virtual ~Platform() = default;

  virtual CharacterDisplay& display() = 0;
  virtual ToneOutput& toneOutput() = 0;
  // The one point every key event passes on its way to the services: the stop key's hook
  // first, then the key queue.
  virtual KeyRouter& keyRouter() = 0;

  // Local time of day.
  virtual TimeOfDay timeOfDay() = 0;

  // Standard streams: whether each is the console (rather than redirected to a file or a
  // pipe), one byte of standard input, bytes to standard output. readStdinByte never waits: it
  // gives 0-255, endOfInput, or noByteYet when the input (a pipe, say) has not ended but holds
  // nothing yet.
  static constexpr int endOfInput = -1;
  static constexpr int noByteYet = -2;
  virtual bool stdinIsConsole() = 0;
  virtual bool stdoutIsConsole() = 0;
  virtual int readStdinByte() = 0;
  virtual void writeStdout(std::string_view bytes) = 0;

  // Hands every key event already waiting (keys typed before the program started, also those
  // the platform read while it started) to the keyboard router now, on the calling thread, and
  // from then on delivers key events as they come. The keyboard's start calls it once, before
  // it attaches its hook, so that such keys are ordinary pending keys.
  virtual void deliverWaitingKeys() {}

  // The platform's own handling of the break key: off for the run, restored at its end.
  virtual void setBreakChecking(bool enabled) = 0;

  // The one wait of the services and the show: a pass of a waiting loop, which sleeps until
  // something is due. A real platform brings the display up to date and then sleeps until a
  // key event, a signal, a wake, the display's next blink flip or owed frame; the simulated
  // machine advances its virtual time. Each waiting loop calls it once per pass and then looks
  // again at what it waits for.
  virtual void sleepUntilDue() = 0;
  // The same pass for a wait that ends when timeOfDay reads `until`: the platform may sleep
  // until then as well. By default an ordinary pass.
  virtual void sleepUntilDue(const TimeOfDay& until) {
    static_cast<void>(until);
    sleepUntilDue();
  }
  // From any thread, never blocking or allocating: something a wait looks at has changed (the
  // tone tick's news), so the pass under way ends, or the next one returns at once.
  virtual void wake() noexcept {}

  // One line to show once the run has given the display back, where the user can still read it
  // after the program has ended (a terminal's normal screen). Nothing by default.
  virtual void showAfterEnd(std::string_view line) { (void)line; }

  // Ends the process with the given status (the simulated machine throws ProgramEnded).
  [[noreturn]] virtual void exitProcess(int status) = 0;
};

}  // namespace quillmor
