/*
 * Runs the show on console services built over the platform; a FatalError unwinds them before it
 * becomes the returned line.
 */
#include "app/ShowStart.hpp"

#include "console/ConsoleServices.hpp"
#include "console/FatalError.hpp"
#include "show/Show.hpp"

namespace quillmor {

std::optional<std::string> runShowOn(Platform& platform) {
  try {
    ConsoleServices services(platform);
    Show show(services);
    show.run();
  } catch (const FatalError& error) {
    return Show::fatalErrorMessage(error.number(), 0, 0);
  }
}

}  // namespace quillmor
