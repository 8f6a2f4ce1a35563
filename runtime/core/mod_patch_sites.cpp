// Mod patch sites. The site tables are not installed yet: no site is live.
#include "runtime/core/mod_patch_sites.h"

bool g_psx_draw_distance_clamp_live = false;
bool g_psx_mod_immediate_live = false;

const PsxDrawDistanceClampSite *psx_draw_distance_clamp_find(uint32_t pc, uint32_t instruction) {
  (void)pc;
  (void)instruction;
  return nullptr;
}

uint32_t psx_mod_immediate_patch(uint32_t pc, uint32_t instruction) {
  (void)pc;
  return instruction;
}
