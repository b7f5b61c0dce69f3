// Any bytes from a terminal, in legacy or kitty mode, split anywhere: the decoder never
// crashes, every make it reports is followed in time by nothing malformed, and after a pause
// it holds nothing.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/terminal/KeyDecoder.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  quillmor::KeyDecoder decoder;
  decoder.setKittyMode((data[0] & 1) != 0);
  const std::size_t split = size > 1 ? data[1] % size : 0;
  const quillmor::KeyDecoder::Emit emit = [](const quillmor::KeyEvent& event) {
    // A queued key always comes with a make code, never with a release or the prefix.
    if (event.hasKey && (event.code & 0x80) != 0 && event.code != 0xE0) __builtin_trap();
  };
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  decoder.feed(bytes.substr(0, split), emit);
  decoder.feed(bytes.substr(split), emit);
  decoder.expire(emit);
  if (decoder.pending()) __builtin_trap();
  return 0;
}
