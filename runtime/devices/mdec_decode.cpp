// The MDEC's decoding pipeline: run-length decoding and dequantisation of coefficient
// blocks, the 8x8 inverse DCT by the game's scale table, YCrCb to RGB with the console's
// 9-bit wrap, and packing into 24-bit, 15-bit or 8-bit output. A decode command runs whole
// the moment its last parameter arrives. The fast forms (SSE2: 16-bit multiply-adds with
// 32-bit sums) must equal the plain formulas bit for bit; the start-up self-test holds
// them to that, and the plain formulas serve where SSE2 is absent.
#include <array>
#include <cstring>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "runtime/core/timing.h"
#include "runtime/devices/mdec_internal.h"
#include "runtime/support/fatal.h"

// The small fixed loops over vectors below are unrolled (#pragma GCC unroll) so that
// their vectors stay in registers.

// Zigzag position to coefficient index: the standard JPEG zigzag walk, transposed (the
// scale table is transposed the same way when it is loaded).
static constexpr std::array<uint8_t, 64> make_zigzag_to_linear() {
  std::array<uint8_t, 64> t{};
  int k = 0;
  for (int diagonal = 0; diagonal < 15; ++diagonal)
    for (int i = 0; i <= diagonal; ++i) {
      const int row = diagonal % 2 ? i : diagonal - i, col = diagonal - row;
      if (row < 8 && col < 8) t[k++] = (uint8_t)(col * 8 + row);
    }
  return t;
}
static constexpr std::array<uint8_t, 64> zigzag_to_linear = make_zigzag_to_linear();
static_assert(zigzag_to_linear[1] == 8 && zigzag_to_linear[7] == 17 && zigzag_to_linear[63] == 63);
// The coefficient row each zigzag position lands in, as a bit.
static constexpr std::array<uint8_t, 64> zigzag_row_bit = [] {
  std::array<uint8_t, 64> t{};
  for (int k = 0; k < 64; ++k) t[k] = (uint8_t)(1u << (zigzag_to_linear[k] >> 3));
  return t;
}();

static inline int32_t sext10(uint32_t h) { return (int32_t)(h << 22) >> 22; }
static inline int16_t clamp_coefficient(int32_t v) { return (int16_t)(v < -16384 ? -16384 : v > 16383 ? 16383 : v); }
static inline int32_t clamp_sample(int32_t v) { return v < -128 ? -128 : v > 127 ? 127 : v; }
static inline int32_t sign(int32_t v) { return (v > 0) - (v < 0); }

// ---- run-length decoding -----------------------------------------------------------------

struct RleInput {
  const uint16_t *in;
  uint32_t count, pos;  // halfwords received, halfwords used
};

// One block's coefficients, into a block of zeros; false, with nothing used, when no input
// is left. Every read is bounded by the halfwords received, whatever the stream holds.
// `rows` gets a bit for each coefficient row that holds a stored value (the IDCT skips
// the others, and the caller clears only those afterwards).
static bool decode_rle_block(RleInput &s, const uint8_t *quant, int16_t coef[64], uint32_t *rows) {
  if (s.pos >= s.count) return false;
  ++g_mdec.blocks_started;
  const uint16_t *in = s.in;
  const uint32_t count = s.count;
  uint32_t pos = s.pos;
  while (in[pos] == 0xFE00 && pos + 1 < count) ++pos;  // padding before the DC
  const uint32_t first = in[pos++];
  const uint32_t q = first >> 10;
  const int32_t dc = sext10(first);
  coef[0] = clamp_coefficient(quant[0] ? dc * quant[0] * 16 - sign(dc) * 8 : dc * 32);
  uint32_t p = 0, used = 1;  // the DC's row
  while (pos < count) {
    const uint32_t h = in[pos++];
    const uint32_t k = p + (h >> 10) + 1;
    if (k > 63) break;  // also the end code FE00h, whose run of 63 always passes the end
    const int32_t ac = sext10(h), m = (int32_t)(quant[k] * q);
    int32_t v;
    if (__builtin_expect(m != 0, 1)) {
      const int32_t x = ac * m;  // m > 0: the sign of ac
      v = (x & ~7) * 2 - (x > 0 ? 8 : 0) + (x < 0 ? 8 : 0);
    } else {
      v = ac * 32;
    }
    coef[zigzag_to_linear[k]] = clamp_coefficient(v);
    used |= zigzag_row_bit[k];
    p = k;
    if (p == 63) break;
  }
  s.pos = pos;
  *rows = used;
  return true;
}

