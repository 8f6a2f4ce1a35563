// Idle skip. Not built yet: it is never enabled, so no loop is watched or skipped.
#include "runtime/core/idle_skip.h"

int psx_idle_skip_is_enabled() { return 0; }

void psx_idle_note_check(CPUState *cpu, uint32_t pc) {
  (void)cpu;
  (void)pc;
}

void psx_idle_skip_reset_watch() {}
