// Software rasteriser rectangles, lines, fills, copies and VRAM transfers. Drawing goes
// into VRAM first, then the high-resolution and current wide surfaces; fills, copies and
// transfers keep VRAM and the high-resolution surface in step and never touch a wide
// surface.
#include <cstdlib>
#include <cstring>

#include "runtime/gpu/sw_backend.h"
#include "runtime/gpu/sw_internal.h"


// Rows and columns of [x, x + w) x [y, y + h) inside the target's bounds and clip.
struct ClipBox {
  int x0, y0, x1, y1;  // x1, y1 exclusive
};
// Pairwise: the initializer-list forms went through the stack in the rasterisers.
static ClipBox clip_box(const SwRasterTarget &t, int x, int y, int w, int h) {
  const int64_t x1 = std::min(std::min((int64_t)x + w, (int64_t)t.clip_x2 + 1), (int64_t)t.width);
  const int64_t y1 = std::min(std::min((int64_t)y + h, (int64_t)t.clip_y2 + 1), (int64_t)t.height);
  return {std::max(std::max(x, t.clip_x1), 0), std::max(std::max(y, t.clip_y1), 0), (int)x1, (int)y1};
}

// Built per instruction set: fills store 32 bytes at a time where AVX2 has them.
SW_SPAN_CLONES static void raster_flat_rect(const SwRasterTarget &t, int x, int y, int w, int h, uint16_t colour) {
  if (w <= 0 || h <= 0) return;
  ClipBox b = clip_box(t, x, y, w, h);
  if (b.x0 >= b.x1 || b.y0 >= b.y1) return;
  sw_with_writer([&](auto writer, SwWriteMask mask) {
    constexpr int W = decltype(writer)::value;
    if constexpr (W == SW_WRITE_DIRECT) {
      // Stored as they are: the rows' stores are worked out once for the width.
      uint16_t *p = t.pixels + (size_t)b.y0 * t.width + b.x0;
      sw_fill_rows(p, t.width, b.y1 - b.y0, b.x1 - b.x0, (uint16_t)(colour | mask.set));
      for (int row = b.y0; row < b.y1 && t.mark_rows; row++) sw_mark_row(t, row, 1);
      return;
    }
    for (int row = b.y0; row < b.y1; row++) sw_plain_span<W>(t, row, b.x0, b.x1, colour, mask);
  });
}

void sw_draw_flat_rect(int x, int y, int w, int h, uint16_t colour) {
  raster_flat_rect(sw_target_vram(), x, y, w, h, colour);
  SwRasterTarget t;
  if (sw_target_hr(&t)) raster_flat_rect(t, x * t.scale, y * t.scale, w * t.scale, h * t.scale, colour);
  if (sw_target_wide(&t)) {
    int s = t.scale, origin = sw_wide_origin(), base = sw_wide_current_base(), picture = sw_wide_picture_width();
    SwStretch st;
    if (picture > 0 && x <= base && x + w - base >= picture) {
      raster_flat_rect(t, 0, y * s, s * sw_wide_width(), h * s, colour);  // full-screen clears reach the margins
    } else if (sw_wide_backdrop_stretch(&st)) {
      int xa = sw_stretch_x(st, x), xb = sw_stretch_x(st, x + w);
      raster_flat_rect(t, s * (xa + origin), y * s, s * (xb - xa), h * s, colour);
    } else {
      raster_flat_rect(t, s * (x + origin), y * s, s * w, h * s, colour);
    }
  }
}

// Texture offset k x span / size truncated toward zero, stepped without a division.
struct TexStep {
  int value, rem, whole, part, size, sign;
  TexStep(int span, int size_, int k) : size(size_) {
    sign = span < 0 ? -1 : 1;
    int64_t mag = std::abs((int64_t)span), n = mag * k;
    whole = (int)(mag / size);
    part = (int)(mag % size);
    value = (int)(n / size);
    rem = (int)(n % size);
  }
  void advance() {
    value += whole;
    rem += part;
    if (rem >= size) {
      value++;
      rem -= size;
    }
  }
  int offset() const { return sign * value; }
};

// The filtered rectangle, one pixel at a time.
static void rect_filtered(const SwRasterTarget &t, const ClipBox &b, int x, int y, int w, int h, int u, int v, int tw,
                          int th, const SwTexture &tex, int mr, int mg, int mb, int raw) {
  float offset = sw_filter_offset(t.scale);
  for (int row = b.y0; row < b.y1; row++) {
    uint16_t *line = t.pixels + (size_t)row * t.width;
    float fv = (float)((int64_t)(row - y) * th) / (float)h + (float)v + offset;
    int wrote = 0;
    for (int col = b.x0; col < b.x1; col++) {
      float fu = (float)((int64_t)(col - x) * tw) / (float)w + (float)u + offset;
      uint16_t texel = sw_texel_fetch_bilinear(tex, fu, fv);
      if (texel) wrote |= sw_put_texel(line + col, texel, mr, mg, mb, raw);
    }
    sw_mark_row(t, row, wrote);
  }
}

