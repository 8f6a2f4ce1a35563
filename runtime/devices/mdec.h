// MDEC video decoder registers.
#pragma once
#include <cstdint>

uint32_t mdec_read(uint32_t address);
void mdec_write(uint32_t address, uint32_t value);
// Registers the decoder in the core's device table (window 0x1F801820-0x1F801827):
// narrow writes merge into the register as last written, which mdec_written_register
// shows (0 after reset).
void mdec_device_register();
uint32_t mdec_written_register(uint32_t address);
// DMA channels 0 (input) and 1 (output).
int mdec_dma_write_ready();
void mdec_dma_write_word(uint32_t word);
uint32_t mdec_dma_write_words(const uint32_t *words, uint32_t n);
int mdec_dma_read_ready();
uint32_t mdec_dma_read_word();
uint32_t mdec_dma_read_words(uint32_t *dst, uint32_t n);
// Diagnostics of the DMA side: transfer starts and ends (the input end counts its words).
void mdec_debug_dma_in_start(uint32_t address);
void mdec_debug_dma_out_start(uint32_t address);
void mdec_debug_dma_in_end(uint32_t address, uint32_t words);
void mdec_debug_dma_out_end(uint32_t address, uint32_t words);
// Snapshot image (version 2: 340 bytes, then the received parameter halfwords and the
// output bytes); validate answers 1 for an image whose declared lengths fit it.
uint32_t mdec_snapshot_bytes();
void mdec_snapshot_write(uint8_t *buf);
int mdec_snapshot_validate(const uint8_t *data, uint32_t size);
int mdec_snapshot_read(const uint8_t *data, uint32_t size);
