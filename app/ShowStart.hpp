#pragma once
#include <optional>
#include <string>

#include "platform/Platform.hpp"

namespace quillmor {

// The program's start on every front end, the page's too: the console services built on the
// platform (their start actions run) and the show run on them, until it ends the run through
// the platform's exit (ProcessExit, which passes on, as does any other exception). What it
// returns is the line of a fatal error raised while the services took up their start state,
// before the show could end the run itself: the main shows it once the platform has given back
// what it took.
std::optional<std::string> runShowOn(Platform& platform);

}  // namespace quillmor
