// The video share of a game session's set-up: the developer switches of the video table
// read over what start-up decided, the internal-resolution scale handed to the renderer
// backend in use, the texture filter and the renderer's setters, and the lines that say
// what the session runs with. Main (emulation) thread only.
#pragma once
#include <cstdint>

#include "runtime/frontend/startup_config.h"

extern int32_t g_video_requested_scale;    // the scale asked of the backend
int32_t session_video_frame_generation_method();  // 0 redraw, 1 reprojection (for frame generation)

// Reads the video switch table over `v` (each switch only when given), printing the
// complaint line of a value a switch cannot take; the value before it stays.
void session_video_read_switches(PSXVarnV4::VideoSettings &v);

// The internal-resolution code in force: the environment's, else the setting's.
int32_t session_video_internal_code(const PSXVarnV4::VideoSettings &v);

// The internal scale for the backend: from the internal-resolution code against the
// display's pixel height, else the supersampling setting; at most 32 under OpenGL and 4
// in software (a larger one is lowered, with the "clamped" line).
int32_t session_video_scale(const PSXVarnV4::VideoSettings &v, bool opengl, int32_t display_lines);

// After the machine's reset: the scale, the texture filter and the renderer's setters in
// their fixed order, then the log lines; keeps the scale and the filter in the globals
// the presentation and the in-game menu read.
void session_video_apply(const PSXVarnV4::VideoSettings &v, int32_t scale);

// Precise geometry's settings armed into its layer, with the line saying what runs. The
// session's plugins are activated first: the built-in precise-geometry plugin's request
// is taken (and cleared) here.
void session_video_arm_precise_geometry(const PSXVarnV4::VideoSettings &v, int32_t scale);

// The resolution facts of the running session (each pointer may be null): the internal-
// resolution code in effect, the lines it is measured against, the scale asked of the
// backend, whether the window has more pixels than points, and the window's size in
// points and in pixels (0 without a window).
void psx_video_resolution_info(int *preset, int *reference_lines, int *requested_scale, int *hidpi, int *window_w,
                               int *window_h, int *drawable_w, int *drawable_h);

// Notes what the session runs with (the backend, scale, filter, aspect, field of view,
// vsync, the window and its mode, the renderer's settings), read back from where each
// lives, as the last-run report's "session" member. Called once the host is set up and
// again as the session ends.
void session_video_note();
