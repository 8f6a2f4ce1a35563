// Save states, rewind and the determinism self-check: the safe-point polls the core
// runs and the flags it reads.
#pragma once
#include <cstdint>

#include "psx_cpu.h"

// Set by the whole-machine state loader when the state carried the CPU timing fields.
extern int g_boot_state_cpu_timing_restored;

// Safe-point polls, each given the context and a resume-PC hint.
void savestate_poll(CPUState *cpu, uint32_t resume_pc);
void psx_netplay_poll_snap(CPUState *cpu, uint32_t resume_pc);
int psx_selfcheck_poll(CPUState *cpu, uint32_t resume_pc);
void psx_rewind_poll(CPUState *cpu, uint32_t resume_pc);
// 1 while a determinism self-check mode is active.
int psx_selfcheck_enabled();
