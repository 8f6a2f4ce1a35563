// Guest run loop: the host function the game runs in, its jump point and escapes, the
// scheduler mode, the guest thread control blocks and ChangeThread in the HLE mode (a
// switch saves the running thread into its TCB and re-enters the loop, which resumes the
// new one). The fiber mode is in fiber_threads.cpp.
//
// The long jumps land in psx_scheduler_run(). Every frame they abandon (the dispatcher,
// generated functions, checks, traps, delivery) is plain: none owns anything with a
// destructor.
#include "runtime/core/scheduler.h"

#include <csetjmp>
#include <cstdlib>

#include "runtime/core/dirty_ram_dispatch.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/hooks.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/ls_lockstep.h"
#include "runtime/core/scheduler_internal.h"
#include "runtime/core/timing.h"
#include "runtime/core/traps.h"
#include "runtime/support/psx_switch.h"

// The installed hook records, read on hot paths: the references are fetched once.
static const PsxDebugHooks &s_debug_hooks = psx_hooks_debug();
static const PsxModHooks &s_mod_hooks = psx_hooks_mod();
static const PsxNativeHooks &s_native_hooks = psx_hooks_native();

PsxScheduler g_sched;
void psx_scheduler_set_pc0_reason(int reason) { g_sched.pc0_reason = reason; }
void psx_scheduler_reset_latches() {
  g_sched.return_tcb = 0;
  g_sched.restore_edge_check = 0;
  g_sched.pc0_reason = 0;
}

const PsxRing<PsxThreadCtxRecord, PSX_SCHED_RING_SIZE> &psx_scheduler_thread_ring() { return g_sched.thread_ctx_ring; }

static jmp_buf g_scheduler_jmpbuf;
// The PC a stopped run continues at (0: none, the current thread is resumed). The gate of
// the interrupt check's quiet path (psx_cpu.h) is held while a stop is requested, so
// every check looks at it.
static uint32_t s_stop_resume_pc = 0;
static uint8_t &s_stop_requested = g_psx_irq_gates[3];
static int s_hle_sched_default = 1;
static int s_hle_switch = -1;  // "PSX_HLE_SCHEDULER": -1 not given, else 0 or 1

static uint32_t host_frame() { return (uint32_t)(uintptr_t)__builtin_frame_address(0); }

// ---- mode -------------------------------------------------------------------------------

void scheduler_hle_set_default(int flag) { s_hle_sched_default = flag != 0; }

void psx_scheduler_read_switches() {
  s_hle_switch = psx_switch_state(PSX_SW_HLE_SCHEDULER) == PSX_SWITCH_SET ? psx_switch_on(PSX_SW_HLE_SCHEDULER) : -1;
}

int psx_hle_scheduler_enabled() { return s_hle_switch >= 0 ? s_hle_switch : s_hle_sched_default; }

const char *psx_scheduler_hle_label() {
  return psx_hle_scheduler_enabled() ? "HLE (deterministic TCB)" : "LLE (host fibers)";
}

// ---- TCBs -------------------------------------------------------------------------------

uint32_t psx_sched_current_tcb(CPUState *cpu) {
  const uint32_t table = cpu->read_word(0x108);
  return table ? cpu->read_word(table) : 0;
}

void psx_sched_set_current_tcb(CPUState *cpu, uint32_t tcb) {
  const uint32_t table = cpu->read_word(0x108);
  if (table) cpu->write_word(table, tcb);
}

int psx_scheduler_tcb_valid(CPUState *cpu, uint32_t tcb) {
  const uint32_t array = cpu->read_word(0x110), size = cpu->read_word(0x114);
  const uint32_t offset = tcb - array;
  return array && size && offset < size && offset % PSX_TCB_BYTES == 0;
}

uint32_t scheduler_tcb_state(CPUState *cpu, uint32_t tcb) {
  return psx_scheduler_tcb_valid(cpu, tcb) ? cpu->read_word(tcb) : 0;
}

