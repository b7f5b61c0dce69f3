#pragma once
#include <cstdint>

#include "platform/sim/SimulatedParts.hpp"
#include "platform/terminal/TerminalRenderer.hpp"

namespace quillmor {

// The simulated machine with a terminal renderer as its display, flushed as the terminal front
// end flushes it: at most once a frame interval while the show draws, before each bell, and in
// every wait when a flush is due (an owed frame, a blink flip). Its clock is the simulated
// machine's virtual time, moved on besides by a drawn cell's cost and by a bell's length, so
// that the frames fall as they would.
class SimulatedTerminal final : public SimulatedParts {
 public:
  static constexpr std::int64_t drawCostNs = 50;  // about what a drawn cell costs the program
  static constexpr std::int64_t bellLengthNs = 200'000'000;

  // ringsBell: false keeps the bell's byte out of the output; its frame and wait stay.
  SimulatedTerminal(TerminalRenderer::Writer writer, TerminalRenderer::Options options,
                    bool ringsBell = true, SimPlatform::Options machine = {});

  TerminalRenderer& renderer() noexcept { return display_.renderer; }
  std::int64_t now() const noexcept { return display_.now(); }
  void advance(std::int64_t ns) noexcept { display_.offset += ns; }
  void flush() { display_.flush(); }

  CharacterDisplay& display() override { return display_; }
  void sleepUntilDue() override;

 private:
  struct Display final : CharacterDisplay {
    Display(SimPlatform& machine, TerminalRenderer::Writer writer,
            TerminalRenderer::Options options, bool bell);
    std::int64_t now() const noexcept { return sim.now() + offset; }
    void flush() { renderer.flush(now()); }

    CellContent cellAt(int row, int column) const override;
    CursorPlace cursorAtStart() const override { return {1, 1}; }
    bool hasDirectBorder() const override { return true; }
    void drawCell(int row, int column, std::uint8_t glyph, std::uint8_t attribute) override;
    void showBorder(int colour) override { renderer.showBorder(colour); }
    void ringBell() override;
    void hideCursor() override { renderer.hideCursor(); }
    void showCursor(int row, int column) override { renderer.showCursor(row, column); }

    SimPlatform& sim;
    TerminalRenderer renderer;
    bool ringsBell;
    std::int64_t offset = 0;  // the draws' and bells' time, beside the machine's
  };
  Display display_;
};

}  // namespace quillmor
