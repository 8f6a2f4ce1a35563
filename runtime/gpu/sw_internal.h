// State and per-pixel rules shared by the software rasteriser's files (state and table,
// triangles, texels, rectangles and lines, display and wide surfaces); no other module
// includes it.
#pragma once
#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "runtime/gpu/gpu_vram_dirty.h"
#include "runtime/gpu/gr_backend.h"

// One surface a primitive is drawn into, built on the stack per primitive and target.
struct SwRasterTarget {
  uint16_t *pixels;  // rows stored contiguously
  int width;         // pixels per row, also the row stride
  int height;
  int scale;  // pixels per 1x VRAM pixel
  int clip_x1, clip_y1, clip_x2, clip_y2;  // inclusive, in this surface's pixels
  // Rows written are marked for the dirty-row tracker: VRAM while tracking is on (fixed
  // for a primitive, so the rows need not ask).
  int mark_rows;
};

// ---- Rasteriser state (one thread draws) ----
inline constexpr uint32_t kSwUntracked = 0;
struct SwState {
  uint16_t *vram = nullptr;
  // The dirty-row tracker's on/off word (gpu_vram_dirty.h), fetched at init: VRAM writes
  // test it inline before marking a row.
  const uint32_t *vram_dirty_tracking = &kSwUntracked;
  int clip_x1 = 0, clip_y1 = 0, clip_x2 = 1023, clip_y2 = 511;  // inclusive, 1x pixels
  int semi_trans_enabled = 0, semi_trans_mode = 0;
  int mask_set_bit = 0, mask_check_bit = 0;
  uint8_t mod_r = 16, mod_g = 16, mod_b = 16;  // 5-bit modulation factors
  int raw_texture = 0;
  int texture_filter = 0;
  int scale = 1;  // the internal scale; 1: no high-resolution surface
  uint16_t *hr = nullptr;
  int hr_w = 1024, hr_h = 512;
  int span_avx2 = 0;  // the gathering span path is taken (the CPU has it, no baseline asked)
};
extern SwState g_sw;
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
// A 4-bit palette's sixteen entries as tables of their low and high bytes, for byte
// shuffles.
typedef uint8_t SwV16u8 __attribute__((vector_size(16)));
struct SwPalette16 {
  SwV16u8 low, high;
};

// A texture page with its palette and the texture window folded in, set up once per
// primitive.
struct SwTexture {
  const uint16_t *vram;
  int page_y;                        // 0 or 256
  int base_x;                        // page x in pixels
  int depth;                         // 0 4-bit, 1 8-bit, 2 15-bit
  const uint16_t *clut;              // the palette cache: entries 0-15 or 0-255, never wrapping
  const SwPalette16 *palette16;      // a 4-bit palette cache's entries split into bytes
  int32_t u_and, u_or, v_and, v_or;  // texture window as a mask and a fill
  bool u_window;                      // the window changes u (rows of texels may not be side by side)
};
// Palette texels come from the palette cache: it holds the 16 or 256 entries of the last
// palette a textured draw used and is loaded from VRAM only when a draw names another
// palette, texture page or VRAM copy, or after sw_flush_texture_cache, as the console's
// is, so a palette rewritten in VRAM under the same names is seen only after a reload.
SwTexture sw_texture(int texpage, int clut_x, int clut_y);
void sw_flush_texture_cache();
// The 4-bit palette cache's entries modulated by factors (16 keeps a channel) with their
// own bit 15, split into bytes, and which entries are transparent (0x0000; all bits set
// in `clear`): what a texel of each entry stores, looked up in one pass.
struct SwLitPalette16 {
  SwV16u8 low, high, clear;
};
// Worked out again only after a palette load or for other factors.
const SwLitPalette16 *sw_palette16_modulated(int mr, int mg, int mb);

// Texel addressing of a page of known depth (0 4-bit, 1 8-bit, 2 15-bit) for u and v
// 0-255, written once for a single pixel (I = int) and for eight lanes (I = SwV8i, with
// the fields from a SwTexture or SwTexelLanes): the VRAM index of the word holding the
// texel and, for palette depths, the index's bit shift. A page's rows (page y 0 or 256)
// never pass VRAM row 511, nor a 4-bit page's 64 words (page x up to 960) column 1023:
// only the wider depths wrap.
template <int Depth, class I, class Fields>
inline void sw_texel_addr(const Fields &t, const I &u_in, const I &v_in, I *addr, I *shift) {
  I u = (u_in & t.u_and) | t.u_or;
  I v = (v_in & t.v_and) | t.v_or;
  *addr = (t.page_y + v) << 10;
  if constexpr (Depth == 2) {
    *addr += (t.base_x + u) & 1023;
  } else if constexpr (Depth == 1) {
    *shift = (u & 1) << 3;
    *addr += (t.base_x + (u >> 1)) & 1023;
  } else {
    *shift = (u & 3) << 2;
    *addr += t.base_x + (u >> 2);
  }
}

