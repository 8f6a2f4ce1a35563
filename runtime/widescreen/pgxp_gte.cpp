// Precise geometry's GTE side: vertices born in the perspective transform (optionally
// projected again at full precision), the screen FIFO shadow kept in step with the
// hardware FIFO, MVMVA's precise results in CPU mode, and the answers its consumers ask
// for: NCLIP's precise winding, the GPU model's precise vertex per drawn packet word and
// the precise word with depth.
#include <cmath>

#include "runtime/core/gte_precision.h"
#include "runtime/widescreen/pgxp_internal.h"

using namespace pgxp_detail;

namespace {

// The screen FIFO occupies data registers 12 to 14, oldest first, and register 15 mirrors the
// newest entry.
constexpr uint32_t kSxy0 = 12, kSxy2 = 14, kSxyp = 15;

void push(const PGXPValue &v) {
  // The entries move from the oldest end, so each is copied before it is overwritten.
  s_gte[kSxy0] = s_gte[kSxy0 + 1];
  s_gte[kSxy0 + 1] = s_gte[kSxy2];
  s_gte[kSxy2] = v;
  s_gte[kSxyp] = v;
}

// One half of a vertex against its integer: the (-4, +5) pixel window of preserve
// projection for a drawable half, else exact flooring.
bool half_agrees(int64_t d, int32_t h, uint32_t bits1112) {
  // The wide window applies only if bits 11 and 12 repeat the sign, so that the half is a plain
  // 11-bit coordinate. The bounds exclude -4 and +5 themselves.
  if (s_preserve_projection && h >= -1023 && h <= 1022 && bits1112 == (h < 0 ? 3u : 0u))
    return d >= -0x3FFFF && d <= 0x4FFFF;
  // Here the integer has to be the floor of the precise value: with h = 10, 10.9 agrees and 11.0
  // does not.
  return ((d + (int64_t)h * 65536) >> 16) == h;
}

// How far a precise half lies from its integer, in pixels: from the integer itself, or,
// for a loose half (its integer only bounds it), from the interval [i, i + 1].
float distance(int64_t d, bool loose) {
  const float e = (float)d / 65536.0f;
  // A precise value 1.5 above its integer is 1.5 away when exact, but only 0.5 away when loose,
  // since anything up to one pixel above costs nothing.
  if (!loose) return e < 0 ? -e : e;
  return e < 0 ? -e : e > 1 ? e - 1 : 0.0f;
}

// 0 accepted, 1 integer disagreement, 2 beyond the tolerance.
int accept(int32_t x16, int32_t y16, int32_t ix, int32_t iy, uint32_t packed, uint16_t flags) {
  const int64_t dx = (int64_t)x16 - (int64_t)ix * 65536, dy = (int64_t)y16 - (int64_t)iy * 65536;
  const bool lx = flags & PGXP_X_LOOSE, ly = flags & PGXP_Y_LOOSE;
  // A loose half is held to the open range (-1, 2) around its integer, the same range scalar_half
  // accepts when it makes one.
  if (lx ? !(dx >= -0xFFFF && dx <= 0x1FFFF) : !half_agrees(dx, ix, (packed >> 11) & 3)) return 1;
  if (ly ? !(dy >= -0xFFFF && dy <= 0x1FFFF) : !half_agrees(dy, iy, (packed >> 27) & 3)) return 1;
  // A negative tolerance switches the distance test off, and so does a NaN, for which the
  // comparison is false.
  if (!(s_tolerance >= 0)) return 0;
  if (s_tolerance < distance(dx, lx) || s_tolerance < distance(dy, ly)) return 2;
  return 0;
}

// Sign-extends the low 11 bits: 0x7FF becomes -1 and 0x400 becomes -1024.
int32_t sext11(uint32_t v) { return (int32_t)(v << 21) >> 21; }

// The element of a packed shadow's half taken as precise (integer units), or its integer.
double packed_element(const PGXPValue &s, bool high, int32_t i, bool *precise) {
  *precise = false;
  if (!current(s) || !(s.flags & (high ? PGXP_Y_VALID : PGXP_X_VALID))) return i;
  // The shadow counts only if its half still equals the integer the command really used.
  if ((int16_t)(high ? s.value >> 16 : s.value) != i) return i;
  const int32_t p = high ? s.y : s.x;
  const bool loose = s.flags & (high ? PGXP_Y_LOOSE : PGXP_X_LOOSE);
  const double d = p / 65536.0 - i;
  // An exact half must floor to its integer, while a loose one may lie anywhere in (-1, 2) around
  // it.
  if (loose ? !(d > -1.0 && d < 2.0) : (p >> 16) != i) return i;
  *precise = true;
  return p / 65536.0;
}

double scalar_element(const PGXPScalar &sc, const PGXPValue &pk, int32_t i, bool *precise) {
  *precise = false;
  if (current(sc) && sc.value == i) {
    *precise = true;
    return sc.precise;
  }
  // The packed form is usable only if the word is a single number: its y must be nothing but the
  // extension of i. A word holding a real coordinate pair is turned away.
  if (current(pk) && (int32_t)pk.value == i && (pk.flags & 3) == 3 && (uint32_t)pk.y == ((uint32_t)i & 0xFFFF0000u)) {
    *precise = true;
    return pk.x / 65536.0;
  }
  return i;
}

}  // namespace

