// Placeholder until the trap is written.
#include "console/StopKeyTrap.hpp"

namespace quillmor {

StopKeyTrap::StopKeyTrap(Platform& platform, EndActions&)
    : platform_(platform), enhancedKeyboard_(platform.keyboard().hasF11F12()) {}
void StopKeyTrap::resetKeyTraps() {}
void StopKeyTrap::switchKeyTrap(int, TrapMode) {}
void StopKeyTrap::setKeyHandler(int, Handler) {}
void StopKeyTrap::keyboardService() {}
bool StopKeyTrap::keyboardHook(std::uint8_t, std::uint8_t) { return false; }
void StopKeyTrap::dispatchReady() {}

}  // namespace quillmor
