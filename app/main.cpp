// The program: the command line, the choice of front end, and the show on the real machine.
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
#include "platform/terminal/TerminalPlatform.hpp"
#include "show/Show.hpp"

namespace {

using namespace quillmor;

// A fatal error raised while the services took up their start state, before the show could
// end the run itself: its line, once the platform has given everything back.
void printStartError(const FatalError& error) {
  std::string line = Show::fatalErrorLine(error.number(), 0, 0);
  for (char& byte : line)
    if (byte == '\r') byte = '\n';
  std::fputs(line.c_str(), stdout);
}

int runInTerminal(const Options& options) {
  try {
    TerminalPlatform platform(
        TerminalPlatform::Options{options.colours, options.mute, options.timeOfDay});
    Console console(platform);
    Show show(console);
    show.run();
  } catch (const ProcessExit& exit) {
    return exit.status;
  } catch (const FatalError& error) {
    printStartError(error);
    return 0;
  } catch (const std::exception& error) {
    // The platform's destructors have given the terminal back by now.
    std::fprintf(stderr, "quillmor: %s\n", error.what());
    return 1;
  }
  return 0;
}

int runInWindow(const Options& options) {
  std::optional<FatalError> startError;
  int status = 0;
  try {
    WindowPlatform platform(
        WindowPlatform::Options{options.scale, options.mute, options.timeOfDay});
    status = platform.run([&](Platform& machine) {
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
  if (startError) printStartError(*startError);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  try {
    const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    options = parseOptions(arguments);
  } catch (const OptionError& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 2;
  }
  if (options.help) {
    std::fputs(usageText().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("%s\n", versionText().c_str());
    return 0;
  }

  // The front end, decided before anything else happens: the window when asked for, or when
  // there is no terminal but a display; else the terminal (headless when there is none).
  std::unique_ptr<SdlVideo> video;
  const bool wantWindow = options.frontEnd == Options::FrontEnd::window;
  if (wantWindow || (options.frontEnd == Options::FrontEnd::automatic && !hasTerminal())) {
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
