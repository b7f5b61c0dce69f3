/*
 * Builds the services in member order on one platform, passing earlier members to later
 * constructors, then links the text screen to services that did not exist when it was built.
 */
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

// The console services wired to one platform. Building it runs the start actions.
struct Console {
  explicit Console(Platform& machine)
      : platform(machine),
        textScreen(machine, endActions),
        clock(machine),
        keyboard(machine),
        stopKeyTrap(machine, endActions),
        tonePlayer(machine, endActions, stopKeyTrap) {
    // These pointers can be set only now, because both targets are constructed after textScreen.
    textScreen.setBellHold(&tonePlayer);
    textScreen.setBellCut(&stopKeyTrap);
    keyboard.setEnhancedKeyboard(stopKeyTrap.enhancedKeyboard());
  }
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  Platform& platform;
  // Declared ahead of the services that take it, so it exists before them and is destroyed after
  // them.
  EndActions endActions;
  TextScreen textScreen;
  Clock clock;
  RandomGenerator random;
  Keyboard keyboard;
  StopKeyTrap stopKeyTrap;
  TonePlayer tonePlayer;
};

}  // namespace quillmor
