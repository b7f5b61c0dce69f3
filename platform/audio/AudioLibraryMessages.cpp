#include "platform/audio/AudioLibraryMessages.hpp"

#include <alsa/asoundlib.h>

namespace quillmor {

namespace {
extern "C" {
static void dropMessage(const char*, int, const char*, int, const char*, ...) {}
}
}  // namespace

// The handler belongs to the library loaded once for the process; SDL's own loading of it
// finds this same copy, linked in, which stays loaded when SDL lets go of its own.
void keepAudioLibraryMessagesOff() noexcept {
  snd_lib_error_set_handler(dropMessage);
}

}  // namespace quillmor
