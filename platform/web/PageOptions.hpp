#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "platform/kit/RunOptions.hpp"

namespace quillmor {

// What the page's address asks for, in its query: "?scale=N" (square dots of N pixels, 1 to 8;
// without it the picture is fitted at 4:3), "?mute" or "?mute=1" (no audio until the visitor
// turns the sound on; "?mute=0": sound) and "?time=HH:MM:SS.hh" (the show's clock starts at this
// time of day, as --time-of-day does). Parameters are joined by "&"; a name the page does not
// know, or one given twice, is a mistake the page names, as is a value it does not take.
struct PageOptions {
  RunOptions run;  // ?mute, ?time
  int scale = 0;
  friend bool operator==(const PageOptions&, const PageOptions&) = default;
};

// The options of a query ("?scale=2&mute", the "?" optional), or the line that names the
// query's first mistake.
struct PageOptionsParse {
  PageOptions options;
  std::string error;  // empty when the query is good
};
PageOptionsParse parsePageOptions(std::string_view query);

}  // namespace quillmor
