// DMA controller: seven channels, DPCR and DICR, block and paced transfers, the GPU
// linked-list walk, the execution context the memory bus reads, and the snapshot.
#pragma once
#include <cstdint>

// Execution context: while the depth is positive the memory bus treats word accesses as
// DMA accesses; render-pass checkpoints save and restore all five.
extern int32_t g_dma_exec_depth;
extern int32_t g_dma_cur_ch;        // channel being executed, -1 when idle
extern uint32_t g_dma_cur_madr;
extern uint32_t g_dma_cur_bcr;
extern uint32_t g_dma_initiator_pc; // guest PC of the store that started the transfer

void dma_init();

// Register window 0x1F801080-0x1F8010FF. 16- and 8-bit writes come through the masked form
// with the address rounded down to the word and value and mask shifted into their lane.
uint32_t dma_read(uint32_t address);
void dma_write(uint32_t address, uint32_t value);
void dma_write_masked(uint32_t address, uint32_t value, uint32_t lane_mask);

// Device scheduler.
void dma_advance(uint32_t cycles);
uint32_t dma_cycles_to_internal_event();
uint32_t dma_cycles_to_irq(uint32_t i_mask);
uint32_t dma_cycles_to_deliverable_irq(uint32_t i_mask);

uint32_t dma_get_dicr();  // with the computed bit 31
uint32_t dma_get_dpcr();
int dma_gpu_linked_list_active();
// 1 while channel 3 is running towards RAM (the CD-ROM asks before it feeds its FIFO).
int dma_cdrom_transfer_active();

// Writes host bytes into guest RAM as a CD-ROM transfer would (overlay capture, code
// tracking, sector log for sector >= 0). 0 for misaligned or out-of-range requests,
// which change nothing. No register, flag, interrupt or guest time changes.
int dma_host_cdrom_write(uint32_t address, const void *data, uint32_t length, int32_t sector);

// Snapshot: a fixed 253-byte little-endian image. The reader checks the whole image first
// and returns 0, changing nothing, for a wrong size or a state no transfer reaches (list
// walker, paced transfers, delayed completions); an image it takes writes back as one it
// takes again.
uint32_t dma_snapshot_bytes();
void dma_snapshot_write(uint8_t *buffer);
int dma_snapshot_read(const uint8_t *buffer, uint32_t size);
