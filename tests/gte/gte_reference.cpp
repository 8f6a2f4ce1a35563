// Plain-formula GTE model used as the tests' oracle (see gte_reference.h).
#include "tests/gte/gte_reference.h"

namespace {

using i128 = __int128;
// The accumulator is a signed 44-bit number, -2^43 to 2^43 - 1. Sums are held in 128 bits, so the
// range checks see the true value before it is wrapped.
constexpr i128 kP43 = i128{1} << 43;
constexpr i128 kP44 = i128{1} << 44;

i128 lo16s(uint32_t w) { return static_cast<int16_t>(w & 0xFFFF); }
i128 hi16s(uint32_t w) { return static_cast<int16_t>(w >> 16); }

// Floor division by 2^n.
i128 floor_shift(i128 v, int n) {
  const i128 p = i128{1} << n;
  // C++ division rounds towards zero, so negatives need the correction: -5 shifted by 1 is -((5 +
  // 1) / 2) = -3, not -2.
  return v >= 0 ? v / p : -((-v + p - 1) / p);
}

// The low 32 bits read as signed.
int32_t low32s(i128 v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned __int128>(v))); }

// Working state of one command. The accessors read the registers live, so a step that writes IR or
// MAC changes what later reads return; methods that need the old values copy them first. Flags
// gather in flag and reach control register 31 only at the end of run.
struct Ref {
  RefGte &g;
  uint32_t flag = 0;
  int shift = 0;
  bool lm = false;

  // ---- register fields ----
  i128 vx(int n) const { return lo16s(g.d[2 * n]); }
  // Vector n fills two data registers: x and y are the low and high halves of 2n, z the low half
  // of 2n + 1.
  i128 vy(int n) const { return hi16s(g.d[2 * n]); }
  i128 vz(int n) const { return lo16s(g.d[2 * n + 1]); }
  i128 color(int i) const { return (g.d[6] >> (8 * i)) & 0xFF; }  // 0 R, 1 G, 2 B
  uint32_t code() const { return g.d[6] >> 24; }
  i128 ir(int i) const { return lo16s(g.d[8 + i]); }
  i128 sx(int i) const { return lo16s(g.d[12 + i]); }
  i128 sy(int i) const { return hi16s(g.d[12 + i]); }
  i128 sz(int i) const { return g.d[16 + i] & 0xFFFF; }
  i128 mac(int i) const { return static_cast<int32_t>(g.d[24 + i]); }
  // Matrix 0 RT, 1 LLM, 2 LCM: element (row, column).
  i128 matrix(int m, int r, int k) const {
    // Nine 16-bit elements lie row by row, two to a word, low half first. Row 1, column 1 is e =
    // 4, the low half of the third word. Matrices start 8 registers apart.
    const int e = 3 * r + k;
    const uint32_t w = g.c[8 * m + e / 2];
    return e % 2 ? hi16s(w) : lo16s(w);
  }
  i128 tr(int i) const { return static_cast<int32_t>(g.c[5 + i]); }
  i128 bk(int i) const { return static_cast<int32_t>(g.c[13 + i]); }
  i128 fc(int i) const { return static_cast<int32_t>(g.c[21 + i]); }
  i128 ofx() const { return static_cast<int32_t>(g.c[24]); }
  i128 ofy() const { return static_cast<int32_t>(g.c[25]); }
  // Unsigned, unlike the neighbouring 16-bit fields: 0xFFFF is 65535 here, not -1.
  uint32_t h() const { return g.c[26] & 0xFFFF; }
  i128 dqa() const { return lo16s(g.c[27]); }
  i128 dqb() const { return static_cast<int32_t>(g.c[28]); }
  i128 zsf3() const { return lo16s(g.c[29]); }
  i128 zsf4() const { return lo16s(g.c[30]); }

