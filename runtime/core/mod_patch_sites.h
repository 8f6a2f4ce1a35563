// Mod patch sites: draw-distance clamps and immediate-operand replacements that act
// where the interpreter executes a listed instruction.
#pragma once
#include <cstdint>

struct PsxDrawDistanceClampSite {
  uint32_t address;   // physical
  uint32_t expected;  // instruction word the site applies to
  uint32_t reg;       // register to clamp (1..31)
  int32_t max;
};

// The interpreter consults the sites only while these are set.
extern bool g_psx_draw_distance_clamp_live;
extern bool g_psx_mod_immediate_live;

// The site for the instruction at `pc`, or null.
const PsxDrawDistanceClampSite *psx_draw_distance_clamp_find(uint32_t pc, uint32_t instruction);
// The instruction to execute in place of `instruction` at `pc`.
uint32_t psx_mod_immediate_patch(uint32_t pc, uint32_t instruction);
