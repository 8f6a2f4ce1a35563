// The interrupt, timer and DMA commands: the interrupt controller and the CPU's status
// register, VBlank counters and video timing, the scheduler's distances to the next
// interrupts, the root counters, the I_MASK write trace, and the DMA controller with its
// register trace, CD-ROM transfer history and display-list walk statistics. They only
// read, except dma_trace_clear.
#include <algorithm>

#include "runtime/core/interrupts.h"
#include "runtime/core/machine.h"
#include "runtime/core/mmio.h"
#include "runtime/core/video_timing.h"
#include "runtime/debug/device_commands.h"
#include "runtime/debug/reply_text.h"
#include "runtime/devices/cdrom.h"
#include "runtime/devices/dma.h"
#include "runtime/devices/dma_debug.h"
#include "runtime/devices/sio.h"
#include "runtime/devices/timers.h"
#include "runtime/gpu/gpu.h"

void handle_irq_state(int id, const char *) {
  const uint32_t sr = psx_machine_cpu() ? psx_machine_cpu()->cop0[PSX_COP0_SR] : 0;
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"pending\":\"0x%08X\","
      "\"cop0_sr\":\"0x%08X\",\"IEc\":%u,\"IM2\":%u,\"BEV\":%u,\"dpcr\":\"0x%08X\",\"dicr\":\"0x%08X\"}",
      id, i_stat, i_mask, i_stat & i_mask, sr, sr & 1u, (sr >> 10) & 1u, (sr >> 22) & 1u, dma_get_dpcr(),
      dma_get_dicr());
}

void handle_vblank_rate(int id, const char *) {
  int32_t doff_min = 0, doff_max = 0, doff_cnt = 0;
  gpu_get_draw_offset_stats(&doff_min, &doff_max, &doff_cnt);
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"cycle_paced_raise\":%llu,\"delivered\":%llu,\"pollhack_raise\":%llu,"
      "\"doff_min\":%d,\"doff_max\":%d,\"doff_cnt\":%d,\"video_standard\":\"%s\",\"vblank_cycles\":%u,"
      "\"hblank_cycles\":%u,\"lines_per_frame\":%u,\"video_standard_changes\":%u}",
      id, (unsigned long long)exception_delivery_counts().vblank_raises, (unsigned long long)exception_delivery_counts().vblank_deliveries,
      (unsigned long long)gpu_get_pollhack_vblank_count(), doff_min, doff_max, doff_cnt,
      psx_video_timing_is_pal() ? "PAL" : "NTSC", psx_video_timing_vblank_cycles(), psx_video_timing_hblank_cycles(),
      psx_video_timing_lines_per_frame(), psx_video_timing_generation());
}

void handle_cycles_to_next_event(int id, const char *) {
  const uint32_t mask = i_mask;
  const uint32_t next = interrupts_cycles_to_next_event();
  // Asked in this order: a device's catch-up may depend on the ones before it.
  const uint32_t timers = timers_cycles_to_irq(mask);
  const uint32_t cdrom = cdrom_cycles_to_irq(mask);
  const uint32_t dma = dma_cycles_to_irq(mask);
  const uint32_t sio = sio_cycles_to_irq(mask);
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"cycles_to_next_event\":%u,"
      "\"timers\":%u,\"cdrom\":%u,\"dma\":%u,\"sio\":%u}",
      id, i_stat, mask, next, timers, cdrom, dma, sio);
}

void handle_timers_state(int id, const char *) {
  uint16_t counters[3], targets[3];
  uint32_t modes[3], toggles[3], fractions[3];
  timers_get_snapshot(counters, modes, targets, toggles, fractions);
  DebugReplyText t(1024);
  t.w.add("{\"id\":%d,\"ok\":true,\"timers\":[", id);
  for (int n = 0; n < 3; n++)
    t.w.add("%s{\"ch\":%d,\"counter\":%u,\"mode\":\"0x%04X\",\"target\":%u,\"irq_line\":%d,\"frac\":%u}",
            n ? "," : "", n, counters[n], modes[n], targets[n], (int32_t)toggles[n], fractions[n]);
  t.w.add("]}");
  t.send();
}

