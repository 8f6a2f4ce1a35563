// Boot-state capture: the machine state written once the game has started.
#pragma once

#include "psx_cpu.h"

// Writes the armed boot-state capture (nothing when none is armed).
void boot_state_trigger_capture(CPUState *cpu);
