// The debug command server's unit: the context registration the runtime makes (the
// server itself is never started in this system; the diagnostics reach the core through
// the debug hooks debug_install fills).
#pragma once
#include <cstdint>

#include "psx_cpu.h"

// Records the guest context as the core's debug_cpu_ptr (machine.h) and installs the
// guest cycle profile; returns its sample period. A null context (the machine being set
// up again) takes the profile out with it and returns 0.
uint32_t debug_server_set_cpu(CPUState *cpu);
