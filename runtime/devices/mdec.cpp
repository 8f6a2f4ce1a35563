// MDEC (not modelled yet: registers read 0).
#include "runtime/devices/mdec.h"

uint32_t mdec_read(uint32_t address) {
  (void)address;
  return 0;
}
void mdec_write(uint32_t address, uint32_t value) {
  (void)address;
  (void)value;
}
