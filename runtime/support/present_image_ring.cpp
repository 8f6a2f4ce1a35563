// Present image ring: owns the 600 slots, their pixel storage (one zeroed allocation cut
// into 720 x 120 areas), the write position and sequence counter (the ring's count: the
// slot written is count % 600, its sequence number count + 1), the frozen flag and
// whether the storage could not be allocated.
#include "runtime/support/present_image_ring.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "runtime/support/ring.h"
#include "runtime/support/psx_switch.h"

// Describes one thumbnail. The ring is static, so `valid` starts at 0, and the readers below skip
// a slot until take_slot has filled it.
struct ImageSlot {
  int32_t tag;
  int32_t seq;
  uint16_t width;
  uint8_t valid;
  // Start of this slot's fixed area in s_storage, not owned by the slot. Rows are packed at the
  // slot's own width, not at 720: row 2 of a 160-pixel-wide image starts at pixel 320.
  uint16_t *pixels;
};

static constexpr size_t kAreaPixels = (size_t)kPresentImageMaxWidth * kPresentImageRows;

static PsxRing<ImageSlot, kPresentImageSlots> s_ring;
static uint16_t *s_storage = nullptr;
static int s_frozen = 0;
static bool s_allocation_failed = false;
static void (*s_land_pending)() = nullptr;