// ---- inverse DCT ---------------------------------------------------------------------------

// The hardware's integer form: T[j][i] = (S[j] . B[i] + 4000h) >> 15 as 16 bits, then
// Out[i][j] = (S[j] . T[i]) x 256 + 400000h, 32-bit wrapping, >> 23, clamped to a sample.
static void idct_block_plain(const int16_t *coef, const int16_t *scale, int16_t *out) {
  int16_t t[64];
  for (int j = 0; j < 8; ++j)
    for (int i = 0; i < 8; ++i) {
      int32_t sum = 0;
      for (int k = 0; k < 8; ++k) sum += scale[8 * j + k] * coef[8 * i + k];
      t[8 * j + i] = (int16_t)((sum + 0x4000) >> 15);
    }
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) {
      int32_t sum = 0;
      for (int k = 0; k < 8; ++k) sum += scale[8 * j + k] * t[8 * i + k];
      out[8 * i + j] = (int16_t)clamp_sample((int32_t)((uint32_t)sum * 256u + 0x400000u) >> 23);
    }
}

// The scale table in the form the fast IDCT reads, made once per decode command.
struct IdctScale {
  const int16_t *table;
#if defined(__SSE2__)
  __m128i pairs[4][2];  // column pair q, half h: (S[j][2q], S[j][2q+1]) for j = 4h .. 4h + 3
#endif
};

static void idct_prepare(const int16_t *scale, IdctScale *s) {
  s->table = scale;
#if defined(__SSE2__)
  alignas(16) int16_t pairs[4][2][8];
  for (int q = 0; q < 4; ++q)
    for (int j = 0; j < 8; ++j) {
      pairs[q][j / 4][2 * (j % 4)] = scale[8 * j + 2 * q];
      pairs[q][j / 4][2 * (j % 4) + 1] = scale[8 * j + 2 * q + 1];
    }
  for (int q = 0; q < 4; ++q)
    for (int h = 0; h < 2; ++h) s->pairs[q][h] = _mm_load_si128(reinterpret_cast<const __m128i *>(pairs[q][h]));
#endif
}

#if defined(__SSE2__)
// Both passes are sums over k of S[j][k] x V[k] for eight j at once, taken two k at a time:
// (V[2q], V[2q+1]) in every 32-bit lane, multiplied and added against scale column pair q,
// gives lanes j = 0-3 (lo) and 4-7 (hi). A row of zeros adds nothing and is left out. The
// inputs stay far from the one pair (-32768 x -32768 twice) a multiply-add cannot hold:
// coefficients and first-pass values within +-16,384, scale values within +-4,096. The
// sums are the plain formula's, added in another order, which 32-bit wrapping does not see.
static inline void add_pair(__m128i both, const __m128i (&pair)[2], __m128i &lo, __m128i &hi) {
  lo = _mm_add_epi32(lo, _mm_madd_epi16(both, pair[0]));
  hi = _mm_add_epi32(hi, _mm_madd_epi16(both, pair[1]));
}

// T[0..7][k] for coefficient row B[k]; the first pass fits 16 bits, so packing does not
// saturate. (Testing each pair of a row for zeros costs more in mispredicted branches than
// the multiply-adds it saves.)
static inline __m128i idct_first_pass(const IdctScale &s, const int16_t *row) {
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row));
  __m128i lo = _mm_setzero_si128(), hi = _mm_setzero_si128();
  add_pair(_mm_shuffle_epi32(b, 0x00), s.pairs[0], lo, hi);
  add_pair(_mm_shuffle_epi32(b, 0x55), s.pairs[1], lo, hi);
  add_pair(_mm_shuffle_epi32(b, 0xAA), s.pairs[2], lo, hi);
  add_pair(_mm_shuffle_epi32(b, 0xFF), s.pairs[3], lo, hi);
  const __m128i round = _mm_set1_epi32(0x4000);
  return _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(lo, round), 15), _mm_srai_epi32(_mm_add_epi32(hi, round), 15));
}

