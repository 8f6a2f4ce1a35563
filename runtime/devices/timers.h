// Root counters: three timers with their clock sources, targets and interrupts.
#pragma once
#include <cstdint>

uint32_t timers_read(uint32_t address);
void timers_write(uint32_t address, uint32_t value);
void timers_advance(uint32_t cycles);
uint32_t timers_cycles_to_irq(uint32_t imask);
