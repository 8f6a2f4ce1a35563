// Shared by the scheduler's files (the run loop and the fiber mode).
#pragma once
#include <cstdint>

#include "runtime/core/scheduler.h"

// What counts frames of the host stack it was counted on: the dispatcher's depth, the
// generated-function nesting, the native call units, the host calls into guest code and
// the interpreter's run. Each fiber keeps its own across switches; a new fiber, and the
// run loop after a long jump, start from none.
struct SchedStackState {
  int dispatch_depth, generated_depth, call_units;
  uint32_t host_calls;
  int interp_active, pump_site, exec_phase;
  uint32_t safe_resume_pc;
};
SchedStackState scheduler_stack_state();
void scheduler_set_stack_state(const SchedStackState &state);

// A thread switch, in the escape ring.
void scheduler_note_switch(CPUState *cpu, uint32_t from, uint32_t to);
// The exception sentinel as a thread's resume PC stops the program (`site` names where).
void scheduler_check_resume_pc(uint32_t tcb, uint32_t resume_pc, const char *site);

// Fiber mode: whether the running fiber is the one the run loop runs on; the jump into
// the loop from a thread's fiber (through the loop's fiber); the fiber records dropped
// when the loop ends; ChangeThread.
bool fiber_on_loop();
[[noreturn]] void fiber_escape_from_thread();
void fiber_release_host_threads();
int fiber_change_thread(CPUState *cpu, uint32_t from, uint32_t to);
// The jump into the run loop with the escape already posted (the loop's fiber only).
[[noreturn]] void scheduler_take_escape();
