// State and per-pixel rules shared by the software rasteriser's files (state and table,
// triangles, texels, rectangles and lines, display and wide surfaces); no other module
// includes it.
#pragma once
#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "runtime/gpu/gpu_vram_dirty.h"

// One surface a primitive is drawn into, built on the stack per primitive and target.
struct SwRasterTarget {
  uint16_t *pixels;  // rows stored contiguously
  int width;         // pixels per row, also the row stride
  int height;
  int scale;  // pixels per 1x VRAM pixel
  int clip_x1, clip_y1, clip_x2, clip_y2;  // inclusive, in this surface's pixels
};

// ---- Rasteriser state (one thread draws) ----
extern uint16_t *g_vram;
extern int g_clip_x1, g_clip_y1, g_clip_x2, g_clip_y2;
extern int g_semi_trans_enabled, g_semi_trans_mode;
extern int g_mask_set_bit, g_mask_check_bit;
extern uint8_t g_mod_r, g_mod_g, g_mod_b;
extern int g_raw_texture;
extern int g_texture_filter;
extern int g_scale;
extern uint16_t *g_hr;
extern int g_hr_w, g_hr_h;
// The owner's setters (sw_backend.cpp), also the table's slots: blending on/off and mode;
// modulation from 8-bit factors (kept as 5 bits) and the raw flag.
void sw_set_semi_transparency(int enabled, int mode);
void sw_set_color_modulation(int r, int g, int b, int raw);

// ---- Targets (sw_backend.cpp, sw_display.cpp) ----
SwRasterTarget sw_target_vram();
// The high-resolution surface; 0 when there is none.
int sw_target_hr(SwRasterTarget *t);
// The current wide surface with its clip; 0 when no wide surface is current.
int sw_target_wide(SwRasterTarget *t);
// O: the shift from a VRAM x to the current wide surface's 1x x.
int sw_wide_origin();
// Backdrop stretch about the 4:3 picture's centre for the current primitive (asks the
// widescreen module); 0 when it does not apply.
struct SwStretch {
  float factor, centre;
};
int sw_wide_backdrop_stretch(SwStretch *st);
int sw_stretch_x(const SwStretch &st, int x);
// The 4:3 width S of the wide surface (wide width less both offsets).
int sw_wide_picture_width();
int sw_wide_current_base();

// ---- Texels (sw_texel.cpp) ----
// A texture page with its palette and the texture window folded in, set up once per
// primitive.
struct SwTexture {
  const uint16_t *vram;
  int page_y;  // 0 or 256
  int base_x;  // page x in pixels
  int depth;   // 0 4-bit, 1 8-bit, 2 15-bit
  const uint16_t *clut_row;
  int clut_x;
  int32_t u_and, u_or, v_and, v_or;  // texture window as a mask and a fill
};
SwTexture sw_texture(int texpage, int clut_x, int clut_y);

// Texel addressing of a page of known depth (0 4-bit, 1 8-bit, 2 15-bit) for u and v
// 0-255, written once for a single pixel (I = int) and for eight lanes (I = SwV8i): the
// VRAM index of the word holding the texel and, for palette depths, the index's bit shift.
template <int Depth, class I>
inline void sw_texel_addr(const SwTexture &t, const I &u_in, const I &v_in, I *addr, I *shift) {
  I u = (u_in & (int32_t)t.u_and) | (int32_t)t.u_or;
  I v = (v_in & (int32_t)t.v_and) | (int32_t)t.v_or;
  *addr = ((t.page_y + v) & 511) << 10;
  if constexpr (Depth == 2) {
    *addr += (t.base_x + u) & 1023;
  } else {
    *shift = Depth == 0 ? (u & 3) << 2 : (u & 1) << 3;
    *addr += (t.base_x + (Depth == 0 ? u >> 2 : u >> 1)) & 1023;
  }
}

// The texel at a VRAM word index and shift from sw_texel_addr.
template <int Depth>
inline uint16_t sw_texel_at(const SwTexture &t, int addr, int shift) {
  if constexpr (Depth == 2) return t.vram[addr];
  return t.clut_row[(t.clut_x + ((t.vram[addr] >> shift) & (Depth == 0 ? 0xF : 0xFF))) & 1023];
}

template <int Depth>
inline uint16_t sw_texel_d(const SwTexture &t, int u, int v) {
  int addr, shift = 0;
  sw_texel_addr<Depth>(t, u, v, &addr, &shift);
  return sw_texel_at<Depth>(t, addr, shift);
}

// Calls f(std::integral_constant<int, depth>) so loops can be specialised per depth.
template <class F>
inline void sw_with_depth(int depth, F &&f) {
  switch (depth) {
    case 0:
      f(std::integral_constant<int, 0>());
      break;
    case 1:
      f(std::integral_constant<int, 1>());
      break;
    default:
      f(std::integral_constant<int, 2>());
  }
}

inline uint16_t sw_texel(const SwTexture &t, int u, int v) {
  uint16_t texel = 0;
  sw_with_depth(t.depth, [&](auto depth) { texel = sw_texel_d<decltype(depth)::value>(t, u, v); });
  return texel;
}

