#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/ToneOutput.hpp"

namespace quillmor {

enum class ToneKind : std::uint8_t { gap = 0, note = 1 };

// One queued tone. A note entry (a sounding note or a rest) is counted in notesWaiting; a gap
// entry, the silent tail of an articulated note, is not.
struct ToneEntry {
  ToneKind kind = ToneKind::note;
  std::uint16_t ticks = 1;  // tone ticks it plays, at least 1
  std::uint16_t divisor = ToneOutput::silentDivisor;
  friend bool operator==(const ToneEntry&, const ToneEntry&) = default;
};

// The tones waiting to play: a ring of 5-byte entries (kind, ticks low, ticks high, divisor
// low, divisor high) that may wrap from the ring's end to its start. Its storage is obtained
// once and given back at the end; pushing and popping need it. Not synchronised: the owner
// guards it.
class ToneQueue {
 public:
  static constexpr int ringBytes = 192;
  static constexpr int entryBytes = 5;
  static constexpr int acceptLimit = 187;  // an entry fits while at most this many bytes are used
  static constexpr int capacity = acceptLimit / entryBytes + 1;  // entries at most: 38
  static_assert(capacity * entryBytes <= ringBytes);

  // Obtains the storage unless it is there; throws std::bad_alloc when it cannot.
  void obtainStorage();
  // Empties the queue and gives the storage back.
  void releaseStorage() noexcept;
  bool hasStorage() const noexcept { return ring_ != nullptr; }

  // More than acceptLimit bytes in use: tryPush refuses until an entry is taken.
  bool full() const noexcept { return bytesInUse_ > acceptLimit; }
  // False, writing nothing, while full.
  bool tryPush(const ToneEntry& entry) noexcept;
  // Takes the oldest entry out; the queue must not be empty.
  ToneEntry pop() noexcept {
    bytesInUse_ -= entryBytes;
    return readEntry(readPosition_);
  }
  int bytesInUse() const noexcept { return bytesInUse_; }
  // Empty, and the next entry written at the ring's start.
  void clear() noexcept;

  // The queued entries, oldest first, into out; returns how many. Allocates nothing.
  int copyEntries(std::span<ToneEntry, capacity> out) const noexcept;
  // The same as a vector (allocates: for tests).
  std::vector<ToneEntry> entries() const;

 private:
  // A position up to one entry past the ring's end, wrapped to its start.
  static int wrapped(int position) noexcept {
    return position < ringBytes ? position : position - ringBytes;
  }
  // The entry at position, which moves on past it. Inline with pop: the tone tick takes every
  // entry through it.
  ToneEntry readEntry(int& position) const noexcept {
    const int start = position;
    const auto at = [&](int offset) -> unsigned {
      return ring_[static_cast<std::size_t>(wrapped(start + offset))];
    };
    position = wrapped(start + entryBytes);
    return ToneEntry{static_cast<ToneKind>(at(0)), static_cast<std::uint16_t>(at(1) | at(2) << 8),
                     static_cast<std::uint16_t>(at(3) | at(4) << 8)};
  }

  std::unique_ptr<std::uint8_t[]> ring_;
  int readPosition_ = 0;
  int writePosition_ = 0;
  int bytesInUse_ = 0;
};

}  // namespace quillmor
