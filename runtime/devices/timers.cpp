// Root counters (not modelled yet: read 0, never fire).
#include "runtime/devices/timers.h"

uint32_t timers_read(uint32_t address) {
  (void)address;
  return 0;
}
void timers_write(uint32_t address, uint32_t value) {
  (void)address;
  (void)value;
}
void timers_advance(uint32_t cycles) { (void)cycles; }
uint32_t timers_cycles_to_irq(uint32_t imask) {
  (void)imask;
  return 0xFFFFFFFF;
}
