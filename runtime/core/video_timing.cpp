// Video timing: owns the frame and line lengths of the selected standard and its
// generation count.
#include "runtime/core/video_timing.h"

// 33,868,800 Hz / 60 and / 50.
PsxVideoTiming g_psx_video_timing;

const uint32_t &psx_video_timing_vblank_cycles() { return g_psx_video_timing.vblank_cycles; }
const uint32_t &psx_video_timing_hblank_cycles() { return g_psx_video_timing.hblank_cycles; }
const uint32_t &psx_video_timing_lines_per_frame() { return g_psx_video_timing.lines_per_frame; }
static int s_pal = 0;
static uint32_t s_generation = 0;

int psx_video_timing_set_pal(int pal) {
  int want = pal != 0;
  if (want == s_pal) return 0;
  s_pal = want;
  g_psx_video_timing.vblank_cycles = want ? 677376 : 564480;
  g_psx_video_timing.hblank_cycles = want ? 2157 : 2146;
  g_psx_video_timing.lines_per_frame = want ? 314 : 263;
  s_generation++;
  return 1;
}

int psx_video_timing_is_pal() { return s_pal; }
uint32_t psx_video_timing_generation() { return s_generation; }
