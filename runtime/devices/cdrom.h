// CD-ROM controller: registers, commands, the read stream and disc audio.
#pragma once
#include <cstdint>

uint32_t cdrom_read(uint32_t address);
void cdrom_write(uint32_t address, uint32_t value);
void cdrom_advance(uint32_t cycles);
uint32_t cdrom_cycles_to_irq(uint32_t imask);
int cdrom_load_in_progress();
int cdrom_notify_game_started();
// DMA channel 3's view of the data FIFO.
int cdrom_dma_ready();
uint32_t cdrom_dma_read();
uint32_t cdrom_dma_sector_word_count();
