/*
 * Stores each tone entry as five bytes in a ring, least significant byte first, and copies queued
 * entries out without removing them. Entries are found by position and counted by bytes in use, so
 * every change must keep both in step.
 */
#include "console/ToneQueue.hpp"

#include <array>
#include <cstddef>

namespace quillmor {

void ToneQueue::obtainStorage() {
  if (!ring_) ring_ = std::make_unique<std::uint8_t[]>(ringBytes);
}

void ToneQueue::releaseStorage() noexcept {
  // Emptied first, so that no bytes count as queued once the ring is gone.
  clear();
  ring_.reset();
}

void ToneQueue::clear() noexcept {
  readPosition_ = 0;
  writePosition_ = 0;
  bytesInUse_ = 0;
}

bool ToneQueue::tryPush(const ToneEntry& entry) noexcept {
  // At 185 bytes the 38th entry still goes in, making 190; the next is refused.
  if (full()) return false;
  const int start = writePosition_;
  const auto put = [&](int offset, unsigned byte) {
    // Each byte wraps by itself, since 192 is no multiple of 5: an entry starting at 190 fills
    // 190, 191, 0, 1 and 2, and the next starts at 3.
    ring_[static_cast<std::size_t>(wrapped(start + offset))] = static_cast<std::uint8_t>(byte);
  };
  put(0, static_cast<unsigned>(entry.kind));
  put(1, entry.ticks & 0xFFu);
  put(2, entry.ticks >> 8u);
  put(3, entry.divisor & 0xFFu);
  put(4, entry.divisor >> 8u);
  writePosition_ = wrapped(start + entryBytes);
  bytesInUse_ += entryBytes;
  return true;
}

int ToneQueue::copyEntries(std::span<ToneEntry, capacity> out) const noexcept {
  int count = 0;
  // readEntry advances this local copy, so readPosition_ stays and nothing leaves the queue.
  for (int position = readPosition_; count * entryBytes < bytesInUse_; ++count)
    out[static_cast<std::size_t>(count)] = readEntry(position);
  return count;
}

std::vector<ToneEntry> ToneQueue::entries() const {
  std::array<ToneEntry, capacity> copied{};
  const int count = copyEntries(copied);
  return {copied.begin(), copied.begin() + count};
}

}  // namespace quillmor
