// The freeze check and context-ring commands: one snapshot of where execution stands (the
// current guest function, interrupt checks and exception state, the serial port, the
// interpreter and precise-slice counters, dispatches to address 0, the interrupt nesting
// gate), and the rings the running system fills: word stores to the guest word at RAM
// offset 0x79D44, interrupt deliveries with their context, GPU DMA holds, moves of the
// guest stack to another 64 KiB region and the newest dispatches. Only capture_freeze
// changes anything.
#include <algorithm>

#include "runtime/core/dirty_ram_dispatch.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/machine.h"
#include "runtime/core/memory.h"
#include "runtime/core/precise_slice.h"
#include "runtime/core/timing.h"
#include "runtime/core/traps.h"
#include "runtime/debug/device_commands.h"
#include "runtime/debug/fntrace.h"
#include "runtime/debug/reply_text.h"
#include "runtime/devices/dma_debug.h"
#include "runtime/devices/sio.h"
#include "runtime/devices/sio_debug.h"

// Gives a debugger read access to counters and history rings that the running system fills. The
// ring handlers share one pattern: take the running total, step back by the number of records
// wanted, and walk the sequence numbers up to the total, so entries come out oldest first. The
// number is capped at what has been recorded and at what the ring holds, and it also sizes the
// reply. Where a frame range is accepted, it filters that newest slice and does not search further
// back. The one state kept here is this frame marker, which handle_capture_freeze sets and
// compares with the current frame.
static uint32_t s_capture_freeze_frame = 0;