// Output row I from the pairs (T[I][2p], T[I][2p+1]), lane I % 4 of t[p][I / 4], of the
// active column pairs.
template <int I>
static inline void idct_second_pass_row(const __m128i (&t)[4][2], uint32_t active, const IdctScale &s,
                                        int16_t *out) {
  constexpr int lane = (I % 4) * 0x55;
  __m128i lo = _mm_setzero_si128(), hi = _mm_setzero_si128();
  if (active & 1) add_pair(_mm_shuffle_epi32(t[0][I / 4], lane), s.pairs[0], lo, hi);
  if (active & 2) add_pair(_mm_shuffle_epi32(t[1][I / 4], lane), s.pairs[1], lo, hi);
  if (active & 4) add_pair(_mm_shuffle_epi32(t[2][I / 4], lane), s.pairs[2], lo, hi);
  if (active & 8) add_pair(_mm_shuffle_epi32(t[3][I / 4], lane), s.pairs[3], lo, hi);
  const __m128i round = _mm_set1_epi32(0x400000);
  lo = _mm_srai_epi32(_mm_add_epi32(_mm_slli_epi32(lo, 8), round), 23);
  hi = _mm_srai_epi32(_mm_add_epi32(_mm_slli_epi32(hi, 8), round), 23);
  const __m128i v = _mm_max_epi16(_mm_min_epi16(_mm_packs_epi32(lo, hi), _mm_set1_epi16(127)), _mm_set1_epi16(-128));
  _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 8 * I), v);
}

// `rows` has bit k set when coefficient row k holds a stored value. A row of zeros gives a
// column of zeros in T, which adds nothing to the second pass.
static void idct_block_sse2(const int16_t *coef, uint32_t rows, const IdctScale &s, int16_t *out) {
  __m128i t[4][2] = {};  // column pair p: (T[i][2p], T[i][2p+1]) for rows i = 0-3, then 4-7
  uint32_t active = 0;
#pragma GCC unroll 4
  for (int p = 0; p < 4; ++p) {
    const uint32_t two = (rows >> (2 * p)) & 3;  // coefficient rows 2p and 2p + 1
    if (!two) continue;
    active |= 1u << p;
    const __m128i c0 = two & 1 ? idct_first_pass(s, coef + 16 * p) : _mm_setzero_si128();
    const __m128i c1 = two & 2 ? idct_first_pass(s, coef + 16 * p + 8) : _mm_setzero_si128();
    t[p][0] = _mm_unpacklo_epi16(c0, c1);
    t[p][1] = _mm_unpackhi_epi16(c0, c1);
  }
  [&]<int... I>(std::integer_sequence<int, I...>) {
    (idct_second_pass_row<I>(t, active, s, out), ...);
  }(std::make_integer_sequence<int, 8>{});
}
#endif

static void idct_block(const int16_t *coef, uint32_t rows, const IdctScale &s, int16_t *out) {
#if defined(__SSE2__)
  idct_block_sse2(coef, rows, s, out);
#else
  (void)rows;
  idct_block_plain(coef, s.table, out);
#endif
}

// ---- colour conversion and packing ---------------------------------------------------

// One pixel: R, G and B as signed samples after the 9-bit wrap and the clamp.
static void plain_rgb(int32_t y, int32_t cr, int32_t cb, int32_t rgb[3]) {
  const int32_t sums[3] = {y + ((cr * 359 + 128) >> 8), y + ((((-88 * cb) & ~31) + (-183 * cr) + 128) >> 8),
                           y + ((cb * 454 + 128) >> 8)};
  for (int c = 0; c < 3; ++c) rgb[c] = clamp_sample(((sums[c] + 256) & 511) - 256);
}

static uint32_t component5(int32_t sample) {
  const uint32_t u = (uint32_t)(sample + 128), c = ((u & 0xFC) + 4) >> 3;
  return c > 31 ? 31 : c;
}

static uint16_t pixel15_mask(int out_signed, int out_bit15) {
  return (uint16_t)((out_bit15 ? 0x8000 : 0) | (out_signed ? 0x4210 : 0));
}

// A 16-pixel row: Y from the left and right luma rows, Cr and Cb from one chroma row.
static void plain_row(const int16_t *y_left, const int16_t *y_right, const int16_t *cr, const int16_t *cb,
                      int32_t rgb[16][3]) {
  for (int x = 0; x < 16; ++x) plain_rgb(x < 8 ? y_left[x] : y_right[x - 8], cr[x / 2], cb[x / 2], rgb[x]);
}

