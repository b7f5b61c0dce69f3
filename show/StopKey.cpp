#include "show/Show.hpp"

namespace quillmor {

// Two steps with a poll between them: an F10 press that falls between them is taken as pending
// at that poll and runs the handler at the poll after setKeyHandler.
void Show::armStopKey() {
  step(runShowRoutine, 0x101);
  services_.stopKeyTrap.switchKeyTrap(stopKey, TrapMode::on);
  step(runShowRoutine, 0x102);
  services_.stopKeyTrap.setKeyHandler(stopKey, [this] { stopHandler(); });
}

void Show::stopHandler() {
  step(stopRoutine, 1);
  services_.textScreen.setColours(7, 0, 0);
  step(stopRoutine, 2);
  services_.textScreen.clearScreen();
  step(stopRoutine, 3);
  endProgram();
}

}  // namespace quillmor