  // ---- checks ----
  i128 clamp(i128 v, i128 lo, i128 hi, uint32_t bit) {
    // Bits are only ever added, so an early saturation stays visible. A bit of 0 clamps silently,
    // which rtp uses for IR3.
    if (v < lo) {
      flag |= bit;
      return lo;
    }
    if (v > hi) {
      flag |= bit;
      return hi;
    }
    return v;
  }
  // MACi range test and the accumulator's 44-bit wrap.
  i128 mac_check(int i, i128 v) {
    // For i = 1 to 3, overflow sets bits 30, 29, 28 and underflow sets 27, 26, 25.
    if (v > kP43 - 1) flag |= 1u << (31 - i);
    if (v < -kP43) flag |= 1u << (28 - i);
    // Wraps modulo 2^44: a value of 2^43 becomes -2^43. The % operator keeps the sign of its left
    // side, hence the correction for a negative remainder.
    i128 m = (v + kP43) % kP44;
    if (m < 0) m += kP44;
    return m - kP43;
  }
  // Only flags; the value is not changed. Callers store its low 32 bits themselves.
  void mac0_check(i128 v) {
    if (v > 0x7FFFFFFF) flag |= 1u << 16;
    if (v < -i128{0x80000000LL}) flag |= 1u << 15;
  }
  i128 sum3(int i, i128 base, i128 a, i128 x, i128 b, i128 y, i128 c, i128 z) {
    // Partial sums are checked and wrapped one product at a time, so an overflow halfway is
    // flagged even if the total fits. The last addition comes back unchecked, and the caller must
    // pass it through mac_check.
    i128 v = mac_check(i, base + a * x);
    v = mac_check(i, v + b * y);
    return v + c * z;
  }
  void set_ir(int i, i128 v) { g.d[8 + i] = static_cast<uint32_t>(static_cast<int32_t>(v)); }
  void set_mac_ir(int i, i128 v, bool use_lm) {
    // The order is check, shift, cut to 32 bits, then clamp. IR is clamped from the cut value:
    // with a shift of 0, 2^32 leaves MAC and IR at 0 and sets no IR flag.
    const int32_t m = low32s(floor_shift(mac_check(i, v), shift));
    g.d[24 + i] = static_cast<uint32_t>(m);
    set_ir(i, clamp(m, use_lm ? 0 : -0x8000, 0x7FFF, 1u << (25 - i)));
  }
  void set_mac_ir(int i, i128 v) { set_mac_ir(i, v, lm); }
  void push_color() {
    uint32_t w = code() << 24;
    for (int i = 1; i <= 3; i++)
      w |= static_cast<uint32_t>(clamp(floor_shift(mac(i), 4), 0, 255, 1u << (22 - i))) << (8 * (i - 1));
    // The oldest entry drops out and the new colour goes in at 22. The code byte on top is copied
    // from register 6.
    g.d[20] = g.d[21];
    g.d[21] = g.d[22];
    g.d[22] = w;
  }

  // ---- division ----
  i128 divide(uint32_t hh, uint32_t sz3) {
    // This also catches sz3 = 0, since no unsigned value is below 0. The normalising loop further
    // down would never end on it.
    if (!(hh < sz3 * 2)) {
      flag |= 1u << 17;
      return 0x1FFFF;
    }
    static const std::array<uint8_t, 257> table = ref_gte_unr_table_newton();
    int n = 0;
    while (!((sz3 << n) & 0x8000)) n++;
    // sz3 is now scaled to 0x8000 to 0xFFFF. The table index runs from 0 up to 256, reached from
    // 0xFFC0 on, which is why the table needs 257 entries.
    const i128 d0 = i128{sz3} << n;
    const i128 u = table[static_cast<int>((d0 - 0x7FC0) / 128)] + 0x101;
    // Two steps refine the table's reciprocal. With hh = sz3 = 0x8000, u is 0x200, d becomes
    // 0x10000 and then 0x20000, and q is 0x10000: 1.0 with 16 fraction bits.
    i128 d = floor_shift(0x2000080 - d0 * u, 8);
    d = floor_shift(0x80 + d * u, 8);
    const i128 q = floor_shift((i128{hh} << n) * d + 0x8000, 16);
    return q < 0x1FFFF ? q : 0x1FFFF;
  }

