#include "platform/terminal/KeySequenceReader.hpp"

#include <algorithm>

namespace quillmor {

namespace {

constexpr std::uint8_t esc = 0x1B;

using Kind = KeySequence::Kind;

bool parseParams(const std::uint8_t* bytes, std::size_t size, SequenceParams& out) {
  out = SequenceParams{};
  if (size == 0) return true;
  out.count = 1;
  int param = 0;
  int part = 0;
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint8_t b = bytes[i];
    if (b >= '0' && b <= '9') {
      if (param < SequenceParams::maxParams && part < SequenceParams::maxParts) {
        const std::size_t at = SequenceParams::slot(param);
        auto& v = out.value[at][SequenceParams::slot(part)];
        v = std::min<std::uint32_t>(v * 10 + (b - '0'), 9'999'999);
        out.parts[at] = std::max(out.parts[at], part + 1);
      }
    } else if (b == ';') {
      ++param;
      part = 0;
      out.count = std::min(param + 1, SequenceParams::maxParams);
    } else if (b == ':') {
      ++part;
      if (param < SequenceParams::maxParams) {
        const std::size_t at = SequenceParams::slot(param);
        out.parts[at] = std::max(out.parts[at], part);
      }
    } else {
      return false;  // a private marker: a mouse report, an answer to a query
    }
  }
  return true;
}

}  // namespace

std::span<const KeySequence> KeySequenceReader::readSequence(std::string_view& bytes) noexcept {
  outSize_ = 0;
  std::size_t used = 0;
  while (outSize_ == 0 && used < bytes.size()) step(static_cast<std::uint8_t>(bytes[used++]));
  bytes.remove_prefix(used);
  return {out_.data(), outSize_};
}

std::span<const KeySequence> KeySequenceReader::expire() noexcept {
  outSize_ = 0;
  const State state = state_;
  state_ = State::ground;
  const bool empty = sequenceSize_ == 0 && !sequenceIntermediate_ && !alt_;
  switch (state) {
    case State::escape:
      push(Kind::control, false, esc);
      break;
    case State::escapeEscape:
      push(Kind::control, true, esc);
      break;
    case State::csi:  // Esc [ alone: Alt+[
      if (empty) plain('[', true);
      break;
    case State::ss3:  // Esc O alone: Alt+Shift+O
      if (empty) plain('O', true);
      break;
    case State::string:  // Esc ] / Esc P / Esc _ alone: Alt with that key
      if (stringEmpty_) plain(stringIntroducer_, true);
      break;
    default:
      break;
  }
  return {out_.data(), outSize_};
}

void KeySequenceReader::plain(std::uint8_t b, bool alt) noexcept {
  push(b >= 0x20 && b < 0x7F ? Kind::character : Kind::control, alt, b);
}

void KeySequenceReader::finishSequence(Kind kind, std::uint8_t final) noexcept {
  state_ = State::ground;
  if (kind == Kind::csi && sequenceSize_ > 0 && sequence_[0] == '?') {
    if (malformed_) return;
    // An answer too long to keep whole (device attributes with many features) keeps the
    // parameters that fitted: its final byte says what it answers.
    KeySequence& answer = push(Kind::answer, alt_, final);
    answer.intermediate = intermediateByte_;
    if (!parseParams(sequence_.data() + 1, sequenceSize_ - 1, answer.params)) --outSize_;
    return;
  }
  if (sequenceOverflow_ || sequenceIntermediate_) return;
  if (!parseParams(sequence_.data(), sequenceSize_, push(kind, alt_, final).params)) --outSize_;
}

// Ended by BEL or ST: an OSC string that was kept whole is an answer.
void KeySequenceReader::finishString() noexcept {
  state_ = State::ground;
  if (stringIntroducer_ != ']' || stringOverflow_) return;
  push(Kind::osc, false, ']').text = std::string_view(string_.data(), stringSize_);
}

void KeySequenceReader::startSequence(State state) noexcept {
  state_ = state;
  sequenceSize_ = 0;
  sequenceOverflow_ = false;
  sequenceIntermediate_ = false;
  intermediateByte_ = 0;
  malformed_ = false;
}