uint16_t texel_fetch(int u, int v, int texpage, int clut_x, int clut_y);
uint16_t texel_fetch_bilinear(const SwTexture &t, float u, float v);
// The filter's texel clamp rectangle for a triangle and for a rectangle's texture area.
void sw_tri_uv_limits(const int x[3], const int y[3], const int u[3], const int v[3], int perspective);
void sw_rect_uv_limits(int u_start, int v_start, int u_end, int v_end);
// The filter's sample offset for a target of scale s.
inline float sw_filter_offset(int scale) { return scale > 0 ? 0.5f / (float)scale - 1.0f / 64.0f : 0.484375f; }

// ---- Blending and pixel writes ----
inline uint16_t sw_blend(uint16_t back, uint16_t fore, int mode) {
  int out = 0;
  for (int shift = 0; shift < 15; shift += 5) {
    int b = (back >> shift) & 31, f = (fore >> shift) & 31, c;
    switch (mode) {
      case 0:
        c = (b + f) >> 1;
        break;
      case 1:
        c = std::min(b + f, 31);
        break;
      case 2:
        c = std::max(b - f, 0);
        break;
      case 3:
        c = std::min(b + (f >> 2), 31);
        break;
      default:
        c = f;
    }
    out |= c << shift;
  }
  return (uint16_t)out;
}

// Untextured write of colour c at a checked position; 1 when the pixel was written.
inline int sw_put_plain(uint16_t *p, uint16_t c) {
  uint16_t d = *p;
  if (g_mask_check_bit && (d & 0x8000)) return 0;
  if (g_semi_trans_enabled) c = sw_blend(d, c, g_semi_trans_mode);
  *p = g_mask_set_bit ? (uint16_t)(c | 0x8000) : c;
  return 1;
}

// Modulation that leaves texels unchanged: the raw flag or all three factors 16.
inline int sw_modulation_neutral(int mr, int mg, int mb, int raw) { return raw || (mr == 16 && mg == 16 && mb == 16); }

// Textured write of an opaque-or-semi texel (never 0x0000) at a checked position with
// modulation factors (16 keeps a channel); 1 when written.
inline int sw_put_texel(uint16_t *p, uint16_t texel, int mr, int mg, int mb, int raw) {
  uint16_t d = *p;
  if (g_mask_check_bit && (d & 0x8000)) return 0;
  uint16_t c;
  if (sw_modulation_neutral(mr, mg, mb, raw)) {
    c = texel & 0x7FFF;
  } else {
    int r = std::min(((texel & 31) * mr) >> 4, 31);
    int g = std::min((((texel >> 5) & 31) * mg) >> 4, 31);
    int b = std::min((((texel >> 10) & 31) * mb) >> 4, 31);
    c = (uint16_t)(r | g << 5 | b << 10);
  }
  if ((texel & 0x8000) && g_semi_trans_enabled) c = sw_blend(d, c, g_semi_trans_mode);
  *p = (uint16_t)(c | (g_mask_set_bit ? 0x8000 : (texel & 0x8000)));
  return 1;
}

// How a primitive's texels are stored, decided once per primitive: a texel that needs
// neither mask test, blending nor modulation goes straight in (`direct`), with bit 15
// from the texel or forced by `set`.
struct SwTexelStore {
  int direct;
  uint16_t set;
};
inline SwTexelStore sw_texel_store(int mr, int mg, int mb, int raw) {
  return {!g_mask_check_bit && !g_semi_trans_enabled && sw_modulation_neutral(mr, mg, mb, raw),
          (uint16_t)(g_mask_set_bit ? 0x8000 : 0)};
}

// Eight lanes of span arithmetic: fractions, coordinates and texel addresses are computed
// lane-wise with the same operations as one pixel at a time.
typedef float SwV8f __attribute__((vector_size(32)));
typedef int32_t SwV8i __attribute__((vector_size(32)));
typedef uint16_t SwV8u16 __attribute__((vector_size(16)));
inline const SwV8i sw_lanes = {0, 1, 2, 3, 4, 5, 6, 7};

// Texels at eight (u, v) pairs (0-255 each) of a page of known depth.
template <int Depth>
inline void sw_texel_lanes(const SwTexture &t, const SwV8i &u, const SwV8i &v, SwV8u16 *out) {
  SwV8i addr, shift = {};
  sw_texel_addr<Depth>(t, u, v, &addr, &shift);
  // Packed in two 64-bit registers: eight narrow stores read back as one vector would
  // stall on store forwarding.
  typedef uint64_t V2u64 __attribute__((vector_size(16)));
  uint64_t half[2] = {0, 0};
  for (int i = 0; i < 8; i++) half[i >> 2] |= (uint64_t)sw_texel_at<Depth>(t, addr[i], shift[i]) << (16 * (i & 3));
  *out = (SwV8u16)(V2u64){half[0], half[1]};
}

