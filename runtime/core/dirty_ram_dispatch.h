// Dirty-RAM dispatch: guest addresses translated code cannot serve as they stand.
#pragma once
#include <cstdint>

#include "psx_cpu.h"

// 1 when the address was handled (pc holds the next address); 0 when nothing here can
// run it. `stop` is the dispatcher's return address (0 = none).
int dirty_ram_dispatch(CPUState *cpu, uint32_t address, uint32_t stop);