void pgxp_gte_push_sxy(int32_t x16, int32_t y16, uint16_t z, uint32_t sxy) {
  if (!g_pgxp.active) return;
  s_stats.produced++;
  // The integer SXY is stored with the position so that later consumers can tell whether the word
  // they hold is still this vertex. A depth of 0 is not marked valid.
  PGXPValue v{x16, y16, z, (uint16_t)(PGXP_X_VALID | PGXP_Y_VALID | (z ? PGXP_Z_VALID : 0)), sxy, s_gen, {0, 0, 0, 0}};
  push(v);
}

int pgxp_project_precise(int64_t mac1, int64_t mac2, int64_t mac3, int shift, int32_t ir1, int32_t ir2, uint32_t sz3,
                         uint32_t h, int32_t ofx, int32_t ofy, uint32_t num, uint32_t den, int32_t *x16, int32_t *y16) {
  // If MAC1 or MAC2 shifted down differs from its IR, the IR was saturated and the hardware
  // projected another point, so the precise result is withheld.
  if (den == 0 || shift != 12 || (mac1 >> 12) != ir1 || (mac2 >> 12) != ir2) return 0;
  const int64_t s = mac3 >> 12;
  // The depth must be the one really pushed as SZ3, not a clamped one, and h must be below twice
  // the depth, where the hardware division does not overflow.
  if (s < 1 || s > 0xFFFF || (uint32_t)s != sz3 || (int64_t)h >= 2 * s) return 0;
  // MAC1, MAC2 and MAC3 share the same 12 fraction bits, which cancel, so the result is in 16.16.
  // With h = 320, mac1 = 100 << 12 and mac3 = 1000 << 12, x is 32 pixels, or 2097152, before ofx.
  // Only x is scaled by num / den.
  const double k = (double)h * 65536.0 / (double)mac3;
  double x = (double)mac1 * k * (double)num / (double)den + ofx, y = (double)mac2 * k + ofy;
  auto fix = [](double v) {
    // Limits the result to 2 to the 28th on either side, -4096 to just under 4096 pixels, so the
    // conversion to a 32-bit integer stays defined.
    if (v < -268435456.0) v = -268435456.0;
    return v > 268435455.0 ? 0x0FFFFFFF : (int32_t)std::floor(v);
  };
  *x16 = fix(x), *y16 = fix(y);
  return 1;
}

int pgxp_ppp_accept(int32_t x16, int32_t y16, uint32_t sxy) {
  // Compares a position from pgxp_project_precise with the screen word the GTE itself produced,
  // each half against its own bits 11 and 12.
  const int32_t hx = (int16_t)sxy, hy = (int16_t)(sxy >> 16);
  const bool ok = half_agrees((int64_t)x16 - (int64_t)hx * 65536, hx, (sxy >> 11) & 3) &&
                  half_agrees((int64_t)y16 - (int64_t)hy * 65536, hy, (sxy >> 27) & 3);
  (ok ? s_stats.ppp_produced : s_stats.ppp_window_fallback)++;
  return ok;
}

