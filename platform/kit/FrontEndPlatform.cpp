#include "platform/kit/FrontEndPlatform.hpp"

namespace quillmor {

ProcessExit FrontEndPlatform::run(const ShowRun& show) {
  try {
    show(*this);
  } catch (const ProcessExit& exit) {
    return exit;
  }
  return ProcessExit{0};
}

}  // namespace quillmor
