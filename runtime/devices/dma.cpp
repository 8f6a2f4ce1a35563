// DMA controller: the channel registers, DPCR and DICR with its edge-triggered interrupt,
// starting, finishing and cancelling transfers, block and ordering-table transfers, the
// delayed completions and the scheduler's queries. The paced channels, the display-list
// walk, the snapshot and the diagnostics are in the other dma_*.cpp files over g_dma.
#include "runtime/devices/dma.h"

#include <cstdio>
#include <cstring>

#include "runtime/audio/audio_trace.h"
#include "runtime/audio/spu.h"
#include "runtime/core/device.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/mmio.h"
#include "runtime/core/timing.h"
#include "runtime/support/event_ring.h"
#include "runtime/support/fatal.h"
#include "runtime/devices/cdrom.h"
#include "runtime/devices/dma_internal.h"
#include "runtime/devices/mdec.h"
#include "runtime/gpu/gpu.h"

DmaState g_dma;
static uint32_t s_dma_ch_initiator_pc[8];

static constexpr uint32_t DMA_CHANNEL_BASE = 0x1F801080;
static constexpr uint32_t DMA_DPCR = 0x1F8010F0;
static constexpr uint32_t DMA_DICR = 0x1F8010F4;
static constexpr uint32_t DMA_DICR_WRITABLE = 0x00FF807F;
// Larger block or sector-sized transfers mean the guest built a broken request.
static constexpr uint32_t DMA_MAX_CHECKED_WORDS = 0x80000;
static constexpr uint32_t DMA_SPU_CYCLES_PER_WORD = 48;
// The bus's transfer depth, moved around every transfer: the reference is fetched once.
static const int32_t &s_dma_exec_depth = memory_dma_exec_depth();

DmaContextScope::DmaContextScope(int32_t ch, uint32_t madr, uint32_t bcr) : outer_(memory_dma_context()) {
  memory_set_dma_exec_depth(s_dma_exec_depth + 1);
  memory_set_dma_context({ch, madr, bcr, outer_.initiator_pc});
}

DmaContextScope::~DmaContextScope() {
  memory_set_dma_exec_depth(s_dma_exec_depth - 1);
  // The initiator stays what the last kick set.
  memory_set_dma_context({outer_.ch, outer_.madr, outer_.bcr, memory_dma_context().initiator_pc});
}

// The IRQ signal (DICR bit 31) is derived, never stored; the per-channel enables do not
// take part, a flag only ever gets set while its enable is on.
static bool dicr_signal(uint32_t dicr) { return (dicr & DICR_FORCE) || ((dicr & DICR_MASTER) && (dicr & DICR_FLAGS)); }

uint32_t dma_get_dicr() { return g_dma.dicr | (dicr_signal(g_dma.dicr) ? 0x80000000u : 0); }
uint32_t dma_get_dpcr() { return g_dma.dpcr; }
uint32_t dma_channel_initiator_pc(int ch) { return s_dma_ch_initiator_pc[ch]; }

int dma_gpu_linked_list_active() { return g_dma.gpu_linked_list.active ? 1 : 0; }

int dma_cdrom_transfer_active() {
  uint32_t chcr = g_dma.channels[DMA_CDROM].chcr;
  return g_dma.cdrom_async.active && (chcr & CHCR_START) && !(chcr & CHCR_FROM_RAM) && dma_channel_enabled(DMA_CDROM);
}

void dma_init() {
  g_dma = DmaState{};
  g_dma.dpcr = 0x07654321;
  memory_set_dma_exec_depth(0);
  memory_set_dma_context({-1, 0, 0, 0});
  for (uint32_t &pc : s_dma_ch_initiator_pc) pc = 0;
  dma_debug_reset();
}

void dma_complete_transfer(int ch) {
  DmaChannelRegs &r = g_dma.channels[ch];
  uint32_t dicr_before = dma_get_dicr(), istat_before = i_stat;
  r.chcr &= ~(CHCR_START | CHCR_TRIGGER);
  uint32_t old = g_dma.dicr;
  if ((old & DICR_MASTER) && (old & (1u << (16 + ch)))) {
    g_dma.dicr = old | (1u << (24 + ch));
    // Edge triggered: while an earlier flag keeps the signal up, no new request is raised.
    if (!dicr_signal(old) && dicr_signal(g_dma.dicr)) interrupts_irq_raise(PSX_IRQ_DMA, (g_dma.dicr >> 24) & 0x7F);
  }
  dma_trace_transfer('C', ch, 0, dicr_before, istat_before);
  event_ring_record_aux(PSX_EV_DMA_DONE, (uint8_t)ch, r.chcr);
  event_ring_record_aux(PSX_EV_DEQ, (uint8_t)(ch + 1), r.chcr);
}