void handle_freeze_check(int id, const char *line) {
  // The window is clamped and echoed in the reply, but it selects nothing: "hist" is a fixed empty
  // list.
  const long window = std::clamp(json_int_or(line, "window", 256), 1L, 65536L);
  uint64_t checks = 0, cooldown = 0, entries = 0, blocks = 0;
  int dispatches = 0, in_exception = 0;
  psx_get_freeze_diag(&checks, &dispatches, &in_exception, &cooldown, &entries, &blocks);
  int sio_pending = 0, sio_countdown = 0, card_busy = 0;
  uint16_t sio_stat = 0, sio_ctrl = 0;
  sio_get_freeze_diag(&sio_pending, &sio_countdown, &sio_stat, &sio_ctrl, &card_busy);
  const SioIrqEntry *irq_ring = nullptr;
  uint32_t irq_head = 0;
  // Only the returned total is used; the ring pointer and head are there because the call asks for
  // them.
  const uint32_t sio_irqs = sio_get_irq_ring(&irq_ring, &irq_head);
  const DirtyRamPcZero pczero = dirty_ram_pc_zero();
  const PreciseSliceExit slice = psx_precise_slice_exit();
  const ExceptionDeliveryStats exc = exception_delivery_stats();
  const DirtyRamDispatchCounts counts = dirty_ram_dispatch_counts();
  DebugReplyText t(8192);
  // The precise slice keeps its exit, not its entry: the entry's fields answer 0.
  t.w.add("{\"id\":%d,\"ok\":true,\"current_func\":\"0x%08X\",\"last_store_pc\":\"0x%08X\",\"total_checks\":%llu,"
          "\"dispatch_count\":%d,\"in_exception\":%d,\"post_exception_cooldown\":%llu,\"exception_entries\":%llu,"
          "\"exception_reentry_blocks\":%llu,\"sio_irq_pending\":%d,\"sio_irq_countdown\":%d,\"sio_stat\":\"0x%04X\","
          "\"sio_ctrl\":\"0x%04X\",\"sio_card_active\":%d,\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",",
          id, memory_current_function(), g_debug_last_store_pc, (unsigned long long)checks, dispatches, in_exception,
          (unsigned long long)cooldown, (unsigned long long)entries, (unsigned long long)blocks, sio_pending,
          sio_countdown, sio_stat, sio_ctrl, card_busy, i_stat, i_mask);
  // Several fields are literals inside the format string and take no argument. Turning one into a
  // live value means adding its argument at the matching position, or every later value shifts to
  // the wrong field.
  t.w.add(
      "\"async_rfe_resume_pc\":\"0x00000000\",\"dirty_safe_resume_pc\":\"0x%08X\",\"async_rfe_set\":0,"
      "\"async_rfe_fire\":%llu,\"reach_dirty\":%llu,\"reach_traps\":%llu,\"reach_async\":\"0x00000000\","
      "\"dirty_ram_blocks\":%llu,\"dirty_ram_insns\":%llu,\"dirty_ram_aborts\":%llu,\"dirty_ram_guard_yields\":%llu,"
      "\"slice_fired\":%llu,\"slice_irq_taken\":%llu,\"slice_block\":\"0x%08X\",\"slice_first_pc\":\"0x00000000\","
      "\"slice_first_insn\":\"0x00000000\",\"slice_committed\":\"0x00000000\",\"slice_istat\":\"0x00000000\","
      "\"slice_imask\":\"0x00000000\",\"slice_sr\":\"0x00000000\",\"slice_entry_deliverable\":0,",
      dirty_ram_safe_resume_pc(), (unsigned long long)counts.async_rfe_fires, (unsigned long long)counts.sentinel_reach,
      (unsigned long long)traps_sentinel_reaches(), (unsigned long long)counts.blocks_run,
      (unsigned long long)interp_insns_run(), (unsigned long long)interp_aborts(),
      (unsigned long long)counts.guard_yields, (unsigned long long)slice.fired, (unsigned long long)slice.irq_taken,
      slice.pc);
  // "fn_entry_total", "paused", "step_count", "run_to", "client_connected" and the "recent_"
  // fields are constants as well, so a zero there says nothing about the running system.
  t.w.add(
      "\"fn_entry_total\":0,\"sio_irq_total\":%u,\"sio_byte_seq\":%u,\"mc_max_state\":%u,\"mc_aborts\":%llu,"
      "\"mc_read_done\":%llu,\"tx_writes\":%llu,\"psx_cycle_count\":%llu,\"frame_count\":%u,\"paused\":0,"
      "\"step_count\":0,\"run_to\":0,\"client_connected\":0,\"window\":%ld,\"recent_func_min\":\"0x00000000\","
      "\"recent_func_max\":\"0x00000000\",\"recent_total\":0,\"pczero_count\":%llu,\"pczero_addr\":\"0x%08X\","
      "\"pczero_ra\":\"0x%08X\",\"pczero_in_exc\":%u,\"pczero_async_rfe\":\"0x00000000\","
      "\"pczero_dirty_safe\":\"0x%08X\",\"nestgate_depth\":%llu,\"nestgate_rfepend\":%llu,"
      "\"nestgate_escreason\":%llu,\"nestgate_iec\":%llu,\"hist\":[]}",
      sio_irqs, sio_get_seq(), sio_get_mc_max_state(), (unsigned long long)sio_get_mc_abort_count(),
      (unsigned long long)sio_get_mc_read_done(), (unsigned long long)sio_get_tx_writes(),
      (unsigned long long)psx_get_cycle_count(), psx_machine_frame(), window, (unsigned long long)pczero.count,
      pczero.addr, pczero.ra, pczero.in_exc, pczero.dirty_safe, (unsigned long long)exc.nestgate_depth,
      (unsigned long long)exc.nestgate_rfepend, (unsigned long long)exc.nestgate_escreason,
      (unsigned long long)exc.nestgate_iec);
  t.send();
}

void handle_capture_freeze(int id, const char *line) {
  long frame = -1;
  // A missing or negative frame leaves the marker as it was, so the command without arguments is a
  // query. Frame 0 clears the marker, because the comparison below treats 0 as unset.
  if (json_get_int(line, "frame", &frame) && frame >= 0) s_capture_freeze_frame = (uint32_t)frame;
  const uint32_t now = psx_machine_frame();
  // The unsigned subtraction folds two tests into one: the marker is set, and it has been reached.
  // Marker 0 wraps to 4294967295, which is below no 32-bit frame number, so "frozen" is 0. Marker
  // 100 gives 99 < now, which is false at frame 99 and true from frame 100 on.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_frame\":%u,\"cur_frame\":%u,\"frozen\":%d}", id,
                        s_capture_freeze_frame, now, s_capture_freeze_frame - 1u < now ? 1 : 0);
}

