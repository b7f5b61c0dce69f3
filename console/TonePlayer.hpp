#pragma once
#include <cstdint>
#include <string_view>

#include "console/EndActions.hpp"
#include "platform/Platform.hpp"

namespace quillmor {

class StopKeyTrap;

// Turns note strings into queued tones that the tone tick plays in the background.
class TonePlayer final : public ToneTickSink {
 public:
  // Start action: initTonePlayer, and the end action of rank 2.
  TonePlayer(Platform& platform, EndActions& endActions, StopKeyTrap& keys);

  void initTonePlayer();
  void playNotes(std::string_view noteString);
  bool isPlaying() const noexcept;
  void stopTones();
  void onToneTick() override;

 private:
  Platform& platform_;
  ToneOutput& output_;
  StopKeyTrap& keys_;
};

}  // namespace quillmor
