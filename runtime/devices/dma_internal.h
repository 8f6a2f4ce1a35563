// State and operations shared by the DMA controller's files (dma*.cpp); nobody else
// includes this. The controller's whole guest-visible state is the one record g_dma, so the
// snapshot reader can build a complete replacement before it touches the live one.
#pragma once
#include <cstdint>

#include "runtime/core/memory.h"
#include "runtime/devices/dma.h"
#include "runtime/devices/dma_linked_list.h"

enum DmaChannel { DMA_MDEC_IN = 0, DMA_MDEC_OUT = 1, DMA_GPU = 2, DMA_CDROM = 3, DMA_SPU = 4, DMA_PIO = 5, DMA_OTC = 6 };
constexpr int DMA_CHANNELS = 7;

constexpr uint32_t CHCR_FROM_RAM = 1u << 0;
constexpr uint32_t CHCR_DECREMENT = 1u << 1;
constexpr uint32_t CHCR_START = 1u << 24;
constexpr uint32_t CHCR_TRIGGER = 1u << 28;
constexpr uint32_t DICR_FORCE = 1u << 15;
constexpr uint32_t DICR_MASTER = 1u << 23;
constexpr uint32_t DICR_FLAGS = 0x7F000000;

struct DmaChannelRegs {
  uint32_t madr, bcr, chcr;
};
// A transfer paced word by word against its device (MDEC in/out, CD-ROM).
struct DmaAsyncTransfer {
  uint8_t active;
  uint8_t started;  // MDEC: the start hook ran
  uint32_t total, remaining;
  uint32_t accumulated;  // cycles granted but not yet spent on words
  uint32_t last_word;    // CD-ROM: the start address; MDEC: reserved, 0
};
// Guest cycles one word of a paced transfer costs (MDEC output is slower than the rest).
inline uint32_t dma_paced_cycles_per_word(int ch) { return ch == DMA_MDEC_OUT ? 14 : 1; }
// The credit a paced transfer may carry between steps: what its remaining words cost, and
// at most 2^20 cycles (about 30 ms of guest time). Credit beyond the remaining words is
// never spent, and a device that was not ready for longer gets no burst of that size
// when it is (nor does a restored state claiming one).
constexpr uint32_t DMA_PACED_CREDIT_LIMIT = 1u << 20;
inline uint32_t dma_paced_credit_cap(const DmaAsyncTransfer &t, int ch) {
  const uint64_t cost = (uint64_t)t.remaining * dma_paced_cycles_per_word(ch);
  return cost < DMA_PACED_CREDIT_LIMIT ? (uint32_t)cost : DMA_PACED_CREDIT_LIMIT;
}
struct DmaDelayedCompletion {
  uint8_t active;
  uint32_t words, cycles_left;
};

struct DmaState {
  DmaChannelRegs channels[DMA_CHANNELS];
  uint32_t dpcr, dicr;  // DICR without bit 31
  DmaAsyncTransfer mdec_async[2];
  DmaAsyncTransfer cdrom_async;
  GpuLinkedListWalk gpu_linked_list;
  DmaDelayedCompletion delayed_complete[DMA_CHANNELS];
};
extern DmaState g_dma;

// Transfer addresses stay word aligned inside the RAM mirror.
inline uint32_t dma_ram_address(uint32_t address) { return address & g_psx_ram_mask & 0x7FFFFC; }
inline uint32_t dma_next_address(uint32_t address, uint32_t chcr) {
  return dma_ram_address(address + ((chcr & CHCR_DECREMENT) ? 0x7FFFFC : 4));
}
inline bool dma_channel_enabled(int ch) { return (g_dma.dpcr >> (4 * ch + 3)) & 1; }
inline bool dma_channel_running(int ch) { return (g_dma.channels[ch].chcr & CHCR_START) && dma_channel_enabled(ch); }
// Top 256 KiB of a 2 MiB RAM: transfers there are neither captured nor logged.
inline bool dma_in_capture_exempt_window(uint32_t position) { return position >= 0x1C0000 && position <= 0x1FFFFF; }

// One execution-context level; the previous channel, address and block control come back
// when it ends.
class DmaContextScope {
 public:
  DmaContextScope(int32_t ch, uint32_t madr, uint32_t bcr);
  ~DmaContextScope();
  DmaContextScope(const DmaContextScope &) = delete;
  DmaContextScope &operator=(const DmaContextScope &) = delete;

 private:
  MemoryDmaContext outer_;
};

// dma.cpp
void dma_complete_transfer(int ch);
// Guest PC of the store that last started the channel.
uint32_t dma_channel_initiator_pc(int ch);

// dma_linked_list.cpp: channel 2 in linked-list mode.
void dma_gpu_ll_begin_transfer();
void dma_gpu_ll_advance_channel(uint32_t cycles);
// The walk's next event as the device scheduler counts it (the walk must be active).
uint32_t dma_gpu_ll_channel_cycles_to_event();
void dma_gpu_ll_cancel_transfer();
// Host side of a restored walk: the widescreen layer's list state follows the walker.
void dma_gpu_ll_settle_after_restore();

// dma_paced.cpp: MDEC and CD-ROM channels.
void dma_advance_mdec_channel(int ch, uint32_t cycles);
void dma_finish_async_mdec_transfer(int ch, uint32_t end_address, uint32_t total);
void dma_cdrom_advance(uint32_t cycles);

// dma_debug.cpp: diagnostics recorders (never influence the guest).
void dma_debug_reset();
void dma_trace_transfer(uint32_t kind, int ch, uint32_t words, uint32_t dicr_before, uint32_t istat_before);
void dma_trace_dicr_write(uint32_t value, uint32_t mask, uint32_t dicr_before, uint32_t istat_before);
void dma_cd_history_open(uint32_t start, uint32_t words);
void dma_cd_history_word(uint32_t word);
void dma_cd_history_close(int completed);
void dma_ot_note_start();
void dma_ot_note_restart();
void dma_ot_note_end();
void dma_ot_note_cancel();
void dma_ot_note_chcr_read();
void dma_hold_note(uint64_t start_cycle, uint64_t cycles, uint32_t steps, uint32_t rounds, uint64_t host_us);