  // ---- commands ----
  void rtp(int n, bool last) {
    i128 s[3];
    for (int r = 0; r < 3; r++) {
      // The translation is multiplied by 4096 to line up with the 12 fraction bits of the matrix
      // products. The outer mac_check covers the third product, which sum3 leaves unchecked.
      s[r] = mac_check(r + 1, sum3(r + 1, tr(r) * 4096, matrix(0, r, 0), vx(n), matrix(0, r, 1), vy(n),
                                   matrix(0, r, 2), vz(n)));
      g.d[25 + r] = static_cast<uint32_t>(low32s(floor_shift(s[r], shift)));
    }
    set_ir(1, clamp(mac(1), lm ? 0 : -0x8000, 0x7FFF, 1u << 24));
    set_ir(2, clamp(mac(2), lm ? 0 : -0x8000, 0x7FFF, 1u << 23));
    const i128 depth = floor_shift(s[2], 12);
    // The flag for IR3 is judged on the depth shifted by 12, whatever shift the command asked for.
    // With a shift of 0, a sum of 0x10000 gives depth 16 and no flag, yet IR3 saturates to 0x7FFF.
    if (depth < -0x8000 || depth > 0x7FFF) flag |= 1u << 22;
    set_ir(3, clamp(mac(3), lm ? 0 : -0x8000, 0x7FFF, 0));  // saturates without a flag of its own
    // The older depths must move down before register 19 takes the new one, which the division
    // then reads.
    for (int k = 0; k < 3; k++) g.d[16 + k] = g.d[17 + k];
    g.d[19] = static_cast<uint32_t>(clamp(depth, 0, 0xFFFF, 1u << 18));
    const i128 q = divide(h(), g.d[19]);
    const i128 x = ir(1) * q + ofx();
    const i128 y = ir(2) * q + ofy();
    mac0_check(x);
    mac0_check(y);
    const i128 sxv = clamp(floor_shift(x, 16), -0x400, 0x3FF, 1u << 14);
    const i128 syv = clamp(floor_shift(y, 16), -0x400, 0x3FF, 1u << 13);
    g.d[12] = g.d[13];
    g.d[13] = g.d[14];
    g.d[14] = (static_cast<uint32_t>(syv) << 16) | (static_cast<uint32_t>(sxv) & 0xFFFF);
    // Depth cueing is worked out for the last vertex only, so after three vertices MAC0 and IR0
    // belong to the third.
    if (last) {
      const i128 dq = q * dqa() + dqb();
      mac0_check(dq);
      g.d[24] = static_cast<uint32_t>(low32s(dq));
      set_ir(0, clamp(low32s(floor_shift(dq, 12)), 0, 0x1000, 1u << 12));
    }
  }

  void nclip() {
    // Twice the signed area of the screen triangle; swapping two vertices flips the sign. (0,0),
    // (1,0), (0,1) gives 1.
    const i128 v = sx(0) * sy(1) + sx(1) * sy(2) + sx(2) * sy(0) - sx(0) * sy(2) - sx(1) * sy(0) - sx(2) * sy(1);
    mac0_check(v);
    g.d[24] = static_cast<uint32_t>(low32s(v));
  }

  void average(i128 zsf, int first) {
    i128 v = 0;
    // Starting at 1 sums the three newest depths, starting at 0 all four. With a factor of 0x555
    // and three depths of 300, 1365 * 900 / 4096 gives 299.
    for (int i = first; i < 4; i++) v += zsf * sz(i);
    mac0_check(v);
    g.d[24] = static_cast<uint32_t>(low32s(v));
    g.d[7] = static_cast<uint32_t>(clamp(floor_shift(v, 12), 0, 0xFFFF, 1u << 18));
  }

  void op() {
    const i128 d1 = matrix(0, 0, 0), d2 = matrix(0, 1, 1), d3 = matrix(0, 2, 2);
    // IR is copied because each set_mac_ir below overwrites one component that the later lines
    // still need.
    const i128 a = ir(1), b = ir(2), c = ir(3);
    set_mac_ir(1, c * d2 - b * d3);
    set_mac_ir(2, a * d3 - c * d1);
    set_mac_ir(3, b * d1 - a * d2);
  }

  void sqr() {
    for (int i = 1; i <= 3; i++) set_mac_ir(i, ir(i) * ir(i));
  }

