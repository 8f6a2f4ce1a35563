// Dirty-RAM dispatch: guest addresses translated code cannot serve as they stand.
#pragma once
#include <cstdint>

#include "psx_cpu.h"

// 1 when the address was handled (pc holds the next address); 0 when nothing here can
// run it. `stop` is the dispatcher's return address (0 = none).
int dirty_ram_dispatch(CPUState *cpu, uint32_t address, uint32_t stop);

// Interrupt pumps of the interpretation loop: the guest address execution continues at if
// a pump delivers an exception (0 outside pumps), the pumping site's code (0 = none), and
// whether the loop is interpreting.
extern uint32_t g_dirty_safe_resume_pc;
extern int g_cosim_dirty_pump_site;
extern int g_dirty_interp_active;