void scheduler_check_resume_pc(uint32_t tcb, uint32_t resume_pc, const char *site) {
  if (resume_pc == PSX_EXCEPTION_SENTINEL)
    traps_crashf("fatal: exception sentinel 0x%08X persisted in TCB 0x%08X resume PC (%s)", resume_pc, tcb, site);
}

static void note_context(CPUState *cpu, uint8_t kind, uint32_t tcb, uint32_t resume_pc) {
  uint64_t seq = 0;
  PsxThreadCtxRecord &r = g_sched.thread_ctx_ring.push(&seq);
  r = {(uint32_t)seq, host_frame(), kind, tcb, resume_pc, cpu->gpr[29], cpu->gpr[31],
       cpu->cop0[PSX_COP0_SR], cpu->cop0[PSX_COP0_EPC]};
}

void scheduler_note_switch(CPUState *cpu, uint32_t from, uint32_t to) {
  PsxSchedEscapeRecord &r = g_sched.escape_ring[g_sched.escape_ring_seq % PSX_SCHED_RING_SIZE];
  r = {(uint32_t)g_sched.escape_ring_seq, host_frame(), 1, from, to, 0, cpu->pc, cpu->gpr[31], cpu->gpr[29]};
  g_sched.escape_ring_seq++;
}

// The registers a TCB keeps: r1-r31 without k0 (the exception return path owns it).
static bool tcb_keeps(uint32_t r) { return r != 26; }

void scheduler_save_context_to_tcb(CPUState *cpu, uint32_t tcb, uint32_t resume_pc) {
  scheduler_check_resume_pc(tcb, resume_pc, "save_context_to_tcb");
  for (uint32_t r = 1; r < 32; r++)
    if (tcb_keeps(r)) cpu->write_word(tcb + PSX_TCB_GPR + 4 * r, cpu->gpr[r]);
  const uint32_t sr = cpu->cop0[PSX_COP0_SR];
  cpu->write_word(tcb + PSX_TCB_PC, resume_pc);
  cpu->write_word(tcb + PSX_TCB_HI, cpu->hi);
  cpu->write_word(tcb + PSX_TCB_LO, cpu->lo);
  cpu->write_word(tcb + PSX_TCB_SR, (sr & ~0x3Fu) | ((sr & 0xF) << 2));
  cpu->write_word(tcb + PSX_TCB_CAUSE, cpu->cop0[PSX_COP0_CAUSE]);
  note_context(cpu, 0, tcb, resume_pc);
}

void psx_sched_save_context(CPUState *cpu, uint32_t tcb, uint32_t resume_pc) {
  scheduler_save_context_to_tcb(cpu, tcb, resume_pc);
}

uint32_t scheduler_restore_context_from_tcb(CPUState *cpu, uint32_t tcb) {
  const uint32_t pc = cpu->read_word(tcb + PSX_TCB_PC);
  scheduler_check_resume_pc(tcb, pc, "restore_context_from_tcb");
  for (uint32_t r = 1; r < 32; r++)
    if (tcb_keeps(r)) cpu->gpr[r] = cpu->read_word(tcb + PSX_TCB_GPR + 4 * r);
  cpu->hi = cpu->read_word(tcb + PSX_TCB_HI);
  cpu->lo = cpu->read_word(tcb + PSX_TCB_LO);
  const uint32_t sr = cpu->read_word(tcb + PSX_TCB_SR);
  cpu->cop0[PSX_COP0_SR] = (sr & ~0x3Fu) | ((sr >> 2) & 0xF);
  cpu->cop0[PSX_COP0_CAUSE] = cpu->read_word(tcb + PSX_TCB_CAUSE);
  psx_irq_refresh_cause_ip2();
  cpu->gpr[26] = pc;  // as the BIOS's return path leaves it
  note_context(cpu, 1, tcb, pc);
  return pc;
}

// ---- escapes ----------------------------------------------------------------------------

int psx_is_dispatchable(uint32_t pc) { return pc != 0 && pc != PSX_EXCEPTION_SENTINEL; }

