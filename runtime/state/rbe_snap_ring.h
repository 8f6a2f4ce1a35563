// The snapshot ring: a bounded set of in-memory state images, each kept under a tick (a
// frame number its user chooses). It owns the images (malloc'ed; it frees them) and,
// when full, makes room by evicting the image with the oldest tick. It knows nothing of
// what the images hold. Emulation thread only.
#pragma once
#include <cstddef>
#include <cstdint>

struct RbeSnapRing;

// A source and sink of images for save and load: save makes an image (malloc'ed, handed
// over) for a tick; load takes the image of a tick. Non-zero on success.
struct RbeSnapIo {
  void *user;
  int (*save)(void *user, uint32_t tick, uint8_t **image, size_t *length);
  int (*load)(void *user, uint32_t tick, const uint8_t *image, size_t length);
};

// Capacity 40 for a depth of 0, else the depth limited to 512; null when memory runs out.
RbeSnapRing *rbe_snap_ring_create(uint32_t depth);
// Frees every image and the ring; null is accepted.
void rbe_snap_ring_destroy(RbeSnapRing *ring);
void rbe_snap_ring_clear(RbeSnapRing *ring);
// Stores an image under a tick, replacing the one the tick had; the ring takes the image
// over in every case and frees it when the store fails (null ring or image, length 0).
int rbe_snap_ring_store(RbeSnapRing *ring, uint32_t tick, uint8_t *image, size_t length);
// The image of a tick (still the ring's) and its length; null and 0 when none.
const uint8_t *rbe_snap_ring_peek(const RbeSnapRing *ring, uint32_t tick, size_t *out_length);
// Frees every image with a tick above `tick`; how many.
int rbe_snap_ring_drop_after(RbeSnapRing *ring, uint32_t tick);
// Frees the image with exactly that tick; 1 when there was one.
int rbe_snap_ring_drop_tick(RbeSnapRing *ring, uint32_t tick);
int rbe_snap_ring_has(const RbeSnapRing *ring, uint32_t tick);
uint32_t rbe_snap_ring_depth(const RbeSnapRing *ring);
uint32_t rbe_snap_ring_count(const RbeSnapRing *ring);
// The smallest and largest tick held; 0 when empty.
uint32_t rbe_snap_ring_oldest_tick(const RbeSnapRing *ring);
uint32_t rbe_snap_ring_newest_tick(const RbeSnapRing *ring);
// Stores the image io->save makes for the tick; hands the tick's image to io->load and
// answers its result (0 when the tick is not held or the callback is missing).
int rbe_snap_ring_save(RbeSnapRing *ring, uint32_t tick, const RbeSnapIo *io);
int rbe_snap_ring_load(const RbeSnapRing *ring, uint32_t tick, const RbeSnapIo *io);
