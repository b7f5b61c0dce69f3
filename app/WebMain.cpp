// The program on a web page: the page's address, and the show on the page's machine.
#include <emscripten.h>

#include <exception>
#include <string>

#include "app/ShowStart.hpp"
#include "platform/web/PageOptions.hpp"
#include "platform/web/WebPlatform.hpp"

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
      // The show's own end the page shows already; a fatal error of the start is shown as the
      // line under the canvas.
      platform.run([&](Platform& machine) {
        if (const auto error = runShowOn(machine)) platform.endWithLine(*error);
      });
    } catch (const std::exception& error) {
      platform.endWithLine(std::string("quillmor: ") + error.what());
    }
  } catch (const std::exception& error) {
    pageRefuse((std::string("quillmor: ") + error.what()).c_str());
  }
  return 0;
}
