// Function-entry trace: the dispatcher's hook for every address it takes up.
#pragma once
#include <cstdint>

#include "psx_cpu.h"

// Called before anything else for every dispatched address; changes no guest register.
void fntrace_record(CPUState *cpu, uint32_t address);