static uint16_t rgb565(uint32_t r, uint32_t g, uint32_t b) {
  // Keeps the top 5, 6 and 5 bits: (255, 128, 64) gives 31 << 11 | 32 << 5 | 8 = 0xFC08, which
  // expand() turns back into (248, 128, 64).
  return (uint16_t)((r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
}

// Whether the ring is on ("PSX_PRESENT_IMAGE_RING", asked of the switch table at each
// use); its storage is allocated at the first use while on, and a failed allocation
// turns it off for good.
static bool storage_ready() {
  // The switch is asked first, so a ring that is off never allocates. The failure flag stops a
  // large allocation from being tried again at each present.
  if (!psx_switch_on(PSX_SW_PRESENT_IMAGE_RING) || s_allocation_failed) return false;
  if (!s_storage) {
    s_storage = static_cast<uint16_t *>(std::calloc(kAreaPixels * kPresentImageSlots, sizeof(uint16_t)));
    s_allocation_failed = !s_storage;
    // Slot i starts 86400 * i pixels into the storage. After a failed allocation the condition is
    // false at once and no pointer is set.
    for (int i = 0; s_storage && i < kPresentImageSlots; i++) s_ring.slots[i].pixels = s_storage + kAreaPixels * i;
  }
  return s_storage != nullptr;
}

int present_image_ring_thumb_w(int w, int h) {
  if (w <= 0 || h <= 0) return 0;
  // The h / 2 rounds to nearest: 1920 x 1080 gives (230400 + 540) / 1080 = 213. A very narrow
  // image still gets 1 pixel, and the 64-bit product cannot overflow.
  const int64_t t = ((int64_t)w * kPresentImageRows + h / 2) / h;
  return (int)(t < 1 ? 1 : t > kPresentImageMaxWidth ? kPresentImageMaxWidth : t);
}

int present_image_ring_accepting() { return !s_frozen && storage_ready(); }

// The next slot, its header written; its pixels are the caller's to fill.
static ImageSlot &take_slot(int tag, unsigned width) {
  uint64_t n;
  // Callers must have passed present_image_ring_accepting() first, since that is what gives the
  // slots their pixel pointers.
  ImageSlot &slot = s_ring.push(&n);
  slot.tag = tag;
  slot.seq = (int32_t)(n + 1);
  slot.width = (uint16_t)width;
  slot.valid = 1;
  return slot;
}

void present_image_ring_push(int tag, const uint8_t *rgba, unsigned width, int stride, int flip) {
  // The ring is asked last, so a call with bad arguments does not allocate the storage.
  if (!rgba || width == 0 || width > (unsigned)kPresentImageMaxWidth || !present_image_ring_accepting()) return;
  ImageSlot &slot = take_slot(tag, width);
  for (int r = 0; r < kPresentImageRows; r++) {
    const uint8_t *src = rgba + (ptrdiff_t)(flip ? kPresentImageRows - 1 - r : r) * stride;
    uint16_t *dst = slot.pixels + (size_t)r * width;
    for (unsigned x = 0; x < width; x++) dst[x] = rgb565(src[x * 4], src[x * 4 + 1], src[x * 4 + 2]);
  }
}

void present_image_ring_push_argb(int tag, const uint32_t *argb, int src_w, int src_h, int stride) {
  if (!argb || src_w <= 0 || src_h <= 0 || !present_image_ring_accepting()) return;
  const int width = present_image_ring_thumb_w(src_w, src_h);
  ImageSlot &slot = take_slot(tag, (unsigned)width);
  for (int i = 0; i < kPresentImageRows; i++) {
    const int64_t y0 = (int64_t)src_h * i / kPresentImageRows;
    // Each thumbnail row averages source rows y0 up to but not including y1. With 240 source rows,
    // row 0 takes rows 0 and 1; with 60, the minimum of one row makes rows 0 and 1 both take
    // source row 0.
    int64_t y1 = std::max<int64_t>(y0 + 1, (int64_t)src_h * (i + 1) / kPresentImageRows);
    if (y1 > src_h) y1 = src_h;
    uint16_t *dst = slot.pixels + (size_t)i * width;
    for (int j = 0; j < width; j++) {
      const int64_t x0 = (int64_t)src_w * j / width;
      int64_t x1 = std::max<int64_t>(x0 + 1, (int64_t)src_w * (j + 1) / width);
      if (x1 > src_w) x1 = src_w;
      uint64_t r = 0, g = 0, b = 0, n = 0;
      for (int64_t y = y0; y < y1; y++)
        for (int64_t x = x0; x < x1; x++) {
          const uint32_t p = argb[y * stride + x];
          r += p >> 16 & 0xFF;
          g += p >> 8 & 0xFF;
          b += p & 0xFF;
          n++;
        }
      dst[j] = n ? rgb565((uint32_t)(r / n), (uint32_t)(g / n), (uint32_t)(b / n)) : 0;
    }
  }
}

void present_image_ring_set_pending_source(void (*land)()) { s_land_pending = land; }

static void land_pending() {
  if (s_land_pending) s_land_pending();
}

void present_image_ring_set_frozen(int frozen) {
  // Must come before the flag is set: once s_frozen is 1, the pushes that `land` makes would be
  // refused and those images lost.
  if (frozen) land_pending();
  s_frozen = frozen != 0;
}

int present_image_ring_frozen() { return s_frozen; }

uint32_t present_image_ring_span(uint32_t *min_tag, uint32_t *max_tag, uint32_t *count) {
  land_pending();
  uint32_t n = 0, lo = 0, hi = 0;
  for (const ImageSlot &s : s_ring.slots) {
    if (!s.valid) continue;
    // Compared as unsigned, so a tag of -1 counts as 4294967295, the largest.
    const uint32_t t = (uint32_t)s.tag;
    lo = n == 0 || t < lo ? t : lo;
    hi = n == 0 || t > hi ? t : hi;
    n++;
  }
  if (min_tag) *min_tag = lo;
  if (max_tag) *max_tag = hi;
  if (count) *count = n;
  return n;
}

uint32_t present_image_ring_sequence_span(int *min_seq, uint32_t *max_seq) {
  land_pending();
  int lo = 0;
  uint32_t hi = 0;
  bool any = false;
  // Sequence numbers start at 1, so a highest of 0 can only mean empty. After 601 pushes the span
  // is 2 to 601.
  for (const ImageSlot &s : s_ring.slots) {
    if (!s.valid) continue;
    lo = !any || s.seq < lo ? s.seq : lo;
    hi = !any || (uint32_t)s.seq > hi ? (uint32_t)s.seq : hi;
    any = true;
  }
  if (min_seq) *min_seq = lo;
  if (max_seq) *max_seq = hi;
  return hi;
}

// The slot's pixels as RGB888 (the low bits of each channel zero).
static int expand(const ImageSlot &s, std::vector<uint8_t> *out, int *w, int *h) {
  try {
    out->resize((size_t)s.width * kPresentImageRows * 3);
  } catch (const std::bad_alloc &) {
    return 0;
  }
  for (size_t i = 0; i < (size_t)s.width * kPresentImageRows; i++) {
    const uint16_t v = s.pixels[i];
    (*out)[i * 3] = (uint8_t)((v >> 8) & 0xF8);
    (*out)[i * 3 + 1] = (uint8_t)((v >> 3) & 0xFC);
    (*out)[i * 3 + 2] = (uint8_t)((v << 3) & 0xFF);
  }
  if (w) *w = s.width;
  if (h) *h = kPresentImageRows;
  return 1;
}

// The first valid slot, in slot order, that `match` accepts.
template <typename Match>
static const ImageSlot *find(Match match) {
  // Tests the storage and not the switch, so stored images stay readable after the ring is
  // switched off. Slot order is not age order once the ring has wrapped, so with a repeated tag
  // the match may be the newer or the older image.
  if (!s_storage) return nullptr;
  for (const ImageSlot &s : s_ring.slots)
    if (s.valid && match(s)) return &s;
  return nullptr;
}

int present_image_ring_get_rgb(int tag, std::vector<uint8_t> *out, int *w, int *h) {
  if (!out) return 0;
  land_pending();
  const ImageSlot *s = find([tag](const ImageSlot &x) { return x.tag == tag; });
  return s ? expand(*s, out, w, h) : 0;
}

int present_image_ring_get_sequence_rgb(int seq, std::vector<uint8_t> *out, int *w, int *h, int *tag) {
  if (!out) return 0;
  land_pending();
  const ImageSlot *s = find([seq](const ImageSlot &x) { return x.seq == seq; });
  // On failure *tag is left as it was.
  if (!s || !expand(*s, out, w, h)) return 0;
  if (tag) *tag = s->tag;
  return 1;
}
