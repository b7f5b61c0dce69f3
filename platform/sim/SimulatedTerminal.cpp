#include "platform/sim/SimulatedTerminal.hpp"

#include <utility>

namespace quillmor {

SimulatedTerminal::SimulatedTerminal(TerminalRenderer::Writer writer,
                                     TerminalRenderer::Options options, bool ringsBell)
    : display_(std::move(writer), options, ringsBell) {}

SimulatedTerminal::Display::Display(TerminalRenderer::Writer writer,
                                    TerminalRenderer::Options options, bool ringsBell)
    : renderer(std::move(writer), options), ringsBell(ringsBell) {
  renderer.setTerminalSize(TerminalRenderer::textRows, TerminalRenderer::textColumns);
}

CellContent SimulatedTerminal::Display::cellAt(int row, int column) const {
  return renderer.cellAt(row, column);
}

void SimulatedTerminal::Display::drawCell(int row, int column, std::uint8_t glyph,
                                          std::uint8_t attribute) {
  renderer.drawCell(row, column, glyph, attribute);
  now += drawCostNs;
  if (renderer.flushDue(now)) flush();
}

void SimulatedTerminal::Display::ringBell() {
  flush();
  if (ringsBell) renderer.ringBell();
  now += bellLengthNs;
}

}  // namespace quillmor
