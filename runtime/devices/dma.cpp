// DMA controller (not modelled yet: registers read 0, no transfers run).
#include "runtime/devices/dma.h"

uint32_t dma_read(uint32_t address) {
  (void)address;
  return 0;
}
void dma_write(uint32_t address, uint32_t value) { dma_write_masked(address, value, 0xFFFFFFFF); }
void dma_write_masked(uint32_t address, uint32_t value, uint32_t lane_mask) {
  (void)address;
  (void)value;
  (void)lane_mask;
}
void dma_advance(uint32_t cycles) { (void)cycles; }
uint32_t dma_cycles_to_irq(uint32_t imask) {
  (void)imask;
  return 0xFFFFFFFF;
}
uint32_t dma_cycles_to_internal_event() { return 0xFFFFFFFF; }
uint32_t dma_cycles_to_deliverable_irq(uint32_t imask) {
  (void)imask;
  return 0xFFFFFFFF;
}
int dma_cdrom_transfer_active() { return 0; }

int32_t g_dma_exec_depth = 0;
int32_t g_dma_cur_ch = -1;
uint32_t g_dma_cur_madr = 0;
uint32_t g_dma_cur_bcr = 0;
uint32_t g_dma_initiator_pc = 0;