// How a rectangle's texels land: the writer's mask bits and the modulation.
struct RectWrite {
  SwWriteMask mask;
  bool modulate;
  SwV8u16 mr, mg, mb;
};

// One group per row (a glyph, a small sprite) reading a run: its texel column and lanes
// are the same for every row, so the rows do only the reads and writes; 4-bit texels
// through a modulation come from the palette modulated once (`lit`).
template <int Depth, int W, bool Shuffle>
static inline void rect_rows_narrow(const SwRasterTarget &t, const ClipBox &b, int x, int y, int u, int v,
                                    const SwTexture &tex, const RectWrite &wr, const SwLitPalette16 *lit) {
  const int u0 = (u + b.x0 - x) & 0xFF, n = b.x1 - b.x0;
  uint16_t *line = t.pixels + (size_t)b.y0 * t.width + b.x0;
  for (int row = b.y0; row < b.y1; row++, line += t.width) {
    const uint8_t *run_row = sw_texel_row(tex, (v + row - y) & 0xFF);
    SwV8u16 wrote;
    if (Depth == 0 && Shuffle && lit) {
      SwV8u16 clear;
      const SwV8u16 c = sw_palette16_lookup_lit(*lit, sw_texel_run_bits<0>(tex, run_row, u0), &clear);
      wrote = sw_write_texel_parts<W>(line, c & 0x7FFF, c & 0x8000, clear, n, wr.mask);
    } else {
      SwV8u16 texels;
      sw_texel_run_read<Depth, Shuffle>(tex, run_row, u0, &texels);
      wrote = sw_write_texels<W>(line, texels, n, wr.mask, wr.modulate, wr.mr, wr.mg, wr.mb);
    }
    sw_mark_row(t, row, sw_any_lane(wrote));
  }
}

// A narrow unscaled rectangle of one run a row, in a function of its own: the general
// rectangle's body keeps its few values on the stack. 0 when the rectangle is not one
// (nothing drawn).
template <bool Shuffle>
static inline int narrow_rect_isa(const SwRasterTarget &target, int x, int y, int w, int h, int u, int v, int tw,
                                  int th, const SwTexture &texture, int mr, int mg, int mb, int raw) {
  if (tw != w || th != h || w <= 0 || h <= 0 || g_sw.texture_filter) return 0;
  const SwRasterTarget t = target;
  const SwTexture tex = texture;
  const ClipBox b = clip_box(t, x, y, w, h);
  if (b.x1 - b.x0 > 8 || b.x0 >= b.x1 || b.y0 >= b.y1) return 0;
  const int u0 = (u + b.x0 - x) & 0xFF;
  if (u0 > 248) return 0;
  int drawn = 0;
  sw_with_depth(tex.depth, [&](auto depth) {
    constexpr int D = decltype(depth)::value;
    if (!sw_texel_run_fits<D>(tex, u0)) return;
    drawn = 1;
    const bool modulate = !sw_modulation_neutral(mr, mg, mb, raw);
    const SwLitPalette16 *lit = D == 0 && Shuffle && modulate ? sw_palette16_modulated(mr, mg, mb) : nullptr;
    sw_with_writer([&](auto writer, SwWriteMask mask) {
      const RectWrite wr = {mask, modulate, (SwV8u16){} + (uint16_t)mr, (SwV8u16){} + (uint16_t)mg,
                            (SwV8u16){} + (uint16_t)mb};
      rect_rows_narrow<D, decltype(writer)::value, Shuffle>(t, b, x, y, u, v, tex, wr, lit);
    });
  });
  return drawn;
}

