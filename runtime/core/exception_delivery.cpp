// Exception delivery: the interrupt check generated code, the dispatcher and the
// interpreter run at safe points, and the delivery of a pending interrupt as a guest
// exception whose handler runs as a nested dispatch and returns to the check through a
// long jump. Owns the delivery state, the resume latches, the deferred thread switch and
// the check's counters. What other modules keep across a handler (dispatch and
// interpretation state, the execution phase, nesting depths, the lockstep suppression,
// the mod runtime's function-entry context) each keeps through its own functions.
//
// The long jumps land in run_handler(). Every frame between it and the escape (the
// dispatcher, generated functions, the checks) is plain: no local there owns anything
// with a destructor.
#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "runtime/core/dirty_ram_dispatch.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/hooks.h"
#include "runtime/core/idle_skip.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/irq_internal.h"
#include "runtime/core/ls_lockstep.h"
#include "runtime/core/memory.h"
#include "runtime/core/scheduler.h"
#include "runtime/core/timing.h"
#include "runtime/support/event_ring.h"
#include "runtime/support/fatal.h"
#include "runtime/support/psx_switch.h"

// The RAM size and the dirty-RAM path's safe-resume latch, read on hot paths: the
// references are fetched once.
static const uint32_t &s_ram_bytes = memory_get_ram_bytes();
static const uint32_t &s_safe_resume = dirty_ram_safe_resume_pc();

// The installed hook records, read on hot paths: the references are fetched once.
static const PsxDebugHooks &s_debug_hooks = psx_hooks_debug();
static const PsxModHooks &s_mod_hooks = psx_hooks_mod();
static const PsxNativeHooks &s_native_hooks = psx_hooks_native();
static const PsxStateHooks &s_state_hooks = psx_hooks_state();

static ExceptionDeliveryCounts s_counts;

const ExceptionDeliveryCounts &exception_delivery_counts() { return s_counts; }

void exception_delivery_note_vblank_raise() { s_counts.vblank_raises++; }

// Maintenance-path checks outside handlers since the last VBlank; the long jumps
// armed so far; deliveries that found a dispatcher call bail under way; why the running
// handler escapes (1 RFE, 2 ChangeThread resumed a thread, 3 sentinel EPC).
static int dispatch_count = 0;
static uint64_t g_exc_setjmp_epoch = 0;
static uint64_t g_exc_call_bail_anomalies = 0;
static uint32_t g_exc_escape_reason = 0;
static uint32_t s_exception_real_epc = 0;
// The host fiber the running delivery was made on, and the escape code (1, 2) a handler
// left on another fiber hands over for the jump once the owner fiber runs again.
static void *s_exception_owner_fiber = nullptr;
static int s_pending_exception_longjmp = 0;
static uint64_t s_nestgate_depth = 0;
static uint64_t s_exc_src_deliveries[12];  // lines 0-10, 11 = software

