// HUD and UI adaptation of GPU packets: the vertex transforms the GPU command path applies
// to each primitive before its drawing offset (re-expansion about an anchor in projection
// mode, automatic UI squash, native-wide edge shifts, full-screen and backdrop stretches).
#pragma once
#include <cstdint>

struct GpuWidescreenHooks;

// ---- configuration (the program's entry, from [widescreen]) ----
void gpu_ws_set_nw_hud_corners(int on);
// Packets whose command word lies in [lo, hi) are HUD placed by the corner rule.
void gpu_ws_set_nw_left_hud_packet_range(uint32_t lo, uint32_t hi);
void gpu_ws_set_nw_backdrop(int on);
// Native-wide HUD shifting also moves screen-tagged rectangles (a debug switch).
void gpu_ws_set_nw_hud_tag_rects(int on);
int ws_hud_nw_tag_rects();

// ---- transforms (coordinates before the drawing offset, edited in place) ----
int ws_projection_hud_anchor(int32_t *x);
double ws_auto_ui_size();
int32_t ws_ui_x(int32_t x, int32_t anchor, double s);
int ws_auto_ui_transform_part(int32_t *xs, int32_t *ys, int count);
int ws_auto_ui_transform_quad(int32_t *xs, int32_t *ys);
int ws_auto_ui_transform_rect(int32_t *x, int32_t *y, int32_t *w, int32_t *h);
int ws_sprt_fixed_transform(int32_t *x, int32_t *y, int32_t size, int32_t *h);
void ws_screen_transform_quad(int32_t *xs);
int ws_nw_hud_shift(int32_t x, int32_t width);
void ws_nw_hud_shift_vertices(int32_t *xs, int count);
int ws_nw_radial_mask_transform(int32_t *xs, int32_t *ys);
void ws_expand_fullscreen_rect(int32_t *x, int32_t y, int32_t *w, int32_t h);
void ws_nw_backdrop_stretch_quad(int32_t *xs, int32_t *ys);

// The UI counters of the widescreen snapshot.
void ws_hud_counters(uint64_t *candidates, uint64_t *transforms);
// Fills the HUD slots of the GPU's widescreen hook record.
void ws_hud_fill_hooks(GpuWidescreenHooks *h);
