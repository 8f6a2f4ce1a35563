// Calls between interpreted and native code. Owns the host-stack watermark, the nesting
// depth of native callees, the nonlocal-call outcome, the call records and the
// forced-interpretation span with its runner.
#include "runtime/core/interp_calls.h"

#include <cstdlib>

#include "runtime/core/dirty_ram_dispatch.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/interp_internal.h"
#include "runtime/core/interp_probes.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/machine.h"
#include "runtime/core/memory.h"
#include "runtime/core/timing.h"
#include "runtime/core/traps.h"
#include "runtime/platform/plat_thread.h"
#include "runtime/support/psx_switch.h"

// Moves control between interpreted and native guest code and checks that it comes back where the
// caller expects. A native callee is entered only while the host stack has room. Its return is
// then tested against the expected address and stack pointer, and a mismatch starts a bail that
// unwinds host frames until one recognises its own return point. cpu->pc carries the result
// throughout: zero after a call means a normal return, nonzero is where execution continues. The
// span runner builds on the same calls, alternating interpreted stretches with calls that leave
// the span.
int g_mixed_depth = 0;
int g_nl_exit_code = 0;
static uint32_t s_callret_lo = 0, s_callret_hi = 0;
static CallRetRing s_callret;

static bool psx_mixed_owner_enabled = true;    // "PSX_MIXED_OWNER"
static int psx_mixed_stack_watermark = 700;  // KiB, "PSX_MIXED_STACK_KB"
static uint32_t s_span_lo = 0, s_span_hi = 0;
static DirtyRamSpanFailure s_span_failure;

// Strips the segment bits and folds RAM mirrors, so 0x8001A954 and 0xA001A954 both give
// 0x0001A954. Addresses from 0x800000 up, such as the scratchpad at 0x1F800000, are not masked to
// RAM size.
static inline uint32_t phys_of(uint32_t a) {
  uint32_t p = a & 0x1FFFFFFF;
  return p < 0x800000 ? p & g_psx_ram_mask : p;
}

void interp_calls_read_switches() {
  psx_mixed_owner_enabled = psx_switch_on(PSX_SW_MIXED_OWNER);
  const int64_t n = psx_switch_int(PSX_SW_MIXED_STACK_KB);
  // Clamps to 64 KiB at least and to a value whose byte count still fits in 32 signed bits: 10
  // becomes 64, 700 stays 700.
  psx_mixed_stack_watermark = n < 65 ? 64 : n > INT32_MAX / 1024 ? INT32_MAX / 1024 : (int)n;
}

// Assumes a stack that grows down from its base; a frame at or above the base reports 0, which
// never trips the watermark.
uintptr_t interp_calls_host_stack_used() {
  uintptr_t base = plat_thread_stack_base();
  uintptr_t here = (uintptr_t)__builtin_frame_address(0);
  return base > here ? base - here : 0;
}

int interp_enter_compiled(CPUState *cpu, uint32_t target) {
  if (target == 0x8001A954u) interp_probes_site_count(&g_sites.interp);
  // Tested before any state changes, so after a 0 the caller can still try another way to make the
  // call.
  if (!psx_game_text_native_ok(target)) return 0;
  if (psx_mixed_owner_enabled && interp_calls_host_stack_used() > (uintptr_t)psx_mixed_stack_watermark * 1024) {
    // Too deep: unwind to the outermost dispatcher, which continues at the target.
    cpu->pc = target;
    psx_dispatch_set_call_bail(1);
    return 1;
  }
  g_mixed_depth++;
  // The previous phase is put back after the call, so nested entries each restore their caller's.
  const int phase = psx_exec_phase_exchange(kExecPhaseCalledFromInterpreter);
  const int r = psx_dispatch_game_compiled(cpu, target);
  psx_exec_phase_exchange(phase);
  g_mixed_depth--;
  return r;
}

