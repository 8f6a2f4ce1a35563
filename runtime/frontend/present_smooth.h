// Two small steps of the software present path: 60 FPS smoothing, which shows the blend
// of two successive frames on the VBlank where a new frame replaces a repeated one (a
// 30 FPS game then moves every VBlank, guest timing untouched), and the 24-bit cut-over,
// which blanks the first two frames of a movie that starts after the MDEC was idle so
// stale VRAM never shows.
#pragma once

#include <cstdint>
#include <vector>

struct GpuDisplayInfo;

struct Smooth60State {
  std::vector<uint32_t> frame;  // the stored frame
  uint64_t hash;
  uint32_t width, height;
  uint8_t valid;      // a stored frame exists
  uint8_t repeated;   // the previous present repeated the stored frame
  uint8_t announced;  // the activation message was printed
};

extern int32_t g_smooth_60fps;
Smooth60State &present_smooth_state();
int32_t present_smooth_video_depth24_trailing_margin();
void present_smooth_set_video_depth24_trailing_margin(int32_t v);

// Stores the switch (any non-zero value is 1) and returns it.
int32_t psx_smooth_60fps_set(int32_t on);
// Applies smoothing to an ARGB frame in place; `software_frame` is 0 for frames the
// smoothing must not touch (OpenGL, 24-bit, native 4:3), which also reset it.
void present_smooth_60_present(uint32_t *pixels, uint32_t width, uint32_t height, int software_frame);
// Forgets the stored frame (display blanked, state loaded).
void present_smooth_reset();

// Once per presented VBlank, before the frame is staged.
void present_smooth_depth24_cutover_tick(int is_24bit);
// After a whole-machine load: no pending cut-over and no idle spell noted; the movie
// counts as already running when the display is 24-bit now.
void present_smooth_d24_cutover_after_load(int depth24_now);
// After a self-check snapshot load: no pending cut-over; with a movie or stream under
// way (`movie`), also as after a load.
void present_smooth_d24_cutover_after_snap_load(int movie);
// Stages the 24-bit display into ARGB rows of `width` pixels, black while a cut-over is
// pending.
void present_smooth_depth24_stage_scanout(const GpuDisplayInfo *info, uint32_t *pixels, int width);
