// Precise geometry's shared state between its engine (pgxp.cpp), its CPU side
// (pgxp_cpu.cpp) and its GTE side (pgxp_gte.cpp). Emulation thread only.
#pragma once
#include <cstdint>

#include "psx_cpu.h"
#include "runtime/widescreen/pgxp.h"


namespace pgxp_detail {

extern uint32_t s_gen;
extern int s_enabled, s_cpu_mode, s_projection_tracking, s_preserve_projection, s_culling;
extern float s_tolerance;
extern PGXPValue s_gpr[34], s_gte[32], s_gtc[32];
extern PGXPScalar s_gpr_s[34], s_gte_s[32], s_gtc_s[32];
extern PGXPStats s_stats;

inline bool current(const PGXPValue &v) { return v.gen == s_gen; }
inline bool current(const PGXPScalar &v) { return v.gen == s_gen; }
// The shadow of integer n with no precise data.
inline void clear(PGXPValue &v, uint32_t n) { v = PGXPValue{0, 0, 0, 0, n, s_gen, {0, 0, 0, 0}}; }
// Inline, as the rules below run after every guest instruction the CPU reports.
// A shadow that moved with its integer, now n: the halves that changed lose their data.
inline void validate(PGXPValue &v, uint32_t n) {
  if (!current(v)) return;
  if (n != v.value) v.flags &= (uint16_t)~PGXP_PROJ_VALID;
  if (((n ^ v.value) & 0xFFFF) && (v.flags & PGXP_X_VALID))
    v.flags &= (uint16_t)~(PGXP_X_VALID | PGXP_Z_VALID | PGXP_X_LOOSE);
  if (((n ^ v.value) >> 16) && (v.flags & PGXP_Y_VALID))
    v.flags &= (uint16_t)~(PGXP_Y_VALID | PGXP_Z_VALID | PGXP_Y_LOOSE);
  v.value = n;
}
// A half whose low 11 bits are a drawable coordinate with bits 11 and 12 its sign copies.
inline bool in_gpu_window(uint16_t half) {
  const int32_t s11 = (int32_t)((uint32_t)half << 21) >> 21;
  return s11 >= -1023 && s11 <= 1022 && ((half >> 11) & 3) == (s11 < 0 ? 3u : 0u);
}
// Integer agreement of the precise half p (16.16) with the half's 16 bits.
inline bool agrees(int32_t p, uint16_t half, bool loose) {
  const int64_t d = (int64_t)p - (int64_t)(int16_t)half * 65536;
  if (loose) return d >= -0xFFFF && d <= 0x1FFFF;
  if (s_preserve_projection && in_gpu_window(half)) return d >= -0x3FFFF && d <= 0x4FFFF;
  return (p >> 16) == (int16_t)half;
}
// The core's summary of where data may be (g_pgxp, psx_cpu.h): register r as the rules
// left it, and a memory shadow likewise (null: nothing).
inline void track_reg(uint32_t r) {
  const bool cur = current(s_gpr[r]);
  psx_pgxp_track_reg(r, (cur && s_gpr[r].flags) || current(s_gpr_s[r]), cur);
}
void track_mem(const PGXPValue *e);
// Every register's bits again (after their tables were replaced).
void track_registers();
// Records a followed store (after it updated the shadows, `dst` the word's shadow or
// null) in the store ring.
void note_store(uint32_t word, uint32_t address, uint32_t value, const PGXPValue *dst);
// Records a precise-word lookup of `address` that failed for `reason` (the shadow `e`
// it found, or null).
void note_miss(uint32_t address, const PGXPValue *e, uint8_t reason);

}  // namespace pgxp_detail