// Without a bail, both sp and ra must match, or one starts with pc at the actual ra. During a
// bail, each host frame compares pc and sp with its own: with pc 0x80010108, the frame expecting
// that return and the current sp ends the bail and clears pc, while others return 1 and keep
// unwinding.
int psx_call_contract(CPUState *cpu, uint32_t expected_return, uint32_t expected_sp) {
  if (!g_interp_reads.call_bail) {
    if (cpu->gpr[29] == expected_sp && cpu->gpr[31] == expected_return) return 0;
    psx_dispatch_set_call_bail(1);
    psx_dispatch_note_bail_first();
    traps_bail_record(expected_return, expected_sp, cpu->gpr[31], cpu->gpr[29]);
    cpu->pc = cpu->gpr[31];
    return 1;
  }
  if (cpu->pc == expected_return && cpu->gpr[29] == expected_sp) {
    psx_dispatch_note_bail_resolved();
    psx_dispatch_set_call_bail(0);
    cpu->pc = 0;
    return 0;
  }
  return 1;
}

int dirty_ram_finish_call_return(CPUState *cpu, uint32_t return_pc, uint32_t *next_pc_out) {
  uint32_t saved = cpu->pc;
  if (dirty_ram_pump_boundary(cpu, return_pc, 5)) return 1;
  cpu->pc = saved;
  *next_pc_out = return_pc;
  return 0;
}

int dispatch_nonlocal_call(CPUState *cpu, uint32_t target, uint32_t return_pc, uint32_t *next_pc_out) {
  // Cleared first so that a nonzero pc afterwards can only come from the callee's side.
  cpu->pc = 0;
  const int phase = psx_exec_phase_exchange(kExecPhaseCalledFromInterpreter);
  psx_dispatch_call(cpu, target, return_pc);
  psx_exec_phase_exchange(phase);
  if (g_interp_reads.call_bail) {
    g_nl_exit_code = 11;
    return 1;
  }
  if (cpu->pc) {
    g_nl_exit_code = 12;
    return 1;
  }
  // Set before the pump, so a diversion there also leaves 13; the return value tells the two
  // apart.
  g_nl_exit_code = 13;
  if (dirty_ram_pump_boundary(cpu, return_pc, 5)) return 1;
  cpu->pc = 0;
  *next_pc_out = return_pc;
  return 0;
}

// ---- call records ---------------------------------------------------------------------------

int interp_callret_armed() { return s_callret_lo < s_callret_hi; }

void interp_callret_arm(uint32_t lo, uint32_t hi) {
  s_callret_lo = lo, s_callret_hi = hi;
  // Old records are dropped so the ring holds only calls from the new window.
  s_callret.forget();
}

void interp_callret_window(uint32_t *lo, uint32_t *hi) { *lo = s_callret_lo, *hi = s_callret_hi; }

const CallRetRing &interp_callret_ring() { return s_callret; }

int interp_callret_begin(CPUState *cpu, uint32_t call_pc, uint32_t target) {
  if (call_pc < s_callret_lo || call_pc >= s_callret_hi) return -1;
  uint64_t seq = 0;
  CallRetRecord &c = s_callret.push(&seq);
  uint64_t hits = 0;
  psx_overlay_static_get_stats(nullptr, &hits, nullptr, nullptr);
  const uint32_t *r = cpu->gpr;
  // Slots are reused, so the end fields are zeroed until interp_callret_end fills them.
  c = CallRetRecord{};
  c.cycle = psx_get_cycle_count();
  c.frame = psx_machine_frame();
  c.call_pc = call_pc;
  c.target = target;
  c.sp = r[29];
  c.ra = r[31];
  c.s0 = r[16];
  c.s3 = r[19];
  c.overlay_hits = (uint32_t)hits;
  c.blocks_run = (uint32_t)dirty_ram_dispatch_counts().blocks_run;
  return (int)CallRetRing::slot_of(seq);
}

void interp_callret_end(int ticket, CPUState *cpu, uint32_t outcome) {
  if (ticket < 0 || ticket >= (int)CallRetRing::kCapacity) return;
  const uint32_t *r = cpu->gpr;
  CallRetRecord &c = s_callret.slots[ticket];
  c.outcome = outcome;
  c.pc = cpu->pc;
  c.end_ra = r[31];
  c.end_sp = r[29];
  c.end_s0 = r[16];
  c.end_s3 = r[19];
  c.r2 = r[2];
  c.bail = (uint32_t)g_interp_reads.call_bail;
  c.in_exception = (uint32_t)psx_get_in_exception();
  c.current_function = memory_current_function();
}

// ---- guest spans ------------------------------------------------------------------------------

