#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "platform/kit/RunOptions.hpp"

namespace quillmor {

// What the page's address asks for, in its query: "?scale=N" (square dots of N pixels, 1 to 8;
// without it the picture is fitted at 4:3), "?mute" (no audio at all) and "?time=HH:MM:SS.hh"
// (the show's clock starts at this time of day, as --time-of-day does). Parameters are joined
// by "&"; others are ignored.
struct PageOptions {
  RunOptions run;  // ?mute, ?time
  int scale = 0;
  friend bool operator==(const PageOptions&, const PageOptions&) = default;
};

// The options of a query ("?scale=2&mute", the "?" optional), or the line that says which value
// the page does not take.
struct PageOptionsParse {
  PageOptions options;
  std::string error;  // empty when the query is good
};
PageOptionsParse parsePageOptions(std::string_view query);

}  // namespace quillmor
