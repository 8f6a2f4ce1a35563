// Precise geometry's shared state between its engine (pgxp.cpp), its CPU side
// (pgxp_cpu.cpp) and its GTE side (pgxp_gte.cpp). Emulation thread only.
#pragma once
#include <cstdint>

#include "runtime/widescreen/pgxp.h"

extern int g_pgxp_active;  // the core's: enabled and not suppressed

namespace pgxp_detail {

extern uint32_t s_gen;
extern int s_enabled, s_cpu_mode, s_projection_tracking, s_preserve_projection, s_culling, s_position_fallback;
extern float s_tolerance;
extern PGXPValue s_gpr[34], s_gte[32], s_gtc[32];
extern PGXPScalar s_gpr_s[34], s_gte_s[32], s_gtc_s[32];
extern PGXPStats s_stats;

inline bool current(const PGXPValue &v) { return v.gen == s_gen; }
inline bool current(const PGXPScalar &v) { return v.gen == s_gen; }
// The shadow of integer n with no precise data.
inline void clear(PGXPValue &v, uint32_t n) { v = PGXPValue{0, 0, 0, 0, n, s_gen, {0, 0, 0, 0}}; }
// A shadow that moved with its integer, now n: the halves that changed lose their data.
void validate(PGXPValue &v, uint32_t n);
// Integer agreement of the precise half p (16.16) with the half's 16 bits.
bool agrees(int32_t p, uint16_t half, bool loose);
// Records a followed store (after it updated the shadows) in the store ring.
void note_store(uint32_t word, uint32_t address, uint32_t value);
// Records a precise-word lookup of `address` that failed for `reason` (the shadow `e`
// it found, or null).
void note_miss(uint32_t address, const PGXPValue *e, uint8_t reason);

}  // namespace pgxp_detail
