// DMA controller: seven channels, DICR and the GPU linked-list walk.
#pragma once
#include <cstdint>

uint32_t dma_read(uint32_t address);
void dma_write(uint32_t address, uint32_t value);
void dma_write_masked(uint32_t address, uint32_t value, uint32_t lane_mask);
void dma_advance(uint32_t cycles);
uint32_t dma_cycles_to_irq(uint32_t imask);
uint32_t dma_cycles_to_internal_event();
uint32_t dma_cycles_to_deliverable_irq(uint32_t imask);
int dma_cdrom_transfer_active();

// DMA execution context, set around every transfer: while the depth is positive the
// memory bus treats word accesses as DMA accesses.
extern int32_t g_dma_exec_depth;
extern int32_t g_dma_cur_ch;  // -1 when idle
extern uint32_t g_dma_cur_madr;
extern uint32_t g_dma_cur_bcr;
extern uint32_t g_dma_initiator_pc;  // guest PC of the store that started the transfer
