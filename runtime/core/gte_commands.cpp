// GTE transform commands: perspective transforms (RTPS, RTPT) with the console's
// reciprocal-table division, NCLIP, AVSZ3/AVSZ4, OP, SQR, MVMVA (including the far-colour
// quirk and the substitute matrix) and GPF/GPL, bit for bit with the hardware.
#include <array>
#include <cstring>

#include "runtime/core/gte_arith.h"
#include "runtime/core/gte_precision.h"
#include "runtime/core/gte_projection.h"
#include "runtime/core/hooks.h"

// The installed hook records, read on hot paths: the references are fetched once.
static const PsxGeometryHooks &s_geometry_hooks = psx_hooks_geometry();

namespace PSXVarn::GTE {

namespace {

// Entry i = max(0, (0x40000 / (i + 0x100) + 1) / 2 - 0x101): the seed table of the
// division unit's Newton-Raphson reciprocal.
constexpr std::array<uint8_t, 257> gte_make_div_table() {
  std::array<uint8_t, 257> t{};
  for (int i = 0; i < 257; i++) {
    const int v = (0x40000 / (i + 0x100) + 1) / 2 - 0x101;
    t[i] = static_cast<uint8_t>(v > 0 ? v : 0);
  }
  return t;
}
constexpr std::array<uint8_t, 257> s_gte_div_table = gte_make_div_table();

// H / SZ3 as the console computes it (17-bit result), with the overflow bit.
uint32_t gte_divide(GTEState &s, uint32_t h, uint32_t sz3) {
  if (h >= sz3 * 2) {
    s.FLAG |= GTE_FLAG_DIVIDE;
    return 0x1FFFF;
  }
  const int n = __builtin_clz(sz3) - 16;  // sz3 >= 1 here, so it lies in 0..15
  const int64_t d0 = int64_t{sz3} << n;
  const int64_t u = s_gte_div_table[(d0 - 0x7FC0) >> 7] + 0x101;
  int64_t d = (0x2000080 - d0 * u) >> 8;
  d = (0x80 + d * u) >> 8;
  const int64_t q = ((int64_t{h} << n) * d + 0x8000) >> 16;
  return q > 0x1FFFF ? 0x1FFFF : static_cast<uint32_t>(q);
}

// Screen coordinate from a 16.16 value, saturated to -0x400..0x3FF.
int32_t gte_sat_screen(GTEState &s, int64_t v, uint32_t bit) {
  const int64_t c = v >> 16;
  if (c < -0x400) {
    s.FLAG |= bit;
    return -0x400;
  }
  if (c > 0x3FF) {
    s.FLAG |= bit;
    return 0x3FF;
  }
  return static_cast<int32_t>(c);
}

int32_t gte_sxy_x(uint32_t sxy) { return static_cast<int16_t>(sxy & 0xFFFF); }
int32_t gte_sxy_y(uint32_t sxy) { return static_cast<int16_t>(sxy >> 16); }

void gte_avsz(GTEState &s, int32_t zsf, int64_t sum) {
  const int64_t v = int64_t{zsf} * sum;
  gte_flag_mac0(s, v);
  s.MAC[0] = static_cast<int32_t>(v);
  s.OTZ = gte_sat_z(s, v >> 12);
}

// GPF (keep_mac = false) and GPL (true): MAC = ((MAC << sf*12) + IR * IR0) >> sf*12 in
// 64-bit arithmetic, low 32 bits. Neither tests the MAC overflow bits; IR saturates as usual.
void gte_general_interpolate(GTEState &s, uint32_t command, bool keep_mac) {
  const int shift = gte_cmd_shift(command);
  const bool lm = gte_cmd_lm(command);
  const int64_t ir0 = s.IR[0];
  for (int i = 1; i <= 3; i++) {
    const int64_t base = keep_mac ? int64_t{s.MAC[i]} * (int64_t{1} << shift) : 0;
    s.MAC[i] = static_cast<int32_t>((base + s.IR[i] * ir0) >> shift);
    s.IR[i] = gte_sat_ir(s, i, s.MAC[i], lm);
  }
  gte_push_color(s);
}

void nclip_body(GTEState &s, uint32_t) {
  const int64_t x0 = gte_sxy_x(s.SXY[0]), y0 = gte_sxy_y(s.SXY[0]);
  const int64_t x1 = gte_sxy_x(s.SXY[1]), y1 = gte_sxy_y(s.SXY[1]);
  const int64_t x2 = gte_sxy_x(s.SXY[2]), y2 = gte_sxy_y(s.SXY[2]);
  const int64_t v = x0 * (y1 - y2) + x1 * (y2 - y0) + x2 * (y0 - y1);
  gte_flag_mac0(s, v);
  s.MAC[0] = gte_precision_nclip(s, static_cast<int32_t>(v));
  gte_nclip_note(s, s.MAC[0]);
}

void op_body(GTEState &s, uint32_t command) {
  const int shift = gte_cmd_shift(command);
  const bool lm = gte_cmd_lm(command);
  const int64_t d1 = s.RT[0][0], d2 = s.RT[1][1], d3 = s.RT[2][2];
  const int64_t ir1 = s.IR[1], ir2 = s.IR[2], ir3 = s.IR[3];
  gte_store_mac_ir(s, 1, ir3 * d2 - ir2 * d3, shift, lm);
  gte_store_mac_ir(s, 2, ir1 * d3 - ir3 * d1, shift, lm);
  gte_store_mac_ir(s, 3, ir2 * d1 - ir1 * d2, shift, lm);
}

void sqr_body(GTEState &s, uint32_t command) {
  const int shift = gte_cmd_shift(command);
  const bool lm = gte_cmd_lm(command);
  for (int i = 1; i <= 3; i++) gte_store_mac_ir(s, i, int64_t{s.IR[i]} * s.IR[i], shift, lm);
}

}  // namespace

void gte_rtps_internal(GTEState &s, uint32_t command, int vector, bool last) {
  const int shift = gte_cmd_shift(command);
  const bool lm = gte_cmd_lm(command);
  const GTEVector &v = s.V[vector];

  const PsxRenderViewOffset view = gte_pose_translation_offset();
  const int64_t tr[3] = {int64_t{s.TR[0]} + view.x, int64_t{s.TR[1]} + view.y, int64_t{s.TR[2]} + view.z};
  int64_t sum[3];
  for (int i = 0; i < 3; i++) sum[i] = gte_accumulate(s, i + 1, tr[i] * 0x1000, s.RT[i], v.x, v.y, v.z);
  gte_pose_map(sum);
  for (int i = 0; i < 3; i++) {
    sum[i] = gte_mac44(s, i + 1, sum[i]);
    s.MAC[i + 1] = static_cast<int32_t>(sum[i] >> shift);
  }
  s.IR[1] = gte_sat_ir(s, 1, s.MAC[1], lm);
  s.IR[2] = gte_sat_ir(s, 2, s.MAC[2], lm);
  // IR3 saturates by lm but its flag follows the depth (J >> 12) against the signed range.
  const int64_t z = sum[2] >> 12;
  if (z < -0x8000 || z > 0x7FFF) s.FLAG |= 1u << 22;
  const int32_t ir3_lo = lm ? 0 : -0x8000;
  s.IR[3] = static_cast<int16_t>(s.MAC[3] < ir3_lo ? ir3_lo : s.MAC[3] > 0x7FFF ? 0x7FFF : s.MAC[3]);

  s.SZ[0] = s.SZ[1];
  s.SZ[1] = s.SZ[2];
  s.SZ[2] = s.SZ[3];
  s.SZ[3] = gte_sat_z(s, z);

  const uint32_t hs = gte_effective_h(s.H);
  const int64_t q = gte_divide(s, hs, s.SZ[3]);
  GteRatio ratio;
  int64_t x = gte_projection_scale_x(s.IR[1] * q, s.SZ[3], &ratio) + s.OFX;
  int64_t y = s.IR[2] * q + s.OFY;
  const bool override_active = gte_projection_override(s.IR[1], s.IR[2], s.SZ[3], hs, s.OFX, s.OFY, &x, &y);
  gte_flag_mac0(s, x);
  gte_flag_mac0(s, y);
  const int32_t sx = gte_sat_screen(s, x, GTE_FLAG_SX2);
  const int32_t sy = gte_sat_screen(s, y, GTE_FLAG_SY2);
  s.SXY[0] = s.SXY[1];
  s.SXY[1] = s.SXY[2];
  s.SXY[2] = s.SXY[3] = static_cast<uint32_t>(sy) << 16 | (static_cast<uint32_t>(sx) & 0xFFFF);

  if (!gte_replay_sandbox_open()) {
    const GteRtpVertex rec = {sum[0], sum[1], sum[2], shift,  command, s.MAC[1], s.MAC[2], s.IR[1],
                              s.IR[2], s.SZ[3], hs,    s.OFX,  s.OFY,   ratio.num, ratio.den, x,
                              y,       s.SXY[2], override_active};
    gte_precision_rtp_vertex(rec);
  }

  if (last) {
    const int64_t dq = q * s.DQA + s.DQB;
    gte_flag_mac0(s, dq);
    s.MAC[0] = static_cast<int32_t>(dq);
    const int32_t ir0 = static_cast<int32_t>(dq >> 12);
    if (ir0 < 0 || ir0 > 0x1000) s.FLAG |= GTE_FLAG_IR0;
    s.IR[0] = static_cast<int16_t>(ir0 < 0 ? 0 : ir0 > 0x1000 ? 0x1000 : ir0);
  }
}

GTE_WHOLE_COMMAND(gte_rtps, gte_rtps_internal(s, command, 0, true))

GTE_WHOLE_COMMAND(gte_rtpt, for (int v = 0; v < 3; v++) gte_rtps_internal(s, command, v, v == 2))

GTE_WHOLE_COMMAND(gte_nclip, nclip_body(s, command))

GTE_WHOLE_COMMAND(gte_avsz3, gte_avsz(s, s.ZSF3, int64_t{s.SZ[1]} + s.SZ[2] + s.SZ[3]))

GTE_WHOLE_COMMAND(gte_avsz4, gte_avsz(s, s.ZSF4, int64_t{s.SZ[0]} + s.SZ[1] + s.SZ[2] + s.SZ[3]))

GTE_WHOLE_COMMAND(gte_op, op_body(s, command))

GTE_WHOLE_COMMAND(gte_sqr, sqr_body(s, command))

void gte_mvmva(GTEState &s, uint32_t command) {
  s.FLAG = 0;
  const int shift = gte_cmd_shift(command);
  const bool lm = gte_cmd_lm(command);
  const int mx = (command >> 17) & 3, vs = (command >> 15) & 3, cv = (command >> 13) & 3;

  int16_t m[3][3];
  if (mx == 3) {
    // The unused matrix selection reads this fixed mix of registers.
    const int16_t r = static_cast<int16_t>(s.RGBC[0] << 4);
    const int16_t rows[3][3] = {{static_cast<int16_t>(-r), r, s.IR[0]},
                                {s.RT[0][2], s.RT[0][2], s.RT[0][2]},
                                {s.RT[1][1], s.RT[1][1], s.RT[1][1]}};
    std::memcpy(m, rows, sizeof m);
  } else {
    std::memcpy(m, mx == 0 ? s.RT : mx == 1 ? s.LLM : s.LCM, sizeof m);
  }
  const int16_t vec[3] = {vs == 3 ? s.IR[1] : s.V[vs].x, vs == 3 ? s.IR[2] : s.V[vs].y,
                          vs == 3 ? s.IR[3] : s.V[vs].z};
  int64_t t[3] = {0, 0, 0};
  if (cv != 3) {
    const int32_t *src = cv == 0 ? s.TR : cv == 1 ? s.BK : s.FC;
    for (int i = 0; i < 3; i++) t[i] = int64_t{src[i]} * 0x1000;
  }

  for (int i = 0; i < 3; i++) {
    if (cv == 2) {
      // Far colour: the first column with the translation only raises flags (its IR
      // test ignores lm); the result is the other two columns alone.
      const int32_t partial = gte_mac_value(s, i + 1, t[i] + int64_t{m[i][0]} * vec[0], shift);
      if (partial < -0x8000 || partial > 0x7FFF) s.FLAG |= 1u << (24 - i);
      gte_store_mac_ir(s, i + 1, int64_t{m[i][1]} * vec[1] + int64_t{m[i][2]} * vec[2], shift, lm);
    } else {
      gte_store_mac_ir(s, i + 1, gte_accumulate(s, i + 1, t[i], m[i], vec[0], vec[1], vec[2]), shift, lm);
    }
  }
  gte_flag_summary(s);

  if (g_pgxp.active && s_geometry_hooks.pgxp_gte_mvmva && !gte_replay_sandbox_open()) {
    GteMvmvaRecord rec;
    rec.mx = mx;
    rec.v = vs;
    rec.cv = cv;
    rec.shift = shift;
    std::memcpy(rec.matrix, m, sizeof rec.matrix);
    for (int i = 0; i < 3; i++) {
      rec.vector[i] = vec[i];
      rec.translation[i] = t[i];
      rec.mac[i] = s.MAC[i + 1];
      rec.ir[i] = s.IR[i + 1];
    }
    rec.flag = s.FLAG;
    s_geometry_hooks.pgxp_gte_mvmva(&rec);
  }
}

GTE_WHOLE_COMMAND(gte_gpf, gte_general_interpolate(s, command, false))

GTE_WHOLE_COMMAND(gte_gpl, gte_general_interpolate(s, command, true))

}  // namespace PSXVarn::GTE
