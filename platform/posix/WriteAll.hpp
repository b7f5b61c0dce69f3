#pragma once
#include <string_view>

namespace quillmor {

// Writes all of bytes to fd, going on after interruptions and partial writes. False when the
// descriptor fails (a terminal or pipe that is gone): nothing more can be shown there.
// Async-signal-safe; errno is left as it was.
bool writeAll(int fd, std::string_view bytes) noexcept;

}  // namespace quillmor
