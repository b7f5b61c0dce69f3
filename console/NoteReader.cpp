#include "console/NoteReader.hpp"

#include <cmath>

#include "console/FatalError.hpp"

namespace quillmor {

namespace {

[[noreturn]] void illegalCall() {
  throw FatalError(errorNumbers::illegalFunctionCall);
}

bool isDigit(int character) noexcept {
  return character >= '0' && character <= '9';
}

bool isLetter(int character) noexcept {
  if (character == NoteReader::endMark) return false;
  const int letter = letterOf(character);
  return letter >= 'A' && letter <= 'Z';
}

// Every command looks at the low 8 bits of its number only, so -214 and 298 both act as 42.
int low8(int value) noexcept {
  return value & 0xFF;
}

// Round to nearest, halves to even. A value that no 16-bit integer holds (or NaN) is out of
// range for every command.
int roundToInteger(double value) {
  if (!(value >= -32768.5 && value <= 32767.5)) illegalCall();
  double rounded = std::round(value);
  if (std::fabs(value - std::trunc(value)) == 0.5) rounded = 2.0 * std::round(value / 2.0);
  if (rounded < -32768.0 || rounded > 32767.0) illegalCall();
  return static_cast<int>(rounded);
}

}  // namespace

// Decimal digits into a 16-bit value. Up to four digits end at the first other character (a
// ";" there is consumed); a fifth digit is taken only where nothing but blanks follows it up
// to the end of the string. No digit at all gives 0.
NoteReader::Digits NoteReader::readDigits() {
  Digits digits;
  for (int count = 0;;) {
    const int character = read();
    if (isDigit(character)) {
      digits.value = static_cast<std::uint16_t>(digits.value * 10 + (character - '0'));
      if (++count == 5) {
        if (read() != endMark) illegalCall();
        return digits;
      }
      continue;
    }
    if (character == ';') {
      digits.endedBySemicolon = true;
      return digits;
    }
    putBack();
    return digits;
  }
}

int NoteReader::readLength() {
  const int length = low8(readDigits().value);
  if (length > 64) illegalCall();
  return length;
}

int NoteReader::readDots() {
  int dots = 0;
  while (read() == '.') ++dots;
  putBack();
  return dots;
}

// The 3 bytes after "=" or "X", exactly as they stand: no blank skipped, nothing folded.
NoteReader::Reference NoteReader::readReference() {
  Frame& frame = frames_[depth_];
  std::array<unsigned char, 3> bytes{};
  if (frame.text.size() - frame.position < bytes.size()) illegalCall();
  for (auto& byte : bytes) byte = static_cast<unsigned char>(frame.text[frame.position++]);
  if (bytes[0] >= 9) illegalCall();
  return Reference{bytes[0], static_cast<std::uint16_t>(bytes[1] | bytes[2] << 8)};
}

// "=" and its reference. Type codes 0, 1, 5, 6 and 7 name no kind of variable and give 0.
int NoteReader::readVariableNumber() {
  const Reference reference = readReference();
  switch (reference.type) {
    case variableTypes::integer:
      return variables_.integer(reference.handle);
    case variableTypes::single:
      return roundToInteger(variables_.single(reference.handle));
    case variableTypes::doublePrecision:
      return roundToInteger(variables_.doublePrecision(reference.handle));
    case variableTypes::string:
      throw FatalError(errorNumbers::typeMismatch);
    default:
      return 0;
  }
}

NoteReader::Number NoteReader::readNumber() {
  bool negative = false;
  for (;;) {
    const int character = read();
    if (character == endMark || isLetter(character)) illegalCall();
    if (character == '+') continue;
    if (character == '-') {
      negative = !negative;
      continue;
    }
    int value = 0;
    bool lengthMayFollow = true;
    if (character == '=') {
      value = readVariableNumber();
    } else {
      putBack();
      const Digits digits = readDigits();
      value = digits.value;
      lengthMayFollow = digits.endedBySemicolon;
    }
    return Number{low8(negative ? -value : value), lengthMayFollow};
  }
}

void NoteReader::enterStringVariable() {
  const Reference reference = readReference();
  if (reference.type != variableTypes::string) throw FatalError(errorNumbers::typeMismatch);
  if (depth_ == maxNesting) throw FatalError(errorNumbers::outOfMemory);
  frames_[++depth_] = Frame{variables_.string(reference.handle), 0};
}

}  // namespace quillmor
