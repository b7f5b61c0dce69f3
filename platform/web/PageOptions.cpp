/*
 * Turns a page's query string into options, or into one line that names its first mistake. The
 * query is cut at "&", then each parameter at its first "=", and only then are the escapes undone,
 * so an escaped "%26" stays part of its name or value. Parsing stops at the first mistake. Options
 * read before it stay set in the result, so a caller has to look at the error first.
 */
#include "platform/web/PageOptions.hpp"

#include "platform/kit/OptionValues.hpp"

namespace quillmor {

namespace {

// A query value with its %XX escapes undone (a time's colons may come as %3A); nullopt for a
// broken escape.
std::optional<std::string> unescaped(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i] == '+' ? ' ' : text[i];
      continue;
    }
    const auto hex = [](char c) {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    // Both digits must lie inside the text: "%3A" has size 3 and passes with 2 < 3, while "%3"
    // stops here.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hex(text[i + 1]);
    const int low = hex(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

}  // namespace

PageOptionsParse parsePageOptions(std::string_view query) {
  PageOptionsParse parse;
  if (query.starts_with('?')) query.remove_prefix(1);
  bool seenMute = false;
  bool seenScale = false;
  bool seenTime = false;
  // The error is still empty when this runs, as every mistake returns at once, so an empty error
  // afterwards means the name is new.
  const auto once = [&](bool& seen, std::string_view name) {
    if (seen) parse.error = "quillmor: '" + std::string(name) + "' is given twice";
    seen = true;
    return parse.error.empty();
  };
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view parameter = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (parameter.empty()) continue;  // "a&&b", a trailing "&"
    const std::size_t equals = parameter.find('=');
    const std::optional<std::string> name = unescaped(parameter.substr(0, equals));
    const std::optional<std::string> value =
        equals == std::string_view::npos ? std::string() : unescaped(parameter.substr(equals + 1));
    // A value is missing only after a broken escape, which needs an "=", so equals is a real
    // position here and the raw text can be quoted.
    const std::string shown = value ? *value : std::string(parameter.substr(equals + 1));
    // A name with a broken escape equals none of the known ones and falls to the last branch.
    if (name == "mute") {
      if (!once(seenMute, "mute")) return parse;
      // Bare "mute" mutes, as it always has.
      if (equals == std::string_view::npos || value == "1") {
        parse.options.run.mute = true;
      } else if (value != "0") {
        // "mute=" ends here too: its value is empty, but it has an "=", so it is not the bare
        // form.
        parse.error = "quillmor: invalid value '" + shown + "' for 'mute' (0 or 1)";
        return parse;
      }
    } else if (name == "scale") {
      if (!once(seenScale, "scale")) return parse;
      const auto scale = value ? parseWholeNumber(*value, 1, 8) : std::nullopt;
      if (!scale) {
        parse.error = "quillmor: invalid value '" + shown + "' for 'scale' (1 to 8)";
        return parse;
      }
      parse.options.scale = *scale;
    } else if (name == "time") {
      if (!once(seenTime, "time")) return parse;
      const auto time = value ? parseTimeOfDay(*value) : std::nullopt;
      if (!time) {
        parse.error =
            "quillmor: invalid value '" + shown + "' for 'time' (HH:MM:SS or HH:MM:SS.hh)";
        return parse;
      }
      parse.options.run.startTime = time;
    } else {
      const std::string named = name ? *name : std::string(parameter.substr(0, equals));
      parse.error =
          "quillmor: unknown parameter '" + named + "' (the page takes scale, mute and time)";
      return parse;
    }
  }
  return parse;
}

}  // namespace quillmor
