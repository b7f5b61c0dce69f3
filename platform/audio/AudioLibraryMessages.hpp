#pragma once

namespace quillmor {

// The audio libraries that SDL loads write their own error messages to standard error (the
// ALSA library, for instance, eight lines when there is no sound card), which on a terminal
// would scroll the user's screen. After this call they are dropped, for every audio device the
// process opens from then on. Safe to call more than once.
void keepAudioLibraryMessagesOff() noexcept;

}  // namespace quillmor