static void cancel_async_transfer(int ch) {
  if (ch == DMA_MDEC_IN || ch == DMA_MDEC_OUT) g_dma.mdec_async[ch] = {};
  if (ch == DMA_CDROM) {
    dma_cd_history_close(0);
    g_dma.cdrom_async = {};
  }
  if (ch == DMA_GPU && g_dma.gpu_linked_list.active) dma_gpu_ll_cancel_transfer();
  g_dma.delayed_complete[ch] = {};
}

// Words of the transfer as BCR and the sync mode give them.
static uint32_t transfer_words(int ch) {
  const DmaChannelRegs &r = g_dma.channels[ch];
  uint32_t lo = r.bcr & 0xFFFF, hi = r.bcr >> 16, sync = (r.chcr >> 9) & 3;
  if (ch == DMA_CDROM && lo == 0) return cdrom_dma_sector_word_count();
  if (ch == DMA_GPU && sync == 1) return lo * hi;  // a zero half moves nothing here
  uint32_t len = lo ? lo : 0x10000;
  if (sync == 1 && ch != DMA_OTC) return len * (hi ? hi : 1);
  return len;
}

static void check_transfer_length(int ch, uint32_t words) {
  const DmaChannelRegs &r = g_dma.channels[ch];
  bool block = ((r.chcr >> 9) & 3) == 1;
  bool sector_sized = ch == DMA_CDROM && (r.bcr & 0xFFFF) == 0;
  if ((!block && !sector_sized) || words <= DMA_MAX_CHECKED_WORDS) return;
  char message[160];
  std::snprintf(message, sizeof message, "DMA ch%d insane transfer length 0x%X words (MADR=0x%08X BCR=0x%08X CHCR=0x%08X)",
                ch, words, r.madr, r.bcr, r.chcr);
  psx_fatal_halt(message);
}

// Moves `words` words between RAM and a device at the channel's address, in the channel's
// direction; MADR ends after the last word.
template <class ToDevice, class FromDevice>
static void move_block(DmaChannelRegs &r, uint32_t words, ToDevice to_device, FromDevice from_device) {
  uint32_t position = dma_ram_address(r.madr);
  for (uint32_t i = 0; i < words; ++i) {
    if (r.chcr & CHCR_FROM_RAM)
      to_device(position, psx_read_word(position));
    else
      psx_write_word(position, from_device());
    position = dma_next_address(position, r.chcr);
  }
  r.madr = position;
}

static void delay_completion(int ch, uint32_t words, uint32_t cycles) {
  g_dma.delayed_complete[ch] = {1, words, cycles};
  event_ring_record_aux(PSX_EV_DMA_SCHED, (uint8_t)ch, g_dma.channels[ch].chcr);
}

static void start_gpu(DmaChannelRegs &r, uint32_t words) {
  if ((r.chcr & 0x601) == 0x401) {
    dma_gpu_ll_begin_transfer();
    return;
  }
  // To RAM only block mode reads GPUREAD; other modes finish without moving anything.
  uint32_t sync = (r.chcr >> 9) & 3;
  uint32_t n = ((r.chcr & CHCR_FROM_RAM) || sync == 1) ? words : 0;
  if (n == 0) {
    dma_complete_transfer(DMA_GPU);
    return;
  }
  move_block(
      r, n,
      [](uint32_t address, uint32_t word) { gpu_write_gp0_from(address, word); },
      [] { return gpu_read_gpuread(); });
  delay_completion(DMA_GPU, n, n);
}

static void start_spu(DmaChannelRegs &r, uint32_t words) {
  uint32_t start = dma_ram_address(r.madr);
  move_block(r, words, [](uint32_t, uint32_t word) { spu_dma_write(word); }, [] { return spu_dma_read(); });
  audio_trace_event((r.chcr & CHCR_FROM_RAM) ? AUDIO_TRACE_DMA_WRITE : AUDIO_TRACE_DMA_READ, words, start);
  uint64_t cycles = (uint64_t)words * DMA_SPU_CYCLES_PER_WORD;
  delay_completion(DMA_SPU, words, cycles > 0xFFFFFFFF ? 0xFFFFFFFF : (uint32_t)cycles);
}

