// Software rasteriser texels: the texture window, texel reads through texture pages and
// the palette cache, the bilinear filter and its texel clamp rectangle. Owns the window,
// the palette cache and the clamp rectangle.
#include <cmath>

#include "runtime/gpu/gr_backend.h"
#include "runtime/gpu/sw_internal.h"

static uint8_t g_tw_mask_x = 0, g_tw_mask_y = 0, g_tw_off_x = 0, g_tw_off_y = 0;  // 8-texel units
static int g_uv_lim[4] = {0, 0, 255, 255};  // u min, v min, u max, v max

void sw_set_texture_window(uint32_t word) {
  g_tw_mask_x = word & 31;
  g_tw_mask_y = (word >> 5) & 31;
  g_tw_off_x = (word >> 10) & 31;
  g_tw_off_y = (word >> 15) & 31;
}

static int sw_texture_window_set() { return g_tw_mask_x || g_tw_mask_y; }

// The palette cache and what it was loaded for (key -1: nothing). Gathers read it as
// 32-bit pairs, hence the alignment. A 4-bit palette is also kept split into bytes.
alignas(32) static uint16_t g_clut_cache[256];
static SwPalette16 g_clut_split;
static uint32_t g_clut_loads = 0;  // palette loads so far, for the modulated entries' key
// The 4-bit entries modulated (sw_palette16_modulated) and the loads and factors they are for.
static SwLitPalette16 g_clut_lit;
static uint64_t g_clut_lit_key = ~0ull;
static int64_t g_clut_key = -1;
static const uint16_t *g_clut_vram = nullptr;

void sw_flush_texture_cache() { g_clut_key = -1; }

static const uint16_t *clut_cached(int texpage, int depth, int clut_x, int clut_y) {
  const int64_t key = (int64_t)(clut_x & 1023) | (int64_t)(clut_y & 511) << 10 | (int64_t)(texpage & 0x19F) << 19;
  if (key != g_clut_key || g_clut_vram != g_sw.vram) {
    const uint16_t *row = g_sw.vram + ((clut_y & 511) << 10);
    for (int i = 0; i < (depth == 0 ? 16 : 256); i++) g_clut_cache[i] = row[(clut_x + i) & 1023];
    if (depth == 0)
      for (int i = 0; i < 16; i++) {
        g_clut_split.low[i] = (uint8_t)g_clut_cache[i];
        g_clut_split.high[i] = (uint8_t)(g_clut_cache[i] >> 8);
      }
    g_clut_key = key;
    g_clut_vram = g_sw.vram;
    g_clut_loads++;
  }
  return g_clut_cache;
}

SwTexture sw_texture(int texpage, int clut_x, int clut_y) {
  SwTexture t;
  t.vram = g_sw.vram;
  t.page_y = (texpage & 0x10) * 16;
  t.base_x = (texpage & 15) * 64;
  int mode = (texpage >> 7) & 3;
  t.depth = mode >= 2 ? 2 : mode;
  t.clut = t.depth == 2 ? nullptr : clut_cached(texpage, t.depth, clut_x, clut_y);
  t.palette16 = &g_clut_split;
  // Without a window the mask keeps every bit and the fill adds none.
  t.u_and = ~(g_tw_mask_x * 8);
  t.u_or = (g_tw_off_x & g_tw_mask_x) * 8;
  t.v_and = ~(g_tw_mask_y * 8);
  t.v_or = (g_tw_off_y & g_tw_mask_y) * 8;
  t.u_window = g_tw_mask_x != 0;
  return t;
}