namespace {

// The delivery's own counters (exception_delivery_stats reads them with the two the
// header names).
uint64_t s_nestgate_rfepend = 0, s_nestgate_escreason = 0, s_nestgate_iec = 0;
uint64_t s_exc_cycles_total = 0, s_exc_exits_total = 0;
uint64_t s_exc_src_cycles[12];

enum : uint32_t { kSrIEc = 0x1, kSrIM2 = 0x400, kSrBev = 1u << 22, kSoftLines = 0x300, kPollEvery = PSX_IRQ_POLL_EVERY };

// The gates of the check's inline quiet path (psx_cpu.h): a handler runs, a thread
// switch waits, the idle detector wants the checks (1 until the check has asked it).
uint8_t &in_exception = g_psx_irq_gates[0];
uint8_t &s_defer_switch_pending = g_psx_irq_gates[1];
uint8_t &s_idle_skip_maybe = g_psx_irq_gates[2];
// The detector sees the checks that reach the full check (note_idle_skip).
bool s_idle_sees = true;
// Which count the check running the polls now added to (a state saved there holds the
// counts from before it).
enum PollsCounted : uint8_t { kNoPolls, kCountedFast, kCountedFull };
PollsCounted s_polls_counted = kNoPolls;
// The debug server's phase sampler reads the handler gate from its own thread: it is
// stored atomically (relaxed: a plain move).
void set_in_exception(uint8_t v) { __atomic_store_n(&in_exception, v, __ATOMIC_RELAXED); }
// The rest of the delivery state, this file's alone.
struct DeliveryState {
  int exception_nest_depth = 0;
  uint64_t post_exception_cooldown_until = 0;
  uint32_t s_compiled_interrupt_resume_pc = 0;
  uint32_t s_last_interrupt_check_pc = 0;
  uint64_t s_last_interrupt_check_cycle = ~0ull;
  uint64_t total_checks = 0;
  jmp_buf exception_jmpbuf;
  int g_rfe_escape_pending = 0;
  uint32_t s_defer_switch_from = 0, s_defer_switch_target = 0;
  uint32_t s_last_maintenance_istat = 0;
  // Entries and nothing-pending fast paths of the full check (the inline quiet path
  // counts its own in g_psx_irq_quiet_checks).
  uint64_t s_irq_path_entry = 0, s_irq_path_fast_sr = 0, s_irq_path_fast_none = 0, s_irq_path_eval = 0;
  uint64_t s_need_defer = 0, s_need_irq = 0, s_skip_none = 0, s_skip_sr = 0, s_skip_cooldown = 0, s_skip_nested = 0;
};
DeliveryState d;

// The developer switches delivery follows, read by exception_delivery_read_switches.
struct DeliverySwitches {
  bool clear_resume_latch = true;  // "PSX_EXC_CLEAR_RESUME_LATCH" non-zero
  int same_thread_restore = -1;    // "PSX_SAME_THREAD_RESTORE", -1 to 3
  bool defer_switch = true;        // "PSX_DEFER_SWITCH"
};
DeliverySwitches sw;

// The guest registers a delivery puts back.
struct SavedRegisters {
  uint32_t gpr[32];
  uint32_t hi, lo;
};

bool same_pc(uint32_t a, uint32_t b) { return ((a ^ b) & 0x1FFFFFFF) == 0; }

uint32_t resume_pc() {
  const uint32_t safe = s_safe_resume;
  return safe ? safe : d.s_compiled_interrupt_resume_pc;
}

// The current guest thread: the first word of the process table whose address is at 0x108.
uint32_t current_tcb(CPUState *cpu) {
  const uint32_t table = cpu->read_word(0x108);
  return table ? cpu->read_word(table & 0x1FFFFFFF) : 0;
}

// "PSX_SAME_THREAD_RESTORE": -1 follows the self-check (3 while it runs, else 1).
int same_thread_restore_mode() {
  if (sw.same_thread_restore >= 0) return sw.same_thread_restore;
  return s_state_hooks.selfcheck_enabled && s_state_hooks.selfcheck_enabled() ? 3 : 1;
}

// Whether idle skip is on can change only at start-up and through what the safe-point
// polls run (a state load, the self-check, the debug server); the full check skips the
// detector only while the last answer was no. The inline quiet path is closed to it only
// while it is armed (a wait may be under way), so that code that is not waiting keeps
// that path with idle skip on too.
void note_idle_skip() {
  const uint32_t gates = psx_idle_detector_gates();
  s_idle_sees = (gates & PSX_IDLE_WANTS_CHECKS) != 0;
  s_idle_skip_maybe = (gates & PSX_IDLE_CLOSES_QUIET_PATH) != 0;
}

void run_polls(CPUState *cpu, uint32_t pc) {
  const PsxStateHooks &h = s_state_hooks;
  if (h.savestate_poll) h.savestate_poll(cpu, pc);
  if (h.netplay_poll_snap) h.netplay_poll_snap(cpu, pc);
  if (h.selfcheck_poll) h.selfcheck_poll(cpu, pc);
  if (h.rewind_poll) h.rewind_poll(cpu, pc);
  note_idle_skip();
}

void poll_debug_server() {
  if (s_debug_hooks.poll) s_debug_hooks.poll();
  note_idle_skip();
}

// Whether a speculative native shadow run forbids a thread switch now.
bool native_switch_bail() {
  return s_native_hooks.shadow_native_thread_switch_bail && s_native_hooks.shadow_native_thread_switch_bail();
}

// Before every long jump into a delivery.
void native_escape_fixup() {
  if (s_native_hooks.shadow_escape_fixup) s_native_hooks.shadow_escape_fixup(g_exc_setjmp_epoch);
}

// Fast paths run the polls, and the debug server's heartbeat, on every 16,384th pass.
void fast_maintenance_tick(CPUState *cpu) {
  if (++g_psx_irq_fast_checks % kPollEvery) return;
  s_polls_counted = kCountedFast;
  run_polls(cpu, d.s_compiled_interrupt_resume_pc);
  poll_debug_server();
  s_polls_counted = kNoPolls;
}

uint32_t record_evaluation() {
  d.s_last_interrupt_check_pc = resume_pc();
  d.s_last_interrupt_check_cycle = psx_get_cycle_count();
  return d.s_last_interrupt_check_pc;
}

// A usable exception return address: aligned, in guest RAM or dispatchable BIOS ROM.
bool resumable(uint32_t pc) {
  if (pc == 0 || (pc & 3)) return false;
  if ((pc & 0x1FFFFFFF) < s_ram_bytes) return true;
  return ((pc >> 19) & 0x3FF) == ((0x1FC00000u >> 19) & 0x3FF) && psx_is_dispatchable(pc);
}

// The exception handler: the BEV vector, or the jump the RAM vector's LUI + ADDIU/ORI pair
// builds (setting its registers as the two instructions would). Any other code at the
// vector runs from the vector itself.
uint32_t handler_address(CPUState *cpu, uint32_t sr) {
  if (sr & kSrBev) return 0xBFC00180;
  const uint32_t w0 = cpu->read_word(0x80000080), w1 = cpu->read_word(0x80000084);
  const uint32_t base = (w0 >> 16) & 31, op = w1 >> 26, target = (w1 >> 16) & 31;
  const bool lui = (w0 >> 21) == (0x0Fu << 5);
  const bool low_half = (op == 0x09 || op == 0x0D) && ((w1 >> 21) & 31) == base;
  if (!lui || !low_half) return 0x80000080;
  const uint32_t high = w0 << 16;
  const uint32_t handler = op == 0x09 ? high + (uint32_t)(int32_t)(int16_t)w1 : high | (w1 & 0xFFFF);
  if (base) cpu->gpr[base] = high;
  if (target) cpu->gpr[target] = handler;
  return handler;
}

void save_registers(const CPUState *cpu, SavedRegisters *s) {
  std::memcpy(s->gpr, cpu->gpr, sizeof s->gpr);
  s->hi = cpu->hi;
  s->lo = cpu->lo;
}

void restore_registers(CPUState *cpu, const SavedRegisters *s, bool keep_k0) {
  const uint32_t k0 = cpu->gpr[26];
  std::memcpy(cpu->gpr, s->gpr, sizeof s->gpr);
  cpu->hi = s->hi;
  cpu->lo = s->lo;
  if (keep_k0) cpu->gpr[26] = k0;
}

uint32_t pop_mode_stack(uint32_t sr) { return (sr & ~0x3Fu) | ((sr >> 2) & 0xF); }

[[noreturn]] void switch_thread_now(uint32_t target) {
  d.s_compiled_interrupt_resume_pc = 0;
  dirty_ram_interp_active_exchange(0);
  psx_scheduler_escape(1, target, 0);
}

// The handler runs as a nested dispatch from `handler`; each context-restore escape (code
// 2) continues it from the restored pc. The jump point is this frame. A long jump
// abandons frames before their epilogues, so what they hold (the mod runtime's
// function-entry context, host calls, dispatch and generated-function nesting) is put
// back, through each owner, to what it was when the handler started.
void run_handler(CPUState *cpu, uint32_t handler, PsxIrqCtxRecord *rec) {
  uint8_t mod_context[32] = {};
  if (s_mod_hooks.function_entry_context_save) s_mod_hooks.function_entry_context_save(mod_context);
  const uint32_t host_calls = psx_snapshot_host_call_depth();
  const int generated_depth = g_psx_cyc_bb_defer;
  volatile uint32_t start = handler;
  g_exc_setjmp_epoch++;
  for (;;) {
    bool restored_context;
    switch (setjmp(d.exception_jmpbuf)) {
      case 0:
        psx_dispatch(cpu, start);
        return;
      case 2:
        restored_context = true;
        break;
      default:
        restored_context = false;
        break;
    }
    if (s_mod_hooks.function_entry_context_restore) s_mod_hooks.function_entry_context_restore(mod_context);
    psx_snapshot_host_call_restore(host_calls);
    psx_dispatch_depth_exchange(0);
    psx_cpu_generated_depth_exchange(generated_depth);
    if (!restored_context) return;
    rec->restore_escapes++;
    start = cpu->pc;
  }
}

// What a delivery decides once its handler has left.
struct RestoreDecision {
  bool same_thread, restore, keep_k0;
};

RestoreDecision decide_restore(CPUState *cpu, uint32_t t0, uint32_t t1, uint32_t epc, uint8_t outer) {
  const uint32_t e = s_exception_real_epc, reason = g_exc_escape_reason;
  const bool returned = reason == 1 || reason == 2;
  const int mode = same_thread_restore_mode();
  bool same = false;
  switch (mode) {
    case 1: same = reason != 3 && e && same_pc(cpu->pc, e); break;
    case 2: same = reason != 3 && e && same_pc(cpu->pc, e) && t0 && t1 == t0; break;
    case 3: same = returned && t0 && t1 == t0; break;
    default: break;
  }
  if (t1 == t0 && e == PSX_EXCEPTION_SENTINEL && t0 && returned) {
    // Back at the sentinel on the same thread: continue where the check was made.
    same = true;
    if (psx_scheduler_top_level_resume_active()) {
      const uint32_t pc = d.s_compiled_interrupt_resume_pc ? d.s_compiled_interrupt_resume_pc : d.s_last_interrupt_check_pc;
      if (pc) cpu->pc = pc;
    } else {
      cpu->pc = 0;
    }
  }
  const bool keep_k0 = t0 && mode == 1 && same && reason == 1 && outer == 0 && t1 == t0 && epc != 0 &&
                       epc != PSX_EXCEPTION_SENTINEL && same_pc(cpu->pc, epc) && same_pc(epc, e);
  return {same, same || reason == 3, keep_k0};
}

void account_handler_time(uint32_t lines_at_entry, uint64_t cycles) {
  s_exc_cycles_total += cycles;
  s_exc_exits_total++;
  if (!lines_at_entry) {
    s_exc_src_deliveries[11]++;
    s_exc_src_cycles[11] += cycles;
  }
  for (uint32_t line = 0; line <= 10; line++) {
    if (!(lines_at_entry & (1u << line))) continue;
    s_exc_src_deliveries[line]++;
    s_exc_src_cycles[line] += cycles;
  }
}

// An outermost handler that left another thread current: switch to it now, or once the
// interrupted code has finished its host-level call chain on the old thread.
void thread_change_by_handler(CPUState *cpu, uint32_t t0, uint32_t t1, const SavedRegisters *saved, uint32_t sr0) {
  if (!psx_hle_scheduler_enabled() || !t0 || !t1 || t1 == t0 || cpu->read_word(t1) != 0x4000) return;
  if (native_switch_bail()) return;
  const uint32_t e = s_exception_real_epc;
  const bool nested_host_call = psx_dispatch_call_unit_depth() > 0 || psx_dispatch_depth() > 1;
  if (exception_defer_switch_enabled() && (e & 0x1FFF0000) && nested_host_call && e != PSX_EXCEPTION_SENTINEL &&
      resumable(e)) {
    restore_registers(cpu, saved, false);
    cpu->cop0[PSX_COP0_SR] = sr0;
    cpu->pc = e;
    psx_sched_set_current_tcb(cpu, t0);
    d.s_defer_switch_from = t0;
    d.s_defer_switch_target = t1;
    s_defer_switch_pending = 1;
    d.s_compiled_interrupt_resume_pc = 0;
    return;
  }
  switch_thread_now(t1);
}

void deliver(CPUState *cpu) {
  uint32_t *const cop0 = cpu->cop0;
  // Entry.
  const uint32_t r = resume_pc();
  const uint32_t lines = i_stat & i_mask & 0x7FF;
  irq_record_outcome(IRQ_OUTCOME_DELIVERED, r);
  s_counts.irq_deliveries++;
  if (lines & (1u << PSX_IRQ_VBLANK)) s_counts.vblank_deliveries++;
  if (lines & (1u << PSX_IRQ_CDROM)) s_counts.cdrom_deliveries++;
  PsxIrqCtxRecord *const rec = irq_ring_enter(cpu);
  ls_note_exception_entry();
  const uint8_t outer = in_exception;
  const uint32_t outer_real_epc = s_exception_real_epc;
  d.exception_nest_depth++;
  set_in_exception(1);
  s_counts.entries++;
  const uint32_t s0 = i_stat, sr0 = cop0[PSX_COP0_SR];
  cop0[PSX_COP0_CAUSE] &= ~0x7Cu;  // ExcCode 0: interrupt
  psx_irq_refresh_cause_ip2();
  cop0[PSX_COP0_SR] = (sr0 & ~0x3Fu) | ((sr0 & 0xF) << 2);
  d.g_rfe_escape_pending = 0;

  // The return address: the check's resume PC, or after a state load the context's pc;
  // without a usable one the handler returns to the sentinel.
  uint32_t candidate = r;
  if (!candidate && psx_scheduler_top_level_resume_active() && resumable(cpu->pc)) candidate = cpu->pc;
  uint32_t epc = candidate;
  g_exc_escape_reason = 0;
  if (!resumable(candidate)) {
    psx_host_write_word(PSX_EXCEPTION_SENTINEL, 0);
    epc = PSX_EXCEPTION_SENTINEL;
    g_exc_escape_reason = 3;
  }
  cop0[PSX_COP0_EPC] = epc;
  s_exception_real_epc = epc;
  rec->candidate_pc = candidate;
  rec->epc = epc;

  SavedRegisters saved;
  save_registers(cpu, &saved);
  const uint32_t t0 = current_tcb(cpu);
  const uint32_t handler = handler_address(cpu, sr0);

  // Everything the handler's run may change on its way out by a long jump. The handler
  // starts as translated code (phase 3) at dispatch depth 0, not interpreting, without a
  // call bail (one pending here is an anomaly) and, unless the switch keeps it, without
  // the interrupted code's safe-resume latch; each owner keeps the interrupted value.
  void *const owner = s_exception_owner_fiber;
  const int pending_jump = s_pending_exception_longjmp;
  s_exception_owner_fiber = psx_fiber_current();
  s_pending_exception_longjmp = 0;
  if (psx_dispatch_call_bail_take()) g_exc_call_bail_anomalies++;
  const int interp_active = dirty_ram_interp_active_exchange(0);
  const bool clear_latch = sw.clear_resume_latch;
  const uint32_t safe_resume = clear_latch ? dirty_ram_safe_resume_exchange(0) : 0;
  const int phase = psx_exec_phase_exchange(kExecPhaseCalledFromInterpreter);
  const int dispatch_depth = psx_dispatch_depth_exchange(0);
  jmp_buf outer_jump;
  std::memcpy(outer_jump, d.exception_jmpbuf, sizeof outer_jump);
  const uint32_t check_site = d.s_compiled_interrupt_resume_pc;

  run_handler(cpu, handler, rec);

  d.s_compiled_interrupt_resume_pc = check_site;  // a long jump may have skipped a nested check's restore

  s_exception_owner_fiber = owner;
  s_pending_exception_longjmp = pending_jump;
  dirty_ram_interp_active_exchange(interp_active);
  std::memcpy(d.exception_jmpbuf, outer_jump, sizeof outer_jump);
  if (clear_latch) dirty_ram_safe_resume_exchange(safe_resume);
  psx_exec_phase_exchange(phase);
  psx_dispatch_depth_exchange(dispatch_depth);

  // Exit.
  const uint32_t t1 = current_tcb(cpu);
  const RestoreDecision decision = decide_restore(cpu, t0, t1, epc, outer);
  rec->exit_pc = cpu->pc;
  rec->exit_reason = g_exc_escape_reason;
  rec->same_thread = decision.same_thread;
  rec->restored = decision.restore;
  rec->v0_exit = cpu->gpr[2];
  rec->v0_saved = saved.gpr[2];
  rec->v1_exit = cpu->gpr[3];
  rec->v1_saved = saved.gpr[3];
  rec->ra_exit = cpu->gpr[31];
  rec->ra_saved = saved.gpr[31];
  rec->exit_cycle = psx_get_cycle_count();
  account_handler_time(lines, rec->exit_cycle - rec->entry_cycle);
  if (decision.restore) restore_registers(cpu, &saved, decision.keep_k0);
  d.g_rfe_escape_pending = 0;
  g_exc_escape_reason = 0;
  if (!(cop0[PSX_COP0_SR] & kSrIEc)) cop0[PSX_COP0_SR] = pop_mode_stack(cop0[PSX_COP0_SR]);
  set_in_exception(outer);
  if (d.exception_nest_depth > 0) d.exception_nest_depth--;
  // A nested delivery is over: the running handler's return address is its own again (its
  // restore decision and a thread switch it postpones compare with it).
  if (outer) s_exception_real_epc = outer_real_epc;

  // A handler that acknowledged nothing waits long before the next delivery; the serial
  // port's line is never held back.
  const uint32_t still = i_stat & i_mask;
  if (still && i_stat == s0) d.post_exception_cooldown_until = psx_get_cycle_count() + 8192;
  else if ((still | (s0 & ~i_stat)) & (1u << PSX_IRQ_SIO)) d.post_exception_cooldown_until = 0;
  else d.post_exception_cooldown_until = psx_get_cycle_count() + 128;
  ls_suppress_end();
  if (outer == 0) thread_change_by_handler(cpu, t0, t1, &saved, sr0);
}

// A thread switch a handler postponed; true when the check must return at once.
bool attempt_deferred_switch(CPUState *cpu, uint32_t pc) {
  if (!psx_hle_scheduler_enabled()) return false;
  if (!d.s_defer_switch_from || !d.s_defer_switch_target || current_tcb(cpu) != d.s_defer_switch_from) {
    s_defer_switch_pending = 0;
    return false;
  }
  if (dirty_ram_pump_site() || pc == 0 || (pc & 3) || !psx_is_dispatchable(pc)) return false;
  if (native_switch_bail()) return true;
  s_defer_switch_pending = 0;
  psx_sched_save_context(cpu, d.s_defer_switch_from, pc);
  psx_sched_set_current_tcb(cpu, d.s_defer_switch_target);
  switch_thread_now(d.s_defer_switch_target);
}

// The full evaluation's bookkeeping on the direct path.
void direct_path(CPUState *cpu) {
  const uint32_t pc = record_evaluation();
  ls_suppress_begin();
  if (++d.total_checks % kPollEvery) return;
  s_polls_counted = kCountedFull;
  run_polls(cpu, pc);
  poll_debug_server();
  s_polls_counted = kNoPolls;
}

// A handler running with interrupts open, a postponed thread switch or a software line:
// the scheduled events and the safe-point polls run; true when the check must return.
bool maintenance_path(CPUState *cpu) {
  const uint32_t pc = record_evaluation();
  ls_suppress_begin();
  s_polls_counted = kCountedFull;
  if (++d.total_checks % kPollEvery == 0) poll_debug_server();
  s_polls_counted = kNoPolls;
  interrupts_service_scheduled_events();
  if (!(i_stat & i_mask)) psx_idle_note_check(cpu, pc);
  if (!in_exception) {
    s_polls_counted = kCountedFull;
    run_polls(cpu, pc);
    s_polls_counted = kNoPolls;
    if (s_defer_switch_pending && attempt_deferred_switch(cpu, pc)) return true;
    if (!in_exception) dispatch_count++;
  }
  if (i_stat != d.s_last_maintenance_istat) {
    d.s_last_maintenance_istat = i_stat;
    event_ring_record_aux(PSX_EV_ISTAT_CHANGE, 0, i_stat);
  }
  return false;
}

// Why a nested delivery is refused (0: it is not).
int nested_refusal(uint32_t sr) {
  if (d.exception_nest_depth >= 2) return 1;
  if (d.g_rfe_escape_pending) return 2;
  if (g_exc_escape_reason) return 3;
  if (!(sr & kSrIEc)) return 4;
  return 0;
}

void refuse(uint16_t outcome) {
  irq_record_outcome(outcome, 0);
  ls_suppress_end();
}

// The decision; delivers, or reports why not.
void evaluate(CPUState *cpu, uint32_t software) {
  d.s_irq_path_eval++;
  const uint32_t sr = cpu->cop0[PSX_COP0_SR];
  const uint32_t pending = i_stat & i_mask;
  if (!(pending | software)) return refuse(IRQ_OUTCOME_NOTHING);
  if (in_exception) {
    if (int why = nested_refusal(sr)) {
      uint64_t *const gates[] = {&s_nestgate_depth, &s_nestgate_rfepend, &s_nestgate_escreason, &s_nestgate_iec};
      (*gates[why - 1])++;
      s_counts.reentry_blocks++;
      return refuse(IRQ_OUTCOME_NESTED);
    }
  }
  if (d.post_exception_cooldown_until) {
    if (psx_get_cycle_count() < d.post_exception_cooldown_until) return refuse(IRQ_OUTCOME_COOLDOWN);
    d.post_exception_cooldown_until = 0;
  }
  if (!(sr & kSrIEc)) return refuse(IRQ_OUTCOME_DISABLED);
  if (!((pending && (sr & kSrIM2)) || (sr & cpu->cop0[PSX_COP0_CAUSE] & kSoftLines)))
    return refuse(IRQ_OUTCOME_MASKED);
  deliver(cpu);
}

}  // namespace

