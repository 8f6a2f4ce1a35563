// Dirty-RAM dispatch: runs code that changed in RAM or that no translation covers. Not
// built yet (it needs the interpreter): it serves no address, and the dispatcher falls
// through to its next stage.
#include "runtime/core/dirty_ram_dispatch.h"

int dirty_ram_dispatch(CPUState *cpu, uint32_t address, uint32_t stop) {
  (void)cpu;
  (void)address;
  (void)stop;
  return 0;
}
