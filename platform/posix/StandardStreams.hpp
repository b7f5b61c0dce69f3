#pragma once

namespace quillmor {

// One byte of the file descriptor if one is there now, without waiting: 0-255,
// Platform::endOfInput at its end (or on an error), Platform::noByteYet when it has not ended
// but holds nothing yet (a pipe whose writer has more to come).
int readByteNow(int fd) noexcept;

// Whether the descriptor is data redirected to or from the program, a regular file or a pipe,
// rather than a device or socket (a terminal, /dev/null, the journal's socket).
bool isRedirectedData(int fd) noexcept;

}  // namespace quillmor