uint8_t g_psx_irq_gates[4] = {0, 0, 1, 0};
uint64_t g_psx_irq_fast_checks = 0;
uint64_t g_psx_irq_quiet_checks = 0;

ExceptionDeliveryStats exception_delivery_stats() {
  ExceptionDeliveryStats s{};
  s.nestgate_depth = s_nestgate_depth;
  s.nestgate_rfepend = s_nestgate_rfepend;
  s.nestgate_escreason = s_nestgate_escreason;
  s.nestgate_iec = s_nestgate_iec;
  s.cycles_total = s_exc_cycles_total;
  s.exits_total = s_exc_exits_total;
  std::memcpy(s.src_deliveries, s_exc_src_deliveries, sizeof s.src_deliveries);
  std::memcpy(s.src_cycles, s_exc_src_cycles, sizeof s.src_cycles);
  return s;
}

// ---- the check ----------------------------------------------------------------------

// The check point the detector sees for a check at `pc`.
static uint32_t idle_point(uint32_t pc) {
  const uint32_t safe = s_safe_resume;
  return safe ? safe : pc;
}

// A check whose look only re-watched, recorded as the full check records a look with
// nothing pending. Apart, so that the check's own frame stays as small as without idle
// skip.
__attribute__((noinline)) static void count_rewatched(uint32_t pc) {
  d.s_irq_path_entry++;
  d.s_irq_path_fast_none++;
  d.s_last_interrupt_check_pc = idle_point(pc);
  d.s_last_interrupt_check_cycle = psx_get_cycle_count();
  g_psx_irq_fast_checks++;
}

