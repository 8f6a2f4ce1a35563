// MDEC movie decoder: registers at 0x1F801820 (command/data, output) and 0x1F801824
// (control, status), the DMA side of channels 0 and 1, the movie-playing queries, the
// snapshot image and the diagnostics view.
#pragma once
#include <cstdint>

// Start state (the tables hold 1s and a zero scale) and, once per process, the self-test
// of the fast decoding paths against the plain formulas; a mismatch halts the program.
void mdec_init();
// Register access: address bit 2 clear is the data port (a read pops an output word, a
// write is a command or parameter word), set is status (read) or control (write).
uint32_t mdec_read(uint32_t address);
void mdec_write(uint32_t address, uint32_t value);
// Registers the decoder in the core's device table (window 0x1F801820-0x1F801827):
// narrow writes merge into the register as last written, which mdec_written_register
// shows (0 after reset).
void mdec_device_register();
uint32_t mdec_written_register(uint32_t address);

// DMA channels 0 (input) and 1 (output). Input is ready while no output is pending and
// a command still takes words; the bulk write answers how many words it took.
int mdec_dma_write_ready();
void mdec_dma_write_word(uint32_t word);
uint32_t mdec_dma_write_words(const uint32_t *words, uint32_t n);
int mdec_dma_read_ready();
uint32_t mdec_dma_read_word();
uint32_t mdec_dma_read_words(uint32_t *dst, uint32_t n);

// Decode commands run so far.
uint64_t mdec_get_decode_count();
// 1 when a colour decode happened at or before now, at most n x 10 ms + 5 ms of guest
// time ago.
int mdec_recently_active(uint32_t n);
// Guest cycles since the last colour decode; -1 when there was none (or it lies ahead).
int64_t mdec_color_age_cycles();

// Snapshot image (version 2): 340 bytes, then the parameter halfwords received and the
// output bytes. The reader checks the whole image first: 0 leaves the decoder untouched.
uint32_t mdec_snapshot_bytes();
void mdec_snapshot_write(uint8_t *buffer);
int mdec_snapshot_validate(const uint8_t *data, uint32_t size);
int mdec_snapshot_read(const uint8_t *data, uint32_t size);

// The decoder's state for the debug tools.
struct MdecDebugState {
  uint32_t command, param_capacity, param_count, out_size, out_pos, out_depth, out_signed, out_bit15, busy, reserved,
      dma_in_enabled, dma_out_enabled, last_status, blocks_done, blocks_started, result, consumed, supplied,
      dma_in_words, words_read, empty_reads;
};
void mdec_debug_get_state(MdecDebugState *out);
// Told by the DMA model when a transfer starts and ends; the input end counts its words.
void mdec_debug_dma_in_start(uint32_t address);
void mdec_debug_dma_out_start(uint32_t address);
void mdec_debug_dma_in_end(uint32_t address, uint32_t words);
void mdec_debug_dma_out_end(uint32_t address, uint32_t words);