void pgxp_gte_reg_written(uint32_t reg, uint32_t value) {
  if (!g_pgxp.active || reg >= 32) return;
  // A write to SXYP advances the FIFO, so its shadow must be pushed like a projected vertex.
  // Replacing register 15 alone would leave the older entries one step behind.
  if (reg == kSxyp) {
    PGXPValue v;
    clear(v, value);
    push(v);
    return;
  }
  clear(s_gte[reg], value);
  if (reg == kSxy2) s_gte[kSxyp] = s_gte[kSxy2];
}

void pgxp_gte_op_end(uint32_t command) {
  if (!g_pgxp.active) return;
  const uint32_t n = command & 0x3F;
  // MAC0 gets no precise number from any command, so its scalar is dropped even for those that
  // return early below.
  s_gte_s[24].gen = 0;
  // NCLIP, AVSZ3 and AVSZ4 leave IR0 to IR3 and MAC1 to MAC3 alone, so numbers there stay good.
  // MVMVA is excepted because pgxp_gte_mvmva has already set its own.
  if (n == 0x06 || n == 0x12 || n == 0x2D || n == 0x2E) return;
  for (uint32_t r = 8; r <= 11; r++) s_gte_s[r].gen = 0;
  for (uint32_t r = 25; r <= 27; r++) s_gte_s[r].gen = 0;
}

void pgxp_gte_mvmva(const GteMvmvaRecord *m) {
  if (!g_pgxp.active || !m) return;
  // The IR vector as it was before the command: its shadows are about to follow MVMVA's.
  PGXPValue ir[3];
  PGXPScalar ir_s[3];
  for (int r = 0; r < 3; r++) {
    ir[r] = s_gte[9 + r], ir_s[r] = s_gte_s[9 + r];
    clear(s_gte[25 + r], (uint32_t)m->mac[r]);
    clear(s_gte[9 + r], (uint32_t)m->ir[r]);
    s_gte_s[25 + r].gen = s_gte_s[9 + r].gen = 0;
  }
  // The old results are cleared before this exit, so a refused form leaves plain integers.
  // Translation 2 is the far colour, which the GTE does not add as an ordinary sum.
  if (!s_cpu_mode || m->mx < 0 || m->mx > 2 || m->cv == 2) return;
  bool any = false, p = false;
  double M[9], V[3], T[3];
  const uint32_t base = (uint32_t)m->mx * 8;  // rotation, light, colour matrices: control 0, 8, 16
  for (int e = 0; e < 9; e++) {
    // Nine elements are packed two to a control register, odd ones in the upper half. Element 5 is
    // the upper half of base + 2, and element 8 sits alone in base + 4.
    M[e] = packed_element(s_gtc[base + e / 2], e & 1, m->matrix[e], &p);
    any |= p;
  }
  for (int c = 0; c < 3; c++) {
    if (m->v == 3) {
      V[c] = scalar_element(ir_s[c], ir[c], m->vector[c], &p);
    } else {
      // Vectors 0 to 2 take two data registers each, x and y packed in the first and z in the
      // second. For v = 1 these are registers 2 and 3.
      const uint32_t r = (uint32_t)m->v * 2 + (c == 2 ? 1 : 0);
      V[c] = packed_element(s_gte[r], c == 1, m->vector[c], &p);
    }
    any |= p;
  }
  for (int c = 0; c < 3; c++) {
    // The translation arrives with 12 fraction bits. It is shifted down to compare with the
    // control register, and a precise replacement is scaled up by 4096 to match the matrix
    // products.
    const int64_t t = m->translation[c];
    T[c] = (double)t;
    if (m->cv == 0 || m->cv == 1) {
      const uint32_t r = (m->cv == 0 ? 5u : 13u) + (uint32_t)c;
      const double s = scalar_element(s_gtc_s[r], s_gtc[r], (int32_t)(t >> 12), &p);
      if (p) T[c] = s * 4096.0;
      any |= p;
    }
  }
  // With no precise input, the integers already recorded are all there is to know.
  if (!any) return;
  static const uint32_t kOverflow[3] = {(1u << 30) | (1u << 27), (1u << 29) | (1u << 26), (1u << 28) | (1u << 25)};
  static const uint32_t kSaturated[3] = {1u << 24, 1u << 23, 1u << 22};
  for (int r = 0; r < 3; r++) {
    // An overflowed component has wrapped, so a precise sum would not describe the register.
    if (m->flag & kOverflow[r]) continue;
    int64_t isum = m->translation[r];
    for (int j = 0; j < 3; j++) isum += (int64_t)m->matrix[r * 3 + j] * m->vector[j];
    // The integer sum is repeated from the same inputs, and a precise number is stored only if it
    // reproduces the MAC. This catches a component that was not computed as the plain sum.
    if ((isum >> m->shift) != m->mac[r]) continue;
    double sum = T[r];
    for (int j = 0; j < 3; j++) sum += M[r * 3 + j] * V[j];
    const double precise = sum / (m->shift == 12 ? 4096.0 : 1.0);
    s_gte_s[25 + r] = PGXPScalar{precise, m->mac[r], s_gen};
    // IR shares the number only while it equals MAC. Once saturated it holds a limit, not the sum.
    if (!(m->flag & kSaturated[r]) && m->ir[r] == m->mac[r]) s_gte_s[9 + r] = PGXPScalar{precise, m->ir[r], s_gen};
  }
}

