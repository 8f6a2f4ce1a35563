// Software rasteriser triangles: flat, Gouraud, textured and shaded textured, drawn into
// VRAM from the integer vertices and then into the high-resolution and current wide
// surfaces. Owns the per-triangle inputs (sub-pixel positions, perspective weights).
//
// Edges are 32.32 fixed point with pixel centres at integer coordinates: left and top
// edges are inclusive, right and bottom edges exclusive, so triangles sharing an edge
// write its pixels once. Colours and texture coordinates interpolate in single-precision
// float with truncation and are never dithered.
#include <cstdlib>

#include "runtime/gpu/sw_backend.h"
#include "runtime/gpu/sw_internal.h"

static int g_precise_valid = 0;
static int32_t g_precise_x16[3], g_precise_y16[3];  // 16.16, 1x VRAM pixels
static int g_perspective_valid = 0;
static float g_perspective_q[3];
static uint64_t g_perspective_triangles = 0;

void sw_set_precise_triangle(int valid, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  g_precise_valid = valid != 0 && !sw_faithful_authority();
  g_precise_x16[0] = x0, g_precise_x16[1] = x1, g_precise_x16[2] = x2;
  g_precise_y16[0] = y0, g_precise_y16[1] = y1, g_precise_y16[2] = y2;
}

void sw_set_perspective_triangle(int valid, float q0, float q1, float q2) {
  int usable = valid != 0 && q0 > 0 && q1 > 0 && q2 > 0;  // a NaN is not > 0
  g_perspective_valid = usable && !sw_faithful_authority();
  g_perspective_q[0] = q0, g_perspective_q[1] = q1, g_perspective_q[2] = q2;
  if (usable) g_perspective_triangles++;
}

void sw_triangle_inputs_refuse() {
  g_precise_valid = 0;
  g_perspective_valid = 0;
}

uint64_t sw_perspective_triangle_count() { return g_perspective_triangles; }

// ---- Target setup ----

// round(s x p / 65536) of a 16.16 position, half away from zero.
static int precise_scaled(int32_t p, int s) {
  int64_t sp = (int64_t)s * p;
  return sp >= 0 ? (int)((sp + 32768) >> 16) : -(int)((32768 - sp) >> 16);
}

// Calls draw(target, xs, ys) for VRAM with the integer vertices, then for the
// high-resolution and the current wide surface with their mapped positions.
template <class Draw>
static void triangle_targets(const int x[3], const int y[3], Draw &&draw) {
  draw(sw_target_vram(), x, y);
  SwRasterTarget t;
  int px[3], py[3];
  if (sw_target_hr(&t)) {
    int s = t.scale;
    for (int i = 0; i < 3; i++) {
      px[i] = g_precise_valid ? precise_scaled(g_precise_x16[i], s) : s * x[i];
      py[i] = g_precise_valid ? precise_scaled(g_precise_y16[i], s) : s * y[i];
    }
    draw(t, px, py);
  }
  if (sw_target_wide(&t)) {
    int s = t.scale, origin = sw_wide_origin();
    SwStretch st;
    int stretch = sw_wide_backdrop_stretch(&st) && !g_precise_valid;
    for (int i = 0; i < 3; i++) {
      if (g_precise_valid) {
        px[i] = precise_scaled(g_precise_x16[i], s) + s * origin;
        py[i] = precise_scaled(g_precise_y16[i], s);
      } else {
        px[i] = s * ((stretch ? sw_stretch_x(st, x[i]) : x[i]) + origin);
        py[i] = s * y[i];
      }
    }
    draw(t, px, py);
  }
}

// ---- Rasterisation ----

enum { ATTR_U, ATTR_V, ATTR_UQ, ATTR_VQ, ATTR_Q, ATTR_R, ATTR_G, ATTR_B, ATTR_COUNT };

struct TriVert {
  int x, y;
  float a[ATTR_COUNT];
};

