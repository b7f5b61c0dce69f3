#pragma once
#include <string_view>

namespace quillmor {

// Writes all of bytes to fd, going on after interruptions and partial writes. Returns 0, or
// the error number that ended the write (a terminal or pipe that is gone: EIO, EPIPE; EAGAIN
// from a descriptor that does not block and is full). Async-signal-safe; errno is left as it
// was.
int writeAll(int fd, std::string_view bytes) noexcept;

}  // namespace quillmor
