#pragma once
#include <optional>
#include <string_view>

#include "platform/Platform.hpp"

namespace quillmor {

// The values the program's options take, as the command line and the web page's address
// write them.

// A whole number in [low, high], written with digits only, leading zeros or not.
std::optional<int> parseWholeNumber(std::string_view text, int low, int high);

// "HH:MM:SS" or "HH:MM:SS.hh", each field of two digits and in range; nullopt otherwise.
std::optional<TimeOfDay> parseTimeOfDay(std::string_view text);

}  // namespace quillmor