struct Edge {
  int64_t start, slope;
  int ya;
};

// The slope is rounded away from zero; the start bias puts the sample point 2^-21 pixel
// inside, so an edge through a pixel centre includes it only on the left.
static Edge edge_make(const TriVert &a, const TriVert &b) {
  int64_t h = b.y - a.y, dx = b.x - a.x;
  Edge e{(int64_t)a.x * ((int64_t)1 << 32) + 0xFFFFF800LL, 0, a.y};
  if (h > 0) {
    int64_t bias = dx > 0 ? h - 1 : (dx < 0 ? -(h - 1) : 0);
    e.slope = (dx * ((int64_t)1 << 32) + bias) / h;
  }
  return e;
}

// The edge's position at row y, fixed point.
static int64_t edge_at(const Edge &e, int y) { return e.start + e.slope * (y - e.ya); }

// Larger coordinates never come from the GP0 decoder; they would overflow the edges.
static int vertex_in_range(const TriVert &v) { return std::abs(v.x) <= (1 << 28) && std::abs(v.y) <= (1 << 28); }

// Walks the rows of one target and calls span(y, xl, xr, xs, xe, left, right) for each
// non-empty clipped span [xs, xe) of the unclipped span [xl, xr), with the attributes of
// the left and right edges: those whose bits are set in `Attrs` (the others are left
// unset). Gouraud colours (`Trunc`) are truncated along the edges and handed over as the
// whole numbers they are.
template <unsigned Attrs, bool Trunc, class Span>
static void raster_triangle(const SwRasterTarget &target, const TriVert (&in)[3], Span &&span) {
  // A copy the pixel stores cannot reach (they are byte copies, which may alias anything),
  // so its fields stay in registers across the rows.
  const SwRasterTarget t = target;
  const TriVert *v[3] = {&in[0], &in[1], &in[2]};
  if (v[1]->y < v[0]->y) std::swap(v[0], v[1]);
  if (v[2]->y < v[1]->y) std::swap(v[1], v[2]);
  if (v[1]->y < v[0]->y) std::swap(v[0], v[1]);
  const TriVert &top = *v[0], &mid = *v[1], &bot = *v[2];
  int height = bot.y - top.y;
  if (height <= 0 || !vertex_in_range(top) || !vertex_in_range(mid) || !vertex_in_range(bot)) return;
  Edge long_edge = edge_make(top, bot), upper = edge_make(top, mid), lower = edge_make(mid, bot);
  int h_upper = std::max(mid.y - top.y, 1), h_lower = std::max(bot.y - mid.y, 1);
  constexpr int N = Attrs ? ATTR_COUNT : 1;
  float d_long[N], d_upper[N], d_lower[N];
#pragma GCC unroll 8
  for (int i = 0; i < N; i++) {
    if (!(Attrs >> i & 1)) continue;
    d_long[i] = bot.a[i] - top.a[i];
    d_upper[i] = mid.a[i] - top.a[i];
    d_lower[i] = bot.a[i] - mid.a[i];
  }
  int y0 = std::max(std::max(top.y, t.clip_y1), 0), y1 = std::min(std::min(bot.y, t.clip_y2 + 1), t.height);
  int cx1 = std::max(t.clip_x1, 0), cx2 = std::min(t.clip_x2 + 1, t.width);
  // The edges step by their slopes from their first rows: the same sums as edge_at, without
  // a product per row. The rows above the middle vertex pair the long edge with the upper
  // one, the rows from it on with the lower one, each half a loop of its own.
  int64_t at_long = edge_at(long_edge, y0);
  auto rows = [&](int ya, int yb, int64_t at_short, int64_t slope_short, const TriVert &sa, const float *d_short,
                  int h_short) {
    for (int y = ya; y < yb; y++, at_long += long_edge.slope, at_short += slope_short) {
      int xa = (int)(at_long >> 32), xb = (int)(at_short >> 32);
      int xl = std::min(xa, xb), xr = std::max(xa, xb);
      int xs = std::max(xl, cx1), xe = std::min(xr, cx2);
      if (xs >= xe) continue;
      std::conditional_t<Trunc, int, float> a_long[N], a_short[N];
      if constexpr (Attrs != 0) {
        float f_long = (float)(y - top.y) / (float)height;
        float f_short = (float)(y - sa.y) / (float)h_short;
#pragma GCC unroll 8
        for (int i = 0; i < N; i++) {
          if (!(Attrs >> i & 1)) continue;
          if constexpr (Trunc) {
            a_long[i] = (int)top.a[i] + (int)(f_long * d_long[i]);
            a_short[i] = (int)sa.a[i] + (int)(f_short * d_short[i]);
          } else {
            a_long[i] = top.a[i] + f_long * d_long[i];
            a_short[i] = sa.a[i] + f_short * d_short[i];
          }
        }
      }
      // One call: the span is inlined here in the row walks built per writer.
      const bool long_left = xa <= xb;
      span(y, xl, xr, xs, xe, long_left ? a_long : a_short, long_left ? a_short : a_long);
    }
  };
  const int y_mid = std::min(mid.y, y1), y_low = std::max(y0, mid.y);
  rows(y0, y_mid, edge_at(upper, y0), upper.slope, top, d_upper, h_upper);
  rows(y_low, y1, edge_at(lower, y_low), lower.slope, mid, d_lower, h_lower);
}