static void plain_row24(const int16_t *y_left, const int16_t *y_right, const int16_t *cr, const int16_t *cb,
                        int out_signed, uint8_t *dst) {
  int32_t rgb[16][3];
  plain_row(y_left, y_right, cr, cb, rgb);
  const uint8_t flip = out_signed ? 0 : 0x80;
  for (int x = 0; x < 16; ++x)
    for (int c = 0; c < 3; ++c) dst[3 * x + c] = (uint8_t)(rgb[x][c] ^ flip);
}

static void plain_row15(const int16_t *y_left, const int16_t *y_right, const int16_t *cr, const int16_t *cb,
                        int out_signed, int out_bit15, uint8_t *dst) {
  int32_t rgb[16][3];
  plain_row(y_left, y_right, cr, cb, rgb);
  for (int x = 0; x < 16; ++x) {
    const uint16_t p = (uint16_t)((component5(rgb[x][0]) | component5(rgb[x][1]) << 5 | component5(rgb[x][2]) << 10) ^
                                  pixel15_mask(out_signed, out_bit15));
    dst[2 * x] = (uint8_t)p;
    dst[2 * x + 1] = (uint8_t)(p >> 8);
  }
}

#if defined(__SSE2__)
// What one chroma row adds to R, G and B, each sample doubled for the two pixels it
// covers: [component][half of the row].
struct ChromaTerms {
  __m128i c[3][2];
};

// (c x k + 128) >> 8 for eight chroma samples, in 32 bits: (c, 1) . (k, 128).
static inline __m128i chroma_term(__m128i c, __m128i pair) {
  const __m128i one = _mm_set1_epi16(1);
  const __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi16(c, one), pair);
  const __m128i hi = _mm_madd_epi16(_mm_unpackhi_epi16(c, one), pair);
  return _mm_packs_epi32(_mm_srai_epi32(lo, 8), _mm_srai_epi32(hi, 8));
}

static inline ChromaTerms chroma_terms_sse2(const int16_t *cr_row, const int16_t *cb_row) {
  const __m128i cr = _mm_loadu_si128(reinterpret_cast<const __m128i *>(cr_row));
  const __m128i cb = _mm_loadu_si128(reinterpret_cast<const __m128i *>(cb_row));
  // G: ((-88 x Cb) AND NOT 31) - 183 x Cr + 128, the first product cleared in 16 bits.
  const __m128i g_cb = _mm_and_si128(_mm_mullo_epi16(cb, _mm_set1_epi16(-88)), _mm_set1_epi16(~31));
  const __m128i g_pair = _mm_set1_epi32((int32_t)(((uint32_t)(uint16_t)-183 << 16) | 1));
  const __m128i round = _mm_set1_epi32(128);
  const __m128i g_lo = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(g_cb, cr), g_pair), round);
  const __m128i g_hi = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(g_cb, cr), g_pair), round);
  const __m128i terms[3] = {chroma_term(cr, _mm_set1_epi32((128 << 16) | 359)),
                            _mm_packs_epi32(_mm_srai_epi32(g_lo, 8), _mm_srai_epi32(g_hi, 8)),
                            chroma_term(cb, _mm_set1_epi32((128 << 16) | 454))};
  ChromaTerms t;
#pragma GCC unroll 3
  for (int c = 0; c < 3; ++c) {
    t.c[c][0] = _mm_unpacklo_epi16(terms[c], terms[c]);
    t.c[c][1] = _mm_unpackhi_epi16(terms[c], terms[c]);
  }
  return t;
}

// R, G and B of eight pixels, the left (half 0) or right half of a row: Y plus the
// chroma term, wrapped in 9 bits (-256..255), not yet clamped.
static inline void rgb_half_sse2(const int16_t *luma, const ChromaTerms &t, int half, __m128i rgb[3]) {
  const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i *>(luma));
#pragma GCC unroll 3
  for (int c = 0; c < 3; ++c) rgb[c] = _mm_srai_epi16(_mm_slli_epi16(_mm_add_epi16(y, t.c[c][half]), 7), 7);
}

