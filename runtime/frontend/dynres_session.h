// The frontend's dynamic resolution: setting up the frame-time controller between the
// configured floor and the OpenGL renderer's ceiling, feeding it one sample per VBlank
// (the host time the renderer spent waiting or swapping taken out of the busy time, and
// samples held or discarded around boot, fast-forward, movies, resizes and state
// loads), applying its levels, forcing a level and reporting the state.
#pragma once
#include <cstddef>
#include <cstdint>

struct DynresConfig {
  bool requested = false;     // dynamic resolution asked for
  int32_t floor_code = 1;     // lowest internal resolution: 1 native, -1 the display's or the chosen code, else lines
  int32_t internal_code = 0;  // the chosen internal resolution (stands in for a floor of -1)
  int32_t ref_lines = 240;    // the game's reference lines (240 when below 1)
  int32_t display_lines = 0;  // the display's pixel height, for codes of -1
};

// (Re)initialises after the renderer's context exists or video settings changed. Prints
// the range or why the scale is fixed; PSX_DYNRES_FORCE forces a level at once.
void dynres_setup(const DynresConfig &config);

// What the VBlank knows about itself for the sample.
struct DynresVblank {
  double now_s = 0.0;           // monotonic seconds
  double frame_period_s = 0.0;  // the display's frame period
  double pacer_wait_s = 0.0;    // the pacer's wait total so far
  bool game_started = false;
  bool fast_forward = false;
  bool no_display = false;  // 24-bit, disabled or a movie recently decoded
  bool overlay_compile = false;
  int32_t win_w = 0, win_h = 0;  // the window in pixels
};
// One sample per VBlank while dynamic resolution is on; applies the level chosen.
void dynres_vblank(const DynresVblank &in);
// A state load: the next samples are held for 2 s.
void dynres_note_state_load();
// Applies a level to the renderer, timing the step so it is not counted as busy time.
void dynres_apply_level(int level);

// A forced level on the controller (0 or less releases it): the level, or -1 when
// dynamic resolution is off.
int psx_dynres_force(int level);
// Each pointer may be null; floor is 0 when off.
void psx_dynres_summary(int *enabled, int *level, int *floor, int *ceiling);
// The active controller's load of its last window (0 when off).
double dynres_current_load();
// JSON members (no braces) into buf; the formatted length.
int psx_dynres_status_json(char *buf, size_t size);