const SwLitPalette16 *sw_palette16_modulated(int mr, int mg, int mb) {
  const uint64_t key = (uint64_t)g_clut_loads << 15 | (uint64_t)(mr & 31) << 10 | (uint64_t)(mg & 31) << 5 | (mb & 31);
  if (key != g_clut_lit_key) {
    const SwV8u16 r = (SwV8u16){} + (uint16_t)mr, g = (SwV8u16){} + (uint16_t)mg, b = (SwV8u16){} + (uint16_t)mb;
    for (int half = 0; half < 2; half++) {
      SwV8u16 entries;
      __builtin_memcpy(&entries, g_clut_cache + 8 * half, sizeof entries);
      const SwV8u16 c = sw_modulate_lanes(entries, r, g, b) | (entries & 0x8000);
      for (int i = 0; i < 8; i++) {
        g_clut_lit.low[8 * half + i] = (uint8_t)c[i];
        g_clut_lit.high[8 * half + i] = (uint8_t)(c[i] >> 8);
        g_clut_lit.clear[8 * half + i] = entries[i] == 0 ? 0xFF : 0;
      }
    }
    g_clut_lit_key = key;
  }
  return &g_clut_lit;
}

uint16_t sw_texel_fetch(int u, int v, int texpage, int clut_x, int clut_y) {
  return sw_texel(sw_texture(texpage, clut_x, clut_y), u, v);
}

static int uv_clamp(int c, int lo, int hi) { return c < lo ? lo : (c > hi ? hi : c); }

uint16_t sw_texel_fetch_bilinear(const SwTexture &t, float u, float v) {
  int iu = (int)std::floor(u), iv = (int)std::floor(v);
  int fu = (int)((u - (float)iu) * 256.0f), fv = (int)((v - (float)iv) * 256.0f);
  int ub = iu & 0xFF, vb = iv & 0xFF;
  int un = (fu < 128 ? iu - 1 : iu + 1) & 0xFF;
  int vn = (fv < 128 ? iv - 1 : iv + 1) & 0xFF;
  if (!sw_texture_window_set()) {
    ub = uv_clamp(ub, g_uv_lim[0], g_uv_lim[2]);
    un = uv_clamp(un, g_uv_lim[0], g_uv_lim[2]);
    vb = uv_clamp(vb, g_uv_lim[1], g_uv_lim[3]);
    vn = uv_clamp(vn, g_uv_lim[1], g_uv_lim[3]);
  }
  uint16_t tx[4];
  tx[0] = sw_texel(t, ub, vb);
  if (tx[0] == 0) return 0;
  tx[1] = sw_texel(t, un, vb);
  tx[2] = sw_texel(t, ub, vn);
  tx[3] = sw_texel(t, un, vn);
  int du = std::min(std::abs(fu - 128), 128), dv = std::min(std::abs(fv - 128), 128);
  int w[4] = {(256 - du) * (256 - dv), du * (256 - dv), (256 - du) * dv, du * dv};
  int total = 0, masked = 0, r = 0, g = 0, b = 0;
  for (int i = 0; i < 4; i++) {
    if (tx[i] == 0) continue;  // transparent neighbours carry no weight
    total += w[i];
    r += w[i] * (tx[i] & 31);
    g += w[i] * ((tx[i] >> 5) & 31);
    b += w[i] * ((tx[i] >> 10) & 31);
    if (tx[i] & 0x8000) masked += w[i];
  }
  r /= total;
  g /= total;
  b /= total;
  return (uint16_t)(b << 10 | g << 5 | r | (2 * masked >= total ? 0x8000 : 0));
}

// The far texel column or row is never drawn, so a filter sample must not reach it.
void sw_tri_uv_limits(const int x[3], const int y[3], const int u[3], const int v[3], int perspective) {
  GrTexRect r = gr_triangle_texture_rect(x, y, u, v, perspective);
  g_uv_lim[0] = r.u0;
  g_uv_lim[1] = r.v0;
  g_uv_lim[2] = r.u1;
  g_uv_lim[3] = r.v1;
}

void sw_rect_uv_limits(int u_start, int v_start, int u_end, int v_end) {
  GrTexRect r = gr_rect_texture_rect(u_start, v_start, u_end, v_end);
  g_uv_lim[0] = r.u0;
  g_uv_lim[1] = r.v0;
  g_uv_lim[2] = r.u1;
  g_uv_lim[3] = r.v1;
}
