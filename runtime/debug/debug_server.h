// Debug command server: the registered guest context that diagnostics read registers from.
#pragma once
#include <cstdint>

#include "psx_cpu.h"

// The guest context registered by the program's entry; null until then.
extern CPUState *debug_cpu_ptr;

// Registers the guest context; returns the guest-cycle profiler's sample period.
uint32_t debug_server_set_cpu(CPUState *cpu);
