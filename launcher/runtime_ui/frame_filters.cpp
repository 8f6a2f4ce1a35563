// The frame blender and the flash guard: integer arithmetic over the caller's frame, one
// packed copy of the previous frame each. The guard measures brightness from every fourth
// pixel of every second row to stay cheap and blends only when it limits a frame.
#include "launcher/runtime_ui/frame_filters.h"

#include <cstdlib>
#include <cstring>

namespace {

// Averages all four bytes at once, rounding down: the shared bits plus half of the differing ones.
// The mask drops the bit each byte would shift into its lower neighbour, so 0xFF with 0x00 gives
// 0x7F.
inline uint32_t average(uint32_t a, uint32_t b) { return (a & b) + (((a ^ b) >> 1) & 0x7F7F7F7Fu); }

// The pitch counts bytes, not pixels, so the offset is applied to a byte pointer.
inline uint32_t *row_of(uint32_t *pixels, int pitch, int y) {
  return reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(pixels) + (size_t)y * (size_t)pitch);
}

bool args_ok(const void *obj, const uint32_t *pixels, int width, int height, int pitch) {
  return obj && pixels && width > 0 && height > 0 && pitch >= 4 * width;
}

enum Fit { kFitFailed = -1, kFitSame = 0, kFitResized = 1 };

// Fits the packed copy to the frame's size: grown when needed (nothing changes when memory
// is short), the size recorded; the caller drops its history when it was resized.
Fit fit(uint32_t **frame, size_t *capacity, uint32_t *w, uint32_t *h, int width, int height) {
  if (*frame && *w == (uint32_t)width && *h == (uint32_t)height) return kFitSame;
  const size_t need = (size_t)width * (size_t)height;
  if (!*frame || *capacity < need) {
    // A failed realloc leaves the old block valid and still owned by *frame, so the pointer is
    // replaced only after the check.
    uint32_t *grown = static_cast<uint32_t *>(std::realloc(*frame, need * sizeof(uint32_t)));
    if (!grown) return kFitFailed;
    *frame = grown;
    *capacity = need;
  }
  *w = (uint32_t)width;
  *h = (uint32_t)height;
  // The buffer holds no usable picture of the new size yet, so has_frame must be cleared before it
  // is read.
  return kFitResized;
}

void store_frame(uint32_t *store, uint32_t *pixels, int width, int height, int pitch) {
  for (int y = 0; y < height; y++)
    std::memcpy(store + (size_t)y * width, row_of(pixels, pitch, y), (size_t)width * 4);
}

struct Means {
  int32_t b, g, r;
};

Means sample(uint32_t *pixels, int width, int height, int pitch) {
  uint64_t sb = 0, sg = 0, sr = 0;
  int rows = 0;
  for (int y = 0; y < height; y += 2, rows++) {
    const uint32_t *r = row_of(pixels, pitch, y);
    for (int x = 0; x < width; x += 4) {
      sb += r[x] & 0xFF;
      sg += r[x] >> 8 & 0xFF;
      sr += r[x] >> 16 & 0xFF;
    }
  }
  // Columns are rounded up as the loop visits them: width 5 samples x = 0 and 4, and (5 - 1) / 4 +
  // 1 is 2.
  uint64_t count = (uint64_t)rows * (uint64_t)((width - 1) / 4 + 1);
  if (count == 0) count = 1;
  return {(int32_t)(sb / count), (int32_t)(sg / count), (int32_t)(sr / count)};
}

int32_t iabs(int32_t v) { return v < 0 ? -v : v; }
int32_t max3(int32_t a, int32_t b, int32_t c) { return a > b ? (a > c ? a : c) : (b > c ? b : c); }

// The in and out means may stay stale: while has_frame is 0 they are rewritten before they are
// read.
void forget(VarnFlashGuard *g) {
  g->has_frame = 0;
  g->limited_run = 0;
  g->direction = 0;
  g->flash_frames = 0;
}

}  // namespace