int pgxp_debug_gte_scalar(uint32_t reg, double *precise) {
  if (reg >= 32 || !current(s_gte_s[reg])) return 0;
  if (precise) *precise = s_gte_s[reg].precise;
  return 1;
}

void pgxp_gte_set_projection(const float record[4]) {
  if (!g_pgxp.active || !s_projection_tracking || !record) return;
  // The record goes onto the newest FIFO entry, so this must be called after the push of the
  // vertex it belongs to and before the next one.
  PGXPValue &v = s_gte[kSxy2];
  for (int i = 0; i < 4; i++) v.proj[i] = record[i];
  v.flags |= PGXP_PROJ_VALID;
  s_gte[kSxyp] = v;
}

// Passes check = 0, so the position is returned without comparing it with an integer word.
int pgxp_get_gte_sxy(int index, int32_t *x16, int32_t *y16) { return pgxp_get_gte_sxy_checked(index, 0, 0, x16, y16); }

int pgxp_get_gte_projection(int index, uint32_t value, float out[4]) {
  if (index < 0 || index > 3 || !s_enabled || !s_projection_tracking) return 0;
  const PGXPValue &v = s_gte[kSxy0 + index];
  // The caller's word must equal the entry's integer, so a FIFO that has moved on does not hand
  // out another vertex's projection.
  if (!current(v) || v.value != value || (v.flags & 0x0B) != 0x0B) return 0;
  for (int i = 0; i < 4; i++) out[i] = v.proj[i];
  return 1;
}

int pgxp_get_gte_sxy_checked(int index, uint32_t value, int check, int32_t *x16, int32_t *y16) {
  if (index < 0 || index > 3) return 0;
  const PGXPValue &v = s_gte[kSxy0 + index];
  if (!current(v) || (v.flags & 3) != 3 || (check && v.value != value)) return 0;
  if (x16) *x16 = v.x;
  if (y16) *y16 = v.y;
  return 1;
}