// Four RGB0 pixels (one 32-bit lane each) as 12 bytes R, G, B in the low bytes, zeros
// above: each 64-bit lane drops its pixels' fourth bytes, then the high lane's six bytes
// move down next to the low lane's.
static inline __m128i rgb4_bytes(__m128i p) {
  const __m128i low3 = _mm_set1_epi64x(0x0000000000FFFFFFll), high3 = _mm_set1_epi64x(0x0000FFFFFF000000ll);
  const __m128i six = _mm_or_si128(_mm_and_si128(p, low3), _mm_and_si128(_mm_srli_epi64(p, 8), high3));
  return _mm_or_si128(_mm_move_epi64(six), _mm_slli_si128(_mm_unpackhi_epi64(six, _mm_setzero_si128()), 6));
}

// Packing to signed bytes saturates: that is the clamp to -128..127.
static inline void row24_sse2(const int16_t *y_left, const int16_t *y_right, const ChromaTerms &t, int out_signed,
                              uint8_t *dst) {
  __m128i left[3], right[3], bytes[3];
  rgb_half_sse2(y_left, t, 0, left);
  rgb_half_sse2(y_right, t, 1, right);
  const __m128i flip = _mm_set1_epi8(out_signed ? 0 : (char)0x80);
#pragma GCC unroll 3
  for (int c = 0; c < 3; ++c) bytes[c] = _mm_xor_si128(_mm_packs_epi16(left[c], right[c]), flip);
  const __m128i zero = _mm_setzero_si128();
  const __m128i rg[2] = {_mm_unpacklo_epi8(bytes[0], bytes[1]), _mm_unpackhi_epi8(bytes[0], bytes[1])};
  const __m128i b0[2] = {_mm_unpacklo_epi8(bytes[2], zero), _mm_unpackhi_epi8(bytes[2], zero)};
  const __m128i q[4] = {rgb4_bytes(_mm_unpacklo_epi16(rg[0], b0[0])), rgb4_bytes(_mm_unpackhi_epi16(rg[0], b0[0])),
                        rgb4_bytes(_mm_unpacklo_epi16(rg[1], b0[1])), rgb4_bytes(_mm_unpackhi_epi16(rg[1], b0[1]))};
  // 4 x 12 bytes as 3 x 16.
  __m128i *out = reinterpret_cast<__m128i *>(dst);
  _mm_storeu_si128(out, _mm_or_si128(q[0], _mm_slli_si128(q[1], 12)));
  _mm_storeu_si128(out + 1, _mm_or_si128(_mm_srli_si128(q[1], 4), _mm_slli_si128(q[2], 8)));
  _mm_storeu_si128(out + 2, _mm_or_si128(_mm_srli_si128(q[2], 8), _mm_slli_si128(q[3], 4)));
}

// The 5-bit component of a sample s clamped to -128..127 is ((s + 128) AND FCh) + 4) >> 3
// capped at 31, which is ((s >> 2) + 33) >> 1; on the unclamped wrapped sum it is the
// same once the result is held to 0..31.
static inline void row15_sse2(const int16_t *y_left, const int16_t *y_right, const ChromaTerms &t, uint16_t mask,
                              uint8_t *dst) {
  const __m128i offset = _mm_set1_epi16(33), zero = _mm_setzero_si128(), max5 = _mm_set1_epi16(31);
  const __m128i xor_mask = _mm_set1_epi16((int16_t)mask);
#pragma GCC unroll 2
  for (int half = 0; half < 2; ++half) {
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i *>(half ? y_right : y_left));
    __m128i c5[3];
#pragma GCC unroll 3
    for (int c = 0; c < 3; ++c) {
      const __m128i quarter = _mm_srai_epi16(_mm_slli_epi16(_mm_add_epi16(y, t.c[c][half]), 7), 9);
      c5[c] = _mm_min_epi16(_mm_max_epi16(_mm_srai_epi16(_mm_add_epi16(quarter, offset), 1), zero), max5);
    }
    const __m128i p = _mm_or_si128(c5[0], _mm_or_si128(_mm_slli_epi16(c5[1], 5), _mm_slli_epi16(c5[2], 10)));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + 16 * half), _mm_xor_si128(p, xor_mask));
  }
}

static void mdec_encode_row24_sse2(const int16_t *y_left, const int16_t *y_right, const int16_t *cr,
                                   const int16_t *cb, int out_signed, uint8_t *dst) {
  row24_sse2(y_left, y_right, chroma_terms_sse2(cr, cb), out_signed, dst);
}