void handle_imask_trace(int id, const char *line) {
  constexpr uint32_t kRing = 4096;
  uint32_t head = 0;
  uint64_t total = 0;
  const PsxImaskTraceEntry *ring = mmio_imask_trace(&head, &total);
  const long want = json_int_or(line, "count", 64);
  const bool only_cleared = json_int_or(line, "only_b7c", 0) != 0;
  uint32_t n = 0;
  if (total > 0 && ring) n = (uint32_t)std::clamp<long long>(std::min<long long>(want, (long long)total), 1, kRing);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"bit7_sets\":%llu,\"bit7_clears\":%llu,\"total\":%llu,\"count\":%u,"
                        "\"entries\":[",
                        id, (unsigned long long)mmio_imask_bit7_set_count(),
                        (unsigned long long)mmio_imask_bit7_clear_count(), (unsigned long long)total, n);
  bool first = true;
  for (uint32_t i = 0; i < n; i++) {
    const PsxImaskTraceEntry &e = ring[(head + kRing - n + i) % kRing];
    if (only_cleared && !e.bit7_cleared) continue;
    if (!first) debug_server_send_line(",");
    first = false;
    debug_server_send_fmt("{\"old\":\"0x%03X\",\"new\":\"0x%03X\",\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"w\":%u,"
                          "\"b7s\":%u,\"b7c\":%u,\"exc\":%u}",
                          e.old_mask, e.new_mask, e.func, e.store_pc, e.width, e.bit7_set, e.bit7_cleared,
                          e.in_exception);
  }
  debug_server_send_line("]}");
}

void handle_dma_state(int id, const char *) {
  DmaStateView view;
  dma_debug_get_state(&view);
  GpuOtStats ot;
  dma_debug_get_gpu_ot_stats(&ot);
  DebugReplyText t(4096);
  t.w.add("{\"id\":%d,\"ok\":true,\"dpcr\":\"0x%08X\",\"dicr\":\"0x%08X\",\"channels\":[", id, view.dpcr, view.dicr);
  for (int ch = 0; ch < 7 && t.len() < 3904; ch++) {
    const DmaChannelView &c = view.channels[ch];
    t.w.add("%s{\"ch\":%d,\"madr\":\"0x%08X\",\"bcr\":\"0x%08X\",\"chcr\":\"0x%08X\",\"active\":%u,"
            "\"remaining_words\":%u,\"cycles_accum\":%u}",
            ch ? "," : "", ch, c.madr, c.bcr, c.chcr, c.busy ? 1u : 0u, c.pending_words, c.pending_cycles);
  }
  t.w.add("],\"gpu_ot\":{\"starts\":%llu,\"starts_dropped\":%llu,\"completes\":%llu,\"cancels\":%llu,"
          "\"nodes_last\":%u,\"nodes_max\":%u,\"words_last\":%u,\"words_max\":%u,\"cycles_last\":%llu,"
          "\"cycles_max\":%llu,\"active\":%u}",
          (unsigned long long)ot.walks_started, (unsigned long long)ot.starts_while_active,
          (unsigned long long)ot.walks_completed, (unsigned long long)ot.walks_cancelled, ot.last_nodes, ot.max_nodes,
          ot.last_steps, ot.max_steps, (unsigned long long)ot.last_cycles, (unsigned long long)ot.max_cycles,
          ot.walk_active);
  t.w.add(",\"gpu_ot_chcr\":{\"reads_total\":%llu,\"reads_in_walk\":%llu,\"cancel_ring_count\":%u,"
          "\"initiator_pc\":\"0x%08X\"},\"gpu_ot_cancels\":[",
          (unsigned long long)ot.chcr_reads, (unsigned long long)ot.chcr_reads_during_walk, ot.cancel_index,
          ot.initiator_pc);
  const uint32_t kept = std::min<uint32_t>(ot.cancel_index, 8);
  for (uint32_t i = 0; i < kept && t.len() < 3904; i++) {
    const GpuOtCancelRecord &c = ot.cancels[(ot.cancel_index - kept + i) % 8];
    t.w.add("%s{\"pc\":\"0x%08X\",\"chcr\":\"0x%08X\",\"nodes\":%u,\"words\":%u,\"cycles\":%u,\"polls\":%u}",
            i ? "," : "", c.store_pc, c.chcr, c.nodes, c.steps, c.cycles, c.chcr_reads);
  }
  t.w.add("]}");
  t.send();
}

static const char *dma_trace_kind(uint32_t kind) {
  switch (kind) {
    case 'W': return "write";
    case 'S': return "start";
    case 'C': return "complete";
    default: return "unknown";
  }
}

