// DMA diagnostics: the register trace ring, the CD-ROM transfer history, the CPU-hold
// records and the display-list walk statistics, and their readers for the debug tools.
// Recording never influences the guest.
#include "runtime/devices/dma_debug.h"

#include <cstring>

#include "runtime/core/interrupts.h"
#include "runtime/core/machine.h"
#include "runtime/core/memory.h"
#include "runtime/core/timing.h"
#include "runtime/devices/cdrom.h"
#include "runtime/devices/dma_internal.h"

// Sequence counters here hold the number of entries written since the last clear and also pick the
// next slot, so a counter must advance exactly once per entry. A reader takes the smaller of
// counter and ring size as the number of valid slots.
static DmaTraceEntry dma_trace[DMA_TRACE_ENTRIES];
static uint64_t dma_trace_seq;

static CdDmaHistoryEntry cdrom_dma_history[DMA_CD_HISTORY_ENTRIES];
static uint64_t cdrom_dma_history_seq;
// The transfer under way is gathered here and copied into the ring only when it closes, so ring
// readers never meet a half-filled entry.
static CdDmaHistoryEntry cdrom_dma_active_entry;
static int cdrom_dma_history_active;

static DmaHoldStats s_hold_stats;
static DmaHoldRecord s_hold_ring[DMA_HOLD_RING_ENTRIES];

static GpuOtStats gpu_ot_stats;
static uint64_t gpu_ot_start_cycle;
static uint32_t gpu_ot_polls_this_walk;

// 32 bytes of walk counters, 16 of node and step figures, 16 of cycle figures, 8 for the two
// filled or reserved words, 16 of read counters, 8 for initiator and index, then 8 cancel records
// of 24 bytes: 96 + 192 = 288.
static_assert(sizeof(GpuOtStats) == 288, "the walk statistics are read as a 288-byte record");

// Saturates instead of truncating: 0x100000005 becomes 0xFFFFFFFF, where a plain cast would report
// 5.
static uint32_t cap32(uint64_t v) { return v > 0xFFFFFFFF ? 0xFFFFFFFF : (uint32_t)v; }

// Entries past the count were never written since the last clear: only the written ones
// are zeroed, so a reset (every machine reset, every fuzz input) leaves the rest of the
// rings untouched, costing neither the time nor the memory of rewriting them.
template <typename T, size_t N>
static void clear_written(T (&ring)[N], uint64_t seq) {
  std::memset(ring, 0, sizeof(T) * (seq < N ? (size_t)seq : N));
}

void dma_debug_clear_trace() {
  // The clear sizes itself from the counter, so it has to come before the counter goes to zero.
  clear_written(dma_trace, dma_trace_seq);
  dma_trace_seq = 0;
}

void dma_debug_clear_cdrom_history() {
  clear_written(cdrom_dma_history, cdrom_dma_history_seq);
  cdrom_dma_active_entry = {};
  cdrom_dma_history_seq = 0;
  // A transfer under way loses its record: its later words and its close are ignored until the
  // next open.
  cdrom_dma_history_active = 0;
}

// The hold and walk statistics are not touched here, so their totals run on across resets.
void dma_debug_reset() {
  dma_debug_clear_trace();
  dma_debug_clear_cdrom_history();
}

// The caller samples the "before" values ahead of its change and calls this after it, since the
// "after" values are read here. The slot is zeroed first, so fields that don't apply to the kind
// read as 0. The reference points into the ring, for the caller to finish at once.
static DmaTraceEntry &trace_append(uint32_t kind, int32_t ch, uint32_t dicr_before, uint32_t istat_before) {
  DmaTraceEntry &e = dma_trace[dma_trace_seq % DMA_TRACE_ENTRIES];
  e = {};
  e.seq = dma_trace_seq++;
  e.frame = (uint32_t)psx_machine_frame();
  e.kind = kind;
  e.channel = ch;
  e.dpcr = g_dma.dpcr;
  e.dicr_before = dicr_before;
  e.dicr_after = dma_get_dicr();
  e.istat_before = istat_before;
  e.istat_after = i_stat;
  e.func = memory_current_function();
  e.store_pc = g_debug_last_store_pc;
  return e;
}

void dma_trace_transfer(uint32_t kind, int ch, uint32_t words, uint32_t dicr_before, uint32_t istat_before) {
  DmaTraceEntry &e = trace_append(kind, ch, dicr_before, istat_before);
  const DmaChannelRegs &r = g_dma.channels[ch];
  e.words = words;
  e.madr = r.madr;
  e.bcr = r.bcr;
  e.chcr = r.chcr;
}

void dma_trace_dicr_write(uint32_t value, uint32_t mask, uint32_t dicr_before, uint32_t istat_before) {
  DmaTraceEntry &e = trace_append('W', -1, dicr_before, istat_before);
  e.address = 0x1F8010F4;
  e.value = value;
  e.mask = mask;
}

