// The flash guard: integer arithmetic over the caller's frame and one packed copy of the
// frame last shown. It measures brightness from every fourth pixel of every second row to
// stay cheap and blends only when it limits a frame.
#include "runtime/runtime_ui/flash_guard.h"

#include <cstdlib>
#include <cstring>

#include "runtime/runtime_ui/frame_filters.h"

namespace {

// Compares the sampled channel means of each incoming frame with those of the previous incoming
// frame to detect flashes, and with those of the last shown frame to decide on limiting. A limited
// frame is blended towards the stored shown frame, and the result becomes both the output and the
// new history. The first frame after creation, a reset or a change of size passes unchanged and
// only seeds that history.
struct Means {
  int32_t b, g, r;
};

Means sample(uint32_t *pixels, int width, int height, int pitch) {
  uint64_t sb = 0, sg = 0, sr = 0;
  int rows = 0;
  for (int y = 0; y < height; y += 2, rows++) {
    const uint32_t *r = frame_filters_row(pixels, pitch, y);
    for (int x = 0; x < width; x += 4) {
      sb += r[x] & 0xFF;
      sg += r[x] >> 8 & 0xFF;
      sr += r[x] >> 16 & 0xFF;
    }
  }
  // Counts the sampled columns rounded up: a width of 10 reads x = 0, 4 and 8, and 9 / 4 + 1 = 3.
  uint64_t count = (uint64_t)rows * (uint64_t)((width - 1) / 4 + 1);
  if (count == 0) count = 1;
  return {(int32_t)(sb / count), (int32_t)(sg / count), (int32_t)(sr / count)};
}

int32_t iabs(int32_t v) { return v < 0 ? -v : v; }
int32_t max3(int32_t a, int32_t b, int32_t c) { return a > b ? (a > c ? a : c) : (b > c ? b : c); }

// The stored means and pixels may stay stale, since they are not read until has_frame is set
// again.
void forget(VarnFlashGuard *g) {
  g->has_frame = 0;
  g->limited_run = 0;
  g->direction = 0;
  g->flash_frames = 0;
}

}  // namespace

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
  if (!frame_filters_args_ok(g, pixels, width, height, pitch) || g->limit == 0) return 0;
  const FrameFit f = frame_filters_fit(&g->frame, &g->capacity, &g->width, &g->height, width, height);
  if (f == kFrameFitFailed) return 0;
  if (f == kFrameFitResized) forget(g);
  g->frames++;
  const Means m = sample(pixels, width, height, pitch);
  if (g->has_frame) {
    const int32_t step = max3(iabs(m.b - g->in_b), iabs(m.g - g->in_g), iabs(m.r - g->in_r));
    const int32_t s = (m.b - g->in_b) + (m.g - g->in_g) + (m.r - g->in_r);
    if (step > g->max_delta) g->max_delta = step;
    // When the channel changes cancel out (blue +20, red -20), the sum is 0 and the step has no
    // direction, so it cannot count as a reversal.
    if (step >= g->limit && s != 0) {
      const int32_t d = s > 0 ? 1 : -1;
      if (g->direction != 0 && d != g->direction) {  // a reversal: flashing
        // Only the start of a flashing spell is counted; further reversals while the counter runs
        // just set it back to 45.
        if (g->flash_frames == 0) g->flashes++;
        g->flash_frames = 45;
      }
      g->direction = d;
    }
  }
  if (g->flash_frames > 0) g->flash_frames--;
  // Keeps the means of the source frame, taken before any blending, so limiting does not hide the
  // next reversal.
  g->in_b = m.b, g->in_g = m.g, g->in_r = m.r;
  if (!g->has_frame) {
    frame_filters_store(g->frame, pixels, width, height, pitch);
    g->out_b = m.b, g->out_g = m.g, g->out_r = m.r;
    g->has_frame = 1;
    g->limited_run = 0;
    return 0;
  }
  const int32_t shown = max3(iabs(g->out_b - m.b), iabs(g->out_g - m.g), iabs(g->out_r - m.r));
  // Outside a flashing spell at most two frames in a row are limited, so a lasting scene change
  // then shows in full. During a spell there is no such bound.
  if (shown > g->limit && (g->limited_run < 2 || g->flash_frames > 0)) {
    // The blend weight out of 256: limit 12 and a difference of 48 give 64, so a channel going
    // from 100 to 200 is shown as 125.
    int32_t k = g->limit * 256 / shown;
    k = k < 1 ? 1 : k > 255 ? 255 : k;
    for (int y = 0; y < height; y++) {
      uint32_t *r = frame_filters_row(pixels, pitch, y), *s = g->frame + (size_t)y * width;
      for (int x = 0; x < width; x++) {
        uint32_t out = r[x] & 0xFF000000u;
        for (int sh = 0; sh < 24; sh += 8) {
          const int32_t st = (int32_t)(s[x] >> sh & 0xFF), in = (int32_t)(r[x] >> sh & 0xFF);
          // floor division: a negative step rounds down like a positive one.
          const int32_t num = k * (in - st);
          // Plain division would round towards zero: -300 / 256 is -1, while this gives -2.
          const int32_t q = num >= 0 ? num / 256 : -((-num + 255) / 256);
          out |= (uint32_t)(st + q) << sh;
        }
        r[x] = s[x] = out;
      }
    }
    // Measured again because per-pixel rounding shifts the means from what the weight alone
    // predicts.
    const Means o = sample(pixels, width, height, pitch);
    g->out_b = o.b, g->out_g = o.g, g->out_r = o.r;
    g->limited_run++;
    g->limited_frames++;
    return 1;
  }
  g->limited_run = 0;
  frame_filters_store(g->frame, pixels, width, height, pitch);
  g->out_b = m.b, g->out_g = m.g, g->out_r = m.r;
  return 0;
}
