// Calls between interpreted and native code: entering translated functions from the
// interpreter, the call contract that verifies their return, call bails, interrupt pumps
// at the return address, call records, and the guest-span runner.
#pragma once
#include <cstdint>

#include "psx_cpu.h"
#include "runtime/support/ring.h"

extern int g_mixed_depth;  // native functions entered from the interpreter, nested
extern int g_nl_exit_code; // last nonlocal call: 11 bail, 12 continuation, 13 returned

// Reads "PSX_MIXED_OWNER" and "PSX_MIXED_STACK_KB" (the machine reset does).
void interp_calls_read_switches();
// Host stack in use by the running thread or guest fiber, in bytes.
uintptr_t interp_calls_host_stack_used();
// Runs the translated game function at `target` if it may run: 1 when it ran (or a
// host-stack bail started), 0 when it may not.
int interp_enter_compiled(CPUState *cpu, uint32_t target);
// 0 when the callee returned as a call should; 1 when execution continues at cpu->pc.
int psx_call_contract(CPUState *cpu, uint32_t expected_return, uint32_t expected_sp);
// Pumps interrupts at the return address; 0 with *next_pc_out = return_pc to continue there.
int dirty_ram_finish_call_return(CPUState *cpu, uint32_t return_pc, uint32_t *next_pc_out);
// A call through the active BIOS backend's call entry, then as dirty_ram_finish_call_return.
int dispatch_nonlocal_call(CPUState *cpu, uint32_t target, uint32_t return_pc, uint32_t *next_pc_out);

// Call records of JALR sites inside the armed window [lo, hi) (empty by default).
struct CallRetRecord {
  uint64_t cycle;
  uint32_t frame, call_pc, target, sp, ra, s0, s3;
  uint32_t outcome, pc, end_ra, end_sp, end_s0, end_s3, r2, bail, rfe_pending, escape_reason, in_exception,
      overlay_hits, blocks_run, exception_entries, current_function;
};
typedef PsxRing<CallRetRecord, 64> CallRetRing;
// Records calls from [lo, hi) afresh (hi <= lo: none); the window now armed.
void interp_callret_arm(uint32_t lo, uint32_t hi);
void interp_callret_window(uint32_t *lo, uint32_t *hi);
const CallRetRing &interp_callret_ring();
int interp_callret_begin(CPUState *cpu, uint32_t call_pc, uint32_t target);  // ticket, -1 = not recorded
void interp_callret_end(int ticket, CPUState *cpu, uint32_t outcome);
int interp_callret_armed();

// Forced-interpretation span [lo, hi) (physical; hi 0 = none).
void dirty_ram_span_get(uint32_t *lo, uint32_t *hi);
void dirty_ram_span_set(uint32_t lo, uint32_t hi);
// 1 when the guest address lies inside the active span.
int dirty_ram_in_span(uint32_t address);
// The span's end (0 while none is active), for the dispatch's every look: fetched once.
const uint32_t &interp_span_end();

struct DirtyRamSpanFailure {
  uint32_t code, pc, start, end, ra, wrong_pc;
  uint64_t insns;
};
// Runs guest code from `start` under forced interpretation until it reaches `end`: 1 on
// success; else 0 with the failure record (codes 1-7).
int interp_calls_run_span(CPUState *cpu, uint32_t start, uint32_t end, uint32_t max_insns);
void interp_calls_span_last_failure(DirtyRamSpanFailure *out);
