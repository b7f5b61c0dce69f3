// The program: the command line, the choice of front end, and the show on the real machine.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/Options.hpp"
#include "console/Console.hpp"
#include "platform/posix/StandardStreams.hpp"
#include "platform/sdl/SdlVideo.hpp"
#include "platform/sdl/WindowPlatform.hpp"
#include "platform/terminal/TerminalCapabilities.hpp"
#include "platform/terminal/TerminalPlatform.hpp"
#include "show/Show.hpp"

namespace {

using namespace quillmor;

// A standard stream that whoever started the program closed gets /dev/null, before anything
// opens a file that would take its number: a closed input then reads as its end, and what is
// written to a closed output goes nowhere.
void fillClosedStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

// With everything given back: dies of the signal as the process would have, by its default
// action.
int dieOf(int signal) {
  ::signal(signal, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(signal);
  return 128 + signal;  // not reached
}

// What the main itself prints on standard output: the status to end with, 0, or 1 when the
// output failed (said on standard error).
int printOut(std::string_view text) {
  try {
    writeStandardOutput(STDOUT_FILENO, text);
  } catch (const StreamFailure& failure) {
    std::fprintf(stderr, "quillmor: %s\n", failure.what());
    return 1;
  } catch (const ProcessExit& exit) {
    return dieOf(exit.signal);  // the reader has gone
  }
  return 0;
}

// A fatal error raised while the services took up their start state, before the show could
// end the run itself: its line, once the platform has given everything back.
int printStartError(const FatalError& error) {
  std::string line = Show::fatalErrorLine(error.number(), 0, 0);
  for (char& byte : line)
    if (byte == '\r') byte = '\n';
  return printOut(line);
}

int runInTerminal(const Options& options) {
  // Refused before anything is written to the terminal. With no terminal at all there is
  // nothing to draw on, and the show runs headless whatever TERM says.
  if (cannotShowScreen(TerminalEnvironment::fromProcess()) && TerminalPlatform::terminalPresent()) {
    std::fprintf(stderr,
                 "quillmor: this terminal (TERM=dumb) cannot show the screen; run quillmor in a "
                 "real terminal, or with --window\n");
    return 1;
  }
  try {
    TerminalPlatform platform(
        TerminalPlatform::Options{options.run, options.colours});
    Console console(platform);
    Show show(console);
    show.run();
  } catch (const ProcessExit& exit) {
    if (exit.signal != 0) return dieOf(exit.signal);
    return exit.status;
  } catch (const FatalError& error) {
    return printStartError(error);
  } catch (const std::exception& error) {
    // The platform's destructors have given the terminal back by now. A failed standard
    // stream ends here too.
    std::fprintf(stderr, "quillmor: %s\n", error.what());
    return 1;
  }
  return 0;
}

int runInWindow(const Options& options) {
  std::optional<FatalError> startError;
  ProcessExit ending{0};
  try {
    WindowPlatform platform(
        WindowPlatform::Options{options.run, options.scale});
    ending = platform.run([&](Platform& machine) {
      try {
        Console console(machine);
        Show show(console);
        show.run();
      } catch (const FatalError& error) {
        startError = error;
      }
    });
  } catch (const std::exception& error) {
    std::fprintf(stderr, "quillmor: %s\n", error.what());
    return 1;
  }
  if (ending.signal != 0) return dieOf(ending.signal);
  if (startError) return printStartError(*startError);
  return ending.status;
}

}  // namespace

int main(int argc, char** argv) {
  fillClosedStandardStreams();
  Options options;
  try {
    const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    options = parseOptions(arguments);
  } catch (const OptionError& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 2;
  }
  if (options.help) return printOut(usageText());
  if (options.version) return printOut(versionText() + '\n');

  // The front end, decided before anything else happens: the window when asked for, or when
  // there is no terminal but a display; else the terminal (headless when there is none).
  std::unique_ptr<SdlVideo> video;
  const bool wantWindow = options.frontEnd == Options::FrontEnd::window;
  if (wantWindow ||
      (options.frontEnd == Options::FrontEnd::automatic && !TerminalPlatform::terminalPresent())) {
    try {
      video = std::make_unique<SdlVideo>();
    } catch (const NoDisplay& error) {
      if (wantWindow) {
        std::fprintf(stderr, "quillmor: cannot open the window: no display (%s)\n", error.what());
        return 1;
      }
    }
  }
  return video ? runInWindow(options) : runInTerminal(options);
}