void psx_scheduler_escape(uint32_t code, uint32_t tcb, uint32_t resume_pc) {
  // Outside the loop the jump point belongs to a frame that no longer exists.
  if (!g_sched.in_run)
    traps_crashf("scheduler escape %u (TCB 0x%08X, PC 0x%08X) without a run loop", code, tcb, resume_pc);
  g_sched.escape = {code, tcb, resume_pc};
  if (!fiber_on_loop()) fiber_escape_from_thread();
  scheduler_take_escape();
}

void scheduler_take_escape() { longjmp(g_scheduler_jmpbuf, 1); }

void psx_scheduler_resume_at(uint32_t pc) {
  if (!psx_is_dispatchable(pc)) traps_crashf("savestate restore: non-dispatchable resume PC 0x%08X", pc);
  g_sched.top_level_resume = 1;
  g_sched.restore_edge_check = 1;
  exception_delivery_arm_compiled_resume_pc(pc);
  psx_scheduler_escape(PSX_SCHED_RESUME_AT, 0, pc);
}

void scheduler_request_return_to_lobby() {
  g_sched.return_to_lobby_req = 1;
  if (g_sched.in_run) psx_scheduler_escape(PSX_SCHED_LOBBY, 0, 0);
}

void psx_scheduler_request_stop() {
  if (g_sched.in_run) s_stop_requested = 1;
}

void psx_scheduler_stop_at(CPUState *cpu, uint32_t pc) {
  s_stop_resume_pc = pc;
  cpu->pc = pc;
  psx_scheduler_escape(PSX_SCHED_LOBBY, 0, 0);
}

void psx_scheduler_forget_stop() {
  s_stop_requested = 0;
  s_stop_resume_pc = 0;
}

int psx_return_to_lobby_requested() { return g_sched.return_to_lobby_req; }
void psx_clear_return_to_lobby() { g_sched.return_to_lobby_req = 0; }
int psx_scheduler_top_level_resume_active() { return g_sched.top_level_resume; }
void psx_scheduler_top_level_resume_clear() { g_sched.top_level_resume = 0; }

// ---- ChangeThread -----------------------------------------------------------------------

static int change_thread_hle(CPUState *cpu, uint32_t from, uint32_t to) {
  if (!psx_scheduler_tcb_valid(cpu, from) || !psx_scheduler_tcb_valid(cpu, to)) return PSX_CHANGE_THREAD_INVALID;
  if (from == to) {
    cpu->pc = 0;
    return 0;
  }
  if (scheduler_tcb_state(cpu, to) != PSX_TCB_IN_USE) return PSX_CHANGE_THREAD_INVALID;
  if (s_native_hooks.shadow_native_thread_switch_bail && s_native_hooks.shadow_native_thread_switch_bail())
    return 1;
  // The thread continues after its ChangeThread call when it is resumed.
  if (scheduler_tcb_state(cpu, from) == PSX_TCB_IN_USE) scheduler_save_context_to_tcb(cpu, from, cpu->gpr[31]);
  psx_sched_set_current_tcb(cpu, to);
  g_sched.return_tcb = from;
  scheduler_note_switch(cpu, from, to);
  if (s_debug_hooks.parity_trace_record)
    s_debug_hooks.parity_trace_record(PSX_PARITY_YIELD, cpu->pc, cpu->gpr[31], cpu->gpr[29], to, traps_parity_rw,
                                          cpu);
  psx_scheduler_escape(PSX_SCHED_THREAD_SWITCH, to, 0);
}

int psx_scheduler_change_thread(CPUState *cpu, uint32_t new_tcb) {
  const uint32_t from = psx_sched_current_tcb(cpu);
  if (psx_hle_scheduler_enabled()) return change_thread_hle(cpu, from, new_tcb);
  return fiber_change_thread(cpu, from, new_tcb);
}

// ---- the run loop -----------------------------------------------------------------------

SchedStackState scheduler_stack_state() {
  const DirtyRamPumpState pump = dirty_ram_pump_state();
  return {psx_dispatch_depth(), g_psx_cyc_bb_defer, psx_dispatch_call_unit_depth(), psx_snapshot_host_call_depth(),
          pump.interp_active,   pump.pump_site,     psx_exec_phase(),      pump.safe_resume_pc};
}

