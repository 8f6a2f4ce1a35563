// The frame blender and the row helpers both filters use: integer arithmetic over the
// caller's frame, one packed copy of the previous frame.
#include "runtime/runtime_ui/frame_filters.h"

#include <cstdlib>
#include <cstring>

// Checks frames and keeps a packed previous copy for both filters, and averages frames for the
// blender. An apply call validates its arguments (pitch is in bytes, at least four per pixel),
// fits the copy to the frame size, and blends only if has_frame says the copy is valid. The plain
// apply then stores the new source frame, while the holding variant leaves the copy alone.
bool frame_filters_args_ok(const void *obj, const uint32_t *pixels, int width, int height, int pitch) {
  return obj && pixels && width > 0 && height > 0 && pitch >= 4 * width;
}

FrameFit frame_filters_fit(uint32_t **frame, size_t *capacity, uint32_t *w, uint32_t *h, int width, int height) {
  if (*frame && *w == (uint32_t)width && *h == (uint32_t)height) return kFrameFitSame;
  const size_t need = (size_t)width * (size_t)height;
  // A smaller frame reuses the buffer: going from 640x480 to 320x240 keeps the capacity of 307200
  // pixels. It still reports a resize, because the old rows were packed at another width.
  if (!*frame || *capacity < need) {
    uint32_t *grown = static_cast<uint32_t *>(std::realloc(*frame, need * sizeof(uint32_t)));
    if (!grown) return kFrameFitFailed;
    *frame = grown;
    *capacity = need;
  }
  *w = (uint32_t)width;
  *h = (uint32_t)height;
  return kFrameFitResized;
}

void frame_filters_store(uint32_t *store, uint32_t *pixels, int width, int height, int pitch) {
  for (int y = 0; y < height; y++)
    std::memcpy(store + (size_t)y * width, frame_filters_row(pixels, pitch, y), (size_t)width * 4);
}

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
  if (!frame_filters_args_ok(b, pixels, width, height, pitch)) return 0;
  const FrameFit f = frame_filters_fit(&b->frame, &b->capacity, &b->width, &b->height, width, height);
  if (f == kFrameFitFailed) return 0;
  if (f == kFrameFitResized) b->has_frame = 0;
  const int blended = b->has_frame;
  if (blended) {
    for (int y = 0; y < height; y++) {
      uint32_t *r = frame_filters_row(pixels, pitch, y), *s = b->frame + (size_t)y * width;
      for (int x = 0; x < width; x++) {
        // The source pixel is kept before it is overwritten, so the store never holds a blend;
        // otherwise older frames would leave a fading trail.
        const uint32_t in = r[x];
        r[x] = frame_filters_average(in, s[x]);
        s[x] = in;
      }
    }
  } else {
    frame_filters_store(b->frame, pixels, width, height, pitch);
  }
  b->has_frame = 1;
  return blended;
}

int varn_frame_blend_apply_holding(VarnFrameBlend *b, uint32_t *pixels, int width, int height, int pitch) {
  if (!frame_filters_args_ok(b, pixels, width, height, pitch)) return 0;
  const FrameFit f = frame_filters_fit(&b->frame, &b->capacity, &b->width, &b->height, width, height);
  if (f == kFrameFitResized) b->has_frame = 0;
  // Nothing is stored here, so after a resize or reset this returns 0 until varn_frame_blend_apply
  // has supplied a frame.
  if (f != kFrameFitSame || !b->has_frame) return 0;
  for (int y = 0; y < height; y++) {
    uint32_t *r = frame_filters_row(pixels, pitch, y);
    const uint32_t *s = b->frame + (size_t)y * width;
    for (int x = 0; x < width; x++) r[x] = frame_filters_average(r[x], s[x]);
  }
  return 1;
}