int pgxp_gte_nclip_precise(uint32_t sxy0, uint32_t sxy1, uint32_t sxy2, int64_t *out) {
  if (!g_pgxp.active) return 0;
  const uint32_t in[3] = {sxy0, sxy1, sxy2};
  int64_t x[3], y[3];
  for (int k = 0; k < 3; k++) {
    const PGXPValue &v = s_gte[kSxy0 + k];
    // All three vertices must be precise and match the words NCLIP used. One failure refuses the
    // whole triangle, because mixing precise and integer corners could turn its winding.
    if (!current(v) || (v.flags & 3) != 3 || v.value != in[k]) return 0;
    if (accept(v.x, v.y, (int16_t)in[k], (int16_t)(in[k] >> 16), in[k], v.flags) != 0) return 0;
    // The coordinates stay in 16.16, so the product below has 32 fraction bits: for the corners
    // (0,0), (1,0) and (0,1) it is 1 << 32. Its sign gives the winding.
    x[k] = v.x, y[k] = v.y;
  }
  *out = (y[2] - y[0]) * (x[1] - x[0]) + (x[0] - x[2]) * (y[1] - y[0]);
  s_stats.nclip_precise++;
  return 1;
}

void pgxp_store_gte_reg(uint32_t address, uint32_t reg) {
  if (!g_pgxp.active || reg >= 32 || !current(s_gte[reg])) return;
  if (PGXPValue *e = pgxp_ptr_w(address)) {
    *e = s_gte[reg];
    track_mem(e);
    s_stats.swc2_stores++;
  }
}

int pgxp_store_flagged_gte_sxy(uint32_t address, uint32_t reg, uint32_t c, uint32_t d) {
  if (!g_pgxp.active || (address & 3) || reg < 12 || reg > 15) return 0;
  const PGXPValue &r = s_gte[reg];
  // The word d may differ from the register's c only in bits 11 to 15 of either half, which
  // callers can use for extra bits. A difference in the 11-bit coordinate would mean another
  // position.
  if (!current(r) || r.value != c || r.z == 0 || (r.flags & 7) != 7 || ((c ^ d) & 0x07FF07FFu)) return 0;
  // The precise position moves with the changed bits. If the x half goes from 0x0010 to 0x0810, it
  // moves by 2048 pixels.
  const int64_t x = (int64_t)r.x + ((int64_t)(int16_t)d - (int16_t)c) * 65536;
  const int64_t y = (int64_t)r.y + ((int64_t)(int16_t)(d >> 16) - (int16_t)(c >> 16)) * 65536;
  // A position that no longer fits in 32 bits is refused before memory is touched.
  if (x != (int32_t)x || y != (int32_t)y) return 0;
  PGXPValue *e = pgxp_ptr_w(address);
  if (!e) return 0;
  *e = r;
  e->value = d, e->x = (int32_t)x, e->y = (int32_t)y;
  track_mem(e);
  return 1;
}

int pgxp_load_precise_word(uint32_t address, uint32_t word, int32_t *x16, int32_t *y16, uint16_t *z) {
  if (!s_enabled) return 0;
  s_stats.word_lookups++;
  const PGXPValue *e = pgxp_ptr(address);
  if (!e || !current(*e)) {
    s_stats.word_untracked++;
    note_miss(address, e, 1);
    return 0;
  }
  if (e->value != word) {
    s_stats.word_mismatch++;
    note_miss(address, e, 2);
    return 0;
  }
  if ((e->flags & 3) != 3) {
    s_stats.word_partial++;
    note_miss(address, e, 3);
    return 0;
  }
  const bool depth = (e->flags & PGXP_Z_VALID) != 0;
  // The position is delivered even when there is no depth and the answer is 0, so a return of 0
  // does not mean that the outputs were left alone.
  if (x16) *x16 = e->x;
  if (y16) *y16 = e->y;
  if (z) *z = depth ? e->z : 0;
  if (depth && e->z != 0) {
    s_stats.word_hit++;
    return 1;
  }
  s_stats.word_no_z++;
  note_miss(address, e, 4);
  return 0;
}

