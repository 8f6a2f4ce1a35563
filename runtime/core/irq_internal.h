// Shared inside the interrupt module: the delivery state the controller's events and the
// bookkeeping read, and the bookkeeping the check and the delivery write.
#pragma once
#include <cstdint>

#include "runtime/core/interrupts.h"

// A VBlank was raised: the count of maintenance-path checks outside handlers starts over.
void exception_delivery_vblank();

// Outcomes of an evaluation, as reported to the event ring.
enum : uint16_t {
  IRQ_OUTCOME_NOTHING = 0, IRQ_OUTCOME_DELIVERED = 0x100, IRQ_OUTCOME_NESTED = 0x201, IRQ_OUTCOME_COOLDOWN = 0x202,
  IRQ_OUTCOME_DISABLED = 0x203, IRQ_OUTCOME_MASKED = 0x204
};
// Reports an outcome: a delivery always (with the resume PC), a refusal only when it
// differs from the last one.
void irq_record_outcome(uint16_t outcome, uint32_t resume_pc);

// Starts the delivery ring's record of a delivery with its entry fields; returns it.
PsxIrqCtxRecord *irq_ring_enter(CPUState *cpu);

// Reads the switches delivery follows ("PSX_EXC_CLEAR_RESUME_LATCH",
// "PSX_SAME_THREAD_RESTORE", "PSX_DEFER_SWITCH"); interrupts_init does, at the machine reset.
void exception_delivery_read_switches();
// Delivery state back to its start (both at start-up and after a state load).
void exception_delivery_reset();
// Start-up only: the counters as well.
void exception_delivery_clear_counters();