void scheduler_set_stack_state(const SchedStackState &state) {
  psx_dispatch_depth_exchange(state.dispatch_depth);
  g_psx_cyc_bb_defer = state.generated_depth;
  psx_dispatch_set_call_unit_depth(state.call_units);
  psx_snapshot_host_call_restore(state.host_calls);
  dirty_ram_set_pump_state({state.interp_active, state.pump_site, state.safe_resume_pc});
  psx_exec_phase_exchange(state.exec_phase);
}

// What a long jump into the loop leaves behind: the state of the abandoned frames, and a
// cycle batch that is dropped uncharged.
static void reset_after_long_jump() {
  static const uint8_t zero_context[32] = {};
  scheduler_set_stack_state({});
  if (s_mod_hooks.function_entry_context_restore) s_mod_hooks.function_entry_context_restore(zero_context);
  if (s_native_hooks.shadow_scheduler_escape_fixup) s_native_hooks.shadow_scheduler_escape_fixup();
  psx_dispatch_set_call_bail(0);
  timing_set_in_device_service(0);
  g_psx_cyc_batch = 0;
  ls_func_abandon();
}

// The address the loop dispatches next: a resume-at PC, the current thread's resume PC,
// or (no thread) the context's pc.
static uint32_t next_dispatch_pc(CPUState *cpu) {
  uint32_t p;
  if (g_sched.escape.code == PSX_SCHED_RESUME_AT && g_sched.escape.resume_pc) {
    p = g_sched.escape.resume_pc;
    cpu->pc = p;
    g_sched.escape.code = PSX_SCHED_RESUME;
    exception_delivery_arm_compiled_resume_pc(p);
    if (g_sched.restore_edge_check) {
      g_sched.restore_edge_check = 0;
      psx_check_interrupts_dispatch_entry(cpu, p);
    }
    return p;
  }
  const uint32_t tcb = psx_sched_current_tcb(cpu);
  if (psx_scheduler_tcb_valid(cpu, tcb)) {
    p = scheduler_restore_context_from_tcb(cpu, tcb);
    if (!psx_is_dispatchable(p))
      traps_crashf("scheduler: TCB 0x%08X has non-dispatchable resume PC 0x%08X", tcb, p);
  } else {
    p = cpu->pc;
  }
  cpu->pc = p;
  g_sched.escape.code = PSX_SCHED_RESUME;
  return p;
}

static void leave_loop(uint32_t code) {
  g_sched.escape.code = code;
  g_sched.in_run = 0;
  s_stop_requested = 0;
  fiber_release_host_threads();
}

void psx_scheduler_run(CPUState *cpu) {
  g_sched.in_run = 1;
  g_sched.escape = {PSX_SCHED_RESUME, 0, 0};
  if (s_stop_resume_pc) {
    // The stopped run goes on where it stopped, its check made there again.
    g_sched.escape = {PSX_SCHED_RESUME_AT, 0, s_stop_resume_pc};
    g_sched.restore_edge_check = 1;
    s_stop_resume_pc = 0;
  }
  if (setjmp(g_scheduler_jmpbuf)) reset_after_long_jump();
  for (;;) {
    const uint32_t code = g_sched.escape.code;
    if (code == PSX_SCHED_FINISHED || code == PSX_SCHED_LOBBY) {
      leave_loop(code);
      return;
    }
    if (code == PSX_SCHED_FATAL) {
      leave_loop(code);
      traps_crash("scheduler: structured FATAL escape");
    }
    psx_dispatch(cpu, next_dispatch_pc(cpu));
    // A thread switched to by ChangeThread returned from its thread function: back to
    // the thread that switched to it.
    const uint32_t back = g_sched.return_tcb, current = psx_sched_current_tcb(cpu);
    if (psx_scheduler_tcb_valid(cpu, back) && back != current) {
      g_sched.return_tcb = 0;
      psx_sched_set_current_tcb(cpu, back);
      g_sched.escape.code = PSX_SCHED_THREAD_SWITCH;
      scheduler_note_switch(cpu, current, back);
      continue;
    }
    leave_loop(PSX_SCHED_FINISHED);
    return;
  }
}
