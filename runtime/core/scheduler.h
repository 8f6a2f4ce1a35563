// Guest run loop and thread scheduler: the loop the frontend runs the game in, its jump
// point and escapes (thread switch, resume at a PC, return to the launcher), the guest
// thread control blocks (TCBs) in guest RAM, ChangeThread in its two modes (through the
// run loop, or on host fibers) and the diagnostic rings.
#pragma once
#include <cstddef>
#include <cstdint>

#include "psx_cpu.h"
#include "runtime/support/ring.h"

#define PSX_EXCEPTION_SENTINEL 0x80000048u

// Guest thread control blocks: 192 bytes; the process table's address is at 0x108 (its
// first word is the current TCB), the TCB array's address at 0x110 and its size at 0x114.
enum : uint32_t {
  PSX_TCB_BYTES = 0xC0,
  PSX_TCB_FREE = 0x1000,
  PSX_TCB_IN_USE = 0x4000,
  PSX_TCB_GPR = 0x08,  // + 4 x register
  PSX_TCB_PC = 0x88,
  PSX_TCB_HI = 0x8C,
  PSX_TCB_LO = 0x90,
  PSX_TCB_SR = 0x94,
  PSX_TCB_CAUSE = 0x98,
};

// Why the run loop was (re-)entered.
enum : uint32_t {
  PSX_SCHED_RESUME = 0,         // start, or resume the current thread
  PSX_SCHED_THREAD_SWITCH = 1,  // resume the current TCB
  PSX_SCHED_RESUME_AT = 2,      // resume at the given PC (state loads)
  PSX_SCHED_FINISHED = 3,       // the outermost dispatch returned, no thread waits
  PSX_SCHED_LOBBY = 4,          // back to the launcher
  PSX_SCHED_FATAL = 5,
};

struct PsxSchedEscape {
  uint32_t code, tcb, resume_pc;
};
void psx_scheduler_set_pc0_reason(int reason);
// A machine reset: no ChangeThread return pending, no restore edge to check, no pc 0 reason.
void psx_scheduler_reset_latches();

// ---- run loop -------------------------------------------------------------------------

// Runs the guest from the current thread (at boot: from pc, the reset vector) until it
// finishes or a return to the launcher is requested.
void psx_scheduler_run(CPUState *cpu);
// From any depth of guest execution: resume the guest at pc (after a state load).
// A pc of 0 or the exception sentinel stops the program.
[[noreturn]] void psx_scheduler_resume_at(uint32_t pc);
// Sets the request; inside the run loop also leaves it at once.
void scheduler_request_return_to_lobby();
// From inside the run loop: leave it at the next interrupt check outside a handler whose
// code can be resumed from its PC and the live registers; the next psx_scheduler_run
// continues there, as though the loop had never been left. The request ends with the run.
void psx_scheduler_request_stop();
// Where a requested stop is taken: cpu->pc becomes `pc`; does not return.
[[noreturn]] void psx_scheduler_stop_at(CPUState *cpu, uint32_t pc);
// A machine reset: no stopped run to continue.
void psx_scheduler_forget_stop();
int psx_return_to_lobby_requested();
void psx_clear_return_to_lobby();
// Set while a state load resumed the guest, until the next presented frame.
int psx_scheduler_top_level_resume_active();
void psx_scheduler_top_level_resume_clear();
// 1 when pc is non-zero and not the exception sentinel.
int psx_is_dispatchable(uint32_t pc);
// Posts an escape {code, target TCB, resume PC} and long-jumps into the run loop (from
// another fiber: switches to the loop's fiber first, which takes the jump).
[[noreturn]] void psx_scheduler_escape(uint32_t code, uint32_t tcb, uint32_t resume_pc);

// ---- mode -------------------------------------------------------------------------------

// The default, set at start-up: 1 thread switches through the run loop (HLE), 0 guest
// threads on host fibers.
void scheduler_hle_set_default(int flag);
// Reads "PSX_HLE_SCHEDULER" (the machine reset does).
void psx_scheduler_read_switches();
// The mode in force: the switch when it was given, else the default.
int psx_hle_scheduler_enabled();
// "HLE (deterministic TCB)" or "LLE (host fibers)".
const char *psx_scheduler_hle_label();

// ---- TCBs (through the context's memory slots) ------------------------------------------

