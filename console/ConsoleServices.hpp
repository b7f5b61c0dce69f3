#pragma once
#include "console/Clock.hpp"
#include "console/EndActions.hpp"
#include "console/Keyboard.hpp"
#include "console/RandomGenerator.hpp"
#include "console/StopKeyTrap.hpp"
#include "console/TextScreen.hpp"
#include "console/TonePlayer.hpp"
#include "platform/Platform.hpp"

namespace quillmor {

// The console services wired to one platform: what the show calls to use the console (the
// screen and keyboard it runs on: the terminal, the window or the page). Building it runs the
// start actions.
struct ConsoleServices {
  explicit ConsoleServices(Platform& machine)
      : platform(machine),
        textScreen(machine, endActions),
        clock(machine),
        keyboard(machine),
        stopKeyTrap(machine, endActions),
        tonePlayer(machine, endActions, stopKeyTrap) {
    textScreen.setBellHold(&tonePlayer);
    textScreen.setBellCut(&stopKeyTrap);
    keyboard.setEnhancedKeyboard(stopKeyTrap.enhancedKeyboard());
  }
  ConsoleServices(const ConsoleServices&) = delete;
  ConsoleServices& operator=(const ConsoleServices&) = delete;

  Platform& platform;
  EndActions endActions;
  TextScreen textScreen;
  Clock clock;
  RandomGenerator random;
  Keyboard keyboard;
  StopKeyTrap stopKeyTrap;
  TonePlayer tonePlayer;
};

}  // namespace quillmor
