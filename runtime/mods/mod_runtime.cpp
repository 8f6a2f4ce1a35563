// Mod runtime: plugins, hooks and guest-function replacements. Not built yet: no plugin
// can register, so there is nothing to dispatch to.
#include "runtime/mods/mod_runtime.h"

uint32_t g_psx_mod_guest_functions = 0;

int psx_mod_dispatch_guest_function(CPUState *cpu, uint32_t address) {
  (void)cpu;
  (void)address;
  return 0;
}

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
