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
int mdec_dma_write_ready() { return 0; }
void mdec_dma_write_word(uint32_t word) { (void)word; }
uint32_t mdec_dma_write_words(const uint32_t *words, uint32_t n) {
  (void)words;
  (void)n;
  return 0;
}
int mdec_dma_read_ready() { return 0; }
uint32_t mdec_dma_read_word() { return 0; }
uint32_t mdec_dma_read_words(uint32_t *dst, uint32_t n) {
  (void)dst;
  (void)n;
  return 0;
}
void mdec_debug_dma_in_start(uint32_t address) { (void)address; }
void mdec_debug_dma_out_start(uint32_t address) { (void)address; }
void mdec_debug_dma_in_end(uint32_t address, uint32_t words) {
  (void)address;
  (void)words;
}
void mdec_debug_dma_out_end(uint32_t address, uint32_t words) {
  (void)address;
  (void)words;
}