// Zeroed memory is the empty state that fit expects: no buffer, capacity 0 and no history. Null
// when memory is short.
VarnFrameBlend *varn_frame_blend_create() { return static_cast<VarnFrameBlend *>(std::calloc(1, sizeof(VarnFrameBlend))); }

void varn_frame_blend_destroy(VarnFrameBlend *blend) {
  if (!blend) return;
  std::free(blend->frame);
  std::free(blend);
}

void varn_frame_blend_reset(VarnFrameBlend *blend) {
  if (blend) blend->has_frame = 0;
}

int varn_frame_blend_apply(VarnFrameBlend *b, uint32_t *pixels, int width, int height, int pitch) {
  if (!args_ok(b, pixels, width, height, pitch)) return 0;
  const Fit f = fit(&b->frame, &b->capacity, &b->width, &b->height, width, height);
  if (f == kFitFailed) return 0;
  if (f == kFitResized) b->has_frame = 0;
  const int blended = b->has_frame;
  if (blended) {
    for (int y = 0; y < height; y++) {
      uint32_t *r = row_of(pixels, pitch, y), *s = b->frame + (size_t)y * width;
      for (int x = 0; x < width; x++) {
        // The store takes the untouched input, not the average, so a frame reaches only the next
        // output and leaves no longer trail.
        const uint32_t in = r[x];
        r[x] = average(in, s[x]);
        s[x] = in;
      }
    }
  } else {
    store_frame(b->frame, pixels, width, height, pitch);
  }
  b->has_frame = 1;
  return blended;
}

int varn_frame_blend_apply_holding(VarnFrameBlend *b, uint32_t *pixels, int width, int height, int pitch) {
  if (!args_ok(b, pixels, width, height, pitch)) return 0;
  const Fit f = fit(&b->frame, &b->capacity, &b->width, &b->height, width, height);
  // fit has already recorded the new size, so a later call gets kFitSame; without this reset it
  // would blend with pixels never stored at that size.
  if (f == kFitResized) b->has_frame = 0;
  if (f != kFitSame || !b->has_frame) return 0;
  for (int y = 0; y < height; y++) {
    uint32_t *r = row_of(pixels, pitch, y);
    const uint32_t *s = b->frame + (size_t)y * width;
    for (int x = 0; x < width; x++) r[x] = average(r[x], s[x]);
  }
  return 1;
}

VarnFlashGuard *varn_flash_guard_create() {
  VarnFlashGuard *g = static_cast<VarnFlashGuard *>(std::calloc(1, sizeof(VarnFlashGuard)));
  if (g) g->limit = 12;
  return g;
}

void varn_flash_guard_destroy(VarnFlashGuard *guard) {
  if (!guard) return;
  std::free(guard->frame);
  std::free(guard);
}

void varn_flash_guard_set_limit(VarnFlashGuard *guard, int limit) {
  if (guard) guard->limit = limit < 0 ? 0 : limit > 255 ? 255 : limit;
}

int varn_flash_guard_get_limit(const VarnFlashGuard *guard) { return guard ? guard->limit : 0; }

void varn_flash_guard_reset(VarnFlashGuard *guard) {
  if (guard) forget(guard);
}

void varn_flash_guard_get_stats(const VarnFlashGuard *guard, VarnFlashGuardStats *out) {
  if (!out) return;
  std::memset(out, 0, sizeof *out);
  if (!guard) return;
  out->frames = guard->frames;
  out->limited_frames = guard->limited_frames;
  out->flashes = guard->flashes;
  out->max_delta = guard->max_delta;
  out->flashing = guard->flash_frames > 0 ? 1 : 0;
}

