// The MDEC tests' reference decoder: straight from the formulas, one sample at a time.
#include "tests/mdec/mdec_reference.h"

#include <algorithm>
#include <cmath>

// The standard JPEG zigzag: position k holds the row-major index row * 8 + column.
static const int kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// The low ten bits read as two's complement: 0x1FF gives 511, 0x200 gives -512 and 0x3FF gives -1.
// The six bits above them, a scale or a run, are ignored.
static int signed10(uint16_t h) { return (h & 0x200) ? (int)(h & 0x3FF) - 1024 : (int)(h & 0x3FF); }
static int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

std::vector<int16_t> ref_standard_scale() {
  std::vector<int16_t> s(64);
  const double pi = std::acos(-1.0);
  for (int k = 0; k < 8; ++k)
    for (int n = 0; n < 8; ++n) {
      const double a = k == 0 ? std::sqrt(0.5) : 1.0;
      // Row k is the frequency and n the sample position. Row 0 is flat at 23170, and the largest
      // entry (k = 1, n = 0) is 32138, so the values fit a signed halfword.
      s[8 * k + n] = (int16_t)std::lround(std::min(32767.0, 32768.0 * a * std::cos((2 * n + 1) * k * pi / 16)));
    }
  return s;
}

RefTables ref_standard_tables() {
  RefTables t;
  for (int k = 0; k < 64; ++k) {
    t.luma[k] = (uint8_t)(2 + k / 2);
    t.chroma[k] = (uint8_t)(3 + k / 3);
  }
  // Entry 0 divides the DC, so both tables share a step of 2 there; without this line chroma would
  // start at 3.
  t.luma[0] = t.chroma[0] = 2;
  std::vector<int16_t> s = ref_standard_scale();
  std::copy(s.begin(), s.end(), t.scale);
  return t;
}

namespace {

// Coefficients of one block by row and column, as the IDCT takes them: the decoder
// stores zigzag position k at column-major place of kZigzag[k].
struct Block {
  int c[8][8] = {};
};

// The read position carries over from one block to the next, so one Reader must serve a whole
// stream. It keeps a reference, and the vector has to outlive it.
struct Reader {
  const std::vector<uint16_t> &h;
  size_t at = 0;
  uint32_t started = 0;

  // False means that no halfword was left for a DC word. A block cut off after its DC word still
  // returns true, with the coefficients read so far and zeros elsewhere.
  bool block(const uint8_t *quant, Block *b) {
    *b = Block{};
    if (at >= h.size()) return false;
    ++started;
    while (h[at] == 0xFE00 && at + 1 < h.size()) ++at;
    // The loop above stops at the last halfword, so this read stays in range. A final 0xFE00 is
    // therefore taken as a DC word with scale 63 and DC -512.
    const uint16_t first = h[at++];
    const int scale = first >> 10, dc = signed10(first);
    // Values carry four fraction bits and are pulled half a unit towards zero: DC 64 with quant 2
    // gives 64 * 2 * 16 - 8 = 2040, which the IDCT turns into flat samples of 16.
    int v = quant[0] == 0 ? dc * 32 : dc * quant[0] * 16 + (dc > 0 ? -8 : dc < 0 ? 8 : 0);
    b->c[0][0] = clamp(v, -16384, 16383);
    int position = 0;
    while (at < h.size()) {
      const uint16_t code = h[at++];
      if (code == 0xFE00) break;
      // The run counts skipped zeros, hence the extra 1. A code that lands past 63 stores nothing
      // but has already been consumed, so the next block starts after it.
      position += (code >> 10) + 1;
      if (position > 63) break;
      const int ac = signed10(code), m = quant[position] * scale;
      if (m == 0) {
        v = ac * 32;
      } else {
        const int product = ac * m;
        // The floor matters for negative products, where integer division would round towards
        // zero: ac -3 with m 3 gives -9 / 8, floored to -2, then -2 * 16 + 8 = -24.
        v = (int)std::floor(product / 8.0) * 16 + (ac > 0 ? -8 : ac < 0 ? 8 : 0);
      }
      const int z = kZigzag[position];
      b->c[z % 8][z / 8] = clamp(v, -16384, 16383);  // transposed
      // A full block needs no end code, so the next halfword may already be another block's DC
      // word. If an end code does follow, the next call skips it as padding.
      if (position == 63) break;
    }
    return true;
  }
};

// The two passes with S = the scale table transposed and divided by 8; the second pass
// keeps only the low 24 bits of its sum (after rounding) as a signed value.
void idct(const Block &b, const int16_t *raw_scale, int out[8][8]) {
  int s[8][8], t[8][8];
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) s[r][c] = raw_scale[8 * c + r] >> 3;
  for (int j = 0; j < 8; ++j)
    for (int i = 0; i < 8; ++i) {
      int64_t sum = 0;
      for (int k = 0; k < 8; ++k) sum += (int64_t)s[j][k] * b.c[i][k];
      // Adding 0x4000 rounds to nearest before the shift by 15. The result is cut to 16 bits with
      // no clamp, so an oversized sum wraps here.
      t[j][i] = (int16_t)((sum + 0x4000) >> 15);
    }
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) {
      int64_t sum = 0;
      for (int k = 0; k < 8; ++k) sum += (int64_t)s[j][k] * t[i][k];
      // Bit 23 becomes the sign, so the shifted value lies in -256 to 255 before the clamp. A sum
      // that would give 256 comes out as -256 and ends at -128, not 127.
      int64_t low = (sum + 0x4000) & 0xFFFFFF;
      if (low & 0x800000) low -= 0x1000000;
      out[i][j] = clamp((int)(low >> 15), -128, 127);
    }
}

