// The show's scatter on the terminal this runs in, for comparing two panes: "drawn" sends the
// renderer's frames as the terminal front end does (flushed at most once a frame interval and
// before each bell, erases where the environment says the terminal erases in the background
// colour), "plain" sends the same final screen as one repaint of every cell by a fresh
// renderer that neither erases nor moves lines. Both end in the phase in which blinking glyphs
// show. Usage: scatter_replay drawn|plain SEED
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "console/ConsoleServices.hpp"
#include "platform/posix/WriteAll.hpp"
#include "platform/sim/SimulatedTerminal.hpp"
#include "platform/terminal/TerminalCapabilities.hpp"
#include "platform/terminal/TerminalRenderer.hpp"
#include "show/Show.hpp"

namespace quillmor {
namespace {

void writeOut(std::string_view bytes) {
  if (writeAll(STDOUT_FILENO, bytes) != 0) std::exit(1);
}

TerminalRenderer::Options optionsFor(const TerminalEnvironment& environment, bool erase) {
  return {chooseColourEncoding(environment), false, erase && erasesInBackground(environment)};
}

}  // namespace
}  // namespace quillmor

int main(int argc, char** argv) {
  using namespace quillmor;
  if (argc != 3) {
    std::fprintf(stderr, "usage: scatter_replay drawn|plain SEED\n");
    return 2;
  }
  const std::string_view mode = argv[1];
  const TerminalEnvironment environment = TerminalEnvironment::fromProcess();
  // For the plain screen nothing of the scatter is sent, only its end.
  const bool send = mode == "drawn";
  // Silent: the bell's frame and its wait, without its byte.
  SimulatedTerminal platform(
      [send](std::string_view bytes) {
        if (send) writeOut(bytes);
      },
      optionsFor(environment, true), false);
  ConsoleServices services(platform);
  Show show(services);
  services.random.seedRandom(std::strtod(argv[2], nullptr));
  services.textScreen.clearScreen();
  platform.flush();
  show.scatter();
  // To the next time at which blinking glyphs show.
  platform.advance(TerminalRenderer::frameIntervalNs);
  while (TerminalRenderer::blinkHiddenAt(platform.now()))
    platform.advance(TerminalRenderer::frameIntervalNs);
  if (send) {
    platform.flush();
    return 0;
  }
  TerminalRenderer plain(writeOut, optionsFor(environment, false));
  plain.hideCursor();
  for (int row = 1; row <= TerminalRenderer::textRows; ++row) {
    for (int column = 1; column <= TerminalRenderer::textColumns; ++column) {
      const CellContent cell = platform.renderer().cellAt(row, column);
      plain.drawCell(row, column, cell.glyph, cell.attribute);
    }
  }
  plain.showBorder(platform.renderer().border());
  plain.flush(platform.now());
  return 0;
}