// The texel at a VRAM word index and shift from sw_texel_addr.
template <int Depth>
inline uint16_t sw_texel_at(const SwTexture &t, int addr, int shift) {
  if constexpr (Depth == 2) return t.vram[addr];
  return t.clut[(t.vram[addr] >> shift) & (Depth == 0 ? 0xF : 0xFF)];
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

uint16_t sw_texel_fetch(int u, int v, int texpage, int clut_x, int clut_y);
uint16_t sw_texel_fetch_bilinear(const SwTexture &t, float u, float v);
// The filter's texel clamp rectangle for a triangle and for a rectangle's texture area.
void sw_tri_uv_limits(const int x[3], const int y[3], const int u[3], const int v[3], int perspective);
void sw_rect_uv_limits(int u_start, int v_start, int u_end, int v_end);
// The filter's sample offset for a target of scale s.
inline float sw_filter_offset(int scale) { return scale > 0 ? 0.5f / (float)scale - 1.0f / 64.0f : 0.484375f; }

// The hot span loops are built twice, for baseline x86-64 and for AVX2, and the loader picks
// one for the CPU at start-up. Both do the same operations lane by lane (AVX2 brings no FMA),
// so pictures do not depend on the CPU. Everything such a function calls is inlined into it
// (flatten), so that the span bodies are compiled for the clone's instructions. clang builds
// (fuzzing) keep one copy: clang refuses flatten on clones and cannot clone templates, and
// those builds only need the results right. ThreadSanitizer builds keep one copy too: the
// loader runs the picking function before that sanitizer's runtime is up, and its
// instrumented code crashes there.
#if defined(__SANITIZE_THREAD__)
#define SW_SPAN_CLONES
#elif defined(__x86_64__) && defined(__linux__) && !defined(__clang__)
#define SW_SPAN_CLONES __attribute__((target_clones("avx2", "default"), flatten))
#else
#define SW_SPAN_CLONES
#endif

// Spans that gather texels with AVX2 instructions (intrinsics, which a clone cannot hold)
// are built as an AVX2 function and a baseline one and pick one per call from
// g_sw.span_avx2: the CPU's AVX2 support unless a test pins the baseline
// (sw_set_span_baseline). Both give the same pixels.
#if defined(__x86_64__) && defined(__linux__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define SW_SPAN_GATHER 1
#define SW_SPAN_AVX2 __attribute__((target("avx2"), flatten))
#define SW_SPAN_BASELINE __attribute__((flatten))
#include <immintrin.h>
#else
#define SW_SPAN_GATHER 0
#endif

// ---- Blending and pixel writes ----
// Eight lanes of span arithmetic: fractions, coordinates and texel addresses are computed
// lane-wise with the same operations as one pixel at a time.
typedef float SwV8f __attribute__((vector_size(32)));
typedef int32_t SwV8i __attribute__((vector_size(32)));
typedef uint16_t SwV8u16 __attribute__((vector_size(16)));
typedef int16_t SwV8s16 __attribute__((vector_size(16)));
inline const SwV8i sw_lanes = {0, 1, 2, 3, 4, 5, 6, 7};

// The semi-transparency rule per 5-bit channel of eight pixels: back and fore are 15-bit
// colours; the result has bit 15 clear.
template <int Mode>
inline SwV8u16 sw_blend_lanes(SwV8u16 back, SwV8u16 fore) {
  SwV8u16 out = {};
  for (int shift = 0; shift < 15; shift += 5) {
    const SwV8s16 b = (SwV8s16)((back >> shift) & 31), f = (SwV8s16)((fore >> shift) & 31);
    SwV8s16 c;
    if constexpr (Mode == 0) {
      c = (b + f) >> 1;
    } else if constexpr (Mode == 1) {
      c = b + f;
      c = c > 31 ? 31 : c;
    } else if constexpr (Mode == 2) {
      c = b - f;
      c = c < 0 ? 0 : c;
    } else {
      c = b + (f >> 2);
      c = c > 31 ? 31 : c;
    }
    out |= (SwV8u16)c << shift;
  }
  return out;
}

// Texels (or colours) times modulation factors per channel (16 keeps a channel), bit 15
// dropped.
inline SwV8u16 sw_modulate_lanes(SwV8u16 texel, SwV8u16 mr, SwV8u16 mg, SwV8u16 mb) {
  const SwV8u16 r = ((texel & 31) * mr) >> 4, g = (((texel >> 5) & 31) * mg) >> 4, b = (((texel >> 10) & 31) * mb) >> 4;
  return (r > 31 ? 31 : r) | (g > 31 ? 31 : g) << 5 | (b > 31 ? 31 : b) << 10;
}

inline uint16_t sw_blend(uint16_t back, uint16_t fore, int mode) {
  const SwV8u16 b = {back}, f = {fore};
  switch (mode) {
    case 0: return sw_blend_lanes<0>(b, f)[0];
    case 1: return sw_blend_lanes<1>(b, f)[0];
    case 2: return sw_blend_lanes<2>(b, f)[0];
    default: return sw_blend_lanes<3>(b, f)[0];
  }
}

// Untextured write of colour c at a checked position; 1 when the pixel was written.
inline int sw_put_plain(uint16_t *p, uint16_t c) {
  uint16_t d = *p;
  if (g_sw.mask_check_bit && (d & 0x8000)) return 0;
  if (g_sw.semi_trans_enabled) c = sw_blend(d, c, g_sw.semi_trans_mode);
  *p = g_sw.mask_set_bit ? (uint16_t)(c | 0x8000) : c;
  return 1;
}

// Modulation that leaves texels unchanged: the raw flag or all three factors 16.
inline int sw_modulation_neutral(int mr, int mg, int mb, int raw) { return raw || (mr == 16 && mg == 16 && mb == 16); }

// Textured write of an opaque-or-semi texel (never 0x0000) at a checked position with
// modulation factors (16 keeps a channel); 1 when written.
inline int sw_put_texel(uint16_t *p, uint16_t texel, int mr, int mg, int mb, int raw) {
  uint16_t d = *p;
  if (g_sw.mask_check_bit && (d & 0x8000)) return 0;
  uint16_t c;
  if (sw_modulation_neutral(mr, mg, mb, raw)) {
    c = texel & 0x7FFF;
  } else {
    const SwV8u16 t = {texel}, r = {(uint16_t)mr}, g = {(uint16_t)mg}, b = {(uint16_t)mb};
    c = sw_modulate_lanes(t, r, g, b)[0];
  }
  if ((texel & 0x8000) && g_sw.semi_trans_enabled) c = sw_blend(d, c, g_sw.semi_trans_mode);
  *p = (uint16_t)(c | (g_sw.mask_set_bit ? 0x8000 : (texel & 0x8000)));
  return 1;
}

// ---- Span writers ----
// How eight pixels of a span land, chosen once per primitive from the draw state: with
// semi-transparency mode 0-3 (SW_WRITE_BLEND0 + mode), without blending after the mask
// test (SW_WRITE_TESTED), or stored as they are (SW_WRITE_DIRECT).
enum { SW_WRITE_BLEND0 = 0, SW_WRITE_TESTED = 4, SW_WRITE_DIRECT = 5 };

// The mask bits of the draw state as lane values.
struct SwWriteMask {
  uint16_t set;    // 0x8000 when drawn pixels get the mask bit
  uint16_t check;  // 0x8000 when pixels holding the mask bit are kept
};

// Calls f(std::integral_constant<int, writer>, mask) for the current draw state.
template <class F>
inline void sw_with_writer(F &&f) {
  const SwWriteMask m = {(uint16_t)(g_sw.mask_set_bit ? 0x8000 : 0), (uint16_t)(g_sw.mask_check_bit ? 0x8000 : 0)};
  switch (g_sw.semi_trans_enabled ? (g_sw.semi_trans_mode & 3)
                                  : (g_sw.mask_check_bit ? SW_WRITE_TESTED : SW_WRITE_DIRECT)) {
    case 0: f(std::integral_constant<int, 0>(), m); break;
    case 1: f(std::integral_constant<int, 1>(), m); break;
    case 2: f(std::integral_constant<int, 2>(), m); break;
    case 3: f(std::integral_constant<int, 3>(), m); break;
    case SW_WRITE_TESTED: f(std::integral_constant<int, SW_WRITE_TESTED>(), m); break;
    default: f(std::integral_constant<int, SW_WRITE_DIRECT>(), m);
  }
}

// The lanes of a group of eight pixels: n (1-8) counts those in the span. A short group
// with eight pixels of room in its row carries SW_LANES_ROOM: it is loaded and stored in
// one piece, the lanes past the span storing back what they held; without room it goes
// pixel by pixel.
inline constexpr int SW_LANES_ROOM = 16;
inline int sw_group_lanes(int x, int end, int row_width) {
  const int n = end - x;
  return n >= 8 ? 8 : x + 8 <= row_width ? n | SW_LANES_ROOM : n;
}
inline bool sw_lanes_whole(int n) { return __builtin_expect(n == 8, 1) || (n & SW_LANES_ROOM); }
// All bits set in lanes [0, n) of a group.
inline SwV8u16 sw_lanes_in(int n) {
  static const SwV8s16 lane = {0, 1, 2, 3, 4, 5, 6, 7};
  return (SwV8u16)(lane < (int16_t)(n & 15));
}

inline SwV8u16 sw_load_lanes(const uint16_t *p, int n) {
  SwV8u16 v = {};
  if (sw_lanes_whole(n))
    __builtin_memcpy(&v, p, sizeof v);
  else
    for (int i = 0; i < n; i++) v[i] = p[i];
  return v;
}
// Stores lanes [0, n) of v and nothing past them.
inline void sw_store_lanes(uint16_t *p, SwV8u16 v, int n) {
  if (__builtin_expect(n == 8, 1)) {
    __builtin_memcpy(p, &v, sizeof v);
  } else if (n & SW_LANES_ROOM) {
    const SwV8u16 in = sw_lanes_in(n), old = sw_load_lanes(p, n);
    v = (v & in) | (old & ~in);
    __builtin_memcpy(p, &v, sizeof v);
  } else {
    for (int i = 0; i < n; i++) p[i] = v[i];
  }
}
inline int sw_any_lane(SwV8u16 v) {
  uint64_t h[2];
  __builtin_memcpy(h, &v, sizeof h);
  return (h[0] | h[1]) != 0;
}

// The writers below return the lanes they stored (all bits set in each): a span ORs them
// and tests once whether it wrote anything.
// Stores lanes [0, n) of `out` over `old` (loaded from p for the same n) except where `keep`.
inline SwV8u16 sw_store_kept(uint16_t *p, SwV8u16 old, SwV8u16 out, SwV8u16 keep, int n) {
  if (n != 8) keep |= ~sw_lanes_in(n);
  const SwV8u16 merged = (old & keep) | (out & ~keep);
  if (sw_lanes_whole(n))
    __builtin_memcpy(p, &merged, sizeof merged);
  else
    for (int i = 0; i < n; i++) p[i] = merged[i];
  return ~keep;
}

// Untextured: colours c (15-bit) into lanes [0, n) at p.
template <int W>
inline SwV8u16 sw_write_plain(uint16_t *p, SwV8u16 c, int n, SwWriteMask m) {
  if (W == SW_WRITE_DIRECT) {
    sw_store_lanes(p, c | m.set, n);
    return (SwV8u16){} + 0xFFFF;
  }
  const SwV8u16 old = sw_load_lanes(p, n);
  SwV8u16 out = c;
  if constexpr (W < SW_WRITE_TESTED) out = sw_blend_lanes<W>(old, c);
  return sw_store_kept(p, old, out | m.set, (SwV8u16)((old & m.check) != 0), n);
}

// What texels store where nothing is blended or kept: their colour (modulated when
// `modulate`), their bit 15 and the mask-set bit.
inline SwV8u16 sw_direct_texels(SwV8u16 texel, SwWriteMask m, bool modulate, SwV8u16 mr, SwV8u16 mg, SwV8u16 mb) {
  const SwV8u16 c = modulate ? sw_modulate_lanes(texel, mr, mg, mb) : texel & 0x7FFF;
  return c | (texel & 0x8000) | m.set;
}

// Textured: texels as their colours `c` (modulated or not, bit 15 clear), their bit 15
// (`semi`) and the lanes of transparent texels (`clear`) into lanes [0, n) at p.
// Transparent texels leave the pixel; the others are blended when they carry bit 15 and
// the writer blends, and keep their bit 15 unless the mask-set bit gives it.
template <int W>
inline SwV8u16 sw_write_texel_parts(uint16_t *p, SwV8u16 c, SwV8u16 semi, SwV8u16 clear, int n, SwWriteMask m) {
  const SwV8u16 old = sw_load_lanes(p, n);
  if constexpr (W < SW_WRITE_TESTED) {
    const SwV8u16 blends = (SwV8u16)((SwV8s16)semi < 0);
    c = (sw_blend_lanes<W>(old, c) & blends) | (c & ~blends);
  }
  SwV8u16 keep = clear;
  if (W != SW_WRITE_DIRECT) keep |= (SwV8u16)((old & m.check) != 0);
  return sw_store_kept(p, old, c | semi | m.set, keep, n);
}

// The same for fetched texels (0x0000 transparent) with their colours `c`.
template <int W>
inline SwV8u16 sw_write_texel_colours(uint16_t *p, SwV8u16 texel, SwV8u16 c, int n, SwWriteMask m) {
  return sw_write_texel_parts<W>(p, c, texel & 0x8000, (SwV8u16)(texel == 0), n, m);
}

// The same modulating the texels' colours when `modulate`.
template <int W>
inline SwV8u16 sw_write_texels(uint16_t *p, SwV8u16 texel, int n, SwWriteMask m, bool modulate, SwV8u16 mr, SwV8u16 mg,
                               SwV8u16 mb) {
  return sw_write_texel_colours<W>(p, texel, modulate ? sw_modulate_lanes(texel, mr, mg, mb) : texel & 0x7FFF, n, m);
}

// Whether eight (u, v) pairs (0-255 each) are a run: u counting up by one, v the same
// (known to be the same when `flat_v`).
inline bool sw_texel_run(const SwV8i &u, const SwV8i &v, bool flat_v) {
  typedef int32_t V4i __attribute__((vector_size(16)));
  typedef int64_t V2i64 __attribute__((vector_size(16)));
  static const V4i lanes_lo = {0, 1, 2, 3}, lanes_hi = {4, 5, 6, 7};
  const V4i u_lo = __builtin_shufflevector(u, u, 0, 1, 2, 3), u_hi = __builtin_shufflevector(u, u, 4, 5, 6, 7);
  const V4i start = (V4i){} + u[0];
  V4i off = (u_lo - lanes_lo - start) | (u_hi - lanes_hi - start);
  if (!flat_v) {
    const V4i v_lo = __builtin_shufflevector(v, v, 0, 1, 2, 3), v_hi = __builtin_shufflevector(v, v, 4, 5, 6, 7);
    const V4i v0 = (V4i){} + v[0];
    off |= (v_lo - v0) | (v_hi - v0);
  }
  const V2i64 both = (V2i64)off;
  return (both[0] | both[1]) == 0;
}

// The VRAM row, as bytes, that texel row v (0-255) of a page reads.
inline const uint8_t *sw_texel_row(const SwTexture &t, int v) {
  return (const uint8_t *)(t.vram + ((((v & t.v_and) | t.v_or) + t.page_y) & 511) * 1024);
}

// The bytes of `table` that the low four bits of each byte of `index` pick. GCC has a
// builtin for it; clang's builds (fuzzing) pick them one by one, with the same result.
inline SwV16u8 sw_byte_shuffle(SwV16u8 table, SwV16u8 index) {
#if defined(__clang__)
  SwV16u8 picked;
  for (int i = 0; i < 16; i++) picked[i] = table[index[i] & 15];
  return picked;
#else
  return __builtin_shuffle(table, index);
#endif
}

// Eight 4-bit palette indices (the low 32 bits of `bits`, first texel lowest) as bytes
// 0-7, for byte shuffles: only built into functions for instruction sets that have them.
inline SwV16u8 sw_nibble_index(uint64_t bits) {
  SwV16u8 bytes = {};
  __builtin_memcpy(&bytes, &bits, sizeof(uint32_t));
  const SwV16u8 lo = bytes & 0xF, hi = bytes >> 4;
  return __builtin_shufflevector(lo, hi, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
}
// Sixteen-bit lanes from the first eight bytes of `low` and `high`.
inline SwV8u16 sw_bytes_to_lanes(SwV16u8 low, SwV16u8 high) {
  return (SwV8u16)__builtin_shufflevector(low, high, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
}
// Those indices looked up in a palette cache's entries.
inline SwV8u16 sw_palette16_lookup(const SwPalette16 &p, uint64_t bits) {
  const SwV16u8 index = sw_nibble_index(bits);
  return sw_bytes_to_lanes(sw_byte_shuffle(p.low, index), sw_byte_shuffle(p.high, index));
}
// And in a modulated palette (sw_palette16_modulated): what the texels store, with the
// transparent lanes in `clear`.
inline SwV8u16 sw_palette16_lookup_lit(const SwLitPalette16 &p, uint64_t bits, SwV8u16 *clear) {
  const SwV16u8 index = sw_nibble_index(bits);
  const SwV16u8 picked = sw_byte_shuffle(p.clear, index);
  *clear = sw_bytes_to_lanes(picked, picked);
  return sw_bytes_to_lanes(sw_byte_shuffle(p.low, index), sw_byte_shuffle(p.high, index));
}

// Whether the eight texels of a run starting at texel column u (0-255, not past 248) lie
// side by side in their VRAM row: a VRAM row holds 2048 8-bit or 4096 4-bit indices in
// little-endian words, and a window changes only bits 3-7 of u, so a run starting at a
// multiple of 8 stays side by side under it.
template <int Depth>
inline bool sw_texel_run_fits(const SwTexture &t, int u) {
  if (t.u_window && (u & 7) != 0) return false;
  const int u0 = (u & t.u_and) | t.u_or;
  if constexpr (Depth == 2) return t.base_x + u0 + 8 <= 1024;
  const int nibble = Depth == 0 ? 4 * t.base_x + u0 : 2 * (2 * t.base_x + u0);  // in the row
  return (nibble >> 1) + 8 <= 2048;
}

// The palette indices of such a run at a palette depth in texel row `run_row`
// (sw_texel_row), read in one piece, first texel lowest.
template <int Depth>
inline uint64_t sw_texel_run_bits(const SwTexture &t, const uint8_t *run_row, int u) {
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "texel runs read VRAM words as bytes");
  const int u0 = (u & t.u_and) | t.u_or;
  const int nibble = Depth == 0 ? 4 * t.base_x + u0 : 2 * (2 * t.base_x + u0);
  uint64_t bits;
  __builtin_memcpy(&bits, run_row + (nibble >> 1), sizeof bits);
  return bits >> 4 * (nibble & 1);
}

// The eight texels of such a run in texel row `run_row`, read in one piece.
// `Shuffle`: 4-bit runs are looked up with byte shuffles.
template <int Depth, bool Shuffle = false>
inline void sw_texel_run_read(const SwTexture &t, const uint8_t *run_row, int u, SwV8u16 *out) {
  if constexpr (Depth == 2) {
    __builtin_memcpy(out, run_row + 2 * (t.base_x + ((u & t.u_and) | t.u_or)), sizeof *out);
  } else {
    const uint64_t bits = sw_texel_run_bits<Depth>(t, run_row, u);
    if constexpr (Depth == 0 && Shuffle) {
      *out = sw_palette16_lookup(*t.palette16, bits);
    } else {
      SwV8u16 texels;
      for (int i = 0; i < 8; i++) texels[i] = t.clut[Depth == 0 ? (bits >> (4 * i)) & 0xF : (bits >> (8 * i)) & 0xFF];
      *out = texels;
    }
  }
}

// Texels at eight (u, v) pairs (0-255 each) of a page of known depth. A run (see
// sw_texel_run) in texel row `run_row` (sw_texel_row of the run's v; null when the pairs
// are no run) that lies side by side in that VRAM row is read in one piece.
template <int Depth, bool Shuffle = false>
inline void sw_texel_lanes(const SwTexture &t, const SwV8i &u, const SwV8i &v, const uint8_t *run_row, SwV8u16 *out) {
  if (run_row && sw_texel_run_fits<Depth>(t, u[0])) {
    sw_texel_run_read<Depth, Shuffle>(t, run_row, u[0], out);
    return;
  }
  SwV8i addr, shift = {};
  sw_texel_addr<Depth>(t, u, v, &addr, &shift);
  // Packed in two 64-bit registers: eight narrow stores read back as one vector would
  // stall on store forwarding.
  typedef uint64_t V2u64 __attribute__((vector_size(16)));
  uint64_t half[2] = {0, 0};
  for (int i = 0; i < 8; i++) half[i >> 2] |= (uint64_t)sw_texel_at<Depth>(t, addr[i], shift[i]) << (16 * (i & 3));
  *out = (SwV8u16)(V2u64){half[0], half[1]};
}

// A texture's addressing fields as eight lanes each, made once for a primitive's spans
// (which would otherwise broadcast them again for every eight pixels). The window masks
// keep bits 0-7 only, so coordinates addressed through them may come unwrapped: they wrap
// at 256 as they are masked.
struct SwTexelLanes {
  SwV8i u_and, u_or, v_and, v_or, page_y, base_x;
};
inline SwTexelLanes sw_texel_lanes_of(const SwTexture &t) {
  const SwV8i zero = {};
  return {zero + (t.u_and & 0xFF), zero + t.u_or,   zero + (t.v_and & 0xFF),
          zero + t.v_or,           zero + t.page_y, zero + t.base_x};
}

#if SW_SPAN_GATHER
// The VRAM words holding the texels at eight (u, v) pairs of a page, gathered with AVX2 as
// the 32-bit pairs holding them counted from the start of VRAM (however a VRAM copy is
// aligned, so no read passes its end) and shifted down to each texel's bits: the colour
// at 15 bits, the palette index at palette depths (above it, the rest of the word).
template <int Depth>
__attribute__((target("avx2"))) inline SwV8i sw_texel_words(const SwTexture &t, const SwTexelLanes &lanes,
                                                            const SwV8i &u, const SwV8i &v) {
  SwV8i addr, shift = {};
  sw_texel_addr<Depth>(lanes, u, v, &addr, &shift);
  const __m256i words = _mm256_i32gather_epi32((const int *)t.vram, (__m256i)(addr >> 1), 4);
  return (SwV8i)_mm256_srlv_epi32(words, (__m256i)(((addr & 1) << 4) + shift));
}

// Eight 4-bit palette indices of sw_texel_words as the low eight bytes.
__attribute__((target("avx2"))) inline __m128i sw_nibble_bytes(const SwV8i &texel) {
  const SwV8i index = texel & 0xF;
  const __m128i wide =
      _mm_packus_epi32(_mm256_castsi256_si128((__m256i)index), _mm256_extracti128_si256((__m256i)index, 1));
  return _mm_packus_epi16(wide, wide);
}

// What texels of a 4-bit page at eight (u, v) pairs (any, wrapping at 256) store through a modulated palette
// (sw_palette16_modulated): their colours with bit 15, and in `clear` the transparent
// lanes.
__attribute__((target("avx2"))) inline SwV8u16 sw_texel_gather_lit(const SwTexture &t, const SwTexelLanes &lanes,
                                                                   const SwV8i &u, const SwV8i &v,
                                                                   const SwLitPalette16 &lit, SwV8u16 *clear) {
  const __m128i bytes = sw_nibble_bytes(sw_texel_words<0>(t, lanes, u, v));
  const __m128i picked = _mm_shuffle_epi8((__m128i)lit.clear, bytes);
  *clear = (SwV8u16)_mm_unpacklo_epi8(picked, picked);
  return (SwV8u16)_mm_unpacklo_epi8(_mm_shuffle_epi8((__m128i)lit.low, bytes),
                                    _mm_shuffle_epi8((__m128i)lit.high, bytes));
}

// The texels of sw_texel_lanes at any eight (u, v) pairs (wrapping at 256) with AVX2
// (sw_texel_words);
// palette entries are gathered as the 32-bit pairs holding them, counted from the start
// of the palette cache, a 4-bit palette is looked up with byte shuffles instead.
// `lanes` holds t's addressing fields.
template <int Depth>
__attribute__((target("avx2"))) inline SwV8u16 sw_texel_gather(const SwTexture &t, const SwTexelLanes &lanes,
                                                               const SwV8i &u, const SwV8i &v) {
  SwV8i texel = sw_texel_words<Depth>(t, lanes, u, v);
  if constexpr (Depth != 2) {
    if constexpr (Depth == 0) {
      const __m128i bytes = sw_nibble_bytes(texel);
      const __m128i low = (__m128i)t.palette16->low, high = (__m128i)t.palette16->high;
      return (SwV8u16)_mm_unpacklo_epi8(_mm_shuffle_epi8(low, bytes), _mm_shuffle_epi8(high, bytes));
    }
    const SwV8i index = texel & 0xFF;
    const __m256i pair = _mm256_i32gather_epi32((const int *)t.clut, (__m256i)(index >> 1), 4);
    texel = (SwV8i)_mm256_srlv_epi32(pair, (__m256i)((index & 1) << 4));
  }
  const __m256i low = (__m256i)(texel & 0xFFFF);
  return (SwV8u16)_mm_packus_epi32(_mm256_castsi256_si128(low), _mm256_extracti128_si256(low, 1));
}
#endif

// Marks a VRAM row after a span wrote into it. The target's flag is tested first: tracking
// is mostly off, and then what the span wrote need not be worked out.
inline void sw_mark_row(const SwRasterTarget &t, int y, int wrote) {
  if (t.mark_rows && wrote) gpu_vram_dirty_mark_row_impl((uint32_t)y);
}

// `put_textured`: the same with the bounds, clip and transparency checks.
inline void put_textured(const SwRasterTarget &t, int x, int y, uint16_t texel, int mr, int mg, int mb, int raw) {
  if (x < 0 || y < 0 || x >= t.width || y >= t.height) return;
  if (x < t.clip_x1 || x > t.clip_x2 || y < t.clip_y1 || y > t.clip_y2 || texel == 0) return;
  if (sw_put_texel(&t.pixels[y * t.width + x], texel, mr, mg, mb, raw)) sw_mark_row(t, y, 1);
}

// Pixels [0, n) at p set to value, sixteen at a time (sixty-four a step through a long
// row); the last sixteen (or eight, four, two) overlap the ones before rather than going
// one by one.
inline void sw_fill_pixels(uint16_t *p, int n, uint16_t value) {
  typedef uint16_t V16u16 __attribute__((vector_size(32)));
  const V16u16 v16 = (V16u16){} + value;
  const SwV8u16 v8 = (SwV8u16){} + value;
  const uint64_t v4 = value * 0x0001000100010001ull;
  if (n >= 16) {
    int i = 0;
    for (; i < n - 64; i += 64) {
      __builtin_memcpy(p + i, &v16, sizeof v16);
      __builtin_memcpy(p + i + 16, &v16, sizeof v16);
      __builtin_memcpy(p + i + 32, &v16, sizeof v16);
      __builtin_memcpy(p + i + 48, &v16, sizeof v16);
    }
    for (; i < n - 16; i += 16) __builtin_memcpy(p + i, &v16, sizeof v16);
    __builtin_memcpy(p + n - 16, &v16, sizeof v16);
  } else if (n >= 8) {
    __builtin_memcpy(p, &v8, sizeof v8);
    __builtin_memcpy(p + n - 8, &v8, sizeof v8);
  } else if (n >= 4) {
    __builtin_memcpy(p, &v4, sizeof v4);
    __builtin_memcpy(p + n - 4, &v4, sizeof v4);
  } else if (n >= 2) {
    __builtin_memcpy(p, &v4, 4);
    __builtin_memcpy(p + n - 2, &v4, 4);
  } else if (n == 1) {
    p[0] = value;
  }
}

// `rows` rows of pixels [0, n) from p, `stride` apart, set to value; a tile's width of
// sixteen takes one store a row.
inline void sw_fill_rows(uint16_t *p, int stride, int rows, int n, uint16_t value) {
  typedef uint16_t V16u16 __attribute__((vector_size(32)));
  if (n == 16) {
    const V16u16 v16 = (V16u16){} + value;
    for (int r = 0; r < rows; r++, p += stride) __builtin_memcpy(p, &v16, sizeof v16);
    return;
  }
  for (int r = 0; r < rows; r++, p += stride) sw_fill_pixels(p, n, value);
}

// One row of a flat primitive: pixels [xs, xe) of row y (already clipped) get colour
// through writer W.
template <int W>
inline void sw_plain_span(const SwRasterTarget &t, int y, int xs, int xe, uint16_t colour, SwWriteMask mask) {
  uint16_t *row = t.pixels + (size_t)y * t.width;
  const SwV8u16 c = (SwV8u16){} + colour;
  if (W == SW_WRITE_DIRECT) {
    sw_fill_pixels(row + xs, xe - xs, (uint16_t)(colour | mask.set));
    sw_mark_row(t, y, xe > xs);
    return;
  }
  SwV8u16 wrote = {};
  for (int x = xs; x < xe; x += 8) wrote |= sw_write_plain<W>(row + x, c, sw_group_lanes(x, xe, t.width), mask);
  sw_mark_row(t, y, sw_any_lane(wrote));
}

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
void sw_raster_textured_rect(const SwRasterTarget &t, int x, int y, int w, int h, int u, int v, int tw, int th,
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
int sw_wide_margins_read(int base, uint32_t *out, int capacity, GrWideGeometry *geometry);
int sw_wide_margins_write(int base, const uint32_t *in, const GrWideGeometry *from);
// Frees every wide surface and slot and clears the current target (scale changes).
void sw_wide_free_all();
