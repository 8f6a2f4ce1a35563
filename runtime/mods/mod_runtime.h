// The mod runtime's hooks on the dispatch path.
#pragma once
#include <cstdint>

#include "psx_cpu.h"

// Number of registered guest-function replacements; the dispatcher asks only when set.
extern uint32_t g_psx_mod_guest_functions;

// Runs the plugin function that replaces the guest function at `address`, if one is
// registered: pc then holds r31 and the result is 1; else 0.
int psx_mod_dispatch_guest_function(CPUState *cpu, uint32_t address);
