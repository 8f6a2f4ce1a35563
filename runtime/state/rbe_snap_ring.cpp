// The snapshot ring: slots of (tick, image) with a search for free slots that starts
// after the most recently filled one, and eviction of the oldest tick when full.
#include "runtime/state/rbe_snap_ring.h"

#include <cstdlib>

namespace {
// An all-zero slot is a free one, which is why calloc and an empty assignment both produce valid
// slots. Tick 0 is a legal key, so `used` alone tells whether a slot is filled.
struct Slot {
  uint32_t used;
  uint32_t tick;
  uint8_t *image;
  uint64_t length;
};
}  // namespace

struct RbeSnapRing {
  Slot *slots;
  uint32_t capacity;
  // Equals the number of used slots; store relies on it to choose between searching and evicting.
  uint32_t count;
  uint32_t next;  // where the search for a free slot starts
};

static constexpr uint32_t kDefaultDepth = 40, kMaxDepth = 512;

RbeSnapRing *rbe_snap_ring_create(uint32_t depth) {
  // For example 0 gives 40, 100 stays 100 and 600 gives 512.
  const uint32_t capacity = depth == 0 ? kDefaultDepth : depth > kMaxDepth ? kMaxDepth : depth;
  auto *ring = static_cast<RbeSnapRing *>(std::calloc(1, sizeof(RbeSnapRing)));
  if (!ring) return nullptr;
  ring->slots = static_cast<Slot *>(std::calloc(capacity, sizeof(Slot)));
  if (!ring->slots) {
    std::free(ring);
    return nullptr;
  }
  ring->capacity = capacity;
  return ring;
}

// Call it for a used slot only: each call lowers the unsigned count, which would wrap below zero.
static void free_slot(RbeSnapRing *ring, Slot &s) {
  std::free(s.image);
  s = {};
  ring->count--;
}

void rbe_snap_ring_clear(RbeSnapRing *ring) {
  if (!ring) return;
  for (uint32_t i = 0; i < ring->capacity; i++)
    if (ring->slots[i].used) free_slot(ring, ring->slots[i]);
  ring->count = 0;
  ring->next = 0;
}

void rbe_snap_ring_destroy(RbeSnapRing *ring) {
  if (!ring) return;
  rbe_snap_ring_clear(ring);
  std::free(ring->slots);
  std::free(ring);
}

// At most one slot can match, because store replaces a tick it already holds instead of adding a
// second.
static Slot *find(const RbeSnapRing *ring, uint32_t tick) {
  if (!ring) return nullptr;
  for (uint32_t i = 0; i < ring->capacity; i++)
    if (ring->slots[i].used && ring->slots[i].tick == tick) return &ring->slots[i];
  return nullptr;
}

int rbe_snap_ring_store(RbeSnapRing *ring, uint32_t tick, uint8_t *image, size_t length) {
  if (!ring || !image || length == 0) {
    std::free(image);
    return 0;
  }
  // Replacing in place leaves count and next alone and evicts nothing, even when the ring is full.
  if (Slot *same = find(ring, tick)) {
    std::free(same->image);
    same->image = image;
    same->length = length;
    return 1;
  }
  uint32_t index = 0;
  // A count below capacity guarantees a free slot, so the loop ends at its break. With capacity 4,
  // next 3 and slot 3 used, it tries 3, then 0.
  if (ring->count < ring->capacity) {
    for (uint32_t k = 0; k < ring->capacity; k++) {
      index = (ring->next + k) % ring->capacity;
      if (!ring->slots[index].used) break;
    }
  } else {
    // The oldest tick goes; among equal ticks the later slot.
    for (uint32_t i = 1; i < ring->capacity; i++)
      if (ring->slots[i].tick <= ring->slots[index].tick) index = i;
    // Lowers count by one and the increment below restores it, so a full ring stays at capacity.
    // The new tick is not compared: one older than all those held is still stored.
    free_slot(ring, ring->slots[index]);
  }
  ring->slots[index] = {1, tick, image, length};
  ring->count++;
  ring->next = (index + 1) % ring->capacity;
  return 1;
}

// The pointer lasts only until that tick is replaced, evicted, dropped or cleared.
const uint8_t *rbe_snap_ring_peek(const RbeSnapRing *ring, uint32_t tick, size_t *out_length) {
  const Slot *s = find(ring, tick);
  if (out_length) *out_length = s ? (size_t)s->length : 0;
  return s ? s->image : nullptr;
}

// The tick itself survives: with 10, 20 and 30 held, a call with 20 frees only 30 and returns 1.
// The gaps are refilled by store's search.
int rbe_snap_ring_drop_after(RbeSnapRing *ring, uint32_t tick) {
  if (!ring) return 0;
  int dropped = 0;
  for (uint32_t i = 0; i < ring->capacity; i++)
    if (ring->slots[i].used && ring->slots[i].tick > tick) {
      free_slot(ring, ring->slots[i]);
      dropped++;
    }
  return dropped;
}

int rbe_snap_ring_drop_tick(RbeSnapRing *ring, uint32_t tick) {
  Slot *s = find(ring, tick);
  if (!s) return 0;
  free_slot(ring, *s);
  return 1;
}

int rbe_snap_ring_has(const RbeSnapRing *ring, uint32_t tick) { return find(ring, tick) != nullptr; }
uint32_t rbe_snap_ring_depth(const RbeSnapRing *ring) { return ring ? ring->capacity : 0; }
uint32_t rbe_snap_ring_count(const RbeSnapRing *ring) { return ring ? ring->count : 0; }

// The smallest (`newest` false) or largest tick held; 0 when empty.
static uint32_t extreme_tick(const RbeSnapRing *ring, bool newest) {
  bool any = false;
  uint32_t t = 0;
  for (uint32_t i = 0; ring && i < ring->capacity; i++) {
    const Slot &s = ring->slots[i];
    if (!s.used) continue;
    // The first used slot is taken whatever its tick, so the initial 0 never competes as a
    // minimum.
    if (!any || (newest ? s.tick > t : s.tick < t)) t = s.tick;
    any = true;
  }
  return t;
}

uint32_t rbe_snap_ring_oldest_tick(const RbeSnapRing *ring) { return extreme_tick(ring, false); }
uint32_t rbe_snap_ring_newest_tick(const RbeSnapRing *ring) { return extreme_tick(ring, true); }

int rbe_snap_ring_save(RbeSnapRing *ring, uint32_t tick, const RbeSnapIo *io) {
  if (!ring || !io || !io->save) return 0;
  uint8_t *image = nullptr;
  size_t length = 0;
  // An image left behind by a failed save is freed here; free accepts null.
  if (!io->save(io->user, tick, &image, &length) || !image || !length) {
    std::free(image);
    return 0;
  }
  return rbe_snap_ring_store(ring, tick, image, length);
}

int rbe_snap_ring_load(const RbeSnapRing *ring, uint32_t tick, const RbeSnapIo *io) {
  // Needs no initial value, because peek writes it even for a null ring or an unknown tick.
  size_t length;
  const uint8_t *image = rbe_snap_ring_peek(ring, tick, &length);
  if (!image || !io || !io->load) return 0;
  return io->load(io->user, tick, image, length);
}
