// Memory access timing: the timed load operations beyond the inline helpers of psx_cpu.h.
#pragma once
#include <cstdint>

#include "psx_cpu.h"

// Reads "PSX_LOAD_DELAY", "PSX_MMIO_WAIT" and "PSX_POLL_PROOF" (the machine reset does).
void psx_cyc_load_read_switches();
// The "PSX_LOAD_DELAY" switch: 0 makes timed loads charge nothing.
int cyc_load_delay_enabled();
// Timing of one load instruction into `rt` (mask: the registers it reads), no read.
void psx_cyc_load_timing(CPUState *cpu, uint32_t address, uint32_t width, uint32_t rt, uint32_t mask);
// Wait states, charge and pending load of a read at physical address `phys`.
void psx_cyc_readmem(CPUState *cpu, uint32_t phys, uint32_t width, uint32_t base, uint32_t rt);
// Timing of a word load whose value the caller reads itself.
void psx_cyc_load_word_timing_only(CPUState *cpu, uint32_t address, uint32_t rt, uint32_t mask);
