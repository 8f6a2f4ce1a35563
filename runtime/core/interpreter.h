// Execution phase marker of the interpreter, read by the diagnostics sampler.
#pragma once

// 1 interpreting, 3 translated code called from the interpreter, 4 GPU GP0 processing.
extern int g_exec_phase;

// Drops the interpreter's pending delayed load (after a state restore without CPU timing).
void dirty_ram_ld_delay_discard();