// One texel per pixel: row y + k reads texel row v + k and column x + j texel u + j, both
// wrapping at 256. `Runs`: every group of eight reads a run side by side in its VRAM row
// (the columns decide it, the same for every row).
template <int Depth, int W, bool Shuffle, bool Runs>
static inline void rect_rows_unscaled_as(const SwRasterTarget &target, const ClipBox &b, int x, int y, int u, int v,
                                         const SwTexture &texture, const RectWrite &wr) {
  // Copies the pixel stores (byte copies, which may alias anything) cannot reach.
  const SwRasterTarget t = target;
  const SwTexture tex = texture;
  for (int row = b.y0; row < b.y1; row++) {
    uint16_t *line = t.pixels + (size_t)row * t.width;
    const int v_row = (v + row - y) & 0xFF;
    const uint8_t *texel_row = sw_texel_row(tex, v_row);
    SwV8u16 wrote = {};
    for (int col = b.x0; col < b.x1; col += 8) {
      const int u0 = (u + col - x) & 0xFF;
      SwV8u16 texels;
      if constexpr (Runs)
        sw_texel_run_read<Depth, Shuffle>(tex, texel_row, u0, &texels);
      else
        sw_texel_lanes<Depth, Shuffle>(tex, (sw_lanes + u0) & 0xFF, (SwV8i){} + v_row, u0 <= 248 ? texel_row : nullptr,
                                       &texels);
      wrote |=
          sw_write_texels<W>(line + col, texels, std::min(8, b.x1 - col), wr.mask, wr.modulate, wr.mr, wr.mg, wr.mb);
    }
    sw_mark_row(t, row, sw_any_lane(wrote));
  }
}

template <int Depth, int W, bool Shuffle>
static inline void rect_rows_unscaled(const SwRasterTarget &t, const ClipBox &b, int x, int y, int u, int v,
                                      const SwTexture &tex, const RectWrite &wr) {
  bool runs = true;
  for (int col = b.x0; col < b.x1 && runs; col += 8) {
    const int u0 = (u + col - x) & 0xFF;
    runs = u0 <= 248 && sw_texel_run_fits<Depth>(tex, u0);
  }
  if (runs)
    rect_rows_unscaled_as<Depth, W, Shuffle, true>(t, b, x, y, u, v, tex, wr);
  else
    rect_rows_unscaled_as<Depth, W, Shuffle, false>(t, b, x, y, u, v, tex, wr);
}

// The texture columns of a stretched rectangle's pixels, worked out once for all its rows
// where they fit, and for eight pixels at a time the byte shuffle that picks their texels
// out of eight side by side from `base` (where every group has one: `shuffles`).
struct RectColumns {
  uint8_t col[1024 + 8];
  uint8_t base[128];
  SwV16u8 pick[128];
  bool shuffles;
};

static void rect_columns(RectColumns *c, int x0, int x1, int x, int w, int u, int tw) {
  TexStep step(tw, w, x0 - x);
  const int groups = (x1 - x0 + 7) / 8;
  for (int i = 0; i < 8 * groups; i++, step.advance()) c->col[i] = (uint8_t)(u + step.offset());
  c->shuffles = true;
  for (int g = 0; g < groups; g++) {
    const uint8_t *col = c->col + 8 * g;
    const uint8_t base = tw > 0 ? col[0] : col[7];
    c->base[g] = base;
    for (int i = 0; i < 8; i++) {
      const int k = (uint8_t)(col[i] - base);
      c->shuffles &= k < 8;
      c->pick[g][2 * i] = (uint8_t)(2 * k);
      c->pick[g][2 * i + 1] = (uint8_t)(2 * k + 1);
    }
  }
}

#if SW_SPAN_GATHER
// Sixteen pixels of a stretched row in one AVX2 shuffle: each half picks its eight from
// the eight stored values at its group's base, as the 16-byte shuffle does per group.
__attribute__((target("avx2"))) static inline void sw_shuffle_pair(uint16_t *out, const uint16_t *stored,
                                                                   const uint8_t *base, const SwV16u8 *pick) {
  const __m256i texels = _mm256_loadu2_m128i((const __m128i *)(stored + base[1]), (const __m128i *)(stored + base[0]));
  _mm256_storeu_si256((__m256i *)out, _mm256_shuffle_epi8(texels, _mm256_loadu_si256((const __m256i *)pick)));
}
#endif