// Answers 2 for a position from the word's own shadow, 1 for one from the GTE's cache and 0 for
// the integer position, with which the outputs are filled from the start. With counting false, no
// statistics are changed here.
static int precise_vertex(bool counting, uint32_t address, uint32_t word, int32_t x, int32_t y, int32_t *x16,
                          int32_t *y16, uint16_t *z) {
  auto count = [counting](uint64_t &c) {
    if (counting) c++;
  };
  count(s_stats.lookups);
  *x16 = x * 65536, *y16 = y * 65536, *z = 0;
  // The address 0xFFFFFFFF stands for a vertex with no known packet word, which leaves only the
  // cache to ask.
  const PGXPValue *e = address != 0xFFFFFFFFu && s_enabled ? pgxp_ptr(address) : nullptr;
  bool shadow = e && current(*e) && (e->flags & 3);
  // A shadow with one valid half, or one made for another word, is not used. The cache may still
  // answer, but only if position fallback is on.
  if (shadow && ((e->flags & 3) != 3 || e->value != word)) {
    count(s_stats.value_mismatch);
    shadow = false;
    if (!pgxp_position_fallback()) {
      count(s_stats.native);
      return 0;
    }
  }
  int kind = 2;
  int64_t px = 0, py = 0;
  uint16_t depth = 0, flags = 0;
  if (shadow) {
    px = e->x, py = e->y, flags = e->flags;
    depth = (e->flags & PGXP_Z_VALID) ? e->z : 0;
  } else {
    // The GTE's cache: the precise position of the vertex that last projected to the
    // packet word's pixel.
    int32_t cx = 0, cy = 0;
    if (!pgxp_position_fallback() || !(counting ? gte_geometry_correction_lookup(word, &cx, &cy)
                                           : gte_geometry_correction_lookup_probe(word, &cx, &cy))) {
      count(s_stats.native);
      return 0;
    }
    px = cx, py = cy, kind = 1;
  }
  // Extra bits in 11..15 of a half: drawn at the 11-bit position, the precise one moved alike.
  const int32_t lx = (int16_t)word, ly = (int16_t)(word >> 16);
  // Applies only when bits 11 to 15 are neither all clear nor all set, so they are not a sign
  // extension. A half of 0x0810 reads as 2064 but is drawn at 16, so the precise x moves by -2048
  // pixels.
  if (x == sext11(word) && x != lx && ((word >> 11) & 0x1F) != 0 && ((word >> 11) & 0x1F) != 0x1F)
    px += (int64_t)(x - lx) * 65536;
  if (y == sext11(word >> 16) && y != ly && ((word >> 27) & 0x1F) != 0 && ((word >> 27) & 0x1F) != 0x1F)
    py += (int64_t)(y - ly) * 65536;
  switch (accept((int32_t)px, (int32_t)py, x, y, word, flags)) {
    case 0:
      count(kind == 2 ? s_stats.dataflow_hit : s_stats.fallback_hit);
      if (depth) count(s_stats.w_valid);
      *x16 = (int32_t)px, *y16 = (int32_t)py, *z = depth;
      return kind;
    case 1:
      count(s_stats.trunc_reject);
      count(s_stats.native);
      return 0;
    // Beyond the tolerance only the position is distrusted: the integer one stays in the outputs
    // while the depth is still handed over. After an integer disagreement the depth is withheld
    // too.
    default:
      count(s_stats.tolerance_reject);
      count(s_stats.native);
      if (depth) count(s_stats.depth_only);
      *z = depth;
      return 0;
  }
}

int pgxp_get_precise_vertex(uint32_t address, uint32_t word, int32_t x, int32_t y, int32_t *x16, int32_t *y16,
                            uint16_t *z) {
  return precise_vertex(true, address, word, x, y, x16, y16, z);
}

int pgxp_probe_precise_vertex(uint32_t address, uint32_t word, int32_t x, int32_t y) {
  // The outputs are needed by the shared function but discarded; only the source of the position
  // is returned.
  int32_t a, b;
  uint16_t c;
  return precise_vertex(false, address, word, x, y, &a, &b, &c);
}

int pgxp_load_projection(uint32_t address, uint32_t word, float out[4]) {
  if (!s_enabled || !s_projection_tracking) return 0;
  const PGXPValue *e = pgxp_ptr(address);
  // The word in hand must match the shadow's integer, so a projection is not applied to a packet
  // word rewritten since.
  if (!e || !current(*e) || e->value != word || (e->flags & 0x0B) != 0x0B) return 0;
  for (int i = 0; i < 4; i++) out[i] = e->proj[i];
  return 1;
}