void handle_dma_trace_dump(int id, const char *line) {
  const long count = debug_count_arg(line, "count", 256, DMA_TRACE_ENTRIES);
  const DmaTraceEntry *ring = nullptr;
  const uint64_t total = dma_debug_get_trace(&ring);
  const auto [oldest, start] = debug_ring_span(total, DMA_TRACE_ENTRIES, (uint64_t)count);
  const size_t size = (size_t)count * 512 + 256, stop = (size_t)count * 512 - 256;
  DebugReplyText t(size);
  if (!t.ok()) return send_error(id, "oom");
  debug_ring_head(t.w, id, total, oldest);
  int emitted = 0;
  for (uint64_t seq = start; ring && seq < total && t.len() <= stop; seq++) {
    const DmaTraceEntry &e = ring[seq % DMA_TRACE_ENTRIES];
    if (e.seq != seq) continue;
    t.w.add("%s{\"seq\":%llu,\"frame\":%u,\"kind\":\"%s\",\"ch\":%d,\"words\":%u,\"madr\":\"0x%08X\",\"bcr\":\"0x%08X\","
            "\"chcr\":\"0x%08X\",\"dpcr\":\"0x%08X\",\"dicr_before\":\"0x%08X\",\"dicr_after\":\"0x%08X\","
            "\"i_stat_before\":\"0x%08X\",\"i_stat_after\":\"0x%08X\",\"func\":\"0x%08X\",\"pc\":\"0x%08X\"}",
            emitted ? "," : "", (unsigned long long)e.seq, e.frame, dma_trace_kind(e.kind), e.channel, e.words,
            e.madr, e.bcr, e.chcr, e.dpcr, e.dicr_before, e.dicr_after, e.istat_before, e.istat_after, e.func,
            e.store_pc);
    emitted++;
  }
  t.w.add("],\"emitted\":%d}", emitted);
  t.send();
}

void handle_dma_trace_clear(int id, const char *) {
  dma_debug_clear_trace();
  send_ok(id);
}

static void add_words(PsxJsonWriter &w, const uint32_t *words, uint32_t n) {
  w.add("[");
  for (uint32_t i = 0; i < n && i < 16; i++) w.add("%s\"0x%08X\"", i ? "," : "", words[i]);
  w.add("]");
}

void handle_dma_cdrom_history(int id, const char *line) {
  const long count = debug_count_arg(line, "count", 256, DMA_CD_HISTORY_ENTRIES);
  const long frame_lo = json_int_or(line, "frame_lo", -1), frame_hi = json_int_or(line, "frame_hi", -1);
  const bool newest = json_int_or(line, "newest", 0) != 0;
  const CdDmaHistoryEntry *ring = nullptr;
  const uint64_t total = dma_debug_get_cdrom_history(&ring);
  const uint64_t oldest = debug_ring_span(total, DMA_CD_HISTORY_ENTRIES, 0).oldest;
  uint64_t start = oldest;
  if (newest && (uint64_t)count < total && oldest < total - (uint64_t)count) start = total - (uint64_t)count;
  const size_t size = (size_t)count * 1152 + 256, stop = (size_t)count * 1152 - 896;
  DebugReplyText t(size);
  if (!t.ok()) return send_error(id, "oom");
  debug_ring_head(t.w, id, total, oldest);
  long emitted = 0;
  for (uint64_t seq = start; ring && seq < total && emitted < count && t.len() <= stop; seq++) {
    const CdDmaHistoryEntry &e = ring[seq % DMA_CD_HISTORY_ENTRIES];
    if (e.seq != seq) continue;
    if (frame_lo >= 0 && e.frame_start < (uint64_t)frame_lo) continue;
    if (frame_hi >= 0 && e.frame_start > (uint64_t)frame_hi) continue;
    t.w.add("%s{\"seq\":%llu,\"frame_start\":%u,\"frame_end\":%u,\"start_addr\":\"0x%08X\",\"final_addr\":\"0x%08X\","
            "\"requested_words\":%u,\"moved_words\":%u,\"bcr\":\"0x%08X\",\"chcr\":\"0x%08X\",\"dpcr\":\"0x%08X\","
            "\"dicr_start\":\"0x%08X\",\"dicr_end\":\"0x%08X\",\"i_stat_start\":\"0x%08X\",\"i_stat_end\":\"0x%08X\","
            "\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"lba\":%d,\"sector_size\":%d,\"sector_read_pos_start\":%d,"
            "\"sector_read_pos_end\":%d,\"mode\":\"0x%02X\",\"sector_available_start\":%u,"
            "\"sector_available_end\":%u,\"completed\":%u,\"first_words\":",
            emitted ? "," : "", (unsigned long long)e.seq, e.frame_start, e.frame_end, e.start_address,
            e.end_address, e.words_requested, e.words_moved, e.bcr, e.chcr, e.dpcr, e.dicr_start, e.dicr_end,
            e.istat_start, e.istat_end, e.func, e.store_pc, (int32_t)e.cd_last_lba, (int32_t)e.cd_fifo_size,
            (int32_t)e.cd_fifo_pos_start, (int32_t)e.cd_fifo_pos_end, e.cd_mode, e.cd_fifo_had_data_start,
            e.cd_fifo_had_data_end, e.completed);
    add_words(t.w, e.first_words, e.first_count);
    t.w.add(",\"last_words\":");
    add_words(t.w, e.last_words, e.last_count);
    t.w.add("}");
    emitted++;
  }
  t.w.add("],\"emitted\":%ld}", emitted);
  t.send();
}
