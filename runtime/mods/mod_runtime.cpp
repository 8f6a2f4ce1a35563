// Mod runtime. No plugin can register and no mod plan can be committed yet: no VBlank hook
// runs, no texture bank exists, and no hook or disc addition is installed.
#include "runtime/mods/mod_runtime.h"

void mod_runtime_on_dispatch(uint32_t address) { (void)address; }

void mod_runtime_on_vblank() {}

int mod_texture_packet_bank(uint32_t address, const uint32_t *words, int count) {
  (void)address;
  (void)words;
  (void)count;
  return 0;
}

int mod_texture_packet_precision(uint32_t address, float w[3], float xy[6]) {
  (void)address;
  (void)w;
  (void)xy;
  return 0;
}