// Stretched (or squeezed) rows: texel row v + th x k / h and column u + tw x j / w of the
// texture area, toward zero and wrapping at 256.
template <int Depth, int W, bool Shuffle>
static inline void rect_rows_stretched(const SwRasterTarget &target, const ClipBox &b, int x, int y, int w, int h,
                                       int u, int v, int tw, int th, const SwTexture &texture, const RectWrite &wr) {
  // Copies the pixel stores cannot reach, as for unstretched rows.
  const SwRasterTarget t = target;
  const SwTexture tex = texture;
  const SwWriteMask mask = wr.mask;
  // A row's texels by texture column, and what each stores where nothing is blended or
  // kept; eight past the end repeat the first eight for shuffles across column 255.
  // Lanes past the rectangle read harmless zeros.
  uint16_t stretched[256 + 8] = {};
  uint16_t stored[256 + 8] = {};
  bool stretched_plain = false;  // no texel of the row is transparent, or blended by the writer
  int stretched_v = -1;
  RectColumns cols_store;
  const RectColumns *cols = nullptr;
  if (tw != w && b.x1 - b.x0 <= 1024) {
    rect_columns(&cols_store, b.x0, b.x1, x, w, u, tw);
    cols = &cols_store;
  }
  // Whether every group of eight of a texture row is a run side by side in its VRAM row:
  // the columns decide it, the same for every row, so the rows skip the test.
  bool row_runs = tw > 0;
  for (int k = 0; k <= tw && row_runs; k += 8) {
    const int u0 = (u + k) & 0xFF;
    row_runs = u0 <= 248 && sw_texel_run_fits<Depth>(tex, u0);
  }
  for (int row = b.y0; row < b.y1; row++) {
    uint16_t *line = t.pixels + (size_t)row * t.width;
    const int v_row = (v + (int)(((int64_t)th * (row - y)) / h)) & 0xFF;
    const SwV8i vs = (SwV8i){} + v_row;
    const uint8_t *texel_row = sw_texel_row(tex, v_row);
    // A stretched row reads its texels from the texture row's texels, worked out once for
    // the rows that share it; not where the row drawn is the VRAM row read.
    const bool own_row = t.pixels == tex.vram && texel_row == (const uint8_t *)line;
    if (own_row) stretched_v = -1;  // the texels change as the row is drawn
    if (tw != w && !own_row && v_row != stretched_v) {
      // The row's texels eight at a time, in one piece where they are side by side.
      const int span = std::abs(tw);
      stretched_plain = true;
      static const SwV8s16 lane = {0, 1, 2, 3, 4, 5, 6, 7};
      if (row_runs) {
        SwV8u16 left_any = {};
        for (int k = 0; k <= span; k += 8) {
          const int u0 = (u + k) & 0xFF;
          SwV8u16 texels;
          sw_texel_run_read<Depth, Shuffle>(tex, texel_row, u0, &texels);
          SwV8u16 direct = {};
          if constexpr (W != SW_WRITE_TESTED) direct = sw_direct_texels(texels, mask, wr.modulate, wr.mr, wr.mg, wr.mb);
          SwV8u16 left = (SwV8u16)(texels == 0);
          if constexpr (W < SW_WRITE_TESTED) left |= (SwV8u16)((SwV8s16)texels < 0);
          __builtin_memcpy(stretched + u0, &texels, sizeof texels);
          __builtin_memcpy(stored + u0, &direct, sizeof direct);
          left_any |= left & (SwV8u16)(lane <= (int16_t)(span - k));
        }
        stretched_plain = !sw_any_lane(left_any);
      }
      for (int k = 0; k <= span && !row_runs; k += 8) {
        const int u0 = (u + k) & 0xFF;
        const bool run = tw > 0 && u0 <= 248;
        const SwV8i us = (u + (tw < 0 ? -(sw_lanes + k) : sw_lanes + k)) & 0xFF;
        SwV8u16 texels;
        sw_texel_lanes<Depth, Shuffle>(tex, us, vs, run ? texel_row : nullptr, &texels);
        SwV8u16 direct = {};
        if constexpr (W != SW_WRITE_TESTED) direct = sw_direct_texels(texels, mask, wr.modulate, wr.mr, wr.mg, wr.mb);
        SwV8u16 left = (SwV8u16)(texels == 0);  // texels that leave the pixel or blend
        if constexpr (W < SW_WRITE_TESTED) left |= (SwV8u16)((SwV8s16)texels < 0);
        if (run) {
          // Lanes past the texture area store their own column's texel too.
          __builtin_memcpy(stretched + u0, &texels, sizeof texels);
          __builtin_memcpy(stored + u0, &direct, sizeof direct);
          left &= (SwV8u16)(lane <= (int16_t)(span - k));
          stretched_plain &= !sw_any_lane(left);
        } else {
          for (int i = 0; i < 8 && k + i <= span; i++) {
            stretched[us[i]] = texels[i];
            stored[us[i]] = direct[i];
            stretched_plain &= !left[i];
          }
        }
      }
      __builtin_memcpy(stored + 256, stored, 8 * sizeof *stored);
      stretched_v = v_row;
    }
    // A stretched row that no texel leaves, blends or tests against the mask is copied
    // out of the row's stored values, eight at a time.
    if (W != SW_WRITE_TESTED && !mask.check && cols && !own_row && stretched_plain) {
      if (Shuffle && cols->shuffles) {
        int col = b.x0, g = 0;
#if SW_SPAN_GATHER
        if constexpr (Shuffle)
          for (; col + 16 <= b.x1; col += 16, g += 2) sw_shuffle_pair(line + col, stored, cols->base + g, cols->pick + g);
#endif
        for (; col < b.x1; col += 8, g++) {
          SwV16u8 texels;
          __builtin_memcpy(&texels, stored + cols->base[g], sizeof texels);
          sw_store_lanes(line + col, (SwV8u16)sw_byte_shuffle(texels, cols->pick[g]), std::min(8, b.x1 - col));
        }
      } else {
        typedef uint64_t V2u64 __attribute__((vector_size(16)));
        for (int col = b.x0; col < b.x1; col += 8) {
          const uint8_t *c = cols->col + (col - b.x0);
          uint64_t half[2] = {0, 0};  // packed in registers: narrow stores read back as a vector stall
          for (int i = 0; i < 8; i++) half[i >> 2] |= (uint64_t)stored[c[i]] << (16 * (i & 3));
          sw_store_lanes(line + col, (SwV8u16)(V2u64){half[0], half[1]}, std::min(8, b.x1 - col));
        }
      }
      sw_mark_row(t, row, 1);
      continue;
    }
    TexStep step(tw, w, b.x0 - x);
    SwV8u16 wrote = {};
    for (int col = b.x0; col < b.x1; col += 8) {
      SwV8u16 texels;
      if (tw == w) {  // one texel per pixel
        const SwV8i us = (sw_lanes + (u + col - x)) & 0xFF;
        const bool run = ((u + col - x) & 0xFF) <= 248;
        sw_texel_lanes<Depth, Shuffle>(tex, us, vs, run ? texel_row : nullptr, &texels);
      } else if (own_row) {
        SwV8i us;
        for (int i = 0; i < 8; i++, step.advance()) us[i] = (u + step.offset()) & 0xFF;
        sw_texel_lanes<Depth, Shuffle>(tex, us, vs, nullptr, &texels);
      } else if (cols) {
        const uint8_t *c = cols->col + (col - b.x0);
        uint16_t t8[8];
        for (int i = 0; i < 8; i++) t8[i] = stretched[c[i]];
        __builtin_memcpy(&texels, t8, sizeof texels);
      } else {
        uint16_t t8[8];
        for (int i = 0; i < 8; i++, step.advance()) t8[i] = stretched[(u + step.offset()) & 0xFF];
        __builtin_memcpy(&texels, t8, sizeof texels);
      }
      wrote |= sw_write_texels<W>(line + col, texels, std::min(8, b.x1 - col), mask, wr.modulate, wr.mr, wr.mg, wr.mb);
    }
    sw_mark_row(t, row, sw_any_lane(wrote));
  }
}

