// Debug command server: only the context registration exists yet (no server, no profiler).
#include "runtime/debug/debug_server.h"

CPUState *debug_cpu_ptr = nullptr;

uint32_t debug_server_set_cpu(CPUState *cpu) {
  debug_cpu_ptr = cpu;
  return 4096;
}