void handle_d44_ring(int id, const char *) {
  const uint64_t total = memory_d44_ring().total();
  // At most the newest 32 stores are listed: a total of 100 gives sequence numbers 68 to 99, and a
  // total of 5 gives 0 to 4.
  const uint64_t n = std::min<uint64_t>(total, 32);
  DebugReplyText t(8192);
  t.w.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, (unsigned long long)total);
  // Stopping at 7936 keeps 256 characters free, enough for one more record of at most 202 and the
  // closing brackets.
  for (uint64_t seq = total - n; seq < total && t.len() < 7936; seq++) {
    const PsxD44Record &r = memory_d44_ring().at(seq);
    t.w.add("%s{\"seq\":%llu,\"frame\":%u,\"old\":\"0x%08X\",\"new\":\"0x%08X\",\"store_pc\":\"0x%08X\","
            "\"dma_depth\":%d,\"dma_ch\":%d,\"dma_madr\":\"0x%08X\",\"dma_bcr\":\"0x%08X\"}",
            seq + n == total ? "" : ",", (unsigned long long)r.seq, r.frame, r.old_value, r.new_value, r.store_pc,
            r.dma_depth, r.dma_ch, r.dma_madr, r.dma_bcr);
  }
  t.w.add("]}");
  t.send();
}

// Both limits are inclusive and a negative one is open: with lo 10 and hi 20, frames 9 and 21 are
// outside while 10 and 20 are kept. The sign test must precede the cast, since -1 as an unsigned
// 64-bit number would be larger than any frame.
static bool frame_outside(uint32_t frame, long lo, long hi) {
  return (lo >= 0 && frame < (uint64_t)lo) || (hi >= 0 && frame > (uint64_t)hi);
}

void handle_irqctx_ring(int id, const char *line) {
  const long count = std::clamp(json_int_or(line, "count", 128), 1L, (long)PSX_IRQCTX_RING_SIZE);
  const long frame_lo = json_int_or(line, "frame_lo", -1), frame_hi = json_int_or(line, "frame_hi", -1);
  const uint64_t total = irq_bookkeeping_ring().total();
  // With 1000 deliveries and a count of 128, the slice covers sequence numbers 872 to 999. A new
  // ring gives n = 0 and an empty list.
  const uint64_t n = std::min<uint64_t>(std::min<uint64_t>((uint64_t)count, total), PSX_IRQCTX_RING_SIZE);
  DebugReplyText t((size_t)n * 480 + 512);
  if (!t.ok()) return send_error(id, "oom");
  t.w.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, (unsigned long long)total);
  int emitted = 0;
  for (uint64_t seq = total - n; seq < total && t.len() < n * 480; seq++) {
    const PsxIrqCtxRecord &r = irq_bookkeeping_ring().at(seq);
    // The filter runs after the slice is chosen, so fewer than count entries may come back
    // although older ones would match. A larger count is the way to reach them.
    if (frame_outside(r.frame, frame_lo, frame_hi)) continue;
    // The post-increment both counts the entry and decides on the comma. Testing the sequence
    // number would not do, because the filter may drop the first record.
    t.w.add("%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"vblank\":%u,\"d44\":\"0x%08X\",\"cdrom_active\":%u,"
            "\"dma_depth\":%d,\"sr\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\",\"take_pc\":\"0x%08X\","
            "\"real_epc\":\"0x%08X\",\"exit_pc\":\"0x%08X\",\"exit_reason\":%u,\"same_thread\":%u,\"restored\":%u,"
            "\"v0_exit\":\"0x%08X\",\"v0_saved\":\"0x%08X\",\"v1_exit\":\"0x%08X\",\"v1_saved\":\"0x%08X\","
            "\"ra_exit\":\"0x%08X\",\"ra_saved\":\"0x%08X\",\"redirects\":%u,\"entry_sp\":\"0x%08X\",\"pump_site\":%u,"
            "\"exit_cycle\":%llu}",
            emitted++ ? "," : "", (unsigned long long)r.seq, (unsigned long long)r.entry_cycle, r.frame,
            r.vblank_pending, r.game_word, r.cdrom_dma_active, (int32_t)r.dma_depth, r.sr, r.i_stat, r.i_mask,
            r.candidate_pc, r.epc, r.exit_pc, r.exit_reason, r.same_thread, r.restored, r.v0_exit, r.v0_saved,
            r.v1_exit, r.v1_saved, r.ra_exit, r.ra_saved, r.restore_escapes, r.sp, r.pump_site,
            (unsigned long long)r.exit_cycle);
  }
  t.w.add("],\"emitted\":%d}", emitted);
  t.send();
}