static void encode_row15_sse2(const int16_t *y_left, const int16_t *y_right, const int16_t *cr, const int16_t *cb,
                              int out_signed, int out_bit15, uint8_t *dst) {
  row15_sse2(y_left, y_right, chroma_terms_sse2(cr, cb), pixel15_mask(out_signed, out_bit15), dst);
}
#endif

static void encode_row24(const int16_t *y_left, const int16_t *y_right, const int16_t *cr, const int16_t *cb,
                         int out_signed, uint8_t *dst) {
#if defined(__SSE2__)
  mdec_encode_row24_sse2(y_left, y_right, cr, cb, out_signed, dst);
#else
  plain_row24(y_left, y_right, cr, cb, out_signed, dst);
#endif
}

static void encode_row15(const int16_t *y_left, const int16_t *y_right, const int16_t *cr, const int16_t *cb,
                         int out_signed, int out_bit15, uint8_t *dst) {
#if defined(__SSE2__)
  encode_row15_sse2(y_left, y_right, cr, cb, out_signed, out_bit15, dst);
#else
  plain_row15(y_left, y_right, cr, cb, out_signed, out_bit15, dst);
#endif
}

// ---- decode command ------------------------------------------------------------------

enum { BLOCK_CR, BLOCK_CB, BLOCK_Y1, BLOCK_Y2, BLOCK_Y3, BLOCK_Y4 };

// A decoded block of samples; false when no input was left for it. `coef` is all zeros
// before and after.
static bool decode_block(RleInput &in, const uint8_t *quant, const IdctScale &scale, int16_t *coef,
                         int16_t *samples) {
  uint32_t rows;
  if (!decode_rle_block(in, quant, coef, &rows)) return false;
  idct_block(coef, rows, scale, samples);
  for (; rows; rows &= rows - 1) std::memset(coef + 8 * __builtin_ctz(rows), 0, 8 * sizeof coef[0]);
  return true;
}

// Rows in order: the top half from Y1 and Y2, the bottom half from Y3 and Y4; chroma
// row y / 2 serves rows y and y + 1.
static void write_macroblock(const int16_t (*blocks)[64], uint8_t *dst) {
  const MdecState &m = g_mdec;
  for (int y = 0; y < 16; y += 2) {
    const int16_t *cr = blocks[BLOCK_CR] + 8 * (y / 2), *cb = blocks[BLOCK_CB] + 8 * (y / 2);
#if defined(__SSE2__)
    const ChromaTerms terms = chroma_terms_sse2(cr, cb);
#endif
#pragma GCC unroll 2
    for (int row = y; row < y + 2; ++row) {
      const int16_t *left = blocks[row < 8 ? BLOCK_Y1 : BLOCK_Y3] + 8 * (row & 7);
      const int16_t *right = blocks[row < 8 ? BLOCK_Y2 : BLOCK_Y4] + 8 * (row & 7);
#if defined(__SSE2__)
      if (m.out_depth == 2)
        row24_sse2(left, right, terms, m.out_signed, dst + 48 * row);
      else
        row15_sse2(left, right, terms, pixel15_mask(m.out_signed, m.out_bit15), dst + 32 * row);
#else
      if (m.out_depth == 2)
        encode_row24(left, right, cr, cb, m.out_signed, dst + 48 * row);
      else
        encode_row15(left, right, cr, cb, m.out_signed, m.out_bit15, dst + 32 * row);
#endif
    }
  }
}

// Monochrome: one byte per sample in row order.
static void write_mono_block(const int16_t *samples, uint8_t *dst) {
  const uint8_t flip = g_mdec.out_signed ? 0 : 0x80;
  for (int i = 0; i < 64; ++i) dst[i] = (uint8_t)(samples[i] ^ flip);
}

// The next unit's output place, or null when the buffer cannot hold it (the unit is then
// decoded but writes nothing).
static uint8_t *claim_output(uint32_t bytes) {
  MdecState &m = g_mdec;
  if (!mdec_ensure_output_capacity(m.out_size + bytes)) return nullptr;
  uint8_t *dst = m.out + m.out_size;
  m.out_size += bytes;
  return dst;
}