uint32_t psx_sched_current_tcb(CPUState *cpu);
// Makes `tcb` the current thread (when a process table exists).
void psx_sched_set_current_tcb(CPUState *cpu, uint32_t tcb);
// 1 when tcb lies on a 192-byte boundary inside the TCB array.
int psx_scheduler_tcb_valid(CPUState *cpu, uint32_t tcb);
// The TCB's status word, 0 when it is not a TCB.
uint32_t scheduler_tcb_state(CPUState *cpu, uint32_t tcb);
// Saves r1-r25, r27-r31 (not k0), resume_pc, HI, LO, SR with its mode stack pushed and
// CAUSE. The exception sentinel as resume PC stops the program.
void scheduler_save_context_to_tcb(CPUState *cpu, uint32_t tcb, uint32_t resume_pc);
void psx_sched_save_context(CPUState *cpu, uint32_t tcb, uint32_t resume_pc);
// Loads the saved context (SR popped, CAUSE.IP2 refreshed, k0 = the resume PC); returns
// the resume PC.
uint32_t scheduler_restore_context_from_tcb(CPUState *cpu, uint32_t tcb);

// ChangeThread (system call 3) outside an exception handler, in the mode in force:
// PSX_CHANGE_THREAD_INVALID when the running or the new TCB is invalid or the new one is
// not in use (the caller falls back to resuming the current thread); otherwise the
// system call's result (0 continue after the SYSCALL, 1 continue at pc). In the HLE mode
// a switch does not return.
enum { PSX_CHANGE_THREAD_INVALID = -1 };
int psx_scheduler_change_thread(CPUState *cpu, uint32_t new_tcb);

// ---- host fibers (the fiber mode) ---------------------------------------------------------

// Converts the calling thread (already a fiber: returns the current one); null on failure.
void *psx_fiber_convert_thread();
// The running fiber; null while the emulation thread is not a fiber.
void *psx_fiber_current();
void *psx_fiber_create(size_t stack_bytes, void (*entry)(void *), void *param);
void psx_fiber_switch(void *fiber);
void psx_fiber_destroy(void *fiber);  // null ignored
// "PSX_FIBER_STACK_KB" (default 1024), asked of the switch table at each fiber's creation;
// psx_fiber_stack_kb_from(kb) is the size a value asks for: values below 257 give 256, at
// most 4 GiB.
uint32_t psx_fiber_stack_kb();
uint32_t psx_fiber_stack_kb_from(int64_t kb);

#define PSX_HOST_THREAD_MAX 32
// A guest thread and the fiber it runs on.
struct PsxHostThread {
  uint32_t tcb;
  void *fiber;
  void *return_fiber;  // the fiber of the thread that switched to this one
  uint32_t return_tcb;
  CPUState *context;
  uint32_t in_use;
  uint32_t owns_fiber;  // created here rather than converted
  uint32_t stale;       // its thread function finished or its TCB was freed: rebuild before reuse
};
PsxHostThread *fiber_find_host_thread(uint32_t tcb);
// The first free record, cleared and in use; all in use stops the program.
PsxHostThread *fiber_alloc_host_thread();
// The body of every thread fiber (the parameter is its PsxHostThread).
void fiber_thread_entry(void *record);

// ---- diagnostics --------------------------------------------------------------------------

#define PSX_SCHED_RING_SIZE 256u
struct PsxThreadCtxRecord {
  uint32_t seq;
  uint32_t host_frame;
  uint8_t kind;  // 0 save, 1 restore
  uint32_t tcb, resume_pc, sp, ra, sr, epc;
};
struct PsxSchedEscapeRecord {
  uint32_t seq;
  uint32_t host_frame;
  uint8_t kind;  // 1
  uint32_t tcb, target, zero, pc, ra, sp;
};
// The run loop's state, one record: its escape, whether a run is on, the latches a switch
// or a state load leaves, and the records of switches. Only scheduler.cpp writes it.
struct PsxScheduler {
  PsxSchedEscape escape = {0, 0, 0};
  uint8_t in_run = 0;
  int top_level_resume = 0;
  uint8_t restore_edge_check = 0;
  uint32_t return_tcb = 0;  // the TCB that last switched away by ChangeThread (HLE)
  int return_to_lobby_req = 0;
  // Why a system call or dispatch trap last left pc 0: 0 a fiber thread started, 1
  // ChangeThread to the running thread, 2 a fiber switch came back, 3 a critical-section
  // call, 4 an unknown dispatch survived.
  int pc0_reason = 0;
  PsxRing<PsxThreadCtxRecord, PSX_SCHED_RING_SIZE> thread_ctx_ring;
  PsxSchedEscapeRecord escape_ring[PSX_SCHED_RING_SIZE] = {};
  uint64_t escape_ring_seq = 0;
};
extern PsxScheduler g_sched;
// The record of thread context saves and restores (the debug server's thread view).
const PsxRing<PsxThreadCtxRecord, PSX_SCHED_RING_SIZE> &psx_scheduler_thread_ring();