// Idle skip closes the inline quiet path to every check; a check at `pc` that would have
// taken it and that the detector lets pass is counted as that path counts it, and ends
// there (the batch flushed as that path flushes it). One where the detector's look only
// starts its watch afresh ends there too. True when the check is done.
static bool idle_answers(const CPUState *cpu, uint32_t pc) {
  if (in_exception || s_defer_switch_pending || g_psx_irq_gates[3] || g_psx_guest_time_frozen) return false;
  psx_cyc_batch_flush();
  if ((i_stat & i_mask) | (uint32_t)g_ls_suppress_record |
      (cpu->cop0[PSX_COP0_SR] & cpu->cop0[PSX_COP0_CAUSE] & kSoftLines))
    return false;
  if ((g_psx_irq_fast_checks + 1) % kPollEvery == 0) return false;  // the polls are due: the full check
  switch (psx_idle_skip_quiet_check(cpu, idle_point(pc))) {
    case PSX_IDLE_PASSED:
      return psx_check_interrupts_quiet_count();
    case PSX_IDLE_REWATCHED:
      count_rewatched(pc);
      return true;
    case PSX_IDLE_LOOK:
      break;
  }
  return false;
}

void psx_check_interrupts(CPUState *cpu) {
  if (g_psx_guest_time_frozen) return;
  psx_cyc_batch_flush();
  d.s_irq_path_entry++;
  const uint32_t sr = cpu->cop0[PSX_COP0_SR];
  if (!in_exception && !s_defer_switch_pending && (i_stat & i_mask) && (!(sr & kSrIEc) || !(sr & kSrIM2))) {
    d.s_irq_path_fast_sr++;
    fast_maintenance_tick(cpu);
    ls_suppress_end();
    return;
  }
  uint32_t software = sr & cpu->cop0[PSX_COP0_CAUSE] & kSoftLines;
  note_idle_skip();
  const bool idle_skip = s_idle_sees;
  if (in_exception) {
    if (!(sr & kSrIEc)) {
      ls_suppress_end();
      return;
    }
    if (maintenance_path(cpu)) {
      ls_suppress_end();
      return;
    }
  } else if (!((i_stat & i_mask) | software | s_defer_switch_pending)) {
    if (idle_skip) psx_idle_note_check(cpu, record_evaluation());
    if (!(i_stat & i_mask)) {
      d.s_irq_path_fast_none++;
      fast_maintenance_tick(cpu);
      ls_suppress_end();
      return;
    }
    software = 0;  // the idle detector's time skip raised a line
    direct_path(cpu);
  } else if (!s_defer_switch_pending && (i_stat & i_mask)) {
    direct_path(cpu);
  } else if (maintenance_path(cpu)) {
    ls_suppress_end();
    return;
  }
  evaluate(cpu, software);
}

