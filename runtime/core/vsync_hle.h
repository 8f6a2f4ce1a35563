// VSync-wait high-level emulation of the game's VSync query routine.
#pragma once
#include <cstdint>

#include "psx_cpu.h"

// 1 when the routine at `pc` was emulated (the translated function must not run).
int psx_vsync_query_hle_try(CPUState *cpu, uint32_t pc);
