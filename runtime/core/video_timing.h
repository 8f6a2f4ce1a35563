// Video timing: the NTSC or PAL frame and line lengths in guest cycles. The interrupt
// controller places the VBlank event by them, the root counters count lines by them;
// the GPU selects the standard.
#pragma once
#include <cstdint>

// NTSC at start; changed only by psx_video_timing_set_pal.
struct PsxVideoTiming {
  uint32_t vblank_cycles = 564480;  // guest cycles per frame
  uint32_t hblank_cycles = 2146;    // guest cycles per line
  uint32_t lines_per_frame = 263;
};
extern PsxVideoTiming g_psx_video_timing;
// The same for other modules (the record is the owner's and its tests'); hot readers
// keep the reference and read through it.
const uint32_t &psx_video_timing_vblank_cycles();
const uint32_t &psx_video_timing_hblank_cycles();
const uint32_t &psx_video_timing_lines_per_frame();
// 1 when the timing changed, 0 when it already was that standard.
int psx_video_timing_set_pal(int pal);
int psx_video_timing_is_pal();
// Counts timing changes.
uint32_t psx_video_timing_generation();
