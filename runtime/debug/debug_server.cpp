// Debug command server and its diagnostic recorders. Not built yet: only the registered
// guest context exists.
#include "runtime/debug/debug_server.h"

#include "runtime/core/machine.h"

uint32_t debug_server_set_cpu(CPUState *cpu) {
  debug_cpu_ptr = cpu;
  return 0;
}
