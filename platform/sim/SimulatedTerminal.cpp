/*
 * Draws into a TerminalRenderer while the simulated machine supplies keys, ticks and base time.
 * Drawing and bells add only to the display's own offset, so they run none of the machine's keys
 * or ticks; those come due in sleepUntilDue, which passes on to the machine's wait.
 */
#include "platform/sim/SimulatedTerminal.hpp"

#include <utility>

namespace quillmor {

SimulatedTerminal::SimulatedTerminal(TerminalRenderer::Writer writer,
                                     TerminalRenderer::Options options, bool ringsBell,
                                     SimPlatform::Options machine)
    : SimulatedParts(std::move(machine)), display_(sim(), std::move(writer), options, ringsBell) {}

void SimulatedTerminal::sleepUntilDue() {
  const std::int64_t now = display_.now();
  // Flushed before the machine's wait moves the clock on, so the frame carries the time at which
  // the wait began.
  if (display_.renderer.nextFlushNs(now) <= now) display_.flush();
  SimulatedParts::sleepUntilDue();
}

SimulatedTerminal::Display::Display(SimPlatform& machine, TerminalRenderer::Writer writer,
                                    TerminalRenderer::Options options, bool bell)
    : sim(machine), renderer(std::move(writer), options), ringsBell(bell) {
  renderer.setTerminalSize(TerminalRenderer::textRows, TerminalRenderer::textColumns);
}

CellContent SimulatedTerminal::Display::cellAt(int row, int column) const {
  return renderer.cellAt(row, column);
}

void SimulatedTerminal::Display::drawCell(int row, int column, std::uint8_t glyph,
                                          std::uint8_t attribute) {
  renderer.drawCell(row, column, glyph, attribute);
  offset += drawCostNs;
  if (renderer.flushDue(now())) flush();
}

void SimulatedTerminal::Display::ringBell() {
  // Cells drawn so far go out ahead of the bell.
  flush();
  if (ringsBell) renderer.ringBell();
  offset += bellLengthNs;
}

}  // namespace quillmor