// The low nine bits are sign-extended before the clamp: 200 stays 200 and becomes 127, while 300
// wraps to -212 and becomes -128.
int wrap9_clamp(int v) { return clamp(((v & 0x1FF) ^ 0x100) - 0x100, -128, 127); }

void rgb(int y, int cr, int cb, int out[3]) {
  // The mask rounds the Cb term down to a multiple of 32 before the Cr term joins it: cb = 1 gives
  // -88, which becomes -96.
  const int g_cb = (-88 * cb) & ~31;
  out[0] = wrap9_clamp(y + ((cr * 359 + 128) >> 8));
  out[1] = wrap9_clamp(y + ((g_cb - 183 * cr + 128) >> 8));
  out[2] = wrap9_clamp(y + ((cb * 454 + 128) >> 8));
}

// Drops the two lowest bits, then rounds to the nearest multiple of 8: sample -5 is 123, cut to
// 120, giving 15, while -4 is 124 and gives 16. The top value would reach 32, hence the limit of
// 31.
int five_bits(int sample) { return std::min(((sample + 128) / 4 * 4 + 4) / 8, 31); }

}  // namespace

// Result 1 means the input ended between units, which includes an empty stream; in colour, 2 + b
// names the block that was missing. blocks_done counts macroblocks in colour and single blocks in
// monochrome, whereas blocks_started counts single blocks at every depth.
RefDecode ref_decode(const std::vector<uint16_t> &stream, const RefTables &t, int depth, bool out_signed,
                     bool bit15) {
  RefDecode r;
  Reader in{stream};
  if (depth >= 2) {
    // Cr, Cb, Y1 (top left), Y2 (top right), Y3 (bottom left), Y4 (bottom right).
    while (in.at < stream.size() && !r.result) {
      int px[6][8][8];
      for (int b = 0; b < 6 && !r.result; ++b) {
        Block coef;
        if (in.block(b < 2 ? t.chroma : t.luma, &coef))
          idct(coef, t.scale, px[b]);
        else
          r.result = 2 + b;
      }
      // An incomplete macroblock adds no output, though its blocks still count in blocks_started
      // and consumed.
      if (r.result) break;
      ++r.blocks_done;
      for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
          // Pixel x = 9, y = 3 takes px[3] (Y2) at row 3, column 1, and the chroma samples at row
          // 1, column 4, since each of those covers 2x2 pixels.
          const int luma = px[2 + (y / 8) * 2 + x / 8][y % 8][x % 8];
          int c[3];
          rgb(luma, px[0][y / 2][x / 2], px[1][y / 2][x / 2], c);
          if (depth == 2) {
            for (int k = 0; k < 3; ++k) r.out.push_back((uint8_t)(out_signed ? c[k] : c[k] + 128));
          } else {
            int p = five_bits(c[0]) + 32 * five_bits(c[1]) + 1024 * five_bits(c[2]);
            if (bit15) p ^= 0x8000;
            // Flips the top bit of each five-bit field, turning 0..31 into signed form, and leaves
            // bit 15 alone: 0x7FFF becomes 0x3DEF.
            if (out_signed) p ^= 0x4210;
            r.out.push_back((uint8_t)(p & 0xFF));
            r.out.push_back((uint8_t)(p >> 8));
          }
        }
    }
  } else {
    while (in.at < stream.size()) {
      Block coef;
      if (!in.block(t.luma, &coef)) {
        r.result = 4;
        break;
      }
      int px[8][8];
      idct(coef, t.scale, px);
      ++r.blocks_done;
      for (auto &row : px)
        for (int v : row) r.out.push_back((uint8_t)(out_signed ? v : v + 128));
    }
  }
  if (!r.result) r.result = 1;
  r.consumed = (uint32_t)in.at;
  r.blocks_started = in.started;
  return r;
}

