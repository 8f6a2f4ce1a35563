// The present dispatch of a VBlank: the displayed frame shown through the OpenGL
// renderer when it draws, else read out of the GPU model into the software
// presentation's pixel buffer; one black frame while the display is off. The read-out
// is the one the headless picture uses, so a window shows exactly what a headless run
// captures.
#pragma once
#include <cstdint>

#include "runtime/gpu/gpu.h"

// The displayed 4:3 frame of `info` as opaque 0xFFRRGGBB rows of scale x width pixels,
// scale x height rows (24-bit pictures at scale 1 always); a 15-bit picture at scale 1
// that the CPU presents (no OpenGL window, or its CPU present) through the screen's
// colour response.
void present_assemble_frame(const GpuDisplayInfo &info, uint32_t *out, int scale);

// Presents the displayed frame (every windowed VBlank that is not skipped).
void present_dispatch();
// Before the pacer waits for the present's time: the OpenGL renderer starts drawing the
// frame, so the wait hides that work.
void present_before_pace();
// A pause's present: the last presented frame again with the overlays over it (a blank
// frame when there is none). The OpenGL renderer's frame interpolation stays suspended
// until present_pause_ended.
void present_paused_frame();
void present_pause_ended();

// With the OpenGL renderer, every frame goes the CPU path (read out of VRAM, shown as a
// CPU frame) instead of being shown from the renderer's surface (PSX_GL_FORCE_CPU_PRESENT).
void present_set_gl_fbo_present(int32_t v);

// Temporal frame blending of the OpenGL renderer as the settings ask for it (on, its rate,
// blend and source), at the guest's present frame rate.
void present_apply_interpolation();

// The blank-frame upkeep: a black frame is shown once per period with the display off,
// and once more after a state load.
void present_set_disabled_frame_presented(int32_t v);
void present_set_force_after_load(int32_t v);

// The OpenGL renderer's window. Opens it (hidden for a headless OpenGL run) and the
// renderer's context on it; 1 when the OpenGL renderer can be the GPU model's backend,
// 0 with the reason logged (the run then draws in software).
struct SDL_Window;
int present_open(bool hidden);
// Whether frames are presented through the OpenGL renderer, and its window.
bool present_active();
SDL_Window *present_window();
// The CPU copy of VRAM brought up to date with what the renderer drew (a headless
// OpenGL run, which never presents).
void present_sync();
// The CPU copy of VRAM brought up to date, the renderer shut down, the window closed and
// the software backend in place again.
void present_close();
