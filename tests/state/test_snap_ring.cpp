// The snapshot ring: capacity, replacement under one tick, eviction of the oldest tick,
// drops, failed stores that still free their image, and the callback operations.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/state/rbe_snap_ring.h"

namespace {

// A heap image holding its text (the ring frees it with free()).
uint8_t *image(const char *text) {
  // The terminator is stored too, so lengths in these tests are strlen + 1.
  auto *p = static_cast<uint8_t *>(std::malloc(std::strlen(text) + 1));
  std::memcpy(p, text, std::strlen(text) + 1);
  return p;
}

std::string text_of(const RbeSnapRing *ring, uint32_t tick) {
  // n is read only when peek finds the tick. The text is copied out because the bytes remain the
  // ring's, and n - 1 drops the terminator.
  size_t n;
  const uint8_t *p = rbe_snap_ring_peek(ring, tick, &n);
  return p ? std::string(reinterpret_cast<const char *>(p), n - 1) : "<none>";
}

// Destroys the ring at the end of the scope, also when an ASSERT leaves the test early.
struct Ring {
  RbeSnapRing *r;
  explicit Ring(uint32_t depth) : r(rbe_snap_ring_create(depth)) {}
  ~Ring() { rbe_snap_ring_destroy(r); }
  void store(uint32_t tick, const char *text) {
    ASSERT_EQ(rbe_snap_ring_store(r, tick, image(text), std::strlen(text) + 1), 1) << tick;
  }
};

TEST(SnapRing, CapacityDefaultsTo40AndStopsAt512) {
  const struct { uint32_t depth, capacity; } cases[] = {{0, 40}, {1, 1}, {3, 3}, {512, 512}, {1000, 512}};
  for (const auto &c : cases) {
    Ring ring(c.depth);
    EXPECT_EQ(rbe_snap_ring_depth(ring.r), c.capacity) << c.depth;
    EXPECT_EQ(rbe_snap_ring_count(ring.r), 0u);
  }
  EXPECT_EQ(rbe_snap_ring_depth(nullptr), 0u);
  EXPECT_EQ(rbe_snap_ring_count(nullptr), 0u);
  rbe_snap_ring_destroy(nullptr);
}

TEST(SnapRing, StoringATickAgainReplacesItsImage) {
  // With room for three, a count of 1 can only come from replacement, not from eviction.
  Ring ring(3);
  ring.store(7, "first");
  ring.store(7, "second");
  EXPECT_EQ(rbe_snap_ring_count(ring.r), 1u);
  EXPECT_EQ(text_of(ring.r, 7), "second");
}

TEST(SnapRing, AFullRingEvictsTheOldestTick) {
  Ring ring(3);
  // Stored out of order on purpose: 10 is evicted although 20 went in first, so age is the tick's
  // value and not the order of storing.
  ring.store(20, "b");
  ring.store(10, "a");
  ring.store(30, "c");
  ring.store(40, "d");
  EXPECT_EQ(rbe_snap_ring_count(ring.r), 3u);
  EXPECT_FALSE(rbe_snap_ring_has(ring.r, 10));
  EXPECT_EQ(text_of(ring.r, 20), "b");
  EXPECT_EQ(text_of(ring.r, 40), "d");
  EXPECT_EQ(rbe_snap_ring_oldest_tick(ring.r), 20u);
  EXPECT_EQ(rbe_snap_ring_newest_tick(ring.r), 40u);
  // Ticks are unsigned: tick 5 is now the oldest and goes next.
  ring.store(5, "e");
  // The victim is chosen among the ticks already held, 20, 30 and 40. If the new tick counted, 5
  // would evict itself.
  EXPECT_FALSE(rbe_snap_ring_has(ring.r, 20));
  ring.store(50, "f");
  EXPECT_FALSE(rbe_snap_ring_has(ring.r, 5));
  EXPECT_EQ(text_of(ring.r, 30) + text_of(ring.r, 40) + text_of(ring.r, 50), "cdf");
}

TEST(SnapRing, DropsFreeOnlyWhatTheyName) {
  Ring ring(0);
  ring.store(10, "a");
  ring.store(20, "b");
  ring.store(30, "c");
  // Strictly after: 20 itself stays.
  EXPECT_EQ(rbe_snap_ring_drop_after(ring.r, 20), 1);
  EXPECT_EQ(rbe_snap_ring_count(ring.r), 2u);
  EXPECT_FALSE(rbe_snap_ring_has(ring.r, 30));
  EXPECT_EQ(rbe_snap_ring_drop_tick(ring.r, 10), 1);
  EXPECT_EQ(rbe_snap_ring_drop_tick(ring.r, 10), 0);
  EXPECT_EQ(text_of(ring.r, 20), "b");
  rbe_snap_ring_clear(ring.r);
  EXPECT_EQ(rbe_snap_ring_count(ring.r), 0u);
  // An empty ring reports 0, which is also a possible tick, so the count is what tells the two
  // apart.
  EXPECT_EQ(rbe_snap_ring_oldest_tick(ring.r), 0u);
  EXPECT_EQ(rbe_snap_ring_newest_tick(ring.r), 0u);
  ring.store(1, "again");
  EXPECT_EQ(text_of(ring.r, 1), "again");
}

// The ring keeps nothing of a failed store (and frees what it was handed).
TEST(SnapRing, AFailedStoreFreesTheImageItWasGiven) {
  Ring ring(2);
  EXPECT_EQ(rbe_snap_ring_store(ring.r, 1, image("x"), 0), 0);
  EXPECT_EQ(rbe_snap_ring_store(ring.r, 1, nullptr, 4), 0);
  EXPECT_EQ(rbe_snap_ring_store(nullptr, 1, image("x"), 2), 0);
  EXPECT_EQ(rbe_snap_ring_count(ring.r), 0u);
  // Starts at 99 to show that a miss sets the length to 0.
  size_t n = 99;
  EXPECT_EQ(rbe_snap_ring_peek(ring.r, 1, &n), nullptr);
  EXPECT_EQ(n, 0u);
}

// Written by the callbacks and never reset. The test below compares absolute counts, so another
// test using these callbacks would upset it.
int g_saves, g_loads;
uint32_t g_loaded_tick;
std::string g_loaded;

// Hands a malloc'd image over to the ring. Tick 99 stands for a save that declines and leaves both
// outputs untouched.
int save_cb(void *user, uint32_t tick, uint8_t **out, size_t *length) {
  g_saves++;
  if (tick == 99) return 0;
  // Prefix "state@" and tick 3 give "state@3", stored with length 8.
  const std::string text = *static_cast<std::string *>(user) + std::to_string(tick);
  *out = image(text.c_str());
  *length = text.size() + 1;
  return 1;
}

// Copies the text, since the image still belongs to the ring. The unusual result 7 shows that the
// ring passes the callback's own value on.
int load_cb(void *, uint32_t tick, const uint8_t *data, size_t length) {
  g_loads++;
  g_loaded_tick = tick;
  g_loaded.assign(reinterpret_cast<const char *>(data), length - 1);
  return 7;
}

TEST(SnapRing, SaveAndLoadGoThroughTheCallbacks) {
  Ring ring(4);
  std::string prefix = "state@";
  const RbeSnapIo io = {&prefix, save_cb, load_cb};
  EXPECT_EQ(rbe_snap_ring_save(ring.r, 3, &io), 1);
  EXPECT_EQ(rbe_snap_ring_save(ring.r, 99, &io), 0);  // the callback declined
  // The declined save was still asked for, so it counts, but it leaves no entry.
  EXPECT_EQ(g_saves, 2);
  EXPECT_EQ(rbe_snap_ring_count(ring.r), 1u);
  EXPECT_EQ(rbe_snap_ring_load(ring.r, 3, &io), 7);
  EXPECT_EQ(g_loaded_tick, 3u);
  EXPECT_EQ(g_loaded, "state@3");
  EXPECT_EQ(rbe_snap_ring_load(ring.r, 4, &io), 0);  // not held
  const RbeSnapIo no_load = {&prefix, save_cb, nullptr};
  EXPECT_EQ(rbe_snap_ring_load(ring.r, 3, &no_load), 0);
  // Still 1: neither the tick that is not held nor the missing callback led to a call.
  EXPECT_EQ(g_loads, 1);
}

}  // namespace
