// Guest threads on host fibers (the scheduler's fiber mode): every guest thread runs on
// a fiber of its own, a ChangeThread restores the new thread's context and switches
// fibers, and the old thread's host frames wait on their fiber until it is switched back
// to. Owns the host-thread records, the emulation thread's own fiber and the fiber
// primitives the rest of the core uses.
//
// Long jumps never cross fibers: an escape into the run loop from a thread's fiber first
// switches to the loop's fiber, which takes it; an exception escape waiting for a fiber is
// taken when that fiber runs again.
#include <cstdlib>

#include "runtime/core/ds_data_shards.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/hooks.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/scheduler_internal.h"
#include "runtime/core/traps.h"
#include "runtime/platform/plat_fiber.h"
#include "runtime/support/psx_switch.h"
#include "runtime/platform/plat_fiber.h"
#include "runtime/support/psx_switch.h"

// The installed hook records, read on hot paths: the references are fetched once.
static const PsxNativeHooks &s_native_hooks = psx_hooks_native();

static PsxHostThread s_host_threads[PSX_HOST_THREAD_MAX];
static void *s_main_fiber = nullptr;  // the emulation thread, converted
static int s_escape_pending = 0;      // a run-loop escape waits for the loop's fiber

// ---- primitives -------------------------------------------------------------------------

void *psx_fiber_convert_thread() {
  PlatFiber *f = plat_fiber_convert_thread();
  if (!f && plat_fiber_last_error() == PLAT_FIBER_ERROR_ALREADY_FIBER) return plat_fiber_current();
  return f;
}

void *psx_fiber_current() { return plat_fiber_current(); }

void *psx_fiber_create(size_t stack_bytes, void (*entry)(void *), void *param) {
  return plat_fiber_create(stack_bytes, entry, param);
}

void psx_fiber_switch(void *fiber) { plat_fiber_switch((PlatFiber *)fiber); }

void psx_fiber_destroy(void *fiber) { plat_fiber_delete((PlatFiber *)fiber); }

uint32_t psx_fiber_stack_kb_from(int64_t kb) {
  if (kb < 257) return 256;
  return kb > (4 << 20) ? 4u << 20 : (uint32_t)kb;
}

uint32_t psx_fiber_stack_kb() { return psx_fiber_stack_kb_from(psx_switch_int(PSX_SW_FIBER_STACK_KB)); }

// ---- host-thread records ----------------------------------------------------------------

PsxHostThread *fiber_find_host_thread(uint32_t tcb) {
  for (PsxHostThread &t : s_host_threads)
    if (t.in_use && t.tcb == tcb) return &t;
  return nullptr;
}

PsxHostThread *fiber_alloc_host_thread() {
  for (PsxHostThread &t : s_host_threads) {
    if (t.in_use) continue;
    t = PsxHostThread{};
    t.in_use = 1;
    return &t;
  }
  traps_crash("BIOS thread fiber table full");
}

// A record's own fiber, unless it is the running one (whose frames are in use).
static void drop_fiber(PsxHostThread *t) {
  if (t->owns_fiber && t->fiber && t->fiber != psx_fiber_current()) psx_fiber_destroy(t->fiber);
  t->fiber = nullptr;
}

void fiber_release_host_threads() {
  for (PsxHostThread &t : s_host_threads) {
    if (t.in_use) drop_fiber(&t);
    t = PsxHostThread{};
  }
  s_escape_pending = 0;
}

// ---- the loop's fiber and escapes ---------------------------------------------------------

bool fiber_on_loop() { return !s_main_fiber || psx_fiber_current() == s_main_fiber; }

void fiber_escape_from_thread() {
  // This thread's frames are abandoned with the escape: its fiber is rebuilt if the thread
  // is switched to again.
  for (PsxHostThread &t : s_host_threads)
    if (t.in_use && t.fiber == psx_fiber_current()) t.stale = 1;
  s_escape_pending = 1;
  psx_fiber_switch(s_main_fiber);
  traps_crash("BIOS thread fiber resumed after a scheduler escape");
}