// Stores up to eight fetched texels (n of them) into p: transparent ones leave the pixel,
// the others go through the textured write (or straight in when `how` is direct). 1 when
// any pixel was written.
inline int sw_store_texels(uint16_t *p, const SwV8u16 &texels, int n, SwTexelStore how, const int *mr, const int *mg,
                           const int *mb, int raw) {
  int wrote = 0;
  if (how.direct) {
    const uint16_t set = how.set;
    if (n == 8) {
      SwV8u16 c = texels, old;
      __builtin_memcpy(&old, p, sizeof old);
      SwV8u16 keep = c == 0;
      SwV8u16 out = (old & keep) | ((c | set) & ~keep);
      __builtin_memcpy(p, &out, sizeof out);
      uint64_t halves[2];
      __builtin_memcpy(halves, &c, sizeof halves);
      return (halves[0] | halves[1]) != 0;
    }
    for (int i = 0; i < n; i++) {
      uint16_t c = texels[i];
      p[i] = c ? (uint16_t)(c | set) : p[i];
      wrote |= c != 0;
    }
    return wrote;
  }
  for (int i = 0; i < n; i++)
    if (texels[i]) wrote |= sw_put_texel(p + i, texels[i], mr[i], mg[i], mb[i], raw);
  return wrote;
}

// `put_textured`: the same with the bounds, clip and transparency checks.
inline void put_textured(const SwRasterTarget &t, int x, int y, uint16_t texel, int mr, int mg, int mb, int raw) {
  if (x < 0 || y < 0 || x >= t.width || y >= t.height) return;
  if (x < t.clip_x1 || x > t.clip_x2 || y < t.clip_y1 || y > t.clip_y2 || texel == 0) return;
  if (sw_put_texel(&t.pixels[y * t.width + x], texel, mr, mg, mb, raw) && t.pixels == g_vram &&
      g_psx_vram_dirty_tracking)
    gpu_vram_dirty_mark_row_impl((uint32_t)y);
}

// Marks a VRAM row after a span wrote into it.
inline void sw_mark_row(const SwRasterTarget &t, int y, int wrote) {
  if (wrote && t.pixels == g_vram && g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl((uint32_t)y);
}

// One row of a flat primitive: pixels [xs, xe) of row y (already clipped) get colour.
void sw_plain_span(const SwRasterTarget &t, int y, int xs, int xe, uint16_t colour);

// ---- Drawing operations (the backend table's slots) ----
void sw_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour);
void sw_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2, uint16_t c2);
void sw_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2, int u2,
                               int v2, int clut_x, int clut_y, int texpage);
void sw_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1, int v1,
                                      uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2, int clut_x, int clut_y,
                                      int texpage, int raw);
void sw_set_precise_triangle(int valid, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void sw_set_perspective_triangle(int valid, float q0, float q1, float q2);
void sw_triangle_inputs_refuse();  // faithful authority: drop armed precise/perspective inputs
void sw_set_texture_window(uint32_t word);

void sw_fill_rect(int x, int y, int w, int h, uint16_t value);
void sw_copy_rect(int sx, int sy, int dx, int dy, int w, int h);
void sw_draw_flat_rect(int x, int y, int w, int h, uint16_t colour);
void sw_draw_textured_rect(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y, int texpage);
void sw_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int clut_x, int clut_y,
                                  int texpage);
// A textured rectangle in one target whose texture area runs from (u, v) over (tw, th)
// texels, spread over (w, h) target pixels; modulation and raw flag as given.
void raster_textured_rect_scaled(const SwRasterTarget &t, int x, int y, int w, int h, int u, int v, int tw, int th,
                                 const SwTexture &tex, int mr, int mg, int mb, int raw);
void sw_draw_line(int x0, int y0, int x1, int y1, uint16_t colour);
void sw_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1);
void sw_vram_write(int x, int y, uint16_t value);
uint16_t sw_vram_read(int x, int y);
void sw_vram_transfer_in(int x, int y, int w, int h, const uint16_t *src);
void sw_vram_transfer_out(int x, int y, int w, int h, uint16_t *dst);

int sw_render_display(uint32_t *out, int pitch, int x, int y, int w, int h);
int sw_render_display_hires(uint32_t *out, int pitch, int x, int y, int w, int h);
void sw_wide_configure(int width, int offset);
void sw_wide_set_view(int enabled, int shift, int pad_left, int pad_right);
void sw_wide_set_target(int base);
void sw_wide_disable_target();
void sw_wide_clear(int base, int y, int h, uint16_t value);
void sw_wide_clear_margins(int base, int y, int h, uint16_t value, int sides);
int sw_render_wide_display(uint32_t *out, int pitch, int base, int y, int h);
int sw_wide_dump_full(uint32_t *out, int capacity, int *w, int *h, int base);
void sw_wide_feedback_rect(int src_base, int sx, int sy, int dx, int dy, int w, int h, int r, int g, int b, int raw,
                           int blend);
// Frees every wide surface and slot and clears the current target (scale changes).
void sw_wide_free_all();