void psx_exception_check_stop_point(CPUState *cpu, uint32_t pc) {
  if (!g_psx_irq_gates[3] || in_exception || s_defer_switch_pending || g_psx_guest_time_frozen) return;
  if (!resumable(pc) || !psx_irq_resume_context_snapshot_safe_at(pc)) return;
  psx_cyc_batch_flush();
  psx_scheduler_stop_at(cpu, pc);
}

void psx_check_interrupts_at(CPUState *cpu, uint32_t pc) {
  if ((s_idle_skip_maybe || s_idle_sees) && idle_answers(cpu, pc)) return;
  psx_exception_check_stop_point(cpu, pc);
  const uint32_t saved = d.s_compiled_interrupt_resume_pc;
  d.s_compiled_interrupt_resume_pc = pc;
  psx_check_interrupts(cpu);
  d.s_compiled_interrupt_resume_pc = saved;
}

int exception_delivery_checked_at_current_cycle(uint32_t pc) {
  return d.s_last_interrupt_check_cycle == psx_get_cycle_count() && same_pc(d.s_last_interrupt_check_pc, pc);
}

int exception_delivery_needed(CPUState *cpu) {
  const uint32_t sr = cpu->cop0[PSX_COP0_SR];
  if (g_psx_guest_time_frozen) return 0;
  if (s_defer_switch_pending) {
    d.s_need_defer++;
    return 1;
  }
  if (!(i_stat & i_mask)) {
    d.s_skip_none++;
    return 0;
  }
  if (!(sr & kSrIEc) || !(sr & kSrIM2)) {
    d.s_skip_sr++;
    return 0;
  }
  if (d.post_exception_cooldown_until && psx_get_cycle_count() < d.post_exception_cooldown_until) {
    d.s_skip_cooldown++;
    return 0;
  }
  if (in_exception && (d.exception_nest_depth > 1 || d.g_rfe_escape_pending || g_exc_escape_reason)) {
    d.s_skip_nested++;
    return 0;
  }
  d.s_need_irq++;
  return 1;
}