// The rectangle for one instruction set: `Shuffle` where byte shuffles are built in.
template <bool Shuffle>
static inline void rect_isa(const SwRasterTarget &t, int x, int y, int w, int h, int u, int v, int tw, int th,
                            const SwTexture &tex, int mr, int mg, int mb, int raw) {
  if (w <= 0 || h <= 0) return;
  ClipBox b = clip_box(t, x, y, w, h);
  if (b.x0 >= b.x1 || b.y0 >= b.y1) return;
  if (g_sw.texture_filter) {
    rect_filtered(t, b, x, y, w, h, u, v, tw, th, tex, mr, mg, mb, raw);
    return;
  }
  sw_with_depth(tex.depth, [&](auto depth) {
    sw_with_writer([&](auto writer, SwWriteMask mask) {
      constexpr int D = decltype(depth)::value, W = decltype(writer)::value;
      const RectWrite wr = {mask, !sw_modulation_neutral(mr, mg, mb, raw), (SwV8u16){} + (uint16_t)mr,
                            (SwV8u16){} + (uint16_t)mg, (SwV8u16){} + (uint16_t)mb};
      if (tw == w && th == h)
        rect_rows_unscaled<D, W, Shuffle>(t, b, x, y, u, v, tex, wr);
      else
        rect_rows_stretched<D, W, Shuffle>(t, b, x, y, w, h, u, v, tw, th, tex, wr);
    });
  });
}

#if SW_SPAN_GATHER
SW_SPAN_AVX2 static int narrow_rect_avx2(const SwRasterTarget &t, int x, int y, int w, int h, int u, int v, int tw,
                                         int th, const SwTexture &tex, int mr, int mg, int mb, int raw) {
  return narrow_rect_isa<true>(t, x, y, w, h, u, v, tw, th, tex, mr, mg, mb, raw);
}

