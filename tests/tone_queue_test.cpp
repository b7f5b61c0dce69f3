// The ring of 5-byte tone entries: what it accepts, what comes out, and its storage.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <vector>

#include "console/ToneQueue.hpp"

namespace quillmor {
namespace {

ToneEntry entryNumber(int n) {
  // Kinds alternate; ticks and divisors use both bytes, up to the largest values.
  return ToneEntry{n % 2 == 0 ? ToneKind::note : ToneKind::gap,
                   static_cast<std::uint16_t>(0xFFFF - n * 257),
                   static_cast<std::uint16_t>(0x0100 + n * 263)};
}

struct StoredQueue {
  ToneQueue queue;
  StoredQueue() { queue.obtainStorage(); }
};

TEST(ToneQueue, AcceptsThirtyEightEntriesThenRefusesUntilOneIsTaken) {
  StoredQueue q;
  for (int n = 0; n < ToneQueue::capacity; ++n) ASSERT_TRUE(q.queue.tryPush(entryNumber(n))) << n;
  EXPECT_EQ(ToneQueue::capacity, 38);
  EXPECT_EQ(q.queue.bytesInUse(), 190);
  EXPECT_TRUE(q.queue.full());
  EXPECT_FALSE(q.queue.tryPush(entryNumber(99)));
  EXPECT_EQ(q.queue.bytesInUse(), 190);

  EXPECT_EQ(q.queue.pop(), entryNumber(0));
  EXPECT_EQ(q.queue.bytesInUse(), 185);  // at most 187 in use: one more fits
  EXPECT_FALSE(q.queue.full());
  EXPECT_TRUE(q.queue.tryPush(entryNumber(38)));
  EXPECT_TRUE(q.queue.full());
  EXPECT_FALSE(q.queue.tryPush(entryNumber(39)));
  std::vector<ToneEntry> expected;
  for (int n = 1; n <= 38; ++n) expected.push_back(entryNumber(n));
  EXPECT_EQ(q.queue.entries(), expected);
}

// 192 is no multiple of 5, so over many rounds entries wrap at every byte of an entry.
TEST(ToneQueue, EntriesComeOutWholeAndInOrderWhereverTheyWrap) {
  StoredQueue q;
  std::deque<ToneEntry> model;
  int next = 0;
  for (int round = 0; round < 60; ++round) {
    // Fill by a varying amount, then drain by a varying amount.
    for (int k = 0; k < 1 + round % 7; ++k) {
      const bool fits = model.size() < static_cast<std::size_t>(ToneQueue::capacity);
      ASSERT_EQ(q.queue.tryPush(entryNumber(next % 200)), fits);
      if (fits) model.push_back(entryNumber(next++ % 200));
    }
    ASSERT_EQ(q.queue.entries(), std::vector<ToneEntry>(model.begin(), model.end()));
    for (int k = 0; k < 1 + round % 5 && !model.empty(); ++k) {
      EXPECT_EQ(q.queue.pop(), model.front());
      model.pop_front();
    }
    ASSERT_EQ(q.queue.bytesInUse(), static_cast<int>(model.size()) * ToneQueue::entryBytes);
  }
  EXPECT_GT(next, 3 * ToneQueue::capacity);  // went round the ring many times
}

TEST(ToneQueue, ClearEmptiesItAndReleasingGivesTheStorageBack) {
  StoredQueue q;
  ASSERT_TRUE(q.queue.tryPush(entryNumber(1)));
  ASSERT_TRUE(q.queue.tryPush(entryNumber(2)));
  q.queue.clear();
  EXPECT_EQ(q.queue.bytesInUse(), 0);
  EXPECT_TRUE(q.queue.entries().empty());

  ASSERT_TRUE(q.queue.tryPush(entryNumber(3)));
  q.queue.releaseStorage();
  EXPECT_FALSE(q.queue.hasStorage());
  EXPECT_EQ(q.queue.bytesInUse(), 0);
  EXPECT_TRUE(q.queue.entries().empty());
  q.queue.obtainStorage();
  EXPECT_TRUE(q.queue.hasStorage());
  EXPECT_TRUE(q.queue.tryPush(entryNumber(4)));
  EXPECT_EQ(q.queue.entries(), std::vector<ToneEntry>{entryNumber(4)});
}

TEST(ToneQueue, HasNoStorageUntilItIsObtained) {
  ToneQueue queue;
  EXPECT_FALSE(queue.hasStorage());
  EXPECT_EQ(queue.bytesInUse(), 0);
  queue.obtainStorage();
  ASSERT_TRUE(queue.tryPush(entryNumber(5)));
  queue.obtainStorage();  // once only: a second call keeps what is queued
  EXPECT_TRUE(queue.hasStorage());
  EXPECT_EQ(queue.entries(), std::vector<ToneEntry>{entryNumber(5)});
}

}  // namespace
}  // namespace quillmor
