// The flash guard: limits sudden large changes of a frame's overall brightness and detects
// rapid alternating flashes, in place over 32-bit frames, keeping a private copy of the
// frame last shown (a change of size resets that history).
#pragma once

#include <cstddef>
#include <cstdint>

struct VarnFlashGuard {
  uint32_t *frame;  // the last frame as shown, packed
  size_t capacity;
  uint32_t width, height;
  int32_t has_frame;
  int32_t limit;                // largest step of a channel mean between shown frames; 0 = off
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

VarnFlashGuard *varn_flash_guard_create();  // limit 12
void varn_flash_guard_destroy(VarnFlashGuard *guard);
void varn_flash_guard_set_limit(VarnFlashGuard *guard, int limit);  // clamped to 0..255
int varn_flash_guard_get_limit(const VarnFlashGuard *guard);
// Forgets the history; the statistics stay.
void varn_flash_guard_reset(VarnFlashGuard *guard);
void varn_flash_guard_get_stats(const VarnFlashGuard *guard, VarnFlashGuardStats *out);
// 1 when the frame was limited.
int varn_flash_guard_apply(VarnFlashGuard *guard, uint32_t *pixels, int width, int height, int pitch);
