// The terminal front end: the show on the real machine.
#include <cstdio>
#include <exception>
#include <string>

#include "platform/terminal/TerminalPlatform.hpp"
#include "console/Console.hpp"
#include "show/Show.hpp"

int main() {
  using namespace quillmor;
  try {
    TerminalPlatform platform;
    Console console(platform);
    Show show(console);
    show.run();
  } catch (const ProcessExit& exit) {
    return exit.status;
  } catch (const FatalError& error) {
    // Raised while the services took up their start state, before the show could end it.
    std::string line = Show::fatalErrorLine(error.number(), 0, 0);
    for (char& byte : line)
      if (byte == '\r') byte = '\n';
    std::fputs(line.c_str(), stdout);
    return 0;
  } catch (const std::exception& error) {
    // The platform's destructors have given the terminal back by now.
    std::fprintf(stderr, "quillmor: %s\n", error.what());
    return 1;
  }
}
