// Two post-processing filters over 32-bit frames for hosts that present frames
// themselves: the frame blender averages each frame with the one before it (for games
// that flicker sprites on alternate frames), and the flash guard limits sudden large
// changes of overall brightness and detects rapid alternating flashes. Both work in place
// and keep a private copy of the previous frame; a change of size resets that history.
#pragma once

#include <cstddef>
#include <cstdint>

struct VarnFrameBlend {
  uint32_t *frame;  // the previous source frame, rows packed
  size_t capacity;  // pixels
  uint32_t width, height;
  int32_t has_frame;
};

struct VarnFlashGuard {
  uint32_t *frame;  // the last frame as shown, packed
  size_t capacity;
  uint32_t width, height;
  int32_t has_frame;
  int32_t limit;  // largest step of a channel mean between shown frames; 0 = off
  int32_t out_b, out_g, out_r;  // sampled means of the last shown frame
  int32_t in_b, in_g, in_r;     // and of the last incoming one
  int32_t limited_run;
  int32_t direction;  // sign of the last large incoming step, 0 none
  int32_t flash_frames;
  uint64_t frames, limited_frames, flashes;
  int32_t max_delta;
};

struct VarnFlashGuardStats {
  uint64_t frames, limited_frames, flashes;
  int32_t max_delta;
  int32_t flashing;
};

VarnFrameBlend *varn_frame_blend_create();
void varn_frame_blend_destroy(VarnFrameBlend *blend);
void varn_frame_blend_reset(VarnFrameBlend *blend);
// 1 when the frame was blended with the previous one (which it then replaces).
int varn_frame_blend_apply(VarnFrameBlend *blend, uint32_t *pixels, int width, int height, int pitch);
// 1 when blended with the stored frame, which is kept.
int varn_frame_blend_apply_holding(VarnFrameBlend *blend, uint32_t *pixels, int width, int height, int pitch);

VarnFlashGuard *varn_flash_guard_create();  // limit 12
void varn_flash_guard_destroy(VarnFlashGuard *guard);
void varn_flash_guard_set_limit(VarnFlashGuard *guard, int limit);  // clamped to 0..255
int varn_flash_guard_get_limit(const VarnFlashGuard *guard);
// Forgets the history; the statistics stay.
void varn_flash_guard_reset(VarnFlashGuard *guard);
void varn_flash_guard_get_stats(const VarnFlashGuard *guard, VarnFlashGuardStats *out);
// 1 when the frame was limited.
int varn_flash_guard_apply(VarnFlashGuard *guard, uint32_t *pixels, int width, int height, int pitch);
