// Screen colour response tables. Each 5-bit channel is linearised by the screen's gamma
// and gain, carried from the screen's primaries to the target's (Rec. 709 or Display P3,
// both with a D65 white) by their RGB-to-XYZ matrices, lifted by the screen's black level
// and encoded with the sRGB curve.
#include "runtime/gpu/color_lut.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

// Fills a table of 32,768 RGB triples once, so that mapping a colour later is a single indexed
// read. color_lut_create either widens the channels directly or takes a screen's constants from
// screen_of, joins two rgb_to_xyz matrices into one, and runs each colour through it and encode.
// Nothing is shared between tables, and each lives until its creator passes it to
// color_lut_destroy.
int color_lut_screen_kind_from_name(const char *name, int *kind) {
  // The index found is the kind, so the order must match ScreenKind.
  static const char *const kNames[] = {"raw", "crt", "composite", "trinitron"};
  if (!name || !kind) return 0;
  for (int i = 0; i < 4; i++)
    if (std::strcmp(name, kNames[i]) == 0) {
      *kind = i;
      return 1;
    }
  return 0;
}

namespace {

struct Mat3 {
  double m[3][3];
};

struct Chromaticity {
  double x, y;
};

struct Primaries {
  Chromaticity red, green, blue, white;
};

struct Screen {
  Primaries primaries;
  double black, gain, gamma;
};

constexpr Chromaticity kD65 = {0.3127, 0.329};
constexpr Primaries kRec709 = {{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}, kD65};
constexpr Primaries kDisplayP3 = {{0.68, 0.32}, {0.265, 0.69}, {0.15, 0.06}, kD65};

// Cofactors divided by the determinant. The matrix must not be singular, which holds for primaries
// that form a real triangle.
Mat3 inverse(const Mat3 &a) {
  const double(*m)[3] = a.m;
  const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                     m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  Mat3 r;
  r.m[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
  r.m[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
  r.m[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
  r.m[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
  r.m[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
  r.m[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
  r.m[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
  r.m[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
  r.m[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
  return r;
}

Mat3 multiply(const Mat3 &a, const Mat3 &b) {
  // Zeroed because the loops add into it.
  Mat3 r{};
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++)
      for (int k = 0; k < 3; k++) r.m[i][j] += a.m[i][k] * b.m[k][j];
  return r;
}

// XYZ of a chromaticity at luminance 1.
void xyz(Chromaticity c, double out[3]) {
  // y must not be 0. D65 gives about 0.9505, 1 and 1.0891.
  out[0] = c.x / c.y;
  out[1] = 1.0;
  out[2] = (1.0 - c.x - c.y) / c.y;
}

// The RGB-to-XYZ matrix: one column per primary, scaled so that RGB 1 is the white.
Mat3 rgb_to_xyz(const Primaries &p) {
  Mat3 cols;
  const Chromaticity prim[3] = {p.red, p.green, p.blue};
  for (int j = 0; j < 3; j++) {
    double v[3];
    xyz(prim[j], v);
    for (int i = 0; i < 3; i++) cols.m[i][j] = v[i];
  }
  double w[3];
  xyz(p.white, w);
  const Mat3 inv = inverse(cols);
  double s[3];
  // Solves cols * s = white, so the three scaled columns add up to the white's XYZ. The inverse
  // has to come from the unscaled columns.
  for (int i = 0; i < 3; i++) s[i] = inv.m[i][0] * w[0] + inv.m[i][1] * w[1] + inv.m[i][2] * w[2];
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) cols.m[i][j] *= s[j];
  return cols;
}

// A negative strength picks the default, and values above 1 count as 1. For crt, 0.5 gives gamma
// 2.4 + 0.4 * 0.5 = 2.6; composite defaults to 0.25 and so 2.5. Trinitron ignores strength.
Screen screen_of(int kind, double strength) {
  constexpr Primaries kSmpte = {{0.63, 0.34}, {0.31, 0.595}, {0.155, 0.07}, kD65};
  constexpr Primaries kTrinitron = {{0.625, 0.34}, {0.28, 0.595}, {0.155, 0.07}, kD65};
  switch (kind) {
    case SCREEN_CRT: return {kSmpte, 0.004, 0.92, 2.4 + 0.4 * std::min(strength < 0 ? 0.0 : strength, 1.0)};
    case SCREEN_COMPOSITE: return {kSmpte, 0.012, 0.90, 2.4 + 0.4 * std::min(strength < 0 ? 0.25 : strength, 1.0)};
    default: return {kTrinitron, 0.002, 0.95, 2.35};
  }
}

uint8_t encode(double value, double black) {
  // The matrix can yield values outside 0 to 1 for colours the target cannot show, so they are
  // clamped before the lift. With crt's black of 0.004, an input of 0 ends up as 13, not 0.
  double v = std::clamp(value, 0.0, 1.0) * (1.0 - black) + black;
  v = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
  return (uint8_t)std::floor(std::min(v, 1.0) * 255.0 + 0.5);
}

}  // namespace

ColorLut *color_lut_create(const ColorLutCreate *record) {
  // The parentheses zero the table, which leaves passthrough at 0 for the screen kinds.
  ColorLut *t = new (std::nothrow) ColorLut();
  if (!t) return nullptr;
  if (!record || record->kind <= SCREEN_RAW || record->kind > SCREEN_TRINITRON) {
    t->passthrough = 1;
    for (uint32_t i = 0; i < 32768; i++)
      for (int c = 0; c < 3; c++) {
        const uint32_t v = (i >> (5 * c)) & 31;
        // Repeats the top bits at the bottom so the full range is reached: 31 gives 248 | 7 = 255,
        // and 16 gives 128 | 4 = 132.
        t->rgb[3 * i + c] = (uint8_t)(v << 3 | v >> 2);
      }
    return t;
  }
  const Screen screen = screen_of(record->kind, record->strength);
  // The right-hand matrix acts first: screen RGB to XYZ, then XYZ to target RGB. Both sides share
  // the D65 white, so greys stay grey.
  const Mat3 to_target =
      multiply(inverse(rgb_to_xyz(record->target == 1 ? kDisplayP3 : kRec709)), rgb_to_xyz(screen.primaries));
  double linear[32];
  // Computed once per channel value instead of for each entry. For trinitron, 16 gives (16 /
  // 31)^2.35 * 0.95, about 0.20.
  for (int c = 0; c < 32; c++) linear[c] = std::min(1.0, std::pow(c / 31.0, screen.gamma) * screen.gain);
  for (uint32_t i = 0; i < 32768; i++) {
    // The top channel needs no mask because i stays below 32768.
    const double in[3] = {linear[i & 31], linear[(i >> 5) & 31], linear[i >> 10]};
    for (int row = 0; row < 3; row++) {
      const double *m = to_target.m[row];
      t->rgb[3 * i + row] = encode(m[0] * in[0] + m[1] * in[1] + m[2] * in[2], screen.black);
    }
  }
  return t;
}

void color_lut_destroy(ColorLut *table) { delete table; }

int color_lut_is_passthrough(const ColorLut *table) { return table ? table->passthrough : 0; }

void color_lut_map555(const ColorLut *table, uint32_t colour, uint8_t *r, uint8_t *g, uint8_t *b) {
  // Bit 15 is dropped, so 0xFFFF reads the same entry as 0x7FFF. The table must not be null here.
  const uint8_t *e = &table->rgb[3 * (colour & 0x7FFF)];
  *r = e[0];
  *g = e[1];
  *b = e[2];
}
