#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/NoteVariables.hpp"

namespace quillmor {

// A byte of 128-255 stands for the command letter of its low 7 bits; letters are matched in
// upper case.
constexpr int letterOf(int character) noexcept {
  const int low = character & 0x7F;
  return low >= 'a' && low <= 'z' ? low - 'a' + 'A' : low;
}

// Reads a note string and the strings that "X" nests into it: characters one at a time, and
// the numbers, lengths, dots and variable references that follow a command. What no command
// takes raises FatalError "Illegal function call"; a variable of the wrong kind "Type
// mismatch"; nesting deeper than maxNesting "Out of memory". What the commands mean is the
// tone player's.
class NoteReader {
 public:
  static constexpr int endMark = -1;
  static constexpr int maxNesting = 5;  // "X" levels below the string given to playNotes

  // The number after N, O, P, T or L, in its low 8 bits.
  struct Number {
    int value;
    bool lengthMayFollow;  // ended by ";" or taken from a variable
  };

  // "=" and "X" name variables; they must outlive the reader.
  NoteReader(std::string_view text, const NoteVariables& variables) noexcept
      : variables_(variables) {
    frames_[0].text = text;
  }

  // The next character of the current string, blanks skipped and "a"-"z" folded to upper
  // case; endMark at the end of the current string.
  int read() noexcept {
    Frame& frame = frames_[depth_];
    while (frame.position < frame.text.size()) {
      const auto byte = static_cast<unsigned char>(frame.text[frame.position++]);
      if (byte == ' ' || byte == '\t') continue;
      back_ = frame.position - 1;
      return byte >= 'a' && byte <= 'z' ? byte - 'a' + 'A' : byte;
    }
    back_ = frame.position;
    return endMark;
  }
  // Moves back onto the character just read (nothing after endMark).
  void putBack() noexcept { frames_[depth_].position = back_; }

  // Where the current string is read next; moveTo goes back there to read a command again.
  std::size_t position() const noexcept { return frames_[depth_].position; }
  void moveTo(std::size_t position) noexcept { frames_[depth_].position = position; }

  // Back to the string that held the "X"; false in the outermost string.
  bool leave() noexcept {
    if (depth_ == 0) return false;
    --depth_;
    return true;
  }

  // Signs ("+" dropped, "-" negates), then "=" and a variable reference, or digits.
  Number readNumber();
  // The optional length of digits after a note; 0 when none stands.
  int readLength();
  int readDots();
  // The reference after "X": reads on in that string variable until it ends.
  void enterStringVariable();

 private:
  struct Frame {
    std::string_view text;
    std::size_t position = 0;
  };
  struct Digits {
    std::uint16_t value = 0;
    bool endedBySemicolon = false;
  };
  struct Reference {
    std::uint8_t type;
    std::uint16_t handle;
  };

  Digits readDigits();
  Reference readReference();
  int readVariableNumber();

  const NoteVariables& variables_;
  std::array<Frame, maxNesting + 1> frames_{};
  std::size_t depth_ = 0;
  std::size_t back_ = 0;
};

}  // namespace quillmor