SW_SPAN_BASELINE static int narrow_rect_baseline(const SwRasterTarget &t, int x, int y, int w, int h, int u, int v,
                                                 int tw, int th, const SwTexture &tex, int mr, int mg, int mb, int raw) {
  return narrow_rect_isa<false>(t, x, y, w, h, u, v, tw, th, tex, mr, mg, mb, raw);
}

SW_SPAN_AVX2 static void rect_avx2(const SwRasterTarget &t, int x, int y, int w, int h, int u, int v, int tw, int th,
                                   const SwTexture &tex, int mr, int mg, int mb, int raw) {
  rect_isa<true>(t, x, y, w, h, u, v, tw, th, tex, mr, mg, mb, raw);
}

SW_SPAN_BASELINE static void rect_baseline(const SwRasterTarget &t, int x, int y, int w, int h, int u, int v, int tw,
                                           int th, const SwTexture &tex, int mr, int mg, int mb, int raw) {
  rect_isa<false>(t, x, y, w, h, u, v, tw, th, tex, mr, mg, mb, raw);
}

void sw_raster_textured_rect(const SwRasterTarget &t, int x, int y, int w, int h, int u, int v, int tw, int th,
                             const SwTexture &tex, int mr, int mg, int mb, int raw) {
  if (g_sw.span_avx2) {
    if (!narrow_rect_avx2(t, x, y, w, h, u, v, tw, th, tex, mr, mg, mb, raw))
      rect_avx2(t, x, y, w, h, u, v, tw, th, tex, mr, mg, mb, raw);
  } else if (!narrow_rect_baseline(t, x, y, w, h, u, v, tw, th, tex, mr, mg, mb, raw)) {
    rect_baseline(t, x, y, w, h, u, v, tw, th, tex, mr, mg, mb, raw);
  }
}
#else
SW_SPAN_CLONES void sw_raster_textured_rect(const SwRasterTarget &t, int x, int y, int w, int h, int u, int v, int tw,
                                            int th, const SwTexture &tex, int mr, int mg, int mb, int raw) {
  if (!narrow_rect_isa<false>(t, x, y, w, h, u, v, tw, th, tex, mr, mg, mb, raw))
    rect_isa<false>(t, x, y, w, h, u, v, tw, th, tex, mr, mg, mb, raw);
}
#endif

// A textured rectangle over the three targets; the texture area runs from (u, v) over
// (tw, th) texels and is stretched over w x h 1x pixels.
static void textured_rect_targets(int x, int y, int w, int h, int u, int v, int tw, int th, int clut_x, int clut_y,
                                  int texpage) {
  SwTexture tex = sw_texture(texpage, clut_x, clut_y);
  int mr = g_sw.mod_r, mg = g_sw.mod_g, mb = g_sw.mod_b, raw = g_sw.raw_texture;
  sw_raster_textured_rect(sw_target_vram(), x, y, w, h, u, v, tw, th, tex, mr, mg, mb, raw);
  SwRasterTarget t;
  if (sw_target_hr(&t)) {
    int s = t.scale;
    sw_raster_textured_rect(t, s * x, s * y, s * w, s * h, u, v, tw, th, tex, mr, mg, mb, raw);
  }
  if (sw_target_wide(&t)) {
    int s = t.scale, origin = sw_wide_origin();
    SwStretch st;
    int xa = x, xb = x + w;
    if (sw_wide_backdrop_stretch(&st)) xa = sw_stretch_x(st, x), xb = sw_stretch_x(st, x + w);
    sw_raster_textured_rect(t, s * (xa + origin), s * y, s * (xb - xa), s * h, u, v, tw, th, tex, mr, mg, mb, raw);
  }
}

void sw_draw_textured_rect(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y, int texpage) {
  if (g_sw.texture_filter) sw_rect_uv_limits(u, v, u + w, v + h);
  textured_rect_targets(x, y, w, h, u, v, w, h, clut_x, clut_y, texpage);
}

void sw_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int clut_x, int clut_y,
                                  int texpage) {
  if (w <= 0 || h <= 0) return;
  if (g_sw.texture_filter) sw_rect_uv_limits(u0, v0, u1, v1);
  textured_rect_targets(x, y, w, h, u0, v0, u1 - u0, v1 - v0, clut_x, clut_y, texpage);
}