int exception_defer_switch_enabled() { return sw.defer_switch; }

void exception_delivery_read_switches() {
  sw.clear_resume_latch = psx_switch_int(PSX_SW_EXC_CLEAR_RESUME_LATCH) != 0;
  const int64_t mode = psx_switch_int(PSX_SW_SAME_THREAD_RESTORE);
  sw.same_thread_restore = mode < -1 || mode > 3 ? -1 : (int)mode;
  sw.defer_switch = psx_switch_on(PSX_SW_DEFER_SWITCH);
}

// ---- escapes --------------------------------------------------------------------------

void psx_rfe_mark_escape() {
  if (in_exception != 1) return;
  d.g_rfe_escape_pending = 1;
  if (g_exc_escape_reason != 3) g_exc_escape_reason = 1;
}

void psx_rfe_escape_check(CPUState *cpu) {
  if (!d.g_rfe_escape_pending || !in_exception || cpu->pc == PSX_EXCEPTION_SENTINEL ||
      psx_fiber_current() != s_exception_owner_fiber)
    return;
  d.g_rfe_escape_pending = 0;
  if (g_exc_escape_reason == 3) g_exc_escape_reason = 1;
  native_escape_fixup();
  longjmp(d.exception_jmpbuf, 1);
}

// Leaves the running handler with `code` (1 ended, 2 a guest context restore), on the
// fiber that delivered it.
[[noreturn]] static void exception_escape(int code) {
  // Outside a handler the jump point is not armed: jumping there would land in a frame
  // that no longer exists.
  if (!in_exception) psx_fatal_halt("exception escape outside an exception handler");
  native_escape_fixup();
  if (s_exception_owner_fiber && psx_fiber_current() != s_exception_owner_fiber) {
    s_pending_exception_longjmp = code;
    psx_fiber_switch(s_exception_owner_fiber);
  }
  longjmp(d.exception_jmpbuf, code);
}

