// The debug command server's unit: the context registration the runtime makes (the
// server itself is never started in this system; it reaches the core through the core's
// debug hooks, none installed).
#pragma once
#include <cstdint>

#include "psx_cpu.h"

// Records the guest context as the core's debug_cpu_ptr (machine.h); returns the guest
// cycle profiler's sample period (0: no profiler).
uint32_t debug_server_set_cpu(CPUState *cpu);
