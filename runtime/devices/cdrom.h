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
// LBA of the last Setloc target (read by the DMA's sector log); negative when none.
int32_t cdrom_get_setloc_lba();

// The controller's registers, read state and counters for diagnostics.
struct CdromDebugSnapshot {
  uint64_t trace_seq;
  uint8_t index_reg, status, request_reg, irq_enable, irq_flag, mode_reg;
  uint8_t seek_minute, seek_second, seek_sector;
  uint8_t pending_cmd, queued_cmd, queued_valid, queued_len;
  uint32_t disc_present, param_count, response_read, response_count;
  uint32_t data_fifo_pos, data_fifo_nonempty, data_fifo_size, reading;
  uint32_t read_minute, read_second, read_sector;
  uint8_t read_cmd, filter_file, filter_channel, mute;
  uint32_t read_delay, irq_delay_cycles, pending_active, pending_second_cycles, pending_second;
  uint32_t speed_divisor, istat, last_lba, last_size, last_frame;
  uint8_t last_mode, raw_available;
  uint64_t held_data_ready, lost_data_ready, fifo_starvations, ring_overwrites;
  uint64_t consumer_hold_waits, consumer_hold_cycles;
  uint8_t held_data_ready_flag;
};
// Fills `out` (zeroed first); nothing for null.
void cdrom_debug_snapshot(CdromDebugSnapshot *out);
