// The renderer's side of headset output: the mod interface's entry points that guard and
// forward to the OpenXR bridge (each takes the GL context from the render thread first),
// the copy callbacks the bridge calls while a headset session runs, the native picture's
// hand-over after each present and the desktop mirror switch.
#pragma once
#include <cstdint>

#include "runtime/widescreen/openxr_bridge.h"

struct PsxVrView;

int psx_mod_openxr_enable(int on);
uint64_t psx_mod_openxr_recenter();
int psx_mod_openxr_quad(double distance, double width, double height);
int psx_mod_openxr_surface(const PsxOpenXrSurface *surface);
// The native picture as a flat screen: distance 0 switches it off; otherwise 0.25..20
// metres away, 0..10 metres wide, 1..65536 guest units a metre.
int psx_mod_openxr_native_surface(double distance, double width, double units);
int psx_mod_openxr_begin(uint32_t width, uint32_t height, double units);
int psx_mod_openxr_view(int eye, PsxVrView *out);
int psx_mod_openxr_input(PsxOpenXrInput *io);
int psx_mod_openxr_hands(PsxOpenXrHands *io);
int psx_mod_openxr_end(int publish);
// 1 while the native picture goes to the headset.
int mod_openxr_native_surface_enabled();

// The bridge's callbacks, with the GL context current: eye 0 or 1 of the published stereo
// pair (the overlay surfaces composited into it) into `target` (a width x height
// texture), or the native picture as the window shows it; 1 when copied.
int openxr_copy_eye(int eye, uint32_t target, uint32_t width, uint32_t height);
int openxr_copy_native(int context, uint32_t target, uint32_t width, uint32_t height);
// `source` drawn over (0, 0, width, height) of the bound draw framebuffer, upside down
// when `flip`, through `gamma` and, with `linear`, from sRGB to linear; 1 when drawn.
int openxr_color_draw(uint32_t source, uint32_t width, uint32_t height, int flip, float gamma, int linear);

// An overlay surface as eye `e` sees it (`other` the other eye, for one facing the viewer):
// the six vertices (clip x, y, z, w, then u, v) of its two triangles; 0 when it is not
// drawn for that eye (a corner behind it or nearer than 0.02, a degenerate view).
int openxr_overlay_vertices(const PsxOpenXrSurface &s, const PsxOpenXrEye &e, const PsxOpenXrEye &other,
                            float out[36]);

// PSX_VR_DESKTOP_MIRROR (read once): 0 off, 1 the left eye, 2 both side by side, 3 the
// right eye; active while a headset runs and the mode is not 0.
int xr_mirror_mode();
int xr_mirror_mode_of(const char *value);
int xr_mirror_active();

// After each present: whether it showed a picture (of VRAM, a wide surface, a CPU frame
// or black) and where in the window (pixels, y from the bottom); before the swap, the
// picture goes to the headset as a flat screen when the native surface is on.
void gl_openxr_note_present(int shows_picture, int x, int y, int w, int h);
void gl_openxr_native_frame(int win_w, int win_h);
// The context went away: the copies' and overlays' GL objects with it.
void gl_openxr_forget();
