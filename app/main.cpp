// The terminal front end: the show on the real machine.
#include "app/TerminalPlatform.hpp"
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
  }
}
