// VSync-wait high-level emulation. Not built yet: no routine is configured, so the
// translated VSync query always runs.
#include "runtime/core/vsync_hle.h"

int psx_vsync_query_hle_try(CPUState *cpu, uint32_t pc) {
  (void)cpu;
  (void)pc;
  return 0;
}