// Ordering-table clear: a chain of links running downwards, ended by the end marker.
static void run_otc(const DmaChannelRegs &r, uint32_t words) {
  uint32_t a = r.madr & g_psx_ram_mask & 0x7FFFFF;
  // A table that does not wrap, where the bus would only store each link, is written
  // in one pass; the end marker still goes through the bus.
  const uint32_t links = words - 1, low = a - 4 * links;
  if (links > 0 && (a & 3) == 0 && a >= 4 * links) {
    if (uint8_t *host = memory_dma_claim_words(low + 4, links)) {
      for (uint32_t i = 0; i < links; ++i) {
        const uint32_t link = (low + 4 * i) & 0xFFFFFC;
        std::memcpy(host + 4 * i, &link, 4);
      }
      a = low;
      words = 1;
    }
  }
  for (uint32_t i = 1; i < words; ++i) {
    psx_write_word(a & 0x7FFFFC, (a - 4) & 0xFFFFFC);
    a = (a - 4) & g_psx_ram_mask & 0x7FFFFF;
  }
  psx_write_word(a & 0x7FFFFC, DMA_GPU_LL_END);
  dma_complete_transfer(DMA_OTC);
}

static void start_mdec(int ch, const DmaChannelRegs &r, uint32_t words) {
  DmaAsyncTransfer &t = g_dma.mdec_async[ch];
  if (t.active) return;
  t = {1, 0, words, words, 0, 0};
  uint32_t start = dma_ram_address(r.madr);
  if (ch == DMA_MDEC_IN)
    mdec_debug_dma_in_start(start);
  else
    mdec_debug_dma_out_start(start);
  t.started = 1;
}

static void start_cdrom(DmaChannelRegs &r, uint32_t words) {
  if (r.chcr & CHCR_FROM_RAM) {  // the drive takes no data: the request just ends
    r.chcr &= ~(CHCR_START | CHCR_TRIGGER);
    return;
  }
  DmaAsyncTransfer &t = g_dma.cdrom_async;
  if (t.active) return;
  uint32_t start = dma_ram_address(r.madr);
  t = {1, 0, words, words, 0, start};
  dma_cd_history_open(start, words);
  if (words == 0) {
    dma_cd_history_close(1);
    t = {};
    dma_complete_transfer(DMA_CDROM);
  }
}

static void try_execute(int ch) {
  DmaChannelRegs &r = g_dma.channels[ch];
  if (!dma_channel_running(ch)) return;
  r.chcr &= ~CHCR_TRIGGER;
  uint32_t words = transfer_words(ch);
  dma_trace_transfer('S', ch, words, dma_get_dicr(), i_stat);
  event_ring_record_aux(PSX_EV_DMA_KICK, (uint8_t)ch, r.chcr);
  event_ring_record_aux(PSX_EV_ENQ, (uint8_t)(ch + 1), words);
  check_transfer_length(ch, words);

  s_dma_ch_initiator_pc[ch] = g_debug_last_store_pc;
  MemoryDmaContext kick = memory_dma_context();
  kick.initiator_pc = g_debug_last_store_pc;
  memory_set_dma_context(kick);
  DmaContextScope context(ch, r.madr, r.bcr);
  switch (ch) {
    case DMA_MDEC_IN:
    case DMA_MDEC_OUT: start_mdec(ch, r, words); break;
    case DMA_GPU: start_gpu(r, words); break;
    case DMA_CDROM: start_cdrom(r, words); break;
    case DMA_SPU: start_spu(r, words); break;
    case DMA_PIO:  // nothing is attached to the expansion port
      move_block(r, words, [](uint32_t, uint32_t) {}, [] { return 0u; });
      dma_complete_transfer(DMA_PIO);
      break;
    case DMA_OTC: run_otc(r, words); break;
  }
  // A render pass re-executes guest code with time frozen: nothing may stay pending.
  DmaDelayedCompletion &delayed = g_dma.delayed_complete[ch];
  if (timing_render_pass_active() && (ch == DMA_GPU || ch == DMA_SPU) && delayed.active) {
    delayed = {};
    dma_complete_transfer(ch);
  }
}

static void write_dicr(uint32_t value, uint32_t mask) {
  uint32_t before = dma_get_dicr(), istat_before = i_stat;
  uint32_t old = g_dma.dicr;
  uint32_t writable = mask & DMA_DICR_WRITABLE;
  uint32_t merged = (old & ~writable) | (value & writable);
  uint32_t stored = merged & ~(value & mask & DICR_FLAGS);  // a 1 acknowledges a flag
  g_dma.dicr = stored;
  bool raise = (writable & value & DICR_FORCE) || ((merged & DICR_MASTER) && (stored & DICR_FLAGS));
  if (!dicr_signal(old) && raise) interrupts_irq_raise(PSX_IRQ_DMA, (stored >> 24) & 0x7F);
  dma_trace_dicr_write(value, mask, before, istat_before);
}

