// Sound processor: registers, voices, mixing into the output ring, reverb.
#pragma once
#include <cstdint>

uint32_t spu_read(uint32_t address);
void spu_write(uint32_t address, uint32_t value);
uint16_t spu_ctrl_read();
// DMA channel 4: one word to / from sound RAM at the transfer address.
uint32_t spu_dma_write(uint32_t word);
uint32_t spu_dma_read();