// Fields are masked, not clamped: DC -100 with scale 1 is stored as 0x079C, and a value of 512
// would read back as -512.
void ref_append_block(std::vector<uint16_t> *stream, const RefBlock &b) {
  stream->push_back((uint16_t)((b.scale & 63) << 10 | (b.dc & 0x3FF)));
  for (const RefCoefficient &c : b.ac) stream->push_back((uint16_t)((c.run & 63) << 10 | (c.value & 0x3FF)));
  if (b.end_code) stream->push_back(0xFE00);
}

std::vector<uint16_t> ref_random_stream(uint32_t seed, uint32_t blocks) {
  uint32_t x = seed * 2654435761u + 1;
  auto next = [&](uint32_t n) {
    x = x * 1664525u + 1013904223u;
    return (x >> 8) % n;
  };
  std::vector<uint16_t> s;
  for (uint32_t i = 0; i < blocks; ++i) {
    RefBlock b{(int)next(64), (int)next(1024) - 512, {}, true};
    int position = 0;
    const int count = (int)next(24);
    for (int k = 0; k < count && position < 63; ++k) {
      const int run = (int)next(next(4) ? 4 : 12);
      if (position + run + 1 > 63) break;
      position += run + 1;
      // Range and offset are drawn separately, so values span -512 to 991. Those above 511 wrap
      // when appended: 991 reads back as -33.
      int value = (int)next(next(8) ? 64 : 1024) - (next(8) ? 32 : 512);
      if (value == 0) value = 1;
      b.ac.push_back({run, value});
    }
    b.end_code = position < 63;  // a block that reaches position 63 ends without one
    ref_append_block(&s, b);
  }
  if (s.size() % 2) s.insert(s.begin(), 0xFE00);  // padding before a DC word is skipped
  return s;
}

// Samples of the synthetic picture at pixel (x, y): Y, Cr, Cb.
static void picture_sample(int x, int y, int out[3]) {
  const double dx = x - 40.0, dy = y - 28.0;
  double luma = 90 * std::sin(x / 23.0) * std::cos(y / 17.0) + 6 * (((x / 6 + y / 9) % 3) - 1);
  if (dx * dx + dy * dy < 400) luma = 110;  // the disc
  out[0] = clamp((int)std::lround(luma), -128, 127);
  out[1] = clamp((int)std::lround(60 * std::sin((x + y) / 40.0)), -128, 127);
  out[2] = clamp((int)std::lround(dx * dx + dy * dy < 400 ? -70 : 50 * std::cos((x - y) / 50.0)), -128, 127);
}