static void set_positions(TriVert (&tv)[3], const int *xs, const int *ys) {
  for (int i = 0; i < 3; i++) tv[i].x = xs[i], tv[i].y = ys[i];
}

static void disarm_inputs() {
  g_precise_valid = 0;
  g_perspective_valid = 0;
}

// A flat triangle in one target through the writer of the current draw state, chosen
// once for all its rows; built per instruction set.
SW_SPAN_CLONES static void flat_triangle_any(const SwRasterTarget &t, const TriVert (&tv)[3], uint16_t colour) {
  sw_with_writer([&](auto writer, SwWriteMask mask) {
    raster_triangle<0, false>(t, tv, [&](int y, int, int, int xs0, int xe, const float *, const float *) {
      sw_plain_span<decltype(writer)::value>(t, y, xs0, xe, colour, mask);
    });
  });
}

void sw_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour) {
  const int x[3] = {x0, x1, x2}, y[3] = {y0, y1, y2};
  TriVert tv[3] = {};
  triangle_targets(x, y, [&](const SwRasterTarget &t, const int *xs, const int *ys) {
    set_positions(tv, xs, ys);
    flat_triangle_any(t, tv, colour);
  });
  disarm_inputs();
}

static void colour15_attrs(TriVert &v, uint16_t c) {
  v.a[0] = (float)(c & 31);
  v.a[1] = (float)((c >> 5) & 31);
  v.a[2] = (float)((c >> 10) & 31);
}

// Calls group(x0, k, n) for the eight-pixel groups of the span [xs, xe) in a row of
// `width` pixels: k holds the lanes' offsets from xl (stepped by adds), n is 8 but in a
// last, shorter group (sw_group_lanes), so the full groups are built knowing it.
template <class Group>
static inline void span_groups(int xl, int xs, int xe, int width, Group &&group) {
  SwV8i k = sw_lanes + (xs - xl);
  int x0 = xs;
  for (; x0 <= xe - 8; x0 += 8, k += 8) group(x0, k, 8);
  if (x0 < xe) group(x0, k, sw_group_lanes(x0, xe, width));
}