// The channel whose register an aligned address of the channel window names, else -1.
static int channel_of(uint32_t address) {
  if (address < DMA_CHANNEL_BASE || address >= DMA_DPCR || (address & 3)) return -1;
  return (int)((address - DMA_CHANNEL_BASE) >> 4);
}

// MADR, BCR or CHCR; null for the fourth word, which reads 0 and ignores writes.
static uint32_t *channel_word(int ch, uint32_t address) {
  DmaChannelRegs &r = g_dma.channels[ch];
  switch (address & 0xC) {
    case 0x0: return &r.madr;
    case 0x4: return &r.bcr;
    case 0x8: return &r.chcr;
    default: return nullptr;
  }
}

uint32_t dma_read(uint32_t address) {
  uint32_t a = address & 0x1FFFFFFF;
  if (a == DMA_DICR) return dma_get_dicr();
  if (a == DMA_DPCR) return g_dma.dpcr;
  int ch = channel_of(a);
  if (ch >= 0) {
    const uint32_t *reg = channel_word(ch, a);
    if (ch == DMA_GPU && reg == &g_dma.channels[DMA_GPU].chcr) dma_ot_note_chcr_read();
    return reg ? *reg : 0;
  }
  mmio_note_openbus(false);
  return 0;
}

void dma_write(uint32_t address, uint32_t value) { dma_write_masked(address, value, 0xFFFFFFFF); }

void dma_write_masked(uint32_t address, uint32_t value, uint32_t lane_mask) {
  uint32_t a = address & 0x1FFFFFFF;
  if (a == DMA_DICR) {
    write_dicr(value, lane_mask);
    return;
  }
  if (a == DMA_DPCR) {  // priorities are kept but unused; enabling never starts a waiting channel
    g_dma.dpcr = (g_dma.dpcr & ~lane_mask) | (value & lane_mask);
    return;
  }
  int ch = channel_of(a);
  if (ch < 0) {
    mmio_note_openbus(true);
    return;
  }
  uint32_t *reg = channel_word(ch, a);
  if (!reg) return;
  *reg = (*reg & ~lane_mask) | (value & lane_mask);
  if (reg == &g_dma.channels[ch].madr) *reg &= 0x00FFFFFFu;  // the address register has 24 bits
  // Only a write that covers the start bit starts or cancels, whatever it does to bit 28.
  if (reg != &g_dma.channels[ch].chcr || !(lane_mask & CHCR_START)) return;
  if (value & CHCR_START)
    try_execute(ch);
  else
    cancel_async_transfer(ch);
}

// Nothing paced, walking or waiting to complete: a step has nothing to move. The
// scheduler asks this at every register access, so the idle answer must be cheap.
static bool dma_idle() {
  const DmaState &d = g_dma;
  uint32_t busy = d.mdec_async[0].active | d.mdec_async[1].active | d.cdrom_async.active | d.gpu_linked_list.active;
#pragma GCC unroll 8
  for (const DmaDelayedCompletion &c : d.delayed_complete) busy |= c.active;  // no branch per channel
  return busy == 0;
}

// Only an idle controller may stay behind guest time: a paced transfer moves words the
// guest may read as they come, and a walk draws.
static int dma_may_lag() { return dma_idle(); }

void dma_advance(uint32_t cycles) {
  if (cycles == 0 || dma_idle()) return;
  const MemoryDmaContext now = memory_dma_context();
  DmaContextScope context(-1, now.madr, now.bcr);
  dma_advance_mdec_channel(DMA_MDEC_IN, cycles);
  dma_advance_mdec_channel(DMA_MDEC_OUT, cycles);
  dma_gpu_ll_advance_channel(cycles);
  dma_cdrom_advance(cycles);
  for (int ch = 0; ch < DMA_CHANNELS; ++ch) {
    DmaDelayedCompletion &d = g_dma.delayed_complete[ch];
    if (!d.active) continue;
    if (d.cycles_left > cycles) {
      d.cycles_left -= cycles;
    } else {
      d = {};
      dma_complete_transfer(ch);
    }
  }
}

static void take_min(uint32_t *best, uint32_t value) {
  if (value < *best) *best = value;
}

// A paced transfer that still has words to move on a running channel.
static bool async_pending(const DmaAsyncTransfer &t, int ch) { return t.active && t.remaining && dma_channel_running(ch); }