  void mvmva(uint32_t command) {
    const int mx = (command >> 17) & 3, vs = (command >> 15) & 3, cv = (command >> 13) & 3;
    i128 m[3][3], v[3], t[3];
    for (int r = 0; r < 3; r++)
      for (int k = 0; k < 3; k++) {
        // Selection 3 names no matrix and reads a mix of other registers instead. With a red of
        // 0x10 the first row is -0x100, 0x100, IR0; the other two rows each repeat a single
        // rotation element.
        if (mx < 3)
          m[r][k] = matrix(mx, r, k);
        else if (r == 0)
          m[r][k] = k == 0 ? -(color(0) * 16) : k == 1 ? color(0) * 16 : ir(0);
        else
          m[r][k] = r == 1 ? matrix(0, 0, 2) : matrix(0, 1, 1);
      }
    // Selection 3 takes IR as the vector. It is copied before the rows are computed, since each
    // row overwrites an IR register.
    v[0] = vs < 3 ? vx(vs) : ir(1);
    v[1] = vs < 3 ? vy(vs) : ir(2);
    v[2] = vs < 3 ? vz(vs) : ir(3);
    for (int r = 0; r < 3; r++) t[r] = cv == 0 ? tr(r) : cv == 1 ? bk(r) : cv == 2 ? fc(r) : 0;
    for (int r = 0; r < 3; r++) {
      if (cv == 2) {
        // With the far colour as translation, the translation and the first product only raise
        // flags. The stored result is made of the second and third products alone.
        const i128 first = low32s(floor_shift(mac_check(r + 1, t[r] * 4096 + m[r][0] * v[0]), shift));
        if (first < -0x8000 || first > 0x7FFF) flag |= 1u << (24 - r);
        set_mac_ir(r + 1, m[r][1] * v[1] + m[r][2] * v[2]);
      } else {
        set_mac_ir(r + 1, sum3(r + 1, t[r] * 4096, m[r][0], v[0], m[r][1], v[1], m[r][2], v[2]));
      }
    }
  }

  // GPF/GPL: plain 64-bit arithmetic, no MAC overflow bits, IR saturated as usual.
  void interpolate(bool with_mac) {
    const i128 f = ir(0);
    for (int i = 1; i <= 3; i++) {
      // MAC is scaled up by the same shift that follows, so it is added at its own size. With
      // shift 12, MAC 5, IR 0x1000 and IR0 0x800 give 5 + 2048 = 2053.
      const int32_t m = low32s(floor_shift((with_mac ? mac(i) * (i128{1} << shift) : 0) + ir(i) * f, shift));
      g.d[24 + i] = static_cast<uint32_t>(m);
      set_ir(i, clamp(m, lm ? 0 : -0x8000, 0x7FFF, 1u << (25 - i)));
    }
    push_color();
  }

  void light_matrix(int n) {
    // No checks between the products are needed: three 16-bit products stay within 3 * 2^30, far
    // below the 44-bit limit.
    for (int r = 0; r < 3; r++)
      set_mac_ir(r + 1, matrix(1, r, 0) * vx(n) + matrix(1, r, 1) * vy(n) + matrix(1, r, 2) * vz(n));
  }

  void light_color() {
    // The light vector is copied first, as the first row already overwrites IR1.
    const i128 a = ir(1), b = ir(2), c = ir(3);
    for (int r = 0; r < 3; r++)
      set_mac_ir(r + 1, sum3(r + 1, bk(r) * 4096, matrix(2, r, 0), a, matrix(2, r, 1), b, matrix(2, r, 2), c));
  }

  void color_stage() {
    // Full light, IR = 0x1000, keeps the colour: 0x80 * 0x1000 * 16 shifted by 12 is 0x800, and
    // push_color divides by 16, back to 0x80.
    const i128 a[3] = {color(0) * ir(1) * 16, color(1) * ir(2) * 16, color(2) * ir(3) * 16};
    for (int i = 1; i <= 3; i++) set_mac_ir(i, a[i - 1]);
    push_color();
  }

  // MAC = A + (FC * 0x1000 - A) * IR0 in two saturating steps, then the push.
  void depth_cue(const i128 a[3]) {
    // The difference to the far colour may be negative, so this step ignores lm. It overwrites MAC
    // and IR, which is why callers hand A over as finished values. With IR0 = 0 the second step
    // gives A back unchanged.
    for (int i = 1; i <= 3; i++) set_mac_ir(i, fc(i - 1) * 4096 - a[i - 1], false);
    const i128 f = ir(0);
    for (int i = 1; i <= 3; i++) set_mac_ir(i, a[i - 1] + ir(i) * f);
    push_color();
  }
  void depth_cue_lit() {
    const i128 a[3] = {color(0) * ir(1) * 16, color(1) * ir(2) * 16, color(2) * ir(3) * 16};
    depth_cue(a);
  }
  void depth_cue_word(uint32_t w) {
    const i128 a[3] = {i128{w & 0xFF} << 16, i128{(w >> 8) & 0xFF} << 16, i128{(w >> 16) & 0xFF} << 16};
    depth_cue(a);
  }