// One 8x8 block of samples coded: F(u, v) by the orthonormal DCT, DC = F / quant[0], AC =
// 8 F / (quant x qscale), the inverse of how the decoder scales them.
static void encode_block(const int f[8][8], const uint8_t *quant, int qscale, std::vector<uint16_t> *stream) {
  const double pi = std::acos(-1.0);
  RefBlock b{qscale, 0, {}, true};
  int last = 0;
  for (int k = 0; k < 64; ++k) {
    const int u = kZigzag[k] % 8, v = kZigzag[k] / 8;
    double sum = 0;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) sum += f[y][x] * std::cos((2 * x + 1) * u * pi / 16) * std::cos((2 * y + 1) * v * pi / 16);
    const double coefficient = sum * (u ? 1 : std::sqrt(0.5)) * (v ? 1 : std::sqrt(0.5)) / 4;
    if (k == 0) {
      // With quant[0] = 2, a flat block of -128 has F = -1024 and gives DC -512, the lowest value
      // the field holds.
      b.dc = clamp((int)std::lround(coefficient / quant[0]), -512, 511);
      continue;
    }
    const int ac = clamp((int)std::lround(8 * coefficient / (quant[k] * qscale)), -512, 511);
    if (!ac) continue;
    // The run is the number of zeros since the last stored position; starting at 0 accounts for
    // the DC. Coefficients at positions 1 and 4 get runs 0 and 2.
    b.ac.push_back({k - last - 1, ac});
    last = k;
  }
  b.end_code = last < 63;
  ref_append_block(stream, b);
}

std::vector<uint16_t> ref_picture_stream(const RefTables &t, uint32_t columns, uint32_t rows, int qscale) {
  std::vector<uint16_t> s;
  for (uint32_t mx = 0; mx < columns; ++mx)
    for (uint32_t my = 0; my < rows; ++my) {
      int px[16][16][3];
      for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) picture_sample((int)mx * 16 + x, (int)my * 16 + y, px[y][x]);
      int f[8][8];
      for (int c = 1; c <= 2; ++c) {  // Cr, Cb: the mean of each 2x2 square
        for (int y = 0; y < 8; ++y)
          for (int x = 0; x < 8; ++x)
            f[y][x] = (px[2 * y][2 * x][c] + px[2 * y][2 * x + 1][c] + px[2 * y + 1][2 * x][c] +
                       px[2 * y + 1][2 * x + 1][c]) / 4;
        encode_block(f, t.chroma, qscale, &s);
      }
      for (int b = 0; b < 4; ++b) {  // Y1 to Y4
        for (int y = 0; y < 8; ++y)
          for (int x = 0; x < 8; ++x) f[y][x] = px[(b / 2) * 8 + y][(b % 2) * 8 + x][0];
        encode_block(f, t.luma, qscale, &s);
      }
    }
  // Padding goes in front because a trailing 0xFE00 would be read as the DC word of an extra
  // block.
  if (s.size() % 2) s.insert(s.begin(), 0xFE00);
  return s;
}

// The first halfword of each pair takes the low half of the word.
static void append_halfwords(std::vector<uint32_t> *words, const uint16_t *h, size_t n) {
  for (size_t i = 0; i < n; i += 2) words->push_back(h[i] | (uint32_t)(i + 1 < n ? h[i + 1] : 0xFE00) << 16);
}

std::vector<uint32_t> ref_decode_command(const std::vector<uint16_t> &stream, int depth, bool out_signed, bool bit15) {
  // The length is in words, rounded up: 384 halfwords at depth 3 with bit 15 set give 0x3A0000C0.
  // It is not masked, so a stream must stay within 0xFFFF words to keep clear of the flags.
  std::vector<uint32_t> w{0x20000000u | (uint32_t)depth << 27 | (uint32_t)out_signed << 26 | (uint32_t)bit15 << 25 |
                          (uint32_t)((stream.size() + 1) / 2)};
  append_halfwords(&w, stream.data(), stream.size());
  return w;
}

std::vector<uint32_t> ref_quant_command(const RefTables &t, bool with_chroma) {
  std::vector<uint32_t> w{with_chroma ? 0x40000001u : 0x40000000u};
  uint8_t bytes[128];
  std::copy(t.luma, t.luma + 64, bytes);
  std::copy(t.chroma, t.chroma + 64, bytes + 64);
  // The command is 17 words long with luma alone and 33 with chroma.
  for (int i = 0; i < (with_chroma ? 128 : 64); i += 4)
    w.push_back(bytes[i] | bytes[i + 1] << 8 | bytes[i + 2] << 16 | (uint32_t)bytes[i + 3] << 24);
  return w;
}

std::vector<uint32_t> ref_scale_command(const RefTables &t) {
  std::vector<uint32_t> w{0x60000000u};
  append_halfwords(&w, reinterpret_cast<const uint16_t *>(t.scale), 64);
  return w;
}