int varn_flash_guard_apply(VarnFlashGuard *g, uint32_t *pixels, int width, int height, int pitch) {
  if (!args_ok(g, pixels, width, height, pitch) || g->limit == 0) return 0;
  const Fit f = fit(&g->frame, &g->capacity, &g->width, &g->height, width, height);
  if (f == kFitFailed) return 0;
  if (f == kFitResized) forget(g);
  g->frames++;
  const Means m = sample(pixels, width, height, pitch);
  if (g->has_frame) {
    const int32_t step = max3(iabs(m.b - g->in_b), iabs(m.g - g->in_g), iabs(m.r - g->in_r));
    // The signed sum supplies the direction that step lacks. Changes that cancel, such as +20 in
    // one channel and -20 in another, still raise max_delta but set no direction.
    const int32_t s = (m.b - g->in_b) + (m.g - g->in_g) + (m.r - g->in_r);
    if (step > g->max_delta) g->max_delta = step;
    if (step >= g->limit && s != 0) {
      const int32_t d = s > 0 ? 1 : -1;
      // At limit 12, means of 20, 200, 20 step +180 then -180, and the second step starts a flash.
      // Smaller steps in between keep the direction, and reversals during the countdown refill it
      // without counting another flash.
      if (g->direction != 0 && d != g->direction) {  // a reversal: flashing
        if (g->flash_frames == 0) g->flashes++;
        g->flash_frames = 45;
      }
      g->direction = d;
    }
  }
  // This also runs on the reversal's own frame, so 45 covers that frame and the next 43 in the
  // test below.
  if (g->flash_frames > 0) g->flash_frames--;
  // Recorded before any limiting, so detection compares source frames and is not dulled by the
  // guard's own output.
  g->in_b = m.b, g->in_g = m.g, g->in_r = m.r;
  if (!g->has_frame) {
    store_frame(g->frame, pixels, width, height, pitch);
    g->out_b = m.b, g->out_g = m.g, g->out_r = m.r;
    g->has_frame = 1;
    g->limited_run = 0;
    return 0;
  }
  const int32_t shown = max3(iabs(g->out_b - m.b), iabs(g->out_g - m.g), iabs(g->out_r - m.r));
  // A lone cut is held back for two frames at most, then passes; during flashing there is no such
  // bound. A flat picture going from 0 to 240 at limit 12 gets k = 12 and shows 11, then k = 13
  // and shows 22, then 240.
  if (shown > g->limit && (g->limited_run < 2 || g->flash_frames > 0)) {
    int32_t k = g->limit * 256 / shown;
    k = k < 1 ? 1 : k > 255 ? 255 : k;
    for (int y = 0; y < height; y++) {
      uint32_t *r = row_of(pixels, pitch, y), *s = g->frame + (size_t)y * width;
      for (int x = 0; x < width; x++) {
        uint32_t out = r[x] & 0xFF000000u;
        for (int sh = 0; sh < 24; sh += 8) {
          const int32_t st = (int32_t)(s[x] >> sh & 0xFF), in = (int32_t)(r[x] >> sh & 0xFF);
          // floor division: a negative step rounds down like a positive one.
          const int32_t num = k * (in - st);
          // Plain division would round towards zero. With k = 12, a difference of -1 gives -1 here
          // while +1 gives 0. The result stays between st and in, so no channel spills into the
          // next.
          const int32_t q = num >= 0 ? num / 256 : -((-num + 255) / 256);
          out |= (uint32_t)(st + q) << sh;
        }
        r[x] = s[x] = out;
      }
    }
    // Measured again because per-pixel rounding decides the real means, and the next frame is
    // compared with what was shown.
    const Means o = sample(pixels, width, height, pitch);
    g->out_b = o.b, g->out_g = o.g, g->out_r = o.r;
    g->limited_run++;
    g->limited_frames++;
    return 1;
  }
  // A frame let through ends the run, so the next large change may again be limited twice.
  g->limited_run = 0;
  store_frame(g->frame, pixels, width, height, pitch);
  g->out_b = m.b, g->out_g = m.g, g->out_r = m.r;
  return 0;
}
