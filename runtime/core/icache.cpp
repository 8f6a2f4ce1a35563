// Instruction cache model. Not built yet: fetches cost nothing beyond the instruction
// step and isolated stores change no cache line.
#include "runtime/core/icache.h"

void psx_icache_reset() {}

void psx_icache_fetch(CPUState *cpu, uint32_t address) {
  (void)cpu;
  (void)address;
}

void psx_icache_isc_store(uint32_t cache_ctrl, uint32_t address, uint32_t value) {
  (void)cache_ctrl;
  (void)address;
  (void)value;
}
