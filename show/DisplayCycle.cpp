/*
 * Runs the display that repeats until the program ends: banner, symbol rows with their notes, a
 * pause, scattered glyphs, another pause. The step numbers run on from 1 to 20 across
 * displayCycle, playSymbolRows and scatter, so a fatal-error line can name the place in the cycle.
 * Colours, symbols and positions come from one random generator, so adding or reordering a draw
 * changes everything drawn after it.
 */
#include "console/Numbers.hpp"
#include "console/Text.hpp"
#include "show/Show.hpp"

namespace quillmor {

namespace {
constexpr float symbolsPerRow = 80.0f;
constexpr float scatterGlyphs = 2000.0f;
}  // namespace

// One step: three draws in this order, then all three colours set.
void Show::randomColours() {
  auto& random = services_.random;
  // Draws of 0.5 give 15, 3 and 7; for draws below 1 the highest results are 30, 6 and 14.
  const int foreground = floorProduct(random.nextRandom(), 31);
  const int background = floorProduct(random.nextRandom(), 7);
  const int border = floorProduct(random.nextRandom(), 15);
  services_.textScreen.setColours(foreground, background, border);
}

// No exit of its own: the stop key's handler, run from a step's poll, ends the program, and a
// fatal error unwinds to run().
void Show::displayCycle() {
  auto& screen = services_.textScreen;
  for (;;) {
    step(cycleRoutine, 1);
    randomColours();
    step(cycleRoutine, 2);
    screen.printLine(banner);
    step(cycleRoutine, 3);
    screen.printLine("");
    step(cycleRoutine, 4);
    screen.locate(3, std::nullopt);

    playSymbolRows();

    step(cycleRoutine, 10);
    pauseTwoSeconds();

    scatter();

    step(cycleRoutine, 19);
    pauseTwoSeconds();
    step(cycleRoutine, 20);  // back to the banner; nothing is cleared
  }
}

// Step 5: the six symbol rows, each symbol in fresh colours and followed by its note.
void Show::playSymbolRows() {
  auto& screen = services_.textScreen;
  auto& random = services_.random;
  for (const SymbolRow& symbols : symbolRows) {
    step(cycleRoutine, 5);
    column_ = 1.0f;
    if (column_ > symbolsPerRow) continue;
    for (;;) {
      step(cycleRoutine, 6);
      randomColours();
      step(cycleRoutine, 7);
      const int factor = static_cast<int>(symbols.alphabet.size());
      // Positions count from 1: in "XYZAMK" a draw of 0.5 gives 3 + 1 = 4, the "A".
      const int position = floorProduct(random.nextRandom(), factor) + 1;
      screen.printText(substring(symbols.alphabet, position, 1));
      step(cycleRoutine, 8);
      services_.tonePlayer.playNotes(symbols.notes);
      step(cycleRoutine, 9);
      column_ = column_ + 1.0f;
      // Tested after the increment, so column 80 still plays and column_ is left at 81.
      if (!(column_ <= symbolsPerRow)) break;
    }
  }
}

// Step 7: 2000 glyphs of random codes in random colours at random cells of rows 1-24.
void Show::scatter() {
  auto& screen = services_.textScreen;
  auto& random = services_.random;
  step(cycleRoutine, 11);
  scatterCount_ = 1.0f;
  if (!(scatterCount_ > scatterGlyphs)) {
    for (;;) {
      step(cycleRoutine, 12);
      // Reuses the symbol rows' column_, which they set back to 1 before each row.
      column_ = static_cast<float>(floorProduct(random.nextRandom(), 80) + 1);
      step(cycleRoutine, 13);
      row_ = static_cast<float>(floorProduct(random.nextRandom(), 24) + 1);
      step(cycleRoutine, 14);
      glyph_ = static_cast<float>(floorProduct(random.nextRandom(), 256));
      step(cycleRoutine, 15);
      randomColours();
      step(cycleRoutine, 16);
      screen.locate(toInteger(row_), toInteger(column_));
      step(cycleRoutine, 17);
      screen.printText(charFromCode(toInteger(glyph_)));
      step(cycleRoutine, 18);
      scatterCount_ = scatterCount_ + 1.0f;
      if (!(scatterCount_ <= scatterGlyphs)) break;
    }
  }
}

}  // namespace quillmor