void psx_exception_longjmp() { exception_escape(1); }

void psx_exception_take_pending_longjmp() {
  const int code = s_pending_exception_longjmp;
  if (!code || psx_fiber_current() != s_exception_owner_fiber) return;
  s_pending_exception_longjmp = 0;
  native_escape_fixup();
  longjmp(d.exception_jmpbuf, code);
}

void psx_restore_state_escape() {
  if (in_exception == 1) exception_escape(2);
}

// ---- latches, lifecycle, accessors ----------------------------------------------------

void exception_delivery_arm_compiled_resume_pc(uint32_t pc) {
  if (pc == 0 || (pc & 3)) return;
  d.s_compiled_interrupt_resume_pc = pc;
  d.s_last_interrupt_check_pc = pc;
}

void exception_clear_resume_latches() {
  d.s_compiled_interrupt_resume_pc = 0;
  d.s_last_interrupt_check_pc = 0;
  d.s_last_interrupt_check_cycle = ~0ull;
}

int psx_get_in_exception() { return __atomic_load_n(&in_exception, __ATOMIC_RELAXED); }

void exception_delivery_reset() {
  d.post_exception_cooldown_until = 0;
  dispatch_count = 0;
  set_in_exception(0);
  d.exception_nest_depth = 0;
  s_defer_switch_pending = 0;
  d.s_defer_switch_from = d.s_defer_switch_target = 0;
  s_idle_skip_maybe = 1;
  s_idle_sees = true;
  s_exception_real_epc = 0;
  g_exc_escape_reason = 0;
  d.g_rfe_escape_pending = 0;
  s_pending_exception_longjmp = 0;
  exception_clear_resume_latches();
  g_psx_irq_fast_checks = 0;
  d.total_checks = 0;
  s_polls_counted = kNoPolls;
  dirty_ram_safe_resume_exchange(0);
  ls_suppress_reset();
  psx_dispatch_depth_exchange(0);
}