void sw_wide_emit_tile(int band_top, int x, int y, int u, int v, int clut_x, int clut_y, int texpage, uint32_t colour,
                       int semi, int mode, int raw) {
  SwRasterTarget t;
  if (!sw_target_wide(&t)) return;
  sw_set_color_modulation((int)(colour & 0xFF), (int)((colour >> 8) & 0xFF), (int)((colour >> 16) & 0xFF), raw);
  sw_set_semi_transparency(semi, mode);
  int s = t.scale;
  t.clip_x1 = 0;
  t.clip_x2 = t.width - 1;
  t.clip_y1 = s * band_top;
  t.clip_y2 = s * (band_top + 240) - 1;
  sw_raster_textured_rect(t, s * (x + sw_wide_origin()), s * y, 16 * s, 16 * s, u, v, 16, 16,
                          sw_texture(texpage, clut_x, clut_y), g_sw.mod_r, g_sw.mod_g, g_sw.mod_b, raw);
}

// ---- Lines ----

// One 1x line point as an s x s block at surface pixel (bx, by) of a scaled target.
static void put_block(const SwRasterTarget &t, int bx, int by, uint16_t colour) {
  ClipBox b = clip_box(t, bx, by, t.scale, t.scale);
  for (int row = b.y0; row < b.y1 && b.x0 < b.x1; row++) {
    int wrote = 0;
    for (int col = b.x0; col < b.x1; col++) wrote |= sw_put_plain(&t.pixels[(size_t)row * t.width + col], colour);
    sw_mark_row(t, row, wrote);
  }
}

static void line_point(int x, int y, uint16_t colour) {
  if (x >= 0 && x <= 1023 && y >= 0 && y <= 511 && x >= g_sw.clip_x1 && x <= g_sw.clip_x2 && y >= g_sw.clip_y1 &&
      y <= g_sw.clip_y2) {
    SwRasterTarget v = sw_target_vram();
    if (sw_put_plain(&g_sw.vram[y * 1024 + x], colour)) sw_mark_row(v, y, 1);
  }
  SwRasterTarget t;
  if (sw_target_hr(&t)) put_block(t, x * t.scale, y * t.scale, colour);
  if (sw_target_wide(&t)) put_block(t, t.scale * (x + sw_wide_origin()), y * t.scale, colour);
}

// Bresenham over all octants, both end points drawn; point(k, x, y) for step k.
template <class Point>
static int line_walk(int x0, int y0, int x1, int y1, Point &&point) {
  int dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
  int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  int err = dx - dy, x = x0, y = y0;
  for (int k = 0;; k++) {
    point(k, x, y);
    if (x == x1 && y == y1) return k;
    int e2 = 2 * err;
    if (e2 >= -dy) err -= dy, x += sx;
    if (e2 <= dx) err += dx, y += sy;
  }
}

void sw_draw_line(int x0, int y0, int x1, int y1, uint16_t colour) {
  line_walk(x0, y0, x1, y1, [&](int, int x, int y) { line_point(x, y, colour); });
}

void sw_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
  int n = std::max({std::abs(x1 - x0), std::abs(y1 - y0), 1});
  line_walk(x0, y0, x1, y1, [&](int k, int x, int y) {
    int out = 0;
    for (int shift = 0; shift < 15; shift += 5) {
      int a = (c0 >> shift) & 31, b = (c1 >> shift) & 31;
      out |= (a + (k * (b - a)) / n) << shift;
    }
    line_point(x, y, (uint16_t)out);
  });
}

// ---- Fills, copies, single pixels and transfers ----

// The s x s high-resolution block under VRAM pixel (vx, vy) (both already wrapped).
static void hr_store_block(int vx, int vy, uint16_t value) {
  int s = g_sw.scale;
  for (int m = 0; m < s; m++) std::fill_n(g_sw.hr + (size_t)(vy * s + m) * g_sw.hr_w + vx * s, s, value);
}

void sw_fill_rect(int x, int y, int w, int h, uint16_t value) {
  if (w <= 0 || h <= 0 || !g_sw.vram) return;
  x &= 1023;
  y &= 511;
  for (int i = 0; i < std::min(h, 512); i++) {
    uint16_t *row = g_sw.vram + ((y + i) & 511) * 1024;
    int first = std::min(w, 1024 - x);
    std::fill_n(row + x, first, value);
    if (w > first) std::fill_n(row, std::min(w - first, x), value);  // wraps to column 0
  }
  gpu_vram_dirty_mark_rect(x, y, w, h);
  if (!g_sw.hr) return;
  int s = g_sw.scale;
  for (int i = 0; i < std::min(h, 512) * s; i++) {
    uint16_t *row = g_sw.hr + (size_t)((y * s + i) % g_sw.hr_h) * g_sw.hr_w;
    int cols = std::min(w, 1024) * s, first = std::min(cols, g_sw.hr_w - x * s);
    std::fill_n(row + x * s, first, value);
    if (cols > first) std::fill_n(row, cols - first, value);
  }
}