// Apart from the idle answer, so that answer costs the scheduler no register saves.
static __attribute__((noinline)) uint32_t busy_cycles_to_internal_event() {
  uint32_t best = 0xFFFFFFFF;
  const DmaAsyncTransfer &in = g_dma.mdec_async[0], &out = g_dma.mdec_async[1], &cd = g_dma.cdrom_async;
  // A wrong direction ends the transfer at the next step.
  if (async_pending(in, DMA_MDEC_IN) && (!(g_dma.channels[DMA_MDEC_IN].chcr & CHCR_FROM_RAM) || mdec_dma_write_ready()))
    take_min(&best, 1);
  if (async_pending(out, DMA_MDEC_OUT)) {
    if (g_dma.channels[DMA_MDEC_OUT].chcr & CHCR_FROM_RAM)
      take_min(&best, 1);
    else if (mdec_dma_read_ready())
      take_min(&best, out.accumulated >= 14 ? 1 : 14 - out.accumulated);
  }
  if (async_pending(cd, DMA_CDROM) && ((g_dma.channels[DMA_CDROM].chcr & CHCR_FROM_RAM) || cdrom_dma_ready()))
    take_min(&best, 1);
  if (g_dma.gpu_linked_list.active && dma_channel_running(DMA_GPU))
    take_min(&best, dma_gpu_ll_channel_cycles_to_event());
  for (const DmaDelayedCompletion &d : g_dma.delayed_complete)
    if (d.active) take_min(&best, d.cycles_left ? d.cycles_left : 1);
  return best;
}

uint32_t dma_cycles_to_internal_event() { return dma_idle() ? 0xFFFFFFFF : busy_cycles_to_internal_event(); }

// Earliest possible completion; with `deliverable`, only channels whose flag would reach
// the CPU (master enable and the channel's enable).
static uint32_t cycles_to_completion(uint32_t i_mask, bool deliverable) {
  if (!(i_mask & (1u << PSX_IRQ_DMA))) return 0xFFFFFFFF;
  auto counts = [&](int ch) {
    uint32_t need = DICR_MASTER | (1u << (16 + ch));
    return !deliverable || (g_dma.dicr & need) == need;
  };
  uint32_t best = 0xFFFFFFFF;
  auto paced = [&](const DmaAsyncTransfer &t, int ch) {
    if (t.active && t.remaining && counts(ch)) take_min(&best, t.remaining > t.accumulated ? t.remaining - t.accumulated : 0);
  };
  paced(g_dma.mdec_async[0], DMA_MDEC_IN);
  paced(g_dma.mdec_async[1], DMA_MDEC_OUT);
  paced(g_dma.cdrom_async, DMA_CDROM);
  if (g_dma.gpu_linked_list.active && counts(DMA_GPU)) take_min(&best, dma_gpu_ll_cycles_to_event(&g_dma.gpu_linked_list));
  for (int ch = 0; ch < DMA_CHANNELS; ++ch)
    if (g_dma.delayed_complete[ch].active && counts(ch)) take_min(&best, g_dma.delayed_complete[ch].cycles_left);
  return best;
}

uint32_t dma_cycles_to_irq(uint32_t i_mask) { return cycles_to_completion(i_mask, false); }
uint32_t dma_cycles_to_deliverable_irq(uint32_t i_mask) { return cycles_to_completion(i_mask, true); }

// ---- device record

// Narrow reads take their lane of the word; narrow writes change only their lane.
static int dma_bus_read(uint32_t address, uint32_t width, uint32_t *value) {
  *value = width == 4 ? dma_read(address) : psx_device_lane(dma_read(address & ~3u), address, width);
  return 1;
}

static int dma_bus_write(uint32_t address, uint32_t value, uint32_t width) {
  if (width == 4) dma_write(address, value);
  else dma_write_masked(address & ~3u, psx_device_lane_value(value, address, width), psx_device_lane_mask(address, width));
  return 1;
}

void dma_device_register() {
  static PsxDevice d = {};
  d.name = "dma";
  d.first = 0x1F801080;
  d.last = 0x1F8010FF;
  d.reset = dma_init;
  d.read = dma_bus_read;
  d.write = dma_bus_write;
  d.advance = dma_advance;
  d.may_lag = dma_may_lag;
  d.cycles_to_event = dma_cycles_to_internal_event;
  d.cycles_to_irq = dma_cycles_to_irq;
  d.cycles_to_idle_wake = dma_cycles_to_deliverable_irq;
  d.snapshot_bytes = dma_snapshot_bytes;
  d.snapshot_write = dma_snapshot_write;
  d.snapshot_validate = dma_snapshot_validate;
  d.snapshot_read = dma_snapshot_read;
  psx_device_register(&d);
  interrupts_set_cdrom_dma_probe(dma_cdrom_transfer_active);
}
