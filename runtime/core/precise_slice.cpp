// Precise slicing of translated blocks at device events. Not built yet: every block runs
// where it is.
#include "psx_cpu.h"

int psx_slice_block_impl(CPUState *cpu, uint32_t block, uint32_t count, int force) {
  (void)cpu;
  (void)block;
  (void)count;
  (void)force;
  return 0;
}
