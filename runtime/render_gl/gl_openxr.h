// The renderer's side of headset output: the copy callbacks the OpenXR bridge calls while
// a headset session runs, the native picture's hand-over after each present and the
// desktop mirror switch.
#pragma once
#include <cstdint>

#include "runtime/widescreen/openxr_bridge.h"

// The native picture as a flat screen (settings checked by the caller: distance 0 switches
// it off), and 1 while it goes to the headset.
void gl_openxr_set_native_surface(double distance, double width, double units);
int gl_openxr_native_surface_enabled();

// The bridge's callbacks, with the GL context current: eye 0 or 1 of the published stereo
// pair (the overlay surfaces composited into it) into `target` (a width x height
// texture), or the native picture as the window shows it; 1 when copied.
int gl_openxr_copy_eye(int eye, uint32_t target, uint32_t width, uint32_t height);
int gl_openxr_copy_native(int context, uint32_t target, uint32_t width, uint32_t height);
// `source` drawn over (0, 0, width, height) of the bound draw framebuffer, upside down
// when `flip`, through `gamma` and, with `linear`, from sRGB to linear; 1 when drawn.
int gl_openxr_color_draw(uint32_t source, uint32_t width, uint32_t height, int flip, float gamma, int linear);

// An overlay surface as eye `e` sees it (`other` the other eye, for one facing the viewer):
// the six vertices (clip x, y, z, w, then u, v) of its two triangles; 0 when it is not
// drawn for that eye (a corner behind it or nearer than 0.02, a degenerate view).
int gl_openxr_overlay_vertices(const PsxOpenXrSurface &s, const PsxOpenXrEye &e, const PsxOpenXrEye &other,
                            float out[36]);

// PSX_VR_DESKTOP_MIRROR (read once): 0 off, 1 the left eye, 2 both side by side, 3 the
// right eye; active while a headset runs and the mode is not 0.
int gl_openxr_mirror_mode();
int gl_openxr_mirror_mode_of(const char *value);
int gl_openxr_mirror_active();

// After each present: whether it showed a picture (of VRAM, a wide surface, a CPU frame
// or black) and where in the window (pixels, y from the bottom); before the swap, the
// picture goes to the headset as a flat screen when the native surface is on.
void gl_openxr_note_present(int shows_picture, int x, int y, int w, int h);
void gl_openxr_native_frame(int win_w, int win_h);
// The context went away: the copies' and overlays' GL objects with it.
void gl_openxr_forget();