void dirty_ram_span_get(uint32_t *lo, uint32_t *hi) {
  if (lo) *lo = s_span_lo;
  if (hi) *hi = s_span_hi;
}

void dirty_ram_span_set(uint32_t lo, uint32_t hi) {
  s_span_lo = lo;
  s_span_hi = hi;
}

const uint32_t &interp_span_end() { return s_span_hi; }

int dirty_ram_in_span(uint32_t address) {
  if (!s_span_hi) return 0;
  uint32_t p = phys_of(address);
  return p >= s_span_lo && p < s_span_hi;
}

void interp_calls_span_last_failure(DirtyRamSpanFailure *out) {
  // A later successful run does not clear this record.
  if (out) *out = s_span_failure;
}

static int span_fail(uint32_t code, uint32_t pc, uint32_t start, uint32_t end, uint32_t ra, uint32_t wrong,
                     uint64_t insns) {
  s_span_failure = DirtyRamSpanFailure{code, pc, start, end, ra, wrong, insns};
  return 0;
}

// JAL is primary opcode 3; JALR is opcode 0 with function 9, as in 0x0320F809.
static bool is_call_word(uint32_t w) { return (w >> 26) == 3 || ((w >> 26) == 0 && (w & 63) == 9); }

static int run_span(CPUState *cpu, uint32_t start, uint32_t end, uint32_t max_insns) {
  cpu->pc = start;
  uint32_t ra = cpu->gpr[31];
  const uint64_t insns0 = g_dirty_ram_insns_run;
  if (start == end) return 1;
  uint32_t pc = start;
  for (;;) {
    uint64_t run = g_dirty_ram_insns_run - insns0;
    if (pc == 0) return span_fail(1, pc, start, end, ra, 0, run);
    if (g_interp_reads.call_bail) return span_fail(3, pc, start, end, ra, 0, run);
    if (dirty_ram_in_span(pc)) {
      // The budget is checked between dispatches, so one dispatch can run past max_insns before
      // code 4 is reported.
      if (run > max_insns) return span_fail(4, pc, start, end, ra, 0, run);
      if (!dirty_ram_dispatch(cpu, pc, end)) return span_fail(5, pc, start, end, ra, 0, run);
      pc = cpu->pc;
      ra = cpu->gpr[31];
      if (pc == end) return 1;
      continue;
    }
    // Outside: only a call made from inside the span that returns inside it or at its end.
    const uint32_t call_site = ra - 8;
    if (!dirty_ram_in_span(call_site) || !(ra == end || dirty_ram_in_span(ra)) || !is_call_word(fetch_word(call_site)))
      return span_fail(2, pc, start, end, ra, 0, run);
    cpu->pc = 0;
    psx_dispatch_call(cpu, pc, ra);
    if (g_interp_reads.call_bail) return span_fail(3, pc, start, end, ra, 0, g_dirty_ram_insns_run - insns0);
    // Both 0 and ra count as a return; any other pc is recorded as the wrong one.
    if (cpu->pc != 0 && cpu->pc != ra) return span_fail(7, pc, start, end, ra, cpu->pc, g_dirty_ram_insns_run - insns0);
    pc = ra;
    cpu->pc = ra;
    if (ra == end) return 1;
  }
}

int interp_calls_run_span(CPUState *cpu, uint32_t start, uint32_t end, uint32_t max_insns) {
  // Refuses a nested span, and bounds in different segments: 0x80010000 and 0xA0010100 differ by
  // 0x20000100. Two mirrors of one address are refused too, as their physical span would be empty.
  if (!cpu || s_span_hi || (start ^ end) > 0x1FFFFFFFu || (start & 3) || (end & 3) || phys_of(start) > phys_of(end) ||
      (phys_of(start) == phys_of(end) && start != end))
    return span_fail(6, start, start, end, 0, 0, 0);
  s_span_lo = phys_of(start);
  s_span_hi = phys_of(end);
  int ok = run_span(cpu, start, end, max_insns);
  // Cleared on success and failure alike, or later runs would be refused and the range would stay
  // interpreted.
  s_span_lo = s_span_hi = 0;
  // A load still in its delay must reach its register before the caller reads the CPU state.
  dirty_ram_ld_delay_flush(cpu);
  return ok;
}
