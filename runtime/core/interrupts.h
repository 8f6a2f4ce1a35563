// The interrupt controller: I_STAT / I_MASK and CAUSE bit 10 (IP2).
#pragma once
#include <cstdint>

#include "psx_cpu.h"

enum PsxIrqLine {
  PSX_IRQ_VBLANK = 0, PSX_IRQ_GPU = 1, PSX_IRQ_CDROM = 2, PSX_IRQ_DMA = 3, PSX_IRQ_TIMER0 = 4,
  PSX_IRQ_TIMER1 = 5, PSX_IRQ_TIMER2 = 6, PSX_IRQ_SIO = 7, PSX_IRQ_SIO1 = 8, PSX_IRQ_SPU = 9, PSX_IRQ_PIO = 10
};

extern uint32_t i_stat;  // 11 valid bits
extern uint32_t i_mask;  // 11 valid bits

// Sets bit `line` of I_STAT and refreshes CAUSE.IP2; `detail` only goes to the device trace.
void psx_irq_raise(int line, uint32_t detail);
// Attaches the CPU's CAUSE register (CAUSE bit 10 follows I_STAT & I_MASK).
void psx_irq_set_cause_ptr(uint32_t *cause);
// Recomputes CAUSE bit 10 from I_STAT & I_MASK.
void psx_irq_refresh_cause_ip2();
// 1 while a guest exception handler runs.
int psx_get_in_exception();
// Guest cycles since the last VBlank (diagnostics).
uint32_t interrupts_get_cycles_since_vblank();

// Interrupt checks at safe points. Not delivering yet: see interrupts.cpp.
void psx_check_interrupts(CPUState *cpu);
void psx_check_interrupts_dispatch_entry(CPUState *cpu, uint32_t pc);
// After each dispatched step: leaves a handler whose RFE ran.
void psx_rfe_escape_check(CPUState *cpu);
// 1 when interrupts were already examined at the current cycle for `pc` (the
// interpreter's pumps skip a second look).
int psx_interrupts_checked_at_current_cycle(uint32_t pc);
// Ends the running exception handler by a long jump to where it was delivered.
void psx_exception_longjmp();
// Guest cycles until the next device event that can raise an enabled interrupt.
uint32_t cycles_to_next_event();
