// The diagnostics ring: wrap-around keeps the newest entries with their sequence numbers.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "runtime/support/ring.h"

TEST(Ring, KeepsTheNewestEntriesOldestFirst) {
  struct Case {
    uint64_t pushed;
    size_t asked;
    uint64_t first;
    size_t visited;
  };
  const Case cases[] = {{0, 8, 0, 0}, {3, 8, 0, 3}, {3, 2, 1, 2}, {16, 100, 0, 16}, {17, 100, 1, 16}, {40, 5, 35, 5}};
  for (const Case &c : cases) {
    static PsxRing<uint64_t, 16> ring;
    ring.clear();
    for (uint64_t i = 0; i < c.pushed; i++) {
      uint64_t seq = ~0ull;
      ring.push(&seq) = i * 10;
      ASSERT_EQ(seq, i);
    }
    std::vector<uint64_t> seen;
    ring.for_newest(c.asked, [&](uint64_t seq, const uint64_t &v) {
      EXPECT_EQ(v, seq * 10);
      seen.push_back(seq);
    });
    EXPECT_EQ(seen.size(), c.visited) << c.pushed << " pushed, " << c.asked << " asked";
    if (!seen.empty()) {
      EXPECT_EQ(seen.front(), c.first);
      EXPECT_EQ(seen.back(), c.pushed - 1);
    }
  }
}

TEST(Ring, ClearRestartsTheSequence) {
  static PsxRing<int, 4> ring;
  ring.push() = 1;
  ring.push() = 2;
  ring.clear();
  EXPECT_EQ(ring.kept(), 0u);
  uint64_t seq = 99;
  ring.push(&seq) = 3;
  EXPECT_EQ(seq, 0u);
  EXPECT_EQ(ring.at(0), 3);
}

// clear() rewrites only the slots written since the ring was last cleared, forgotten
// entries included: every slot reads its initial value after it.
TEST(Ring, ClearResetsEverySlotWrittenSinceTheLastClear) {
  struct Case {
    int before_forget, after_forget;
  };
  for (const Case c : {Case{0, 0}, Case{3, 1}, Case{1, 3}, Case{6, 0}, Case{2, 9}}) {
    static PsxRing<int, 4> ring;
    for (int i = 0; i < c.before_forget; i++) ring.push() = 100 + i;
    ring.forget();
    for (int i = 0; i < c.after_forget; i++) ring.push() = 200 + i;
    ring.clear();
    EXPECT_EQ(ring.total(), 0u);
    for (int slot : ring.slots) EXPECT_EQ(slot, 0) << c.before_forget << " then " << c.after_forget;
  }
}

TEST(Ring, AnySizeWrapsAndCopiesTheKeptEntries) {
  static PsxRing<int, 600> ring;
  for (int i = 0; i < 601; i++) ring.push() = i;
  EXPECT_EQ(ring.kept(), 600u);
  int v = -1;
  EXPECT_FALSE(ring.get(0, &v));
  ASSERT_TRUE(ring.get(1, &v));
  EXPECT_EQ(v, 1);
  ASSERT_TRUE(ring.get(600, &v));
  EXPECT_EQ(v, 600);
  EXPECT_EQ(&ring.at(600), &ring.slots[0]);  // the 601st entry took the first slot
  EXPECT_FALSE(ring.get(601, &v));           // not written yet
  int out[4];
  ASSERT_EQ(ring.copy_newest(out, 4), 4u);
  EXPECT_EQ(out[0], 597);
  EXPECT_EQ(out[3], 600);
}

TEST(Ring, AppendFillsBeforeTheCountMoves) {
  static PsxRing<uint64_t, 8> ring;
  for (int i = 0; i < 3; i++)
    ring.append([&](uint64_t &slot, uint64_t seq) {
      EXPECT_EQ(ring.total(), seq);  // not yet visible to readers
      slot = seq * 7;
    });
  EXPECT_EQ(ring.total(), 3u);
  EXPECT_EQ(ring.at(2), 14u);
}

TEST(Ring, SharedPushesFromSeveralThreadsTakeDistinctSlots) {
  static PsxRing<uint32_t, 1 << 16> ring;
  std::vector<std::thread> writers;
  for (uint32_t w = 1; w <= 4; w++)
    writers.emplace_back([w] {
      for (int i = 0; i < 10000; i++) ring.push_shared() = w;
    });
  for (auto &t : writers) t.join();
  ASSERT_EQ(ring.total(), 40000u);
  size_t per_writer[5] = {};
  for (uint64_t s = 0; s < 40000; s++) per_writer[ring.at(s)]++;
  for (uint32_t w = 1; w <= 4; w++) EXPECT_EQ(per_writer[w], 10000u);
}
