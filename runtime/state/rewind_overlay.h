// The rewind browser's panel: a 640 x 176 ARGB strip of snapshot pictures centred on the
// selected one, a position counter and button hints, and its slide in and out.
#pragma once

#include <cstdint>

constexpr int REWIND_PANEL_W = 640;
constexpr int REWIND_PANEL_H = 176;

// While the slide is above 0.01: the panel (drawn again when stale), 640 and 176.
int psx_rewind_overlay_image(const uint32_t **out_pixels, int *out_width, int *out_height);
float psx_rewind_slide();
// 1 while an animation runs, the panel shows or the browser is open.
int psx_rewind_needs_present();
// Advances the slide: 180 ms, easing out.
void psx_rewind_present_tick(double now_ms);
