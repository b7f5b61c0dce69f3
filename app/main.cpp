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
#include <type_traits>
#include <vector>

#include "app/Options.hpp"
#include "app/ShowStart.hpp"
#include "platform/kit/FrontEndPlatform.hpp"
#include "platform/posix/StandardStreams.hpp"
#include "platform/sdl/SdlVideo.hpp"
#include "platform/sdl/WindowPlatform.hpp"
#include "platform/terminal/TerminalCapabilities.hpp"
#include "platform/terminal/TerminalPlatform.hpp"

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

// The show on a front end: its platform built from its options, the show run on it, and how
// the run ended, once the platform has given back everything it took: the status to end with,
// the signal to die of, or a fatal error of the start as a line on standard output.
template <class FrontEnd>
int runOn(const typename FrontEnd::Options& options) {
  static_assert(std::is_base_of_v<FrontEndPlatform, FrontEnd>);
  std::optional<std::string> startError;
  ProcessExit ending{0};
  try {
    FrontEnd platform(options);
    ending = platform.run([&](Platform& machine) { startError = runShowOn(machine); });
  } catch (const std::exception& error) {
    // The platform's destructors have given the terminal back by now. A failed standard
    // stream ends here too.
    std::fprintf(stderr, "quillmor: %s\n", error.what());
    return 1;
  }
  if (ending.signal != 0) return dieOf(ending.signal);
  if (startError) return printOut('\n' + *startError + '\n');
  return ending.status;
}

// The terminal front end refuses a terminal that cannot show the screen, before anything is
// written to it. With no terminal at all there is nothing to draw on, and the show runs
// headless whatever TERM says.
bool terminalRefused() {
  if (!cannotShowScreen(TerminalEnvironment::fromProcess()) || !TerminalPlatform::terminalPresent())
    return false;
  std::fprintf(stderr,
               "quillmor: this terminal (TERM=dumb) cannot show the screen; run quillmor in a "
               "real terminal, or with --window\n");
  return true;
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
  if (video) return runOn<WindowPlatform>({options.run, options.scale});
  if (terminalRefused()) return 1;
  return runOn<TerminalPlatform>({options.run, options.colours});
}
