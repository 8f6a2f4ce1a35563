// Post-processing filters over 32-bit frames for hosts that present frames themselves:
// the frame blender averages each frame with the one before it (for games that flicker
// sprites on alternate frames); the flash guard (flash_guard.h) limits sudden changes of
// brightness. Both work in place and keep a private copy of the previous frame; a change
// of size resets that history. The row helpers below are what both use.
#pragma once

#include <cstddef>
#include <cstdint>

inline uint32_t frame_filters_average(uint32_t a, uint32_t b) { return (a & b) + (((a ^ b) >> 1) & 0x7F7F7F7Fu); }

inline uint32_t *frame_filters_row(uint32_t *pixels, int pitch, int y) {
  return reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(pixels) + (size_t)y * (size_t)pitch);
}

bool frame_filters_args_ok(const void *obj, const uint32_t *pixels, int width, int height, int pitch);

enum FrameFit { kFrameFitFailed = -1, kFrameFitSame = 0, kFrameFitResized = 1 };
// Fits the packed copy to the frame's size: grown when needed (nothing changes when memory
// is short), the size recorded; the caller drops its history when it was resized.
FrameFit frame_filters_fit(uint32_t **frame, size_t *capacity, uint32_t *w, uint32_t *h, int width, int height);
// Copies the frame's rows into the packed store.
void frame_filters_store(uint32_t *store, uint32_t *pixels, int width, int height, int pitch);

struct VarnFrameBlend {
  uint32_t *frame;  // the previous source frame, rows packed
  size_t capacity;  // pixels
  uint32_t width, height;
  int32_t has_frame;
};

VarnFrameBlend *varn_frame_blend_create();
void varn_frame_blend_destroy(VarnFrameBlend *blend);
void varn_frame_blend_reset(VarnFrameBlend *blend);
// 1 when the frame was blended with the previous one (which it then replaces).
int varn_frame_blend_apply(VarnFrameBlend *blend, uint32_t *pixels, int width, int height, int pitch);
// 1 when blended with the stored frame, which is kept.
int varn_frame_blend_apply_holding(VarnFrameBlend *blend, uint32_t *pixels, int width, int height, int pitch);
