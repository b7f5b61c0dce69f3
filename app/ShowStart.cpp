#include "app/ShowStart.hpp"

#include "console/Console.hpp"
#include "console/FatalError.hpp"
#include "show/Show.hpp"

namespace quillmor {

std::optional<std::string> runShowOn(Platform& platform) {
  try {
    Console console(platform);
    Show show(console);
    show.run();
  } catch (const FatalError& error) {
    return Show::fatalErrorMessage(error.number(), 0, 0);
  }
}

}  // namespace quillmor