// A Gouraud span: eight colours at a time from the same single-precision fractions as one
// pixel at a time. The edge colours are whole numbers 0-31 and the fractions inside the
// span lie in [0, 1), so every channel stays within 0-31 without clamping (lanes past the
// span's end are never stored).
template <int W>
static void gouraud_span(const SwRasterTarget &t, SwWriteMask mask, int y, int xl, int xr, int xs, int xe, const int *l,
                         const int *r) {
  uint16_t *row = t.pixels + (size_t)y * t.width;
  const float den = (float)(xr - xl);
  const float d[3] = {(float)(r[0] - l[0]), (float)(r[1] - l[1]), (float)(r[2] - l[2])};
  const int base[3] = {l[0], l[1], l[2]};
  // A row of one colour (every row of a vertical gradient): f x 0 is 0 in every lane.
  if (r[0] == l[0] && r[1] == l[1] && r[2] == l[2]) {
    sw_plain_span<W>(t, y, xs, xe, (uint16_t)(base[0] | base[1] << 5 | base[2] << 10), mask);
    return;
  }
  SwV8u16 wrote = {};
  span_groups(xl, xs, xe, t.width, [&](int x0, const SwV8i &k, int n) {
    const SwV8f f = __builtin_convertvector(k, SwV8f) / den;
    // The channels written out: as a loop the compiler kept them on the stack.
    const SwV8i red = base[0] + __builtin_convertvector(f * d[0], SwV8i);
    const SwV8i green = base[1] + __builtin_convertvector(f * d[1], SwV8i);
    const SwV8i blue = base[2] + __builtin_convertvector(f * d[2], SwV8i);
    const SwV8i pixel = red | green << 5 | blue << 10;
    wrote |= sw_write_plain<W>(row + x0, __builtin_convertvector(pixel, SwV8u16), n, mask);
  });
  sw_mark_row(t, y, sw_any_lane(wrote));
}

// A Gouraud triangle in one target through the writer of the current draw state, chosen
// once for all its rows; built per instruction set.
SW_SPAN_CLONES static void gouraud_triangle_any(const SwRasterTarget &t, const TriVert (&tv)[3]) {
  sw_with_writer([&](auto writer, SwWriteMask mask) {
    raster_triangle<7, true>(t, tv, [&](int y, int xl, int xr, int xs, int xe, const int *l, const int *r) {
      gouraud_span<decltype(writer)::value>(t, mask, y, xl, xr, xs, xe, l, r);
    });
  });
}

void sw_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2, uint16_t c2) {
  const int x[3] = {x0, x1, x2}, y[3] = {y0, y1, y2};
  TriVert tv[3] = {};
  colour15_attrs(tv[0], c0);
  colour15_attrs(tv[1], c1);
  colour15_attrs(tv[2], c2);
  triangle_targets(x, y, [&](const SwRasterTarget &t, const int *xs, const int *ys) {
    set_positions(tv, xs, ys);
    gouraud_triangle_any(t, tv);
  });
  disarm_inputs();
}

// What an affine span takes from its triangle: the writer's mask bits, whether texels are
// modulated, the flat factors and, for one modulation of a 4-bit page in the gathering
// build, the palette's entries modulated once.
struct AffineInputs {
  SwWriteMask mask;
  bool modulate;
  SwV8u16 mod[3];
  const SwLitPalette16 *lit;
  SwTexelLanes lanes;  // the texture's addressing fields (gathering build)
};

