// Function-entry trace and the notifications it carries (mod runtime, text translation,
// game-start marking). Not built yet: it records and notifies nothing.
#include "runtime/debug/fntrace.h"

void fntrace_record(CPUState *cpu, uint32_t address) {
  (void)cpu;
  (void)address;
}