void sw_copy_rect(int sx, int sy, int dx, int dy, int w, int h) {
  if (w <= 0 || h <= 0 || !g_sw.vram) return;
  w = std::min(w, 1024);
  int s = g_sw.scale;
  uint16_t line[1024];
  // The high-resolution block under one source row; without it this copy skips that surface.
  uint16_t *block = g_sw.hr ? (uint16_t *)std::malloc(sizeof(uint16_t) * (size_t)s * s * w) : nullptr;
  for (int i = 0; i < h; i++) {
    int src_row = (sy + i) & 511, dst_row = (dy + i) & 511;
    for (int k = 0; k < w; k++) line[k] = g_sw.vram[src_row * 1024 + ((sx + k) & 1023)];
    if (block)
      for (int m = 0; m < s; m++)
        for (int k = 0; k < w; k++)
          for (int n = 0; n < s; n++)
            block[((size_t)m * w + k) * s + n] =
                g_sw.hr[(size_t)((src_row * s + m) % g_sw.hr_h) * g_sw.hr_w + (((sx + k) & 1023) * s + n) % g_sw.hr_w];
    uint16_t set = g_sw.mask_set_bit ? 0x8000 : 0;
    for (int k = 0; k < w; k++) {
      int col = (dx + k) & 1023;
      uint16_t &dst = g_sw.vram[dst_row * 1024 + col];
      if (g_sw.mask_check_bit && (dst & 0x8000)) continue;
      dst = line[k] | set;
      if (block)
        for (int m = 0; m < s; m++)
          for (int n = 0; n < s; n++)
            g_sw.hr[(size_t)((dst_row * s + m) % g_sw.hr_h) * g_sw.hr_w + (col * s + n) % g_sw.hr_w] =
                block[((size_t)m * w + k) * s + n] | set;
    }
    if (*g_sw.vram_dirty_tracking) gpu_vram_dirty_mark_row_impl((uint32_t)dst_row);
  }
  std::free(block);
}

void sw_vram_write(int x, int y, uint16_t value) {
  x &= 1023;
  y &= 511;
  g_sw.vram[y * 1024 + x] = value;
  if (*g_sw.vram_dirty_tracking) gpu_vram_dirty_mark_row_impl((uint32_t)y);
  if (g_sw.hr) hr_store_block(x, y, value);
}

uint16_t sw_vram_read(int x, int y) { return g_sw.vram[(y & 511) * 1024 + (x & 1023)]; }

void sw_vram_transfer_in(int x, int y, int w, int h, const uint16_t *src) {
  if (w <= 0 || h <= 0 || !src || !g_sw.vram) return;
  if (x == 0 && y == 0 && w == 1024 && h == 512) {
    std::memcpy(g_sw.vram, src, 1024 * 512 * sizeof(uint16_t));
    gpu_vram_dirty_mark_all();
    if (g_sw.hr)
      for (int row = 0; row < 512; row++)
        for (int col = 0; col < 1024; col++) hr_store_block(col, row, g_sw.vram[row * 1024 + col]);
    return;
  }
  x &= 1023;
  y &= 511;
  if (x + w <= 1024 && y + h <= 512 && !g_sw.hr) {
    for (int j = 0; j < h; j++) std::memcpy(g_sw.vram + (y + j) * 1024 + x, src + (size_t)j * w, w * sizeof(uint16_t));
    gpu_vram_dirty_mark_rect(x, y, w, h);
    return;
  }
  for (int j = 0; j < h; j++) {
    int row = (y + j) & 511;
    for (int k = 0; k < w; k++) {
      int col = (x + k) & 1023;
      uint16_t value = src[(size_t)j * w + k];
      g_sw.vram[row * 1024 + col] = value;
      if (g_sw.hr) hr_store_block(col, row, value);
    }
    if (*g_sw.vram_dirty_tracking) gpu_vram_dirty_mark_row_impl((uint32_t)row);
  }
}

void sw_vram_transfer_out(int x, int y, int w, int h, uint16_t *dst) {
  if (w <= 0 || h <= 0 || !dst || !g_sw.vram) return;
  if (x == 0 && y == 0 && w == 1024 && h == 512) {
    std::memcpy(dst, g_sw.vram, 1024 * 512 * sizeof(uint16_t));
    return;
  }
  for (int i = 0; i < h; i++)
    for (int k = 0; k < w; k++) dst[(size_t)i * w + k] = g_sw.vram[((y + i) & 511) * 1024 + ((x + k) & 1023)];
}
