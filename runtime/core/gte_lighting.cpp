// GTE lighting and colour commands (NCS, NCT, NCCS, NCCT, NCDS, NCDT, CC, CDP, DPCS,
// DPCT, DPCL, INTPL), built from four shared stages: light matrix, light colour,
// colour and depth cue.
#include "runtime/core/gte_arith.h"

namespace PSXVarn::GTE {

namespace {

// Light-matrix stage: IR = LLM * V.
void light_transform(GTEState &s, uint32_t command, const GTEVector &v) {
  const int shift = gte_cmd_shift(command);
  const bool lm = gte_cmd_lm(command);
  for (int i = 0; i < 3; i++) {
    const int16_t *l = s.LLM[i];
    gte_store_mac_ir(s, i + 1, int64_t{l[0]} * v.x + int64_t{l[1]} * v.y + int64_t{l[2]} * v.z, shift, lm);
  }
}

// Light-colour stage: IR = BK * 0x1000 + LCM * IR, every row on the IR read at the start.
void light_color(GTEState &s, uint32_t command) {
  const int shift = gte_cmd_shift(command);
  const bool lm = gte_cmd_lm(command);
  const int32_t ir1 = s.IR[1], ir2 = s.IR[2], ir3 = s.IR[3];
  for (int i = 0; i < 3; i++)
    gte_store_mac_ir(s, i + 1, gte_accumulate(s, i + 1, int64_t{s.BK[i]} * 0x1000, s.LCM[i], ir1, ir2, ir3),
                     shift, lm);
}

// (R * IR1, G * IR2, B * IR3) << 4 from RGBC and the current IR.
void lit_color(const GTEState &s, int64_t a[3]) {
  for (int i = 0; i < 3; i++) a[i] = int64_t{s.RGBC[i]} * s.IR[i + 1] * 16;
}

// Colour stage: MAC = (colour * IR) << 4 >> sf*12, then the push.
void color_output(GTEState &s, uint32_t command) {
  int64_t a[3];
  lit_color(s, a);
  const int shift = gte_cmd_shift(command);
  const bool lm = gte_cmd_lm(command);
  for (int i = 0; i < 3; i++) gte_store_mac_ir(s, i + 1, a[i], shift, lm);
  gte_push_color(s);
}

// Depth-cue stage: A + (FC * 0x1000 - A) * IR0, the intermediate IR saturating signed
// whatever lm is; then the push.
void depth_cue_from_mac(GTEState &s, uint32_t command, const int64_t a[3]) {
  const int shift = gte_cmd_shift(command);
  const bool lm = gte_cmd_lm(command);
  for (int i = 0; i < 3; i++) gte_store_mac_ir(s, i + 1, int64_t{s.FC[i]} * 0x1000 - a[i], shift, false);
  const int64_t ir0 = s.IR[0];
  for (int i = 0; i < 3; i++) gte_store_mac_ir(s, i + 1, a[i] + s.IR[i + 1] * ir0, shift, lm);
  gte_push_color(s);
}

// Depth cue of the lit colour (second half of NCDS and CDP, and DPCL).
void depth_cue_lit(GTEState &s, uint32_t command) {
  int64_t a[3];
  lit_color(s, a);
  depth_cue_from_mac(s, command, a);
}

// IR1..IR3 * 0x1000 (INTPL).
void ir_scaled(const GTEState &s, int64_t a[3]) {
  for (int i = 0; i < 3; i++) a[i] = int64_t{s.IR[i + 1]} * 0x1000;
}

// Depth cue of a packed colour's R, G, B << 16.
void depth_cue_color(GTEState &s, uint32_t command, uint32_t rgb) {
  const int64_t a[3] = {int64_t{rgb & 0xFF} << 16, int64_t{(rgb >> 8) & 0xFF} << 16,
                        int64_t{(rgb >> 16) & 0xFF} << 16};
  depth_cue_from_mac(s, command, a);
}

}  // namespace

void gte_ncs_internal(GTEState &s, uint32_t command, int vector) {
  light_transform(s, command, s.V[vector]);
  light_color(s, command);
  gte_push_color(s);
}

void gte_nccs_internal(GTEState &s, uint32_t command, int vector) {
  light_transform(s, command, s.V[vector]);
  light_color(s, command);
  color_output(s, command);
}

void gte_ncds_internal(GTEState &s, uint32_t command, int vector) {
  light_transform(s, command, s.V[vector]);
  light_color(s, command);
  depth_cue_lit(s, command);
}

GTE_WHOLE_COMMAND(gte_ncs, gte_ncs_internal(s, command, 0))
GTE_WHOLE_COMMAND(gte_nct, for (int v = 0; v < 3; v++) gte_ncs_internal(s, command, v))
GTE_WHOLE_COMMAND(gte_nccs, gte_nccs_internal(s, command, 0))
GTE_WHOLE_COMMAND(gte_ncct, for (int v = 0; v < 3; v++) gte_nccs_internal(s, command, v))
GTE_WHOLE_COMMAND(gte_ncds, gte_ncds_internal(s, command, 0))
GTE_WHOLE_COMMAND(gte_ncdt, for (int v = 0; v < 3; v++) gte_ncds_internal(s, command, v))
GTE_WHOLE_COMMAND(gte_cc, light_color(s, command); color_output(s, command))
GTE_WHOLE_COMMAND(gte_cdp, light_color(s, command); depth_cue_lit(s, command))
GTE_WHOLE_COMMAND(gte_dpcs, depth_cue_color(s, command, s.RGBC[0] | s.RGBC[1] << 8 | s.RGBC[2] << 16))
// Each pass reads the current RGB0, so the three passes take the FIFO's old contents in turn.
GTE_WHOLE_COMMAND(gte_dpct, for (int p = 0; p < 3; p++) depth_cue_color(s, command, s.RGB[0]))
GTE_WHOLE_COMMAND(gte_dpcl, depth_cue_lit(s, command))
GTE_WHOLE_COMMAND(gte_intpl, int64_t a[3]; ir_scaled(s, a); depth_cue_from_mac(s, command, a))

}  // namespace PSXVarn::GTE
