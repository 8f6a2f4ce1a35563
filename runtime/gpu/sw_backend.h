// Software rasteriser calls outside the backend table: the OpenGL renderer drives it on its
// own VRAM copy and asks for console-exact results around such calls.
#pragma once
#include <cstdint>

// Points the 1x target at another VRAM copy, nothing else.
void sw_renderer_rebind_vram(uint16_t *vram);
// Faithful authority: while set, sub-pixel positions, perspective weights and filtering
// are ignored. Returns the filtering now in effect.
int sw_set_faithful_authority(int on);
int sw_faithful_authority();
// Valid perspective inputs received (diagnostics).
uint64_t sw_perspective_triangle_count();
// Wide width in 1x pixels; 0 while wide surfaces are off.
int sw_wide_width();
// A 16 x 16 textured tile drawn into the current wide surface only, within the 240-row band
// starting at `band_top`; its modulation, raw and blending settings stay in force.
void sw_wide_emit_tile(int band_top, int x, int y, int u, int v, int clut_x, int clut_y, int texpage, uint32_t colour,
                       int semi, int mode, int raw);
// Tests: non-zero makes the spans that have an AVX2 build run their baseline build on a CPU
// with AVX2 as well (the pixels must not change). Returns the previous setting.
int sw_set_span_baseline(int on);