void KeySequenceReader::step(std::uint8_t b) noexcept {
  switch (state_) {
    case State::ground:
      alt_ = false;  // the Alt of a sequence or character that ended or broke off ends too
      break;

    case State::escape:
      if (b == esc) {
        state_ = State::escapeEscape;
      } else if (b == '[' || b == 'O') {
        startSequence(b == '[' ? State::csi : State::ss3);
        alt_ = false;
      } else if (b == ']' || b == 'P' || b == '_') {
        state_ = State::string;
        stringIntroducer_ = b;
        stringEmpty_ = true;
        stringSize_ = 0;
        stringOverflow_ = false;
      } else {
        state_ = State::ground;
        if (b >= 0x80) {
          alt_ = true;
          break;  // a character with Alt
        }
        plain(b, true);
      }
      return;

    case State::escapeEscape:
      if (b == '[' || b == 'O') {
        startSequence(b == '[' ? State::csi : State::ss3);
        alt_ = true;
        return;
      }
      state_ = State::ground;
      push(Kind::control, true, esc);
      step(b);
      return;

    case State::csi:
      if (b >= 0x30 && b <= 0x3F) {
        if (sequenceIntermediate_ || sequenceSize_ == sequenceCapacity) {
          malformed_ = malformed_ || sequenceIntermediate_;
          sequenceOverflow_ = true;
        } else {
          sequence_[sequenceSize_++] = b;
        }
        return;
      }
      if (sequenceSize_ == 0 && !sequenceIntermediate_ && (b == '[' || b == 'M')) {
        if (b == '[') {
          state_ = State::linuxFunction;
        } else {
          state_ = State::mouse;  // Esc [ M and three raw bytes
          mouseBytesLeft_ = 3;
        }
        return;
      }
      // rxvt ends a shifted key with '$', which is otherwise an intermediate byte.
      if (b == '$' && !sequenceIntermediate_ && sequenceSize_ > 0 && sequence_[0] <= '9' &&
          std::find(sequence_.begin(), sequence_.begin() + sequenceSize_, ';') ==
              sequence_.begin() + sequenceSize_) {
        finishSequence(Kind::csi, b);
        return;
      }
      if (b >= 0x20 && b <= 0x2F) {
        malformed_ = malformed_ || sequenceIntermediate_;
        intermediateByte_ = b;
        sequenceIntermediate_ = true;
        return;
      }
      if (b >= 0x40 && b <= 0x7E) {
        finishSequence(Kind::csi, b);
        return;
      }
      if (b == 0x7F) return;
      state_ = State::ground;  // broken off: the byte starts afresh
      step(b);
      return;

    case State::linuxFunction:
      state_ = State::ground;
      if (b >= 'A' && b <= 'E') {
        push(Kind::linuxFunction, alt_, b);
      } else if (b < 0x20 || b >= 0x7F) {
        step(b);
      }
      return;

    case State::ss3:
      if ((b >= '0' && b <= '9') || b == ';') {
        if (sequenceSize_ == sequenceCapacity) {
          sequenceOverflow_ = true;
        } else {
          sequence_[sequenceSize_++] = b;
        }
        return;
      }
      if (b >= 0x40 && b <= 0x7E) {
        finishSequence(Kind::ss3, b);
        return;
      }
      state_ = State::ground;
      if (sequenceSize_ == 0 && !alt_) plain('O', true);  // it was Alt+Shift+O
      step(b);
      return;

    case State::string:
      if (b == 0x07) {
        finishString();
      } else if (b == 0x18 || b == 0x1A) {
        state_ = State::ground;  // cancelled
      } else if (b == esc) {
        state_ = State::stringEscape;
      } else {
        stringEmpty_ = false;
        if (stringSize_ == stringCapacity) {
          stringOverflow_ = true;
        } else {
          string_[stringSize_++] = static_cast<char>(b);
        }
      }
      return;

    case State::stringEscape:
      if (b == '\\') {
        finishString();
      } else {
        state_ = State::escape;  // the Esc broke the string off and starts something new
        step(b);
      }
      return;

    case State::mouse:
      if (--mouseBytesLeft_ == 0) state_ = State::ground;
      return;

    case State::utf8:
      if ((b & 0xC0) != 0x80) {
        state_ = State::ground;  // broken off
        step(b);
        return;
      }
      utf8Value_ = (utf8Value_ << 6) | (b & 0x3F);
      if (--utf8Left_ > 0) return;
      state_ = State::ground;
      {
        const char32_t v = utf8Value_;
        const char32_t least = utf8Length_ == 2 ? 0x80 : utf8Length_ == 3 ? 0x800 : 0x10000;
        if (v >= least && v <= 0x10FFFF && (v < 0xD800 || v > 0xDFFF))
          push(Kind::character, alt_, v);
      }
      return;
  }

  // Ground: a byte on its own, or the first byte of a character or sequence. An Alt prefix
  // that was just taken arrives here in alt_ for a UTF-8 lead byte.
  const bool alt = alt_;
  alt_ = false;
  if (b == esc) {
    state_ = State::escape;
    return;
  }
  if (b < 0x80) {
    plain(b, false);
    return;
  }
  if (b >= 0xC2 && b <= 0xDF) {
    utf8Length_ = 2;
    utf8Value_ = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    utf8Length_ = 3;
    utf8Value_ = b & 0x0F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    utf8Length_ = 4;
    utf8Value_ = b & 0x07;
  } else {
    return;  // not the start of a character
  }
  utf8Left_ = utf8Length_ - 1;
  alt_ = alt;
  state_ = State::utf8;
}

}  // namespace quillmor
