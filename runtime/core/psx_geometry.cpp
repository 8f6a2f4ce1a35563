// The precise-geometry calls of the interpreter, the generated code and native modules:
// each forwards to the geometry hook record (hooks.h) when a slot is filled.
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

// The five reports in the order of the modules' table, set only while precise geometry
// follows the CPU, so that a module asks nothing otherwise.
static void *s_native_reports[5];

void *const *psx_geometry_native_reports() { return s_native_reports; }

void psx_geometry_native_reports_refresh(int on) {
  s_native_reports[0] = on ? reinterpret_cast<void *>(psx_geometry_load) : nullptr;
  s_native_reports[1] = on ? reinterpret_cast<void *>(psx_geometry_store) : nullptr;
  s_native_reports[2] = on ? reinterpret_cast<void *>(psx_geometry_alu) : nullptr;
  s_native_reports[3] = on ? reinterpret_cast<void *>(psx_geometry_muldiv) : nullptr;
  s_native_reports[4] = on ? reinterpret_cast<void *>(psx_geometry_cop2) : nullptr;
}
