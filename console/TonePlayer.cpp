// Placeholder until the player is written.
#include "console/TonePlayer.hpp"

namespace quillmor {

TonePlayer::TonePlayer(Platform& platform, EndActions&, StopKeyTrap& keys)
    : platform_(platform), output_(platform.toneOutput()), keys_(keys) {}
void TonePlayer::initTonePlayer() {}
void TonePlayer::playNotes(std::string_view) {}
bool TonePlayer::isPlaying() const noexcept { return false; }
void TonePlayer::stopTones() {}
void TonePlayer::onToneTick() {}

}  // namespace quillmor