// Eight pixels of a span at a time: the interpolation fraction, coordinates and factors
// are computed lane-wise with the same single-precision operations as one pixel at a time.
// A span without perspective or filtering, specialised per texture depth and writer.
template <int Depth, bool Shaded, int W, bool Gather>
static inline void affine_span(const SwRasterTarget &t, const SwTexture &tex, const AffineInputs &in, int y, int xl,
                               int xr, int xs, int xe, const float *l, const float *r) {
  uint16_t *row = t.pixels + (size_t)y * t.width;
  float den = (float)(xr - xl);
  float du = r[ATTR_U] - l[ATTR_U], dv = r[ATTR_V] - l[ATTR_V];
  float left[3] = {}, delta[3] = {};
  if constexpr (Shaded)
    for (int c = 0; c < 3; c++) left[c] = l[ATTR_R + c], delta[c] = r[ATTR_R + c] - l[ATTR_R + c];
  SwV8u16 mod[3] = {in.mod[0], in.mod[1], in.mod[2]};
  // Rows of texels that keep v along the span (dv exactly 0: l + f x 0 is l) skip its lanes.
  const bool flat_v = dv == 0.0f;
  const SwV8i v_flat = (SwV8i){} + ((int)l[ATTR_V] & 0xFF);
  const uint8_t *flat_row = sw_texel_row(tex, v_flat[0]);
  SwV8u16 wrote = {};
  span_groups(xl, xs, xe, t.width, [&](int x0, const SwV8i &k, int n) {
    SwV8f f = __builtin_convertvector(k, SwV8f) / den;
    SwV8i us = __builtin_convertvector(l[ATTR_U] + f * du, SwV8i);
    SwV8i vs = v_flat;
    // Gathers wrap the coordinates through the texture's lanes and work v out even where
    // it is flat (the same value): a test per group costs more than it saves.
    if (Gather || !flat_v) vs = __builtin_convertvector(l[ATTR_V] + f * dv, SwV8i);
    if (!Gather) us &= 0xFF, vs &= 0xFF;
    if constexpr (Shaded) {
      for (int c = 0; c < 3; c++) {
        SwV8i m = __builtin_convertvector(left[c] + f * delta[c], SwV8i);
        m = m < 0 ? 0 : m;
        mod[c] = __builtin_convertvector(m > 31 ? 31 : m, SwV8u16);
      }
    }
    SwV8u16 texels;
    // Lanes past the span read harmless wrapped texels.
#if SW_SPAN_GATHER
    if constexpr (Gather) {
      if (!Shaded && Depth == 0 && in.lit) {
        SwV8u16 clear;
        const SwV8u16 lit = sw_texel_gather_lit(tex, in.lanes, us, vs, *in.lit, &clear);
        wrote |= sw_write_texel_parts<W>(row + x0, lit & 0x7FFF, lit & 0x8000, clear, n, in.mask);
        return;
      }
      texels = sw_texel_gather<Depth>(tex, in.lanes, us, vs);
    } else
#endif
    {
      const uint8_t *run_row = nullptr;
      if (sw_texel_run(us, vs, flat_v)) run_row = flat_v ? flat_row : sw_texel_row(tex, vs[0]);
      sw_texel_lanes<Depth>(tex, us, vs, run_row, &texels);
    }
    wrote |= sw_write_texels<W>(row + x0, texels, n, in.mask, in.modulate, mod[0], mod[1], mod[2]);
  });
  sw_mark_row(t, y, sw_any_lane(wrote));
}

// An affine triangle in one target for a page of known depth and the current writer,
// chosen once for all its rows.
template <int D, bool Gather>
static inline void affine_triangle_isa(const SwRasterTarget &t, const TriVert (&tv)[3], const SwTexture &tex,
                                       bool shaded, int raw) {
  constexpr unsigned uv = 1u << ATTR_U | 1u << ATTR_V, rgb = 1u << ATTR_R | 1u << ATTR_G | 1u << ATTR_B;
  sw_with_writer([&](auto writer, SwWriteMask mask) {
    constexpr int W = decltype(writer)::value;
    AffineInputs in = {mask,
                       shaded ? !raw : !sw_modulation_neutral(g_sw.mod_r, g_sw.mod_g, g_sw.mod_b, raw),
                       {(SwV8u16){} + g_sw.mod_r, (SwV8u16){} + g_sw.mod_g, (SwV8u16){} + g_sw.mod_b},
                       nullptr,
                       sw_texel_lanes_of(tex)};
    if (Gather && D == 0 && !shaded && in.modulate) in.lit = sw_palette16_modulated(g_sw.mod_r, g_sw.mod_g, g_sw.mod_b);
    if (shaded)
      raster_triangle<uv | rgb, false>(t, tv,
                                       [&](int y, int xl, int xr, int xs, int xe, const float *l, const float *r) {
                                         affine_span<D, true, W, Gather>(t, tex, in, y, xl, xr, xs, xe, l, r);
                                       });
    else
      raster_triangle<uv, false>(t, tv, [&](int y, int xl, int xr, int xs, int xe, const float *l, const float *r) {
        affine_span<D, false, W, Gather>(t, tex, in, y, xl, xr, xs, xe, l, r);
      });
  });
}

