// Precise slicing of translated blocks at device events. Owns the master switch, the
// slice-running flag and the last slice's diagnostics. A slice interprets from the block
// until it reaches a point where translated code can take over again, taking an interrupt
// at the exact instruction where it becomes deliverable.
#include "runtime/core/precise_slice.h"

#include <cstdlib>

#include "runtime/core/dirty_ram_tracking.h"
#include "runtime/core/dirty_ram_dispatch.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/support/psx_switch.h"

enum : uint32_t { kSliceCap = 200000, kSitePrecise = 7 };

static int s_precise_mode = 0;
const int &psx_precise_mode() { return s_precise_mode; }
void psx_precise_set_mode(int mode) { s_precise_mode = mode; }
static PreciseSliceExit s_exit{};

PreciseSliceExit psx_precise_slice_exit() { return s_exit; }

static int s_slice_on = 0;           // "PSX_PRECISE_SLICE"
static bool s_slice_always = false;  // "PSX_PRECISE_ALWAYS"
static int s_slice_margin = 0;       // "PSX_PRECISE_MARGIN"

const char *psx_precise_slice_init_from_env() {
  s_slice_on = psx_switch_on(PSX_SW_PRECISE_SLICE);
  // The timed forms have no slicing check of their own: their blocks' ordinary forms make
  // it, and other modules read the gate.
  psx_tf_gate_set(PSX_TFG_SLICE, s_slice_on);
  s_slice_always = psx_switch_on(PSX_SW_PRECISE_ALWAYS);
  const int64_t m = psx_switch_int(PSX_SW_PRECISE_MARGIN);
  s_slice_margin = m <= 0 ? 0 : m > INT32_MAX ? INT32_MAX : (int)m;
  return psx_switch_given(PSX_SW_PRECISE_SLICE);
}

static bool interrupt_deliverable(const CPUState *cpu) {
  const uint32_t sr = cpu->cop0[PSX_COP0_SR], cause = cpu->cop0[PSX_COP0_CAUSE];
  const bool soft = (sr & cause & 0x300) != 0;
  return ((i_stat & i_mask) || soft) && !psx_get_in_exception() && (sr & 1) && ((sr & 0x400) || soft);
}

// Where translated code or the dispatcher can take over.
static bool dispatch_boundary(uint32_t pc) {
  return !psx_game_address_in_text(pc) || dirty_ram_is_dirty(pc) || psx_game_is_function_entry(pc);
}

// Takes the interrupt at p; returns where execution continues.
static uint32_t take_interrupt(CPUState *cpu, uint32_t p, bool before_insn) {
  cpu->pc = p;
  dirty_ram_pump(cpu, p, kSitePrecise);
  if (cpu->pc == 0) {
    cpu->pc = p;
    if (before_insn) dirty_ram_note_async_rfe_fire();
  }
  s_exit.irq_taken++;
  return cpu->pc;
}

int psx_slice_block_impl(CPUState *cpu, uint32_t block, uint32_t count, int force) {
  if (!s_slice_on || s_precise_mode || psx_get_in_exception()) return 0;
  const uint32_t c = interrupts_cycles_to_next_event();
  const bool deliverable = interrupt_deliverable(cpu);
  if (!s_slice_always && !deliverable) {
    uint64_t budget = (uint64_t)count + (uint32_t)s_slice_margin;
    if (budget > 0xFFFFFFFFu) budget = 0xFFFFFFFFu;
    if (!force && c > budget) return 0;
  }
  s_exit.pc = s_exit.reason = s_exit.iter = s_exit.want = 0;
  s_exit.dirty = (uint32_t)dirty_ram_is_dirty(block);
  s_exit.in_text = (uint32_t)psx_game_address_in_text(block);
  s_exit.fired++;
  cpu->pc = block;
  const int saved_mode = s_precise_mode, saved_active = dirty_ram_interp_active_exchange(1);
  s_precise_mode = 1;
  const int saved_phase = psx_exec_phase_exchange(kExecPhaseInterpreting);

  uint32_t pc = block, iter = 0, reason = 4, want = 0;
  bool taken = false;
  while (iter < kSliceCap) {
    if (!taken && interrupt_deliverable(cpu)) {
      pc = take_interrupt(cpu, pc, true);
      taken = true;
      if (dispatch_boundary(pc)) {
        reason = 1;
        break;
      }
    }
    interp_unsupported_clear();
    uint32_t word = 0, next = pc + 4;
    int r = interp_step(cpu, pc, &word, &next);
    interp_count_insns(1);
    iter++;
    if (interp_unsupported_seen()) {
      interp_unsupported_clear();
      reason = 2;
      pc = cpu->pc;  // the instruction itself, or the branch outcome past a bad delay slot
      break;
    }
    const uint32_t cont = r ? cpu->pc : next;
    cpu->pc = cont;
    bool irq_now = false;
    if (!taken && interrupt_deliverable(cpu)) {
      pc = take_interrupt(cpu, cont, false);
      taken = irq_now = true;
    } else {
      pc = cont;
    }
    if (psx_dispatch_call_bail()) {
      reason = 3;
      want = irq_now;
      break;
    }
    if ((r || taken) && dispatch_boundary(pc)) {
      reason = 1;
      break;
    }
  }
  if (reason == 1) want = 1;
  cpu->pc = pc;
  s_exit.pc = pc;
  s_exit.reason = reason;
  s_exit.iter = reason == 4 ? kSliceCap : iter;
  s_exit.want = want;
  s_exit.dispatchable = (uint32_t)dispatch_boundary(pc);
  s_exit.dirty = (uint32_t)dirty_ram_is_dirty(pc);
  s_exit.in_text = (uint32_t)psx_game_address_in_text(pc);
  s_precise_mode = saved_mode;
  dirty_ram_interp_active_exchange(saved_active);
  psx_exec_phase_exchange(saved_phase);
  return 1;
}