// Hands out the live ring, not a copy. With a count of 16386 the newest entry, 16385, is in slot 1
// and the oldest one left, 2, is in slot 2.
uint64_t dma_debug_get_trace(const DmaTraceEntry **entries) {
  if (entries) *entries = dma_trace;
  return dma_trace_seq;
}

void dma_cd_history_open(uint32_t start, uint32_t words) {
  CdromDebugSnapshot cd;
  cdrom_debug_snapshot(&cd);
  const DmaChannelRegs &r = g_dma.channels[DMA_CDROM];
  CdDmaHistoryEntry &e = cdrom_dma_active_entry;
  e = {};
  e.frame_start = (uint32_t)psx_machine_frame();
  e.start_address = start;
  e.words_requested = words;
  e.bcr = r.bcr;
  e.chcr = r.chcr;
  e.dpcr = g_dma.dpcr;
  e.dicr_start = dma_get_dicr();
  e.istat_start = i_stat;
  e.func = memory_current_function();
  e.store_pc = g_debug_last_store_pc;
  e.cd_last_lba = cd.last_lba;
  e.cd_fifo_size = cd.data_fifo_size ? cd.data_fifo_size : cd.last_size;
  e.cd_fifo_pos_start = cd.data_fifo_pos;
  e.cd_mode = cd.last_mode ? cd.last_mode : cd.mode_reg;
  e.cd_fifo_had_data_start = cd.data_fifo_nonempty != 0;
  cdrom_dma_history_active = 1;
}

void dma_cd_history_word(uint32_t word) {
  if (!cdrom_dma_history_active) return;
  CdDmaHistoryEntry &e = cdrom_dma_active_entry;
  ++e.words_moved;
  if (e.first_count < 16) e.first_words[e.first_count++] = word;
  // A 20-word transfer ends with words 0-15 in the first list and 4-19 in the last one; up to 16
  // words, both lists are the same.
  if (e.last_count < 16) {
    e.last_words[e.last_count++] = word;
  } else {
    // Source and destination overlap, which memmove allows and memcpy does not.
    std::memmove(e.last_words, e.last_words + 1, 15 * sizeof e.last_words[0]);
    e.last_words[15] = word;
  }
}

void dma_cd_history_close(int completed) {
  if (!cdrom_dma_history_active) return;
  CdromDebugSnapshot cd;
  cdrom_debug_snapshot(&cd);
  CdDmaHistoryEntry &e = cdrom_dma_active_entry;
  e.frame_end = (uint32_t)psx_machine_frame();
  // Taken from the channel's address register as it stands now, so the register must hold the end
  // address before the close.
  e.end_address = dma_ram_address(g_dma.channels[DMA_CDROM].madr);
  e.dicr_end = dma_get_dicr();
  e.istat_end = i_stat;
  e.cd_fifo_pos_end = cd.data_fifo_pos;
  e.cd_fifo_had_data_end = cd.data_fifo_nonempty != 0;
  e.completed = completed ? 1 : 0;
  // Numbered at the close, so sequence follows the order in which transfers ended, cancelled ones
  // included.
  e.seq = cdrom_dma_history_seq;
  cdrom_dma_history[cdrom_dma_history_seq % DMA_CD_HISTORY_ENTRIES] = e;
  ++cdrom_dma_history_seq;
  cdrom_dma_history_active = 0;
}

uint64_t dma_debug_get_cdrom_history(const CdDmaHistoryEntry **entries) {
  if (entries) *entries = cdrom_dma_history;
  return cdrom_dma_history_seq;
}

void dma_hold_note(uint64_t start_cycle, uint64_t cycles, uint32_t steps, uint32_t rounds, uint64_t host_us) {
  bool in_exception = psx_get_in_exception() != 0;
  // The hold count is still the old one here: it gives both slot and sequence, and goes up only
  // once the record is filled.
  DmaHoldRecord &rec = s_hold_ring[s_hold_stats.holds % DMA_HOLD_RING_ENTRIES];
  rec = {};
  rec.seq = s_hold_stats.holds;
  rec.start_cycle = start_cycle;
  // Only the record is capped to 32 bits; the totals below add the full value.
  rec.cycles = cap32(cycles);
  rec.steps = steps;
  rec.rounds = rounds;
  rec.host_us = cap32(host_us);
  rec.frame = (uint32_t)psx_machine_frame();
  rec.store_pc = g_debug_last_store_pc;
  rec.madr = g_dma.channels[DMA_GPU].madr;
  rec.in_exception = in_exception;
  // Nonzero when the hold stopped before the walk did, as when a service round made no step or the
  // channel was no longer running.
  rec.walk_active_after = g_dma.gpu_linked_list.active;
  DmaHoldStats &s = s_hold_stats;
  ++s.holds;
  s.cycles += cycles;
  s.host_us += host_us;
  s.steps += steps;
  s.rounds += rounds;
  // Exception holds are a subset: they are already in the general totals above.
  if (in_exception) {
    ++s.exception_holds;
    s.exception_cycles += cycles;
    s.exception_host_us += host_us;
  }
}