  int run(uint32_t command) {
    switch (command & 0x3F) {
      case 0x01: rtp(0, true); break;
      case 0x30: for (int n = 0; n < 3; n++) rtp(n, n == 2); break;
      case 0x06: nclip(); break;
      case 0x0C: op(); break;
      case 0x10: depth_cue_word(g.d[6]); break;
      case 0x11: {
        const i128 a[3] = {ir(1) * 4096, ir(2) * 4096, ir(3) * 4096};
        depth_cue(a);
        break;
      }
      case 0x12: mvmva(command); break;
      case 0x13: light_matrix(0); light_color(); depth_cue_lit(); break;
      case 0x14: light_color(); depth_cue_lit(); break;
      case 0x16: for (int n = 0; n < 3; n++) { light_matrix(n); light_color(); depth_cue_lit(); } break;
      case 0x1B: light_matrix(0); light_color(); color_stage(); break;
      case 0x1C: light_color(); color_stage(); break;
      case 0x1E: light_matrix(0); light_color(); push_color(); break;
      case 0x20: for (int n = 0; n < 3; n++) { light_matrix(n); light_color(); push_color(); } break;
      case 0x28: sqr(); break;
      case 0x29: depth_cue_lit(); break;
      // Reads register 20 on each pass: push_color moves the queue along, so the three passes take
      // the colours that were in 20, 21 and 22 at the start.
      case 0x2A: for (int p = 0; p < 3; p++) depth_cue_word(g.d[20]); break;
      case 0x2D: average(zsf3(), 1); break;
      case 0x2E: average(zsf4(), 0); break;
      case 0x3D: interpolate(false); break;
      case 0x3E: interpolate(true); break;
      case 0x3F: for (int n = 0; n < 3; n++) { light_matrix(n); light_color(); color_stage(); } break;
      // An unknown command leaves before any register, FLAG included, has been written.
      default: return 0;
    }
    // Derived registers and FLAG's summary bit.
    uint32_t orgb = 0;
    for (int i = 1; i <= 3; i++) {
      const i128 v = ir(i);
      // Each component is IR / 128, limited to 0 to 31 and packed into five bits: 0x1000 / 128 =
      // 32 becomes 31.
      orgb |= static_cast<uint32_t>(v < 0 ? 0 : v / 128 > 31 ? 31 : v / 128) << (5 * (i - 1));
    }
    g.d[28] = g.d[29] = orgb;
    g.d[15] = g.d[14];
    // The mask covers bits 30 to 23 and 18 to 13. Saturation of IR3, of the colours or of IR0
    // alone therefore does not set bit 31.
    g.c[31] = flag | ((flag & 0x7F87E000u) ? 0x80000000u : 0);
    return 1;
  }
};

}  // namespace

int ref_gte_execute(RefGte &g, uint32_t command) {
  Ref r{g};
  r.shift = (command >> 19) & 1 ? 12 : 0;
  r.lm = (command >> 10) & 1;
  return r.run(command);
}

std::array<uint8_t, 257> ref_gte_unr_table_newton() {
  std::array<uint8_t, 257> t{};
  for (uint32_t i = 0; i < 256; i++) {
    // Each entry stands for a divisor 128 above the previous one. The three steps below close in
    // on its reciprocal; for i = 0, x goes 768, 960, 1020, 1023.
    const uint32_t d = 0x8000 + 128 * i;
    uint32_t x = (0x10000000u - d * 2048) >> 18;
    for (int k = 0; k < 3; k++) x = (x * (0x80000u - x * (d >> 7))) >> 18;
    // Only the low byte is kept: 1023 gives 511, stored as 255. Adding 0x101 in divide brings back
    // 512.
    t[i] = static_cast<uint8_t>(((x + 1) >> 1) - 1);
  }
  t[256] = t[255];
  return t;
}

std::array<uint8_t, 257> ref_gte_unr_table_formula() {
  std::array<uint8_t, 257> t{};
  for (int i = 0; i <= 256; i++) {
    // A closed form in place of the iteration. i = 0 gives (1024 + 1) / 2 - 257 = 255; i = 256
    // gives 256 - 257 = -1, which the next line raises to 0.
    const int v = (0x40000 / (i + 0x100) + 1) / 2 - 0x101;
    t[i] = static_cast<uint8_t>(v < 0 ? 0 : v);
  }
  return t;
}
