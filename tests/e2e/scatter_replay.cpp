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

#include "console/Console.hpp"
#include "platform/sim/SimulatedParts.hpp"
#include "platform/terminal/TerminalCapabilities.hpp"
#include "platform/terminal/TerminalRenderer.hpp"
#include "show/Show.hpp"

namespace quillmor {
namespace {

void writeOut(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (written <= 0) std::exit(1);
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

TerminalRenderer::Options optionsFor(const TerminalEnvironment& environment, bool erase) {
  return {chooseColourEncoding(environment), false, erase && erasesInBackground(environment)};
}

// The display the scatter draws on: the renderer, on the simulated machine's virtual time,
// sending its frames or not.
class ReplayDisplay final : public CharacterDisplay {
 public:
  ReplayDisplay(const TerminalEnvironment& environment, bool send)
      : renderer_(
            [send](std::string_view bytes) {
              if (send) writeOut(bytes);
            },
            optionsFor(environment, true)) {
    renderer_.setTerminalSize(TerminalRenderer::textRows, TerminalRenderer::textColumns);
  }
  TerminalRenderer& renderer() { return renderer_; }
  std::int64_t now() const { return now_; }
  void flush() { renderer_.flush(now_); }
  // To the next time at which blinking glyphs show.
  void endInTheShownPhase() {
    now_ += TerminalRenderer::frameIntervalNs;
    while (TerminalRenderer::blinkHiddenAt(now_)) now_ += TerminalRenderer::frameIntervalNs;
  }

  CellContent cellAt(int row, int column) const override { return renderer_.cellAt(row, column); }
  CursorPlace cursorAtStart() const override { return {1, 1}; }
  bool hasDirectBorder() const override { return true; }
  void drawCell(int row, int column, std::uint8_t glyph, std::uint8_t attribute) override {
    renderer_.drawCell(row, column, glyph, attribute);
    now_ += 50;
    if (renderer_.flushDue(now_)) flush();
  }
  void showBorder(int colour) override { renderer_.showBorder(colour); }
  void ringBell() override {  // silent: the frame before it and its 200 ms
    flush();
    now_ += 200'000'000;
  }
  void hideCursor() override { renderer_.hideCursor(); }
  void showCursor(int row, int column) override { renderer_.showCursor(row, column); }

 private:
  TerminalRenderer renderer_;
  std::int64_t now_ = 0;
};

class ReplayPlatform final : public SimulatedParts {
 public:
  ReplayPlatform(const TerminalEnvironment& environment, bool send) : display_(environment, send) {}
  ReplayDisplay& replay() { return display_; }
  CharacterDisplay& display() override { return display_; }

 private:
  ReplayDisplay display_;
};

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
  ReplayPlatform platform(environment, mode == "drawn");
  ReplayDisplay& display = platform.replay();
  Console console(platform);
  Show show(console);
  console.random.seedRandom(std::strtod(argv[2], nullptr));
  console.textScreen.clearScreen();
  display.flush();
  show.scatter();
  display.endInTheShownPhase();
  if (mode == "drawn") {
    display.flush();
    return 0;
  }
  TerminalRenderer plain(writeOut, optionsFor(environment, false));
  plain.hideCursor();
  for (int row = 1; row <= TerminalRenderer::textRows; ++row) {
    for (int column = 1; column <= TerminalRenderer::textColumns; ++column) {
      const CellContent cell = display.cellAt(row, column);
      plain.drawCell(row, column, cell.glyph, cell.attribute);
    }
  }
  plain.showBorder(display.renderer().border());
  plain.flush(display.now());
  return 0;
}
