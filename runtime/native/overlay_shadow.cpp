// The shadow diff of native overlay code against the interpreter: a dispatch that would
// run a candidate natively by its entry runs the guest code in the interpreter for real
// while the bus records it, then the native function on a private copy of the processor
// state against that recording (loads answered from the trace, the instruction cache's
// tags and the clock as they were at the start), and compares the two outcomes: pc, the
// general registers, HI/LO, coprocessor 0, the GTE's data and control registers, when
// HI/LO and the GTE become ready, the load scoreboard and the cycles used. A candidate
// that passes 32 times runs natively from then on (every time it is related to a diff
// address); one that diverges never does again. Also the fix-ups when a guest exception
// or thread switch unwinds out of native code.
#include <cstring>

#include "runtime/core/dirty_ram_dispatch.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/gte_precision.h"
#include "runtime/core/icache.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/ls_lockstep.h"
#include "runtime/core/memory.h"
#include "runtime/core/mmio.h"
#include "runtime/core/psx_exec_phase.h"
#include "runtime/core/timing.h"
#include "runtime/native/overlay_internal.h"
#include "runtime/support/log.h"
#include "runtime/support/psx_switch.h"

namespace ovl {

namespace {

constexpr int kReplaySteps = 8192;
// CAUSE's interrupt-pending bit follows the interrupt controller, which the replay on a
// private copy does not drive.
constexpr uint32_t kCauseExternal = 0x400u;

void save_run_state() {
  Loader &s = overlay_state();
  s.shadow_saved = Loader::Saved{s.suppress_irq,           s.native_exec,
                                 (int)mmio_shadow_watch(), psx_exec_phase(),
                                 psx_dispatch_call_bail(), memory_current_function(),
                                 s.irq_callcount,          s.irq_suppressed};
}

void restore_run_state() {
  Loader &s = overlay_state();
  s.suppress_irq = s.shadow_saved.suppress_irq;
  s.native_exec = s.shadow_saved.native_exec;
  mmio_shadow_watch_set((uint64_t)s.shadow_saved.mmio_watch);
  psx_exec_phase_exchange(s.shadow_saved.phase);
  psx_dispatch_set_call_bail(s.shadow_saved.call_bail);
  memory_set_current_function(s.shadow_saved.current_function);
  s.irq_callcount = s.shadow_saved.irq_callcount;
  s.irq_suppressed = s.shadow_saved.irq_suppressed;
}

void blacklist(Candidate &c) {
  if (c.state == 0) overlay_state().valid_count--;
  c.state = 2;
}

// The first difference in the order of the divergence kinds; kind 0 when none.
void compare(const CPUState &n, const CPUState &i, uint32_t ret, uint64_t cn, uint64_t ci, Divergence *d) {
  auto set = [&](int kind, int index, uint32_t nv, uint32_t iv) {
    d->kind = kind;
    d->index = index;
    d->native_value = nv;
    d->interp_value = iv;
  };
  // The native replay ends where the call returned (pc 0 or the return address).
  const uint32_t np = n.pc == ret ? 0 : n.pc, ip = i.pc == ret ? 0 : i.pc;
  if (np != ip) return set(1, -1, n.pc, i.pc);
  for (int r = 0; r < 32; r++)
    if (n.gpr[r] != i.gpr[r]) {
      d->reg = r;
      return set(2, r, n.gpr[r], i.gpr[r]);
    }
  if (n.hi != i.hi) {
    d->hi = 1;
    return set(3, -1, n.hi, i.hi);
  }
  if (n.lo != i.lo) {
    d->lo = 1;
    return set(4, -1, n.lo, i.lo);
  }
  for (int r = 0; r < 32; r++) {
    const uint32_t mask = r == PSX_COP0_CAUSE ? ~kCauseExternal : ~0u;
    if ((n.cop0[r] & mask) != (i.cop0[r] & mask)) return set(5, r, n.cop0[r], i.cop0[r]);
  }
  for (int r = 0; r < 32; r++)
    if (n.gte_data[r] != i.gte_data[r]) return set(6, r, n.gte_data[r], i.gte_data[r]);
  for (int r = 0; r < 32; r++)
    if (n.gte_ctrl[r] != i.gte_ctrl[r]) return set(7, r, n.gte_ctrl[r], i.gte_ctrl[r]);
  if (n.hilo_ready_cycle != i.hilo_ready_cycle)
    return set(8, -1, (uint32_t)n.hilo_ready_cycle, (uint32_t)i.hilo_ready_cycle);
  if (n.gte_ready_cycle != i.gte_ready_cycle)
    return set(9, -1, (uint32_t)n.gte_ready_cycle, (uint32_t)i.gte_ready_cycle);
  for (int k = 0; k < 33; k++)
    if (n.load_slack[k] != i.load_slack[k]) return set(10, k, n.load_slack[k], i.load_slack[k]);
  if (n.load_slack_reg != i.load_slack_reg) return set(11, -1, n.load_slack_reg, i.load_slack_reg);
  if (n.load_last_reg != i.load_last_reg) return set(12, -1, n.load_last_reg, i.load_last_reg);
  if (n.load_pending_reg != i.load_pending_reg) return set(13, -1, n.load_pending_reg, i.load_pending_reg);
  if (n.load_pending_latency != i.load_pending_latency)
    return set(14, -1, n.load_pending_latency, i.load_pending_latency);
  if (cn != ci) return set(15, -1, (uint32_t)cn, (uint32_t)ci);
}

void add_divergence(const Divergence &d) {
  Loader &s = overlay_state();
  if ((int)s.divs.size() >= kMaxDivergences) return;
  int per_entry = 0;
  for (const Divergence &v : s.divs) per_entry += v.entry == d.entry;
  if (per_entry < 16) s.divs.push_back(d);
}

// A run abandoned by an unwind: the interpreter's part stands where it got to.
void shadow_escape_cleanup() {
  Loader &s = overlay_state();
  if (s.shadow_cand >= 0) {
    Candidate &c = s.cand[(size_t)s.shadow_cand];
    c.device_touch = 1;
    c.diff_passes = 0;
  }
  psx_cycle_replay_end();
  psx_icache_shadow_abort();
  ls_shadow_abort();
  gte_replay_side_effects_end();
  gte_precision_speculative_end();
  s.shadow_escapes++;
  if (s.shadow_cand >= 0) s.shadow_escapes_native++;
  s.in_shadow = 0;
  s.shadow_cand = -1;
  restore_run_state();
}

}  // namespace

bool diff_related(int index, uint32_t offset) {
  const Loader &s = overlay_state();
  const uint32_t a = s.diff_addr;
  const Candidate &c = s.cand[(size_t)index];
  if (offset < 0x10000) return false;
  auto covers = [](const Candidate &k, uint32_t x) {
    for (int r = 0; r < k.range_count; r++)
      if (x - k.range_addr[r] < k.range_len[r]) return true;
    return false;
  };
  if (c.entry == a || covers(c, a)) return true;
  // A candidate whose ranges overlap one that holds the address.
  for (const Candidate &o : s.cand) {
    if (o.entry != a && !covers(o, a)) continue;
    for (int r = 0; r < c.range_count; r++)
      for (int q = 0; q < o.range_count; q++)
        if (c.range_addr[r] < o.range_addr[q] + o.range_len[q] && o.range_addr[q] < c.range_addr[r] + c.range_len[r])
          return true;
  }
  return false;
}

void diff_settings_from_environment() {
  Loader &s = overlay_state();
  if (psx_switch_on(PSX_SW_OVERLAY_DIFF)) {
    s.diff_mode = 1;
    loader_log("PSX_OVERLAY_DIFF set: native/interp shadow diff ON from boot");
  }
  const char *addr = psx_switch_text(PSX_SW_OVERLAY_DIFF_ADDR);
  if (addr && *addr) {
    s.diff_addr = phys((uint32_t)strtoul(addr, nullptr, 0));
    loader_log("PSX_OVERLAY_DIFF_ADDR set: shadow diff restricted to 0x%08X", s.diff_addr);
  }
}

int shadow_run(CPUState *cpu, int index, uint32_t pc) {
  Loader &s = overlay_state();
  if (psx_get_in_exception()) {
    s.diffgate_interp++;
    return 0;
  }
  Candidate &c = s.cand[(size_t)index];
  s.in_shadow = 1;
  s.shadow_epoch = psx_exception_setjmp_epoch();
  save_run_state();
  s.suppress_irq = 1;
  s.native_exec = 0;
  s.shadow_scheduler_bail = 0;
  const CPUState start = *cpu;
  const uint32_t ret = cpu->gpr[31];
  const uint64_t cycle0 = psx_cycle_count + g_psx_cyc_batch;
  const uint64_t mmio0 = mmio_shadow_hits();
  mmio_shadow_watch_set(1);
  const int icache = psx_icache_shadow_record_begin();
  const int recording = ls_shadow_record_begin();
  dirty_ram_dispatch(cpu, pc, ret);
  uint32_t trace_ops = 0;
  int saw_exception = 0;
  const int replayable = recording && ls_shadow_record_end(&trace_ops, &saw_exception) && !saw_exception;
  s.shadow_calls++;
  const uint64_t cycle_interp = psx_cycle_count + g_psx_cyc_batch - cycle0;
  const bool device = mmio_shadow_hits() != mmio0;
  mmio_shadow_watch_set((uint64_t)s.shadow_saved.mmio_watch);
  if (!replayable || !icache || device) {
    s.shadow_skipped++;
    psx_icache_shadow_abort();
    ls_shadow_abort();
    s.in_shadow = 0;
    restore_run_state();
    return 1;
  }
  CPUState mine = start;
  mine.pc = 0;
  const int began = ls_shadow_replay_begin() && psx_icache_shadow_replay_begin() && psx_cycle_replay_begin(cycle0);
  uint64_t cycle_native = 0;
  uint32_t replay_ops = 0, tkind = 0, tpc = 0, taddr = 0, texp = 0, tact = 0;
  int replay_ok = 0;
  if (began) {
    s.shadow_cand = index;
    FlushFn prev = s.pending_flush;
    if (prev) prev();
    s.pending_flush = c.owner >= 0 && c.owner < (int)s.owners.size() ? s.owners[(size_t)c.owner].flush : nullptr;
    int phase = psx_exec_phase_exchange(kExecPhaseNativeModule);
    // The replay's GTE work leaves no precise values, caches or statistics behind: the
    // interpreter's run already made them.
    const int sandbox = gte_replay_side_effects_begin();
    c.function(&mine);
    if (s.pending_flush) s.pending_flush();
    s.pending_flush = prev;
    psx_exec_phase_exchange(kExecPhaseCalledFromInterpreter);
    // The call goes on where the native code left it (a call or return of its own) until
    // it is back at the return address, interpreted against the rest of the trace. The
    // RAM dispatcher takes it as the real run did: the dispatcher proper would judge the
    // return by the stack the continuation starts on, which is the function's own frame.
    for (int step = 0; mine.pc && mine.pc != ret && !psx_dispatch_call_bail() && step < kReplaySteps; step++) {
      const uint32_t next = mine.pc;
      mine.pc = 0;
      if (!dirty_ram_dispatch(&mine, next, ret)) psx_dispatch_call(&mine, next, ret);
    }
    psx_exec_phase_exchange(phase);
    if (sandbox) gte_replay_side_effects_end();
    s.shadow_cand = -1;
    cycle_native = psx_cycle_replay_end() + g_psx_cyc_batch - cycle0;
    psx_icache_shadow_replay_end();
    replay_ok = ls_shadow_replay_end(&replay_ops, &tkind, &tpc, &taddr, &texp, &tact);
  } else {
    psx_cycle_replay_end();
    psx_icache_shadow_abort();
    ls_shadow_abort();
  }
  s.in_shadow = 0;
  restore_run_state();
  Divergence d;
  d.seq = s.shadow_calls;
  d.entry = c.entry;
  d.cycle_native = cycle_native;
  d.cycle_interp = cycle_interp;
  d.trace_ops = trace_ops;
  d.replay_ops = replay_ops;
  d.trace_kind = (int)tkind;
  d.trace_pc = tpc;
  d.trace_addr = taddr;
  d.trace_expected = texp;
  d.trace_actual = tact;
  if (!began || !replay_ok)
    d.kind = 16;
  else
    compare(mine, *cpu, ret, cycle_native, cycle_interp, &d);
  if (!d.kind && s.shadow_scheduler_bail) d.kind = 18;
  if (!d.kind) {
    if (c.diff_passes < kDiffPasses && ++c.diff_passes == kDiffPasses)
      psx_log("overlay loader: 0x%08X matched the interpreter %u times\n", c.entry, kDiffPasses);
    return 1;
  }
  c.diff_passes = 0;
  c.device_touch = 1;
  s.shadow_divs++;
  if (s.shadow_scheduler_bail && c.state != 2) {
    blacklist(c);
    loader_log("blacklist shadow scheduler divergence 0x%08X", c.entry);
  }
  if (!s.detail_captured) {
    s.detail_captured = 1;
    s.detail_addr = c.entry;
    memcpy(s.detail_native, mine.gpr, sizeof mine.gpr);
    memcpy(s.detail_interp, cpu->gpr, sizeof cpu->gpr);
    s.detail_hi[0] = mine.hi, s.detail_hi[1] = cpu->hi;
    s.detail_lo[0] = mine.lo, s.detail_lo[1] = cpu->lo;
  }
  add_divergence(d);
  psx_log("overlay loader: 0x%08X diverged from the interpreter (kind %d, index %d: 0x%08X against 0x%08X)\n", c.entry,
          d.kind, d.index, d.native_value, d.interp_value);
  return 1;
}

// A long jump to a delivery set up at `epoch` leaves every native run that began in that
// epoch or a later one (a jump to a newer one stays inside the runs).
void escape_fixup(uint64_t epoch) {
  Loader &s = overlay_state();
  if (s.pending_flush) s.pending_flush();
  s.pending_flush = nullptr;
  while (s.active_depth > 0 && (s.active_depth > kActiveDepth || epoch <= s.active_epoch[s.active_depth - 1]))
    s.active_depth--;
  if (s.in_shadow && epoch <= s.shadow_epoch) shadow_escape_cleanup();
}

void scheduler_escape_fixup() {
  Loader &s = overlay_state();
  if (s.pending_flush) s.pending_flush();
  s.pending_flush = nullptr;
  s.active_depth = 0;
  if (s.in_shadow) shadow_escape_cleanup();
}

int shadow_thread_switch_bail() {
  Loader &s = overlay_state();
  if (!s.in_shadow || s.shadow_cand < 0) return 0;
  s.shadow_scheduler_bail = 1;
  psx_dispatch_set_call_bail(1);
  return 1;
}

}  // namespace ovl

using namespace ovl;

int overlay_loader_set_diff_mode(int on) { return overlay_state().diff_mode = on ? 1 : 0; }
int psx_overlay_shadow_diff_active() { return overlay_state().in_shadow; }
int overlay_loader_shadow_native_thread_switch_bail() { return shadow_thread_switch_bail(); }
void overlay_loader_shadow_escape_fixup(uint64_t epoch) { escape_fixup(epoch); }
void overlay_loader_shadow_scheduler_escape_fixup() { scheduler_escape_fixup(); }
