// The diagnostics ring: wrap-around keeps the newest entries with their sequence numbers.
#include <gtest/gtest.h>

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
