// Save states, rewind and the determinism self-check. Not built yet: no state is ever
// requested, so the polls find nothing to serve.
#include "runtime/state/savestate.h"

int g_boot_state_cpu_timing_restored = 0;

void savestate_poll(CPUState *cpu, uint32_t resume_pc) {
  (void)cpu;
  (void)resume_pc;
}

// Online play does not exist in this system.
void psx_netplay_poll_snap(CPUState *cpu, uint32_t resume_pc) {
  (void)cpu;
  (void)resume_pc;
}

int psx_selfcheck_poll(CPUState *cpu, uint32_t resume_pc) {
  (void)cpu;
  (void)resume_pc;
  return 0;
}

void psx_rewind_poll(CPUState *cpu, uint32_t resume_pc) {
  (void)cpu;
  (void)resume_pc;
}

int psx_selfcheck_enabled() { return 0; }
