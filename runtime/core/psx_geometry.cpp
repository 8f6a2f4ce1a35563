// The precise-geometry calls of the interpreter and the generated code: each forwards
// to the geometry hook record (hooks.h) when a slot is filled.
#include "runtime/core/hooks.h"

// Fetched once: these forwarders run per guest instruction with precise geometry on.
static const PsxGeometryHooks &s_geometry = psx_hooks_geometry();

// The CPU's reports to precise geometry (psx_cpu.h): the slot is always filled while
// g_pgxp.active is set, which only the installed layer sets.
void psx_geometry_load(uint32_t word, uint32_t address, uint32_t value) {
  if (s_geometry.pgxp_load) s_geometry.pgxp_load(word, address, value);
}
void psx_geometry_store(uint32_t word, uint32_t address, uint32_t value) {
  if (s_geometry.pgxp_store) s_geometry.pgxp_store(word, address, value);
}
void psx_geometry_alu(uint32_t word, uint32_t result, uint32_t a, uint32_t b) {
  if (s_geometry.pgxp_alu) s_geometry.pgxp_alu(word, result, a, b);
}
void psx_geometry_muldiv(uint32_t word, uint32_t hi, uint32_t lo, uint32_t a, uint32_t b) {
  if (s_geometry.pgxp_muldiv) s_geometry.pgxp_muldiv(word, hi, lo, a, b);
}
void psx_geometry_cop2(uint32_t word, uint32_t value, uint32_t address) {
  if (s_geometry.pgxp_cop2) s_geometry.pgxp_cop2(word, value, address);
}
