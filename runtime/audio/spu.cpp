// Sound processor (not modelled yet: silent, registers read 0).
#include "runtime/audio/spu.h"

uint32_t spu_read(uint32_t address) {
  (void)address;
  return 0;
}
void spu_write(uint32_t address, uint32_t value) {
  (void)address;
  (void)value;
}
uint16_t spu_ctrl_read() { return 0; }
uint32_t spu_dma_write(uint32_t word) {
  (void)word;
  return 0;
}
uint32_t spu_dma_read() { return 0; }