void mdec_decode_run() {
  MdecState &m = g_mdec;
  mdec_set_decode_count(mdec_get_decode_count() + 1);
  m.out_size = m.out_pos = 0;
  m.blocks_done = m.blocks_started = m.result = m.consumed = 0;
  m.supplied = m.param_count;
  m.words_read = m.empty_reads = 0;
  RleInput in{m.params, m.param_count, 0};
  IdctScale scale;
  idct_prepare(m.scale, &scale);
  alignas(16) int16_t blocks[6][64], coef[64] = {};
  if (m.out_depth >= 2) {
    const uint32_t unit = m.out_depth == 2 ? 768 : 512;
    while (in.pos < in.count && !m.result) {
      for (int b = BLOCK_CR; b <= BLOCK_Y4 && !m.result; ++b)
        if (!decode_block(in, b <= BLOCK_CB ? m.quant_chroma : m.quant_luma, scale, coef, blocks[b]))
          m.result = 2 + b;
      if (m.result) break;
      ++m.blocks_done;
      if (uint8_t *dst = claim_output(unit)) write_macroblock(blocks, dst);
    }
    mdec_set_last_color_decode((int64_t)psx_get_cycle_count());
  } else {
    while (in.pos < in.count) {
      if (!decode_block(in, m.quant_luma, scale, coef, blocks[0])) {
        m.result = 4;
        break;
      }
      ++m.blocks_done;
      if (uint8_t *dst = claim_output(64)) write_mono_block(blocks[0], dst);
    }
  }
  if (!m.result) m.result = 1;
  m.consumed = in.pos;
}

// ---- start-up self-test ----------------------------------------------------------------

namespace {
struct SelfTestRandom {
  uint32_t state = 0x2545F491u;
  uint32_t next() {  // xorshift32
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
  int16_t in_range(int32_t lo, int32_t hi) { return (int16_t)(lo + (int32_t)(next() % (uint32_t)(hi - lo + 1))); }
};
}  // namespace

static bool idct_matches(const int16_t *coef, const IdctScale &scale) {
  uint32_t rows = 0;
  for (int i = 0; i < 64; ++i)
    if (coef[i]) rows |= 1u << (i / 8);
  alignas(16) int16_t fast[64], plain[64];
  idct_block(coef, rows, scale, fast);
  idct_block_plain(coef, scale.table, plain);
  return std::memcmp(fast, plain, sizeof fast) == 0;
}

static bool rows_match(SelfTestRandom &rnd, int out_signed) {
  int16_t y[16], cr[8], cb[8];
  for (auto &v : y) v = rnd.in_range(-128, 127);
  for (int i = 0; i < 8; ++i) {
    cr[i] = rnd.in_range(-128, 127);
    cb[i] = rnd.in_range(-128, 127);
  }
  uint8_t fast[48], plain[48];
  encode_row24(y, y + 8, cr, cb, out_signed, fast);
  plain_row24(y, y + 8, cr, cb, out_signed, plain);
  if (std::memcmp(fast, plain, sizeof fast)) return false;
  const int bit15 = (int)(rnd.next() & 1);
  encode_row15(y, y + 8, cr, cb, out_signed, bit15, fast);
  plain_row15(y, y + 8, cr, cb, out_signed, bit15, plain);
  return std::memcmp(fast, plain, 32) == 0;
}

void mdec_self_test() {
  int16_t scale[64];
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) scale[8 * r + c] = (int16_t)(-1024 + 256 * (((c - r) % 9 + 9) % 9));
  IdctScale prepared;
  idct_prepare(scale, &prepared);
  SelfTestRandom rnd;
  alignas(16) int16_t coef[64];
  for (int n = 0; n < 512; ++n) {
    std::memset(coef, 0, sizeof coef);
    if (n < 8) {
      coef[0] = (int16_t)(100 * n);
    } else {
      const uint32_t kept = n % 2 ? 0xFF : rnd.next();  // half of them with rows of zeros
      for (int i = 0; i < 64; ++i) coef[i] = (kept >> (i / 8)) & 1 ? rnd.in_range(-16384, 16383) : 0;
    }
    if (!idct_matches(coef, prepared)) psx_fatal_haltf("MDEC self-test: the fast IDCT differs on block %d", n);
  }
  for (int n = 0; n < 256 + 64; ++n)
    if (!rows_match(rnd, n >= 256)) psx_fatal_haltf("MDEC self-test: the fast row packing differs on row %d", n);
}