PsxIrqCheckCounts exception_delivery_check_counts() {
  const uint64_t fast = g_psx_irq_fast_checks - (s_polls_counted == kCountedFast);
  const uint64_t full = d.total_checks - (s_polls_counted == kCountedFull);
  return {(uint32_t)(fast % kPollEvery), (uint32_t)(full % kPollEvery)};
}

void exception_delivery_restore_check_counts(PsxIrqCheckCounts counts) {
  g_psx_irq_fast_checks = counts.fast % kPollEvery;
  d.total_checks = counts.full % kPollEvery;
}

void exception_delivery_clear_counters() {
  d.s_irq_path_entry = d.s_irq_path_fast_sr = d.s_irq_path_fast_none = d.s_irq_path_eval = g_psx_irq_quiet_checks = 0;
  d.s_need_defer = d.s_need_irq = d.s_skip_none = d.s_skip_sr = d.s_skip_cooldown = d.s_skip_nested = 0;
  g_exc_call_bail_anomalies = 0;
  s_counts = {};
  s_nestgate_depth = s_nestgate_rfepend = s_nestgate_escreason = s_nestgate_iec = 0;
  s_exc_cycles_total = s_exc_exits_total = 0;
  std::memset(s_exc_src_deliveries, 0, sizeof s_exc_src_deliveries);
  std::memset(s_exc_src_cycles, 0, sizeof s_exc_src_cycles);
}

uint32_t psx_last_irq_check_pc() { return d.s_last_interrupt_check_pc; }
uint32_t psx_compiled_irq_resume_pc() { return d.s_compiled_interrupt_resume_pc; }
uint64_t psx_last_irq_check_cycle() { return d.s_last_interrupt_check_cycle; }
const uint64_t &exception_delivery_last_check_cycle_ref() { return d.s_last_interrupt_check_cycle; }
uint64_t psx_interrupt_total_checks() { return d.total_checks; }
uint64_t psx_interrupt_fast_maintenance() { return (uint32_t)g_psx_irq_fast_checks; }
uint64_t psx_exception_setjmp_epoch() { return g_exc_setjmp_epoch; }
uint64_t psx_exception_call_bail_anomalies() { return __atomic_load_n(&g_exc_call_bail_anomalies, __ATOMIC_RELAXED); }
void psx_exception_escape_thread_resume() { g_exc_escape_reason = 2; }
void exception_delivery_vblank() { dispatch_count = 0; }

static void put(uint64_t *out, uint64_t v) {
  if (out) *out = v;
}

void exception_delivery_diag(uint64_t *need_defer, uint64_t *need_irq, uint64_t *skip_none, uint64_t *skip_sr,
                                 uint64_t *skip_cooldown, uint64_t *skip_nested) {
  put(need_defer, d.s_need_defer);
  put(need_irq, d.s_need_irq);
  put(skip_none, d.s_skip_none);
  put(skip_sr, d.s_skip_sr);
  put(skip_cooldown, d.s_skip_cooldown);
  put(skip_nested, d.s_skip_nested);
}

void exception_delivery_check_path_diag(uint64_t *entries, uint64_t *fast_sr, uint64_t *fast_none, uint64_t *full_checks,
                                   uint64_t *evaluations, uint64_t *deliveries) {
  put(entries, d.s_irq_path_entry + g_psx_irq_quiet_checks);
  put(fast_sr, d.s_irq_path_fast_sr);
  put(fast_none, d.s_irq_path_fast_none + g_psx_irq_quiet_checks);
  put(full_checks, d.total_checks);
  put(evaluations, d.s_irq_path_eval);
  put(deliveries, s_counts.irq_deliveries);
}

void psx_get_freeze_diag(uint64_t *full_checks, int *out_dispatch_count, int *out_in_exception, uint64_t *cooldown_left,
                         uint64_t *entries, uint64_t *reentry_blocks) {
  put(full_checks, d.total_checks);
  if (out_dispatch_count) *out_dispatch_count = dispatch_count;
  if (out_in_exception) *out_in_exception = in_exception;
  const uint64_t t = psx_get_cycle_count();
  put(cooldown_left, d.post_exception_cooldown_until > t ? d.post_exception_cooldown_until - t : 0);
  put(entries, s_counts.entries);
  put(reentry_blocks, s_counts.reentry_blocks);
}
