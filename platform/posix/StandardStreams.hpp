#pragma once
#include <stdexcept>
#include <string_view>

namespace quillmor {

// A standard stream that failed for another reason than its end or a reader that has gone:
// what() names the stream and the error ("standard output: No space left on device"). The run
// ends with it, once the platform has given everything back: the line on standard error, exit
// status 1.
class StreamFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One byte of standard input (fd) if one is there now, without waiting: 0-255,
// Platform::endOfInput at its end, Platform::noByteYet when it has not ended but holds nothing
// yet (a pipe whose writer has more to come). A read that fails otherwise (a directory, say)
// throws StreamFailure.
int readByteNow(int fd);

// Writes all of bytes to standard output (fd), waiting while a descriptor that does not block
// is full. A reader that has gone throws ProcessExit with SIGPIPE, so that the run ends as a
// pipeline expects; any other failure (a full disk) throws StreamFailure.
void writeStandardOutput(int fd, std::string_view bytes);

// Whether the descriptor is data redirected to or from the program, a regular file or a pipe,
// rather than a device or socket (a terminal, /dev/null, the journal's socket).
bool isRedirectedData(int fd) noexcept;

}  // namespace quillmor
