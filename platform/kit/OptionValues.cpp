#include "platform/kit/OptionValues.hpp"

#include <charconv>

namespace quillmor {

namespace {

// Two digits in [0, high].
std::optional<int> twoDigits(std::string_view text, int high) {
  if (text.size() != 2) return std::nullopt;
  return parseWholeNumber(text, 0, high);
}

}  // namespace

std::optional<int> parseWholeNumber(std::string_view text, int low, int high) {
  if (text.empty()) return std::nullopt;
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || text[0] == '+' ||
      text[0] == '-' || value < low || value > high)
    return std::nullopt;
  return value;
}

std::optional<TimeOfDay> parseTimeOfDay(std::string_view text) {
  if (text.size() != 8 && text.size() != 11) return std::nullopt;
  if (text[2] != ':' || text[5] != ':' || (text.size() == 11 && text[8] != '.'))
    return std::nullopt;
  const auto hours = twoDigits(text.substr(0, 2), 23);
  const auto minutes = twoDigits(text.substr(3, 2), 59);
  const auto seconds = twoDigits(text.substr(6, 2), 59);
  const auto hundredths = text.size() == 11 ? twoDigits(text.substr(9, 2), 99) : 0;
  if (!hours || !minutes || !seconds || !hundredths) return std::nullopt;
  return TimeOfDay{*hours, *minutes, *seconds, *hundredths};
}

}  // namespace quillmor