// One function per depth and instruction set: one holding all three depths takes the
// compiler a third longer.
#if SW_SPAN_GATHER
template <int D>
SW_SPAN_AVX2 static void affine_triangle_avx2(const SwRasterTarget &t, const TriVert (&tv)[3], const SwTexture &tex,
                                              bool shaded, int raw) {
  affine_triangle_isa<D, true>(t, tv, tex, shaded, raw);
}

template <int D>
SW_SPAN_BASELINE static void affine_triangle_baseline(const SwRasterTarget &t, const TriVert (&tv)[3],
                                                      const SwTexture &tex, bool shaded, int raw) {
  affine_triangle_isa<D, false>(t, tv, tex, shaded, raw);
}

static void affine_triangle_any(const SwRasterTarget &t, const TriVert (&tv)[3], const SwTexture &tex, bool shaded,
                                int raw) {
  sw_with_depth(tex.depth, [&](auto depth) {
    constexpr int D = decltype(depth)::value;
    if (g_sw.span_avx2)
      affine_triangle_avx2<D>(t, tv, tex, shaded, raw);
    else
      affine_triangle_baseline<D>(t, tv, tex, shaded, raw);
  });
}
#else
template <int D>
SW_SPAN_CLONES static void affine_triangle_clones(const SwRasterTarget &t, const TriVert (&tv)[3], const SwTexture &tex,
                                                  bool shaded, int raw) {
  affine_triangle_isa<D, false>(t, tv, tex, shaded, raw);
}

static void affine_triangle_any(const SwRasterTarget &t, const TriVert (&tv)[3], const SwTexture &tex, bool shaded,
                                int raw) {
  sw_with_depth(tex.depth,
                [&](auto depth) { affine_triangle_clones<decltype(depth)::value>(t, tv, tex, shaded, raw); });
}
#endif

// A span with perspective weights or filtering, one pixel at a time.
template <bool Persp, bool Shaded>
static void textured_span(const SwRasterTarget &t, const SwTexture &tex, int filter, int raw, int y, int xl, int xr,
                          int xs, int xe, const float *l, const float *r) {
  uint16_t *row = t.pixels + (size_t)y * t.width;
  float den = (float)(xr - xl);
  float d[ATTR_COUNT];
  for (int i = 0; i < ATTR_COUNT; i++) d[i] = r[i] - l[i];
  float offset = sw_filter_offset(t.scale);
  int mr = g_sw.mod_r, mg = g_sw.mod_g, mb = g_sw.mod_b;
  int wrote = 0;
  for (int x = xs; x < xe; x++) {
    float f = (float)(x - xl) / den;
    float u = l[ATTR_U] + f * d[ATTR_U], v = l[ATTR_V] + f * d[ATTR_V];
    if constexpr (Persp) {
      float q = l[ATTR_Q] + f * d[ATTR_Q];
      if (q > 1e-12f) {
        u = (l[ATTR_UQ] + f * d[ATTR_UQ]) / q;
        v = (l[ATTR_VQ] + f * d[ATTR_VQ]) / q;
      }
    }
    uint16_t texel =
        filter ? sw_texel_fetch_bilinear(tex, u + offset, v + offset) : sw_texel(tex, (int)u & 0xFF, (int)v & 0xFF);
    if (texel == 0) continue;
    if constexpr (Shaded) {
      mr = std::clamp((int)(l[ATTR_R] + f * d[ATTR_R]), 0, 31);
      mg = std::clamp((int)(l[ATTR_G] + f * d[ATTR_G]), 0, 31);
      mb = std::clamp((int)(l[ATTR_B] + f * d[ATTR_B]), 0, 31);
    }
    wrote |= sw_put_texel(row + x, texel, mr, mg, mb, raw);
  }
  sw_mark_row(t, y, wrote);
}

