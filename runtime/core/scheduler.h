// Guest run loop and thread scheduler: the services exception delivery uses to reach
// the guest threads and the run loop's jump point.
#pragma once
#include <cstdint>

#include "psx_cpu.h"

#define PSX_EXCEPTION_SENTINEL 0x80000048u

// 1 when pc is non-zero and not the exception sentinel.
int psx_is_dispatchable(uint32_t pc);
// Set while a state load resumed the guest, until the next presented frame.
int psx_scheduler_top_level_resume_active();
// Thread switches go through the run loop (HLE) rather than host fibers.
int psx_hle_scheduler_enabled();
// Makes `tcb` the current thread (the first word of the process table at 0x108).
void psx_sched_set_current_tcb(CPUState *cpu, uint32_t tcb);
// Saves the running context into `tcb` with `resume_pc` as its resume point.
void psx_sched_save_context(CPUState *cpu, uint32_t tcb, uint32_t resume_pc);
// Posts an escape {code, target TCB, resume PC} and long-jumps into the run loop.
[[noreturn]] void psx_scheduler_escape(uint32_t code, uint32_t tcb, uint32_t resume_pc);
// Host fibers of the guest threads (null: the emulation thread's own stack).
void *psx_fiber_current();
void psx_fiber_switch(void *fiber);
