#pragma once
#include <optional>

#include "platform/Platform.hpp"

namespace quillmor {

// What every front end is told about the run, by the command line or by the page's address.
struct RunOptions {
  bool mute = false;  // no sound: no audio device, a silent bell of the same length
  std::optional<TimeOfDay> startTime;  // the clock's reading at the start; none: the local time
  friend bool operator==(const RunOptions&, const RunOptions&) = default;
};

}  // namespace quillmor
