// Guest run loop and thread scheduler. Not built yet: no run loop runs and no thread
// lives on a fiber of its own, so no scheduler mode is in force and no thread switch is
// ever made through it.
#include "runtime/core/scheduler.h"

#include "runtime/debug/fatal.h"

int psx_is_dispatchable(uint32_t pc) { return pc != 0 && pc != PSX_EXCEPTION_SENTINEL; }

int psx_scheduler_top_level_resume_active() { return 0; }

int psx_hle_scheduler_enabled() { return 0; }

void psx_sched_set_current_tcb(CPUState *cpu, uint32_t tcb) {
  uint32_t table = cpu->read_word(0x108);
  if (table) cpu->write_word(table, tcb);
}

void psx_sched_save_context(CPUState *cpu, uint32_t tcb, uint32_t resume_pc) {
  (void)cpu;
  (void)tcb;
  (void)resume_pc;
}

void psx_scheduler_escape(uint32_t code, uint32_t tcb, uint32_t resume_pc) {
  psx_fatal_haltf("scheduler escape %u (TCB 0x%08X, PC 0x%08X) without a run loop", code, tcb, resume_pc);
}

void *psx_fiber_current() { return nullptr; }

void psx_fiber_switch(void *fiber) { (void)fiber; }
