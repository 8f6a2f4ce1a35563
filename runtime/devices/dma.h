// DMA controller: seven channels, DPCR and DICR, block and paced transfers, the GPU
// linked-list walk, and the snapshot. It sets the bus's DMA execution context (memory.h)
// around every transfer.
#pragma once
#include <cstdint>

void dma_init();
// Registers the controller in the core's device table (window 0x1F801080-0x1F8010FF) and
// its channel-3 probe with the interrupt delivery ring.
void dma_device_register();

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

// Overlay capture (the native library installs it; empty slots: nobody is told): CD-ROM
// transfers into RAM outside the capture-exempt window (0x1C0000-0x1FFFFF) announce the
// range before the first word and hand over the bytes after the last.
struct DmaCaptureHooks {
  void (*before_dma)(uint32_t offset, uint32_t length);
  void (*on_dma)(uint32_t offset, uint32_t length, const uint8_t *bytes);
};
void dma_set_capture_hooks(const DmaCaptureHooks *hooks);

// The widescreen layer's view of channel 2's display lists (it installs it; empty slots:
// no pre-pass, no check): the list scanned from its head before the walk starts, then
// each header and node the walk reads, unless the pre-pass answered 0.
struct DmaDisplayListHooks {
  int (*prepass)(uint32_t head);
  void (*header)(uint32_t address, uint32_t header);
  void (*node)(uint32_t address, uint32_t count);
};
void dma_set_display_list_hooks(const DmaDisplayListHooks *hooks);

// Snapshot: a fixed 253-byte little-endian image. The reader checks the whole image first
// and returns 0, changing nothing, for a wrong size or a state no transfer reaches (list
// walker, paced transfers, delayed completions); an image it takes writes back as one it
// takes again.
uint32_t dma_snapshot_bytes();
void dma_snapshot_write(uint8_t *buffer);
int dma_snapshot_validate(const uint8_t *buffer, uint32_t size);  // 1 when the reader would take it
int dma_snapshot_read(const uint8_t *buffer, uint32_t size);