template <bool Persp, bool Shaded>
static void textured_targets(const int x[3], const int y[3], TriVert (&tv)[3], const SwTexture &tex, int raw) {
  int filter = g_sw.texture_filter;
  triangle_targets(x, y, [&](const SwRasterTarget &t, const int *xs, const int *ys) {
    set_positions(tv, xs, ys);
    if (!Persp && !filter) {
      affine_triangle_any(t, tv, tex, Shaded, raw);
      return;
    }
    raster_triangle<(1u << ATTR_COUNT) - 1, false>(
        t, tv, [&](int row, int xl, int xr, int xs0, int xe, const float *l, const float *r) {
          textured_span<Persp, Shaded>(t, tex, filter, raw, row, xl, xr, xs0, xe, l, r);
        });
  });
}

// Shared by both textured kinds; `colours` (24-bit) is null for the unshaded one.
static void textured_triangle(const int x[3], const int y[3], const int u[3], const int v[3], const uint32_t *colours,
                              int clut_x, int clut_y, int texpage, int raw) {
  if ((int64_t)(x[1] - x[0]) * (y[2] - y[0]) == (int64_t)(x[2] - x[0]) * (y[1] - y[0])) {
    disarm_inputs();  // zero area: nothing on any target
    return;
  }
  if (g_sw.texture_filter) sw_tri_uv_limits(x, y, u, v, g_perspective_valid);
  TriVert tv[3] = {};
  for (int i = 0; i < 3; i++) {
    float q = g_perspective_q[i];
    tv[i].a[ATTR_U] = (float)u[i];
    tv[i].a[ATTR_V] = (float)v[i];
    tv[i].a[ATTR_UQ] = (float)u[i] * q;
    tv[i].a[ATTR_VQ] = (float)v[i] * q;
    tv[i].a[ATTR_Q] = q;
    if (colours) {
      tv[i].a[ATTR_R] = (float)((colours[i] >> 3) & 31);
      tv[i].a[ATTR_G] = (float)((colours[i] >> 11) & 31);
      tv[i].a[ATTR_B] = (float)((colours[i] >> 19) & 31);
    }
  }
  SwTexture tex = sw_texture(texpage, clut_x, clut_y);
  if (g_perspective_valid)
    colours ? textured_targets<true, true>(x, y, tv, tex, raw) : textured_targets<true, false>(x, y, tv, tex, raw);
  else
    colours ? textured_targets<false, true>(x, y, tv, tex, raw) : textured_targets<false, false>(x, y, tv, tex, raw);
  disarm_inputs();
}

void sw_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2, int u2,
                               int v2, int clut_x, int clut_y, int texpage) {
  const int x[3] = {x0, x1, x2}, y[3] = {y0, y1, y2}, u[3] = {u0, u1, u2}, v[3] = {v0, v1, v2};
  textured_triangle(x, y, u, v, nullptr, clut_x, clut_y, texpage, g_sw.raw_texture);
}

void sw_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1, int v1,
                                      uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2, int clut_x, int clut_y,
                                      int texpage, int raw) {
  const int x[3] = {x0, x1, x2}, y[3] = {y0, y1, y2}, u[3] = {u0, u1, u2}, v[3] = {v0, v1, v2};
  const uint32_t c[3] = {c0, c1, c2};
  textured_triangle(x, y, u, v, c, clut_x, clut_y, texpage, raw);
}