void handle_irq_exc_stats(int id, const char *) {
  // The names pair by index with src_deliveries and src_cycles. The first eleven follow the
  // console's interrupt status bits, from bit 0 for vblank to bit 10 for lightpen, and "sw" takes
  // the last slot. Reordering them would silently mislabel the counts.
  static const char *const sources[12] = {"vblank", "gpu",  "cdrom", "dma",  "tmr0",     "tmr1",
                                          "tmr2",   "sio0", "sio1",  "spu",  "lightpen", "sw"};
  const ExceptionDeliveryStats exc = exception_delivery_stats();
  DebugReplyText t(2048);
  // "deliveries" is the context ring's running total, while exits and cycles come from the
  // delivery statistics, so these figures have two separate sources.
  t.w.add(
      "{\"id\":%d,\"ok\":true,\"cycle\":%llu,\"frame\":%u,\"deliveries\":%llu,\"exits\":%llu,\"exc_cycles\":%llu,"
      "\"src\":{",
      id, (unsigned long long)psx_get_cycle_count(), psx_machine_frame(), (unsigned long long)irq_bookkeeping_ring().total(),
      (unsigned long long)exc.exits_total, (unsigned long long)exc.cycles_total);
  for (int i = 0; i < 12; i++)
    t.w.add("%s\"%s\":{\"n\":%llu,\"cyc\":%llu}", i ? "," : "", sources[i], (unsigned long long)exc.src_deliveries[i],
            (unsigned long long)exc.src_cycles[i]);
  t.w.add("}}");
  t.send();
}

void handle_dma_hold_stats(int id, const char *) {
  DmaHoldStats s{};
  const DmaHoldRecord *ring = nullptr;
  dma_debug_get_gpu_hold(&s, &ring);
  // The reply's names differ from the struct's: "words" carries steps, and "steps" carries rounds.
  // The ring handler maps its records the same way, so change both together. The ring pointer is
  // fetched but not needed here.
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"frame\":%u,\"count\":%llu,\"held_cycles\":%llu,\"host_us\":%llu,"
      "\"words\":%llu,\"steps\":%llu,\"exc_count\":%llu,\"exc_held_cycles\":%llu,\"exc_host_us\":%llu}",
      id, psx_machine_frame(), (unsigned long long)s.holds, (unsigned long long)s.cycles, (unsigned long long)s.host_us,
      (unsigned long long)s.steps, (unsigned long long)s.rounds, (unsigned long long)s.exception_holds,
      (unsigned long long)s.exception_cycles, (unsigned long long)s.exception_host_us);
}

