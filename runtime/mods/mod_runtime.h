// The mod runtime as the diagnostics call it. No plugin can register and no mod plan can
// be committed yet, so the notification finds nothing to do.
#pragma once
#include <stdint.h>

// Every guest address the dispatcher takes up (from the function trace, first thing):
// applies a committed plan on the first dispatch of the game's start address.
void mod_runtime_on_dispatch(uint32_t address);