// The loop's fiber runs again: a run-loop escape posted on another fiber is taken now.
static void take_waiting_scheduler_escape() {
  if (s_escape_pending && fiber_on_loop()) {
    s_escape_pending = 0;
    scheduler_take_escape();
  }
}

// ---- ChangeThread -------------------------------------------------------------------------

static void load_thread(CPUState *cpu, uint32_t tcb) {
  psx_sched_set_current_tcb(cpu, tcb);
  scheduler_restore_context_from_tcb(cpu, tcb);
}

// The record of `to`, with a fiber ready to run it.
static PsxHostThread *thread_to_run(CPUState *cpu, uint32_t to) {
  PsxHostThread *t = fiber_find_host_thread(to);
  if (t && t->fiber && !t->stale) return t;
  if (t) drop_fiber(t);
  else t = fiber_alloc_host_thread();
  *t = PsxHostThread{to, nullptr, nullptr, 0, cpu, 1, 1, 0};
  t->fiber = psx_fiber_create((size_t)psx_fiber_stack_kb() * 1024, fiber_thread_entry, t);
  if (!t->fiber) traps_crash("psx_fiber_create failed for BIOS thread");
  return t;
}

int fiber_change_thread(CPUState *cpu, uint32_t from, uint32_t to) {
  ds_note_thread_switch();
  if (!psx_scheduler_tcb_valid(cpu, from) || !psx_scheduler_tcb_valid(cpu, to)) return PSX_CHANGE_THREAD_INVALID;
  if (from == to) {
    psx_scheduler_set_pc0_reason(1);
    cpu->pc = 0;
    return 0;
  }
  if (s_native_hooks.shadow_native_thread_switch_bail && s_native_hooks.shadow_native_thread_switch_bail())
    return 1;
  if (!s_main_fiber) {
    s_main_fiber = psx_fiber_convert_thread();
    if (!s_main_fiber) traps_crash("psx_fiber_convert_thread failed");
  }
  void *const here = psx_fiber_current();
  PsxHostThread *self = fiber_find_host_thread(from);
  if (!self) self = fiber_alloc_host_thread();
  if (self->fiber != here) drop_fiber(self);  // an older fiber of this thread is done with
  self->tcb = from;
  self->fiber = here;
  self->context = cpu;
  self->owns_fiber = here != s_main_fiber;
  self->stale = 0;
  const uint32_t state = scheduler_tcb_state(cpu, from);
  const bool saved = state == PSX_TCB_IN_USE;
  if (saved) scheduler_save_context_to_tcb(cpu, from, cpu->gpr[31]);
  else if (state == PSX_TCB_FREE) self->stale = 1;
  if (scheduler_tcb_state(cpu, to) != PSX_TCB_IN_USE) return PSX_CHANGE_THREAD_INVALID;

  PsxHostThread *next = thread_to_run(cpu, to);
  next->return_fiber = here;
  next->return_tcb = from;
  scheduler_note_switch(cpu, from, to);
  load_thread(cpu, to);
  const SchedStackState stack = scheduler_stack_state();
  psx_fiber_switch(next->fiber);
  scheduler_set_stack_state(stack);

  // Some thread switched back to this one.
  take_waiting_scheduler_escape();
  if (saved && psx_scheduler_tcb_valid(cpu, from)) load_thread(cpu, from);
  psx_exception_take_pending_longjmp();
  psx_scheduler_set_pc0_reason(2);
  cpu->pc = 0;
  return 0;
}

void fiber_thread_entry(void *record) {
  PsxHostThread *const t = (PsxHostThread *)record;
  CPUState *const cpu = t->context;
  scheduler_set_stack_state({});
  psx_sched_set_current_tcb(cpu, t->tcb);
  const uint32_t p = scheduler_restore_context_from_tcb(cpu, t->tcb);
  psx_scheduler_set_pc0_reason(0);
  if (p) psx_dispatch(cpu, p);
  // The thread function returned.
  t->stale = 1;
  if (t->return_fiber) {
    if (psx_scheduler_tcb_valid(cpu, t->return_tcb)) load_thread(cpu, t->return_tcb);
    psx_fiber_switch(t->return_fiber);
  }
  traps_crash("BIOS thread fiber returned with no scheduler target");
}