void handle_dma_hold_ring(int id, const char *line) {
  const long count = debug_count_arg(line, "count", 256, DMA_HOLD_RING_ENTRIES);
  const long frame_lo = json_int_or(line, "frame_lo", -1), frame_hi = json_int_or(line, "frame_hi", -1);
  DmaHoldStats s{};
  const DmaHoldRecord *ring = nullptr;
  dma_debug_get_gpu_hold(&s, &ring);
  // A null ring yields no entries, though the total is still reported. The cap at the ring's size
  // matters because older records have had their slots reused.
  const uint64_t n = ring ? std::min<uint64_t>(std::min<uint64_t>((uint64_t)count, s.holds), DMA_HOLD_RING_ENTRIES) : 0;
  DebugReplyText t((size_t)n * 260 + 256);
  if (!t.ok()) return send_error(id, "oom");
  t.w.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, (unsigned long long)s.holds);
  int emitted = 0;
  // When n is 0 the length limit wraps to a huge number, but seq then already equals s.holds and
  // the first condition ends the loop.
  for (uint64_t seq = s.holds - n; seq < s.holds && t.len() < n * 260 - 4; seq++) {
    // Records live at their sequence number modulo the ring size, so the walk crosses the end of
    // the array without special handling.
    const DmaHoldRecord &r = ring[seq % DMA_HOLD_RING_ENTRIES];
    if (frame_outside(r.frame, frame_lo, frame_hi)) continue;
    t.w.add("%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"held_cycles\":%u,\"words\":%u,\"steps\":%u,\"host_us\":%u,"
            "\"kick_pc\":\"0x%08X\",\"madr\":\"0x%08X\",\"in_exc\":%u,\"still_active\":%u}",
            emitted++ ? "," : "", (unsigned long long)r.seq, (unsigned long long)r.start_cycle, r.frame, r.cycles,
            r.steps, r.rounds, r.host_us, r.store_pc, r.madr, r.in_exception, r.walk_active_after);
  }
  t.w.add("],\"emitted\":%d}", emitted);
  t.send();
}

void handle_sp_ring(int id, const char *line) {
  const long count = debug_count_arg(line, "count", 64, kSpRegionRingSize);
  const uint64_t total = fntrace_sp_region_total();
  const uint64_t n = std::min<uint64_t>(std::min<uint64_t>((uint64_t)count, total), kSpRegionRingSize);
  // A record takes at most 181 characters at full width, so 200 for each leaves a margin, and the
  // extra 256 covers the opening and closing text.
  DebugReplyText t((size_t)n * 200 + 256);
  if (!t.ok()) return send_error(id, "oom");
  t.w.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, (unsigned long long)total);
  bool first = true;
  for (uint64_t seq = total - n; seq < total && t.len() < n * 200; seq++) {
    SpRegionRecord r;
    // A record that cannot be fetched is left out and does not end the walk. The comma therefore
    // depends on a flag that is cleared only after an entry has been written.
    if (!fntrace_sp_region_get(seq, &r)) continue;
    t.w.add("%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"prev_sp\":\"0x%08X\",\"new_sp\":\"0x%08X\","
            "\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"tcb\":\"0x%08X\"}",
            first ? "" : ",", (unsigned long long)r.seq, (unsigned long long)r.cycle, r.frame, r.prev_sp, r.new_sp,
            r.target, r.ra, r.thread);
    first = false;
  }
  t.w.add("]}");
  t.send();
}

void handle_disp_ring(int id, const char *line) {
  const long count = debug_count_arg(line, "count", 64, kDispTailSize);
  const uint64_t total = fntrace_disp_tail_total();
  const uint64_t n = std::min<uint64_t>(std::min<uint64_t>((uint64_t)count, total), kDispTailSize);
  DebugReplyText t((size_t)n * 130 + 256);
  t.w.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, (unsigned long long)total);
  bool first = true;
  // The limit lies 200 characters below the reserved size. One more record needs at most 116, so
  // the entry started last and the closing brackets still fit.
  for (uint64_t seq = total - n; seq < total && t.len() < n * 130 + 56; seq++) {
    DispTailRecord r;
    if (!fntrace_disp_tail_get(seq, &r)) continue;
    // The sequence number printed is the loop's own, not a field of the record as in the other
    // rings.
    t.w.add("%s{\"seq\":%llu,\"cycle\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\"}",
            first ? "" : ",", (unsigned long long)seq, (unsigned long long)r.cycle, r.target, r.ra, r.sp);
    first = false;
  }
  t.w.add("]}");
  t.send();
}
