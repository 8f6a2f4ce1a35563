// Mod runtime: plugins, hooks and guest-function replacements. Not built yet: no plugin
// can register, so there is nothing to dispatch to.
#include "runtime/mods/mod_runtime.h"

uint32_t g_psx_mod_guest_functions = 0;

int psx_mod_dispatch_guest_function(CPUState *cpu, uint32_t address) {
  (void)cpu;
  (void)address;
  return 0;
}
