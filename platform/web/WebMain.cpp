// The program on a web page: the page's address, and the show on the page's machine.
#include <emscripten.h>

#include <exception>
#include <string>

#include "console/Console.hpp"
#include "platform/web/PageOptions.hpp"
#include "platform/web/WebPlatform.hpp"
#include "show/Show.hpp"

EM_JS(int, pageQuery, (char* buffer, int size),
      { return stringToUTF8(Module.quillmorPage.query(), buffer, size); });
EM_JS(void, pageRefuse, (const char* text), {
  Module.quillmorPage.say(UTF8ToString(text));
  document.documentElement.dataset.quillmor = 'ended';
});

int main() {
  using namespace quillmor;
  char query[512];
  pageQuery(query, sizeof query);
  const PageOptionsParse parse = parsePageOptions(query);
  if (!parse.error.empty()) {
    pageRefuse(parse.error.c_str());
    return 0;
  }
  try {
    WebPlatform platform(parse.options);
    try {
      Console console(platform);
      Show show(console);
      show.run();
    } catch (const FatalError& error) {
      // Raised while the services took up their start state, before the show could end the
      // run itself.
      platform.endWithLine(Show::fatalErrorMessage(error.number(), 0, 0));
    } catch (const ProcessExit&) {
      // The show has ended: the page shows its end.
    } catch (const std::exception& error) {
      platform.endWithLine(std::string("quillmor: ") + error.what());
    }
  } catch (const std::exception& error) {
    pageRefuse((std::string("quillmor: ") + error.what()).c_str());
  }
  return 0;
}
