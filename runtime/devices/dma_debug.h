// DMA diagnostics for the debug tools: the register trace, the CD-ROM transfer history,
// the CPU-hold and display-list statistics, a state view and the CD-ROM sector log.
// None of it influences the guest.
#pragma once
#include <cstdint>

constexpr uint32_t DMA_TRACE_ENTRIES = 16384;
constexpr uint32_t DMA_CD_HISTORY_ENTRIES = 8192;
constexpr uint32_t DMA_HOLD_RING_ENTRIES = 4096;
constexpr uint32_t DMA_CD_LOG_ENTRIES = 65536;

// One register-level event; entry n lives at slot n % DMA_TRACE_ENTRIES.
struct DmaTraceEntry {
  uint64_t seq;
  uint32_t frame;
  uint32_t kind;  // 'S' start, 'C' completion, 'W' DICR write
  int32_t channel;  // -1 for 'W'
  uint32_t words;   // 'S'
  uint32_t address; // 'W': 0x1F8010F4
  uint32_t value, mask;  // 'W'
  uint32_t madr, bcr, chcr;  // 'S', 'C'
  uint32_t dpcr;
  uint32_t dicr_before, dicr_after;  // as read, with bit 31
  uint32_t istat_before, istat_after;
  uint32_t func, store_pc;
};

// One channel 3 transfer, from its start to its completion or cancellation.
struct CdDmaHistoryEntry {
  uint64_t seq;
  uint32_t frame_start, frame_end;
  uint32_t start_address, end_address;
  uint32_t words_requested, words_moved;
  uint32_t bcr, chcr, dpcr;
  uint32_t dicr_start, dicr_end;
  uint32_t istat_start, istat_end;
  uint32_t func, store_pc;
  uint32_t cd_last_lba;
  uint32_t cd_fifo_size;  // the data FIFO's size, else the last sector's
  uint32_t cd_fifo_pos_start, cd_fifo_pos_end;
  uint8_t cd_mode;  // the last sector's mode byte, else the drive's mode register
  uint8_t cd_fifo_had_data_start, cd_fifo_had_data_end;
  uint8_t completed;
  uint8_t first_count, last_count;
  uint32_t first_words[16];
  uint32_t last_words[16];  // sliding window, oldest first
};

// CPU holds while a display list is walked.
struct DmaHoldStats {
  uint64_t holds, cycles, host_us, steps, rounds;
  uint64_t exception_holds, exception_cycles, exception_host_us;
};
struct DmaHoldRecord {
  uint64_t seq;
  uint64_t start_cycle;
  uint32_t cycles, steps, rounds, host_us;
  uint32_t frame, store_pc, madr;
  uint8_t in_exception;
  uint8_t walk_active_after;
};

struct GpuOtCancelRecord {
  uint32_t store_pc, chcr, nodes, steps, cycles, chcr_reads;
};
// Display-list walk statistics (288 bytes).
struct GpuOtStats {
  uint64_t walks_started;
  uint64_t starts_while_active;
  uint64_t walks_completed;
  uint64_t walks_cancelled;
  uint32_t last_nodes, max_nodes, last_steps, max_steps;
  uint64_t last_cycles, max_cycles;
  uint32_t walk_active;  // filled by the reader
  uint32_t reserved;
  uint64_t chcr_reads;
  uint64_t chcr_reads_during_walk;
  uint32_t initiator_pc;  // channel 2's, filled by the reader
  uint32_t cancel_index;
  GpuOtCancelRecord cancels[8];
};

struct DmaChannelView {
  uint32_t madr, bcr, chcr;
  uint32_t busy;            // asynchronous record, walk or delayed completion active
  uint32_t pending_words;   // words remaining / payload words left in the node / delayed words
  uint32_t pending_cycles;  // accumulated cycles / walk countdown / delayed cycles left
};
struct DmaStateView {
  uint32_t dpcr, dicr;
  DmaChannelView channels[7];
};

// Pointer to the ring; returns the number of entries ever written.
uint64_t dma_debug_get_trace(const DmaTraceEntry **entries);
void dma_debug_clear_trace();
uint64_t dma_debug_get_cdrom_history(const CdDmaHistoryEntry **entries);
void dma_debug_clear_cdrom_history();
// Copies the statistics and returns the ring (its sequence is the holds count).
void dma_debug_get_gpu_hold(DmaHoldStats *stats, const DmaHoldRecord **ring);
void dma_debug_get_gpu_ot_stats(GpuOtStats *stats);
void dma_debug_get_state(DmaStateView *state);

// CD-ROM sector log: which disc sector each transfer into RAM came from.
uint32_t dma_cd_log_total();
// The entry with that running index while it is among the last DMA_CD_LOG_ENTRIES; otherwise
// sector = 0xFFFFFFFF and the other outputs are left alone.
void dma_cd_log_entry(uint32_t index, uint32_t *sector, uint32_t *address, uint32_t *length);
