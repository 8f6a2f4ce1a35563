// Interrupt controller: I_STAT, I_MASK and the CAUSE.IP2 line they drive.
#include "runtime/core/interrupts.h"

uint32_t i_stat = 0;
uint32_t i_mask = 0;
static uint32_t *s_cause = nullptr;

void psx_irq_set_cause_ptr(uint32_t *cause) {
  s_cause = cause;
  psx_irq_refresh_cause_ip2();
}

void psx_irq_refresh_cause_ip2() {
  if (!s_cause) return;
  if (i_stat & i_mask & 0x7FF)
    *s_cause |= 0x400;
  else
    *s_cause &= ~0x400u;
}

void psx_irq_raise(int line, uint32_t detail) {
  (void)detail;
  if (line < 0 || line > 10) return;
  i_stat |= 1u << line;
  psx_irq_refresh_cause_ip2();
}

int psx_get_in_exception() { return 0; }

uint32_t interrupts_get_cycles_since_vblank() { return 0; }

// Exception delivery is not built yet: the checks find nothing to deliver and no
// handler is ever running, so the escapes have nothing to leave.
void psx_check_interrupts(CPUState *cpu) { (void)cpu; }

void psx_check_interrupts_at(CPUState *cpu, uint32_t next_pc) {
  (void)cpu;
  (void)next_pc;
}

void psx_check_interrupts_dispatch_entry(CPUState *cpu, uint32_t pc) {
  (void)cpu;
  (void)pc;
}

void psx_rfe_mark_escape() {}

void psx_rfe_escape_check(CPUState *cpu) { (void)cpu; }

void psx_restore_state_escape() {}

int psx_interrupts_checked_at_current_cycle(uint32_t pc) {
  (void)pc;
  return 0;
}

void psx_exception_longjmp() {}

uint32_t cycles_to_next_event() { return 0xFFFFFFFFu; }
