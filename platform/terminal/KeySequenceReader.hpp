#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace quillmor {

// The parameters of a CSI or SS3 sequence: up to four, each with up to three colon-separated
// parts. An empty part reads as 0.
struct SequenceParams {
  static constexpr int maxParams = 4;
  static constexpr int maxParts = 3;
  std::array<std::array<std::uint32_t, maxParts>, maxParams> value{};
  std::array<int, maxParams> parts{};  // parts present (the last one given, counted from 1)
  int count = 0;

  // Part `part` of parameter `param`, or `fallback` where it is absent.
  std::uint32_t get(int param, int part, std::uint32_t fallback) const noexcept {
    if (param >= count || parts[slot(param)] <= part) return fallback;
    return value[slot(param)][slot(part)];
  }
  static constexpr std::size_t slot(int index) noexcept { return static_cast<std::size_t>(index); }
};

// One unit of what a terminal sends for its keys.
struct KeySequence {
  enum class Kind : std::uint8_t {
    character,      // a printable character, ASCII or from UTF-8 (value)
    control,        // a control byte or DEL (value); Esc stands for the Esc key
    csi,            // Esc [ parameters final (value: the final byte)
    ss3,            // Esc O parameters final (value: the final byte)
    linuxFunction,  // Esc [ [ A-E, the Linux console's F1-F5 (value: the letter)
    answer,         // Esc [ ? parameters [intermediate] final: a terminal's answer to a query
    osc,  // Esc ] text BEL or Esc \: an OSC string, a terminal's answer to a colour query (text)
  };
  Kind kind = Kind::character;
  bool alt = false;  // came after an Esc: the key with Alt
  char32_t value = 0;
  SequenceParams params;          // csi, ss3 and answer (the parameters after the "?")
  std::uint8_t intermediate = 0;  // answer: its intermediate byte ("$" of a mode report), or 0
  std::string_view text;  // osc: what is between Esc ] and the end, valid until the next read
};

// Splits the bytes a terminal sends into characters, control bytes and key sequences, and
// holds the sequence under way. Esc followed by a character or control byte gives it with
// Alt; Esc Esc followed by a sequence gives that with Alt. A CSI sequence with the private
// marker "?" is a terminal's answer (the kitty protocol's flags, a mode report, the device
// attributes), given as such also when its parameters are too long to keep; so is an OSC
// string (Esc ] up to BEL or Esc backslash) short enough to keep. Swallows mouse reports, the
// other strings (Esc P, Esc _, and OSC strings too long, cancelled by CAN or SUB or broken off
// by an Esc), malformed UTF-8, and the other CSI sequences that are no key (other private
// markers, intermediate bytes, too long).
//
// Pure: no I/O, no clock, no allocation.
class KeySequenceReader {
 public:
  // Reads bytes from the front of `bytes` up to the end of the next units (one, or two where
  // one byte ends both), and leaves the rest; returns them, valid until the next call. Returns
  // none when the bytes run out first. `bytes` must not be empty.
  std::span<const KeySequence> read(std::string_view& bytes) noexcept {
    // The common case without a call: a printable byte on its own.
    const auto b = static_cast<std::uint8_t>(bytes.front());
    if (state_ == State::ground && b >= 0x20 && b < 0x7F) {
      alt_ = false;
      bytes.remove_prefix(1);
      outSize_ = 0;
      push(KeySequence::Kind::character, false, b);
      return {out_.data(), outSize_};
    }
    return readSequence(bytes);
  }
  // True while bytes are held that only a pause in the input can settle: an Esc that may be
  // the Esc key or the start of a sequence, an unfinished sequence or character.
  bool pending() const noexcept { return state_ != State::ground; }
  // No byte came for a while: settles what is held. A lone Esc becomes the Esc key, Esc Esc
  // the Esc key with Alt, Esc with the start of a sequence that key with Alt; anything else
  // unfinished is dropped.
  std::span<const KeySequence> expire() noexcept;

 private:
  enum class State : std::uint8_t {
    ground,
    escape,         // Esc
    escapeEscape,   // Esc Esc: Alt+Esc, or Alt with a sequence
    csi,            // Esc [
    linuxFunction,  // Esc [ [
    ss3,            // Esc O
    string,         // Esc ] / Esc P / Esc _ : a string up to BEL or Esc backslash
    stringEscape,   // Esc inside a string
    mouse,          // Esc [ M and three bytes of a mouse report
    utf8,           // the continuation bytes of a character
  };

  std::span<const KeySequence> readSequence(std::string_view& bytes) noexcept;
  void step(std::uint8_t byte) noexcept;
  void plain(std::uint8_t byte, bool alt) noexcept;
  KeySequence& push(KeySequence::Kind kind, bool alt, char32_t value) noexcept {
    KeySequence& s = out_[outSize_++];
    s.kind = kind;
    s.alt = alt;
    s.value = value;
    s.intermediate = 0;
    s.text = {};
    return s;
  }
  void finishSequence(KeySequence::Kind kind, std::uint8_t final) noexcept;
  void startSequence(State state) noexcept;
  void finishString() noexcept;

  State state_ = State::ground;
  bool alt_ = false;  // the sequence or character under way followed Esc

  // Parameter and intermediate bytes of the sequence under way.
  static constexpr std::size_t sequenceCapacity = 48;
  std::array<std::uint8_t, sequenceCapacity> sequence_{};
  std::size_t sequenceSize_ = 0;
  bool sequenceOverflow_ = false;
  bool sequenceIntermediate_ = false;
  std::uint8_t intermediateByte_ = 0;
  bool malformed_ = false;  // a second intermediate byte, or a parameter byte after one

  std::uint8_t stringIntroducer_ = 0;
  bool stringEmpty_ = true;
  // The OSC string under way; longer than any colour answer, which takes 30 bytes at most.
  static constexpr std::size_t stringCapacity = 64;
  std::array<char, stringCapacity> string_{};
  std::size_t stringSize_ = 0;
  bool stringOverflow_ = false;
  int mouseBytesLeft_ = 0;

  char32_t utf8Value_ = 0;
  int utf8Left_ = 0;
  int utf8Length_ = 0;

  std::array<KeySequence, 2> out_{};
  std::size_t outSize_ = 0;
};

}  // namespace quillmor
