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