void dma_debug_get_gpu_hold(DmaHoldStats *stats, const DmaHoldRecord **ring) {
  if (stats) *stats = s_hold_stats;
  if (ring) *ring = s_hold_ring;
}

void dma_ot_note_start() {
  ++gpu_ot_stats.walks_started;
  gpu_ot_start_cycle = psx_get_cycle_count();
  gpu_ot_polls_this_walk = 0;
}

// The running walk keeps its start cycle and poll count, so its duration still counts from the
// first start.
void dma_ot_note_restart() { ++gpu_ot_stats.starts_while_active; }

// Runs after the walk is marked inactive, which leaves its node and step counts in place. A walk
// stopped by the node limit counts as completed too.
void dma_ot_note_end() {
  const GpuLinkedListWalk &w = g_dma.gpu_linked_list;
  GpuOtStats &s = gpu_ot_stats;
  uint64_t cycles = psx_get_cycle_count() - gpu_ot_start_cycle;
  ++s.walks_completed;
  s.last_nodes = w.nodes;
  s.last_steps = w.steps;
  s.last_cycles = cycles;
  if (w.nodes > s.max_nodes) s.max_nodes = w.nodes;
  if (w.steps > s.max_steps) s.max_steps = w.steps;
  if (cycles > s.max_cycles) s.max_cycles = cycles;
}

// Must run before the walk record is cleared, or the nodes and steps saved here would be 0.
void dma_ot_note_cancel() {
  const GpuLinkedListWalk &w = g_dma.gpu_linked_list;
  GpuOtStats &s = gpu_ot_stats;
  ++s.walks_cancelled;
  // Keeps the last eight cancellations; the index is never wrapped itself, so the tenth (index 9)
  // lands in slot 1.
  s.cancels[s.cancel_index % 8] = {g_debug_last_store_pc, g_dma.channels[DMA_GPU].chcr, w.nodes, w.steps,
                                   cap32(psx_get_cycle_count() - gpu_ot_start_cycle), gpu_ot_polls_this_walk};
  ++s.cancel_index;
}

void dma_ot_note_chcr_read() {
  ++gpu_ot_stats.chcr_reads;
  if (!g_dma.gpu_linked_list.active) return;
  ++gpu_ot_stats.chcr_reads_during_walk;
  ++gpu_ot_polls_this_walk;
}

void dma_debug_get_gpu_ot_stats(GpuOtStats *stats) {
  if (!stats) return;
  *stats = gpu_ot_stats;
  // These two are filled in the caller's copy only; the stored statistics never carry them.
  stats->walk_active = g_dma.gpu_linked_list.active;
  stats->initiator_pc = dma_channel_initiator_pc(DMA_GPU);
}

void dma_debug_get_state(DmaStateView *state) {
  if (!state) return;
  *state = {};
  state->dpcr = g_dma.dpcr;
  state->dicr = dma_get_dicr();
  for (int ch = 0; ch < DMA_CHANNELS; ++ch) {
    const DmaChannelRegs &r = g_dma.channels[ch];
    DmaChannelView &v = state->channels[ch];
    v.madr = r.madr;
    v.bcr = r.bcr;
    v.chcr = r.chcr;
    // The MDEC array has two entries, so the channel test must guard the indexing. Channels
    // without a paced transfer get null.
    const DmaAsyncTransfer *t = ch <= DMA_MDEC_OUT ? &g_dma.mdec_async[ch] : ch == DMA_CDROM ? &g_dma.cdrom_async : nullptr;
    const GpuLinkedListWalk &w = g_dma.gpu_linked_list;
    const DmaDelayedCompletion &d = g_dma.delayed_complete[ch];
    // The first active source wins: paced transfer, then channel 2's walk, then the delayed
    // completion, which also serves as the idle answer.
    if (t && t->active) {
      v.busy = 1;
      v.pending_words = t->remaining;
      v.pending_cycles = t->accumulated;
    } else if (ch == DMA_GPU && w.active) {
      v.busy = 1;
      // With 5 payload words and index 2 this gives 3; the comparison keeps the unsigned
      // difference from wrapping once the index reaches or passes the count.
      v.pending_words = w.count > w.index ? w.count - w.index : 0;
      v.pending_cycles = w.countdown;
    } else {
      v.busy = d.active;
      v.pending_words = d.words;
      v.pending_cycles = d.cycles_left;
    }
  }
}
