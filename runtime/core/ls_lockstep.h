// Lockstep shadow comparison: native code (a translated game function, a natively built
// overlay function) runs first while every guest bus access is recorded into a trace;
// the interpreter then re-runs the same code from the same registers while the bus
// answers it from the trace instead of memory. The first difference in an access, or in
// the registers at the end, is a divergence.
#pragma once
#include <cstdint>

#include "psx_cpu.h"

// g_ls_mode (psx_cpu.h): 0 off, 1 recording, 2 replaying; the bus reads it.
// Every write of it goes through here: the timed forms' gates follow it.
inline void ls_set_mode(int mode) {
  g_ls_mode = mode;
  psx_tf_gate_set(PSX_TFG_LOCKSTEP, mode != 0);
}
// The mode, for readers in other modules: the bus holds the reference (fetched once), the
// rest ask; whether it is on at all is psx_tf_gate_closed(PSX_TFG_LOCKSTEP).
const int &ls_mode();
// g_ls_suppress_record (psx_cpu.h): while positive the bus records nothing.

// ---- the bus's hooks -------------------------------------------------------------------

// Recording: appends the access and returns `value`. Replay: matches the access against
// the trace and answers a read with the recorded value (memory is never touched).
uint32_t ls_read_hook(uint32_t address, uint32_t size, uint32_t value);
void ls_write_hook(uint32_t address, uint32_t size, uint32_t value);
// A recorded run did something replay cannot reproduce (a store with the cache isolated).
void ls_shadow_record_unreplayable();
// A guest exception (interrupt, system call) is being entered: the run that sees one is
// not replayed.
void ls_note_exception_entry();
// Bracket host work that must stay out of traces (never below zero); reset clears it.
void ls_suppress_begin();
void ls_suppress_end();
void ls_suppress_reset();

// ---- shadow check (the native overlay loader) --------------------------------------------
// Strictly: record_begin, native call, record_end, replay_begin, interpreted run,
// replay_end (or abort when the loader escapes the run).

int ls_shadow_record_begin();
// 1 when the trace can be replayed (neither overflowed nor unreplayable).
int ls_shadow_record_end(uint32_t *count, int *saw_exception);
int ls_shadow_replay_begin();
// 1 when the replay used the whole trace with no mismatch; each output is optional.
int ls_shadow_replay_end(uint32_t *cursor, uint32_t *kind, uint32_t *pc, uint32_t *addr, uint32_t *expected,
                         uint32_t *actual);
void ls_shadow_abort();

// ---- function-level comparison of translated game functions --------------------------------
// Active while the function window is set (frames [lo, hi], hi non-zero). The dispatcher
// arms a segment before it runs a translated function, starts the recording at the
// function's first leader and finishes after the call: the interpreter replays the
// segment and the first divergence is latched.

void ls_func_set_window(uint32_t lo, uint32_t hi);
// The window's last frame (0: no window); every dispatch of a translated function asks,
// and keeps the reference.
const uint32_t &ls_func_window_end();
void ls_func_set_record_only(int flag);
// 1 when a segment was armed for `entry`.
int ls_func_enter(CPUState *cpu, uint32_t entry);
// `handled`: the call ran the function.
void ls_func_exit(CPUState *cpu, uint32_t entry, int handled);
// A long jump abandoned the running guest activity: an armed segment is dropped.
void ls_func_abandon();
// Mod function-entry hooks ran at `entry` before its first instruction and left `cpu`:
// the comparison of the segment that starts there starts from these registers.
void ls_rebase_at_entry(uint32_t entry, const CPUState *cpu);

// ---- block-level window ------------------------------------------------------------------
// With a window set, each leader a translated block reports ends the previous block's
// recording (replayed at once, up to this leader) and starts the next.

void ls_set_window(uint32_t lo, uint32_t hi);
void ls_set_record_only(int flag);
extern int g_ls_dirty_observe;  // leaders are observed but start no recording
// A leader at `pc` with the registers at that point (function mode: the first leader
// of the armed segment starts its recording).
void ls_at_leader(uint32_t pc, const CPUState *snapshot);

// ---- reports -----------------------------------------------------------------------------

struct LsTraceRecord {
  uint8_t kind;  // 0 read, 1 write
  uint8_t size;  // bytes: 1, 2 or 4
  uint32_t address;
  uint32_t value;
};

// Function-level kinds.
enum LsFuncKind {
  LSF_NONE,
  LSF_GPR,
  LSF_HI,
  LSF_LO,
  LSF_PC,
  LSF_WRITE_VAL,
  LSF_READ_ADDR,
  LSF_WRITE_ADDR,
  LSF_TRACE_EXHAUSTED,
  LSF_TRACE_LEFTOVER,
  LSF_PATH_CAP,
  LSF_UNSUPPORTED
};
// Block-level kinds.
enum LsBlockKind {
  LSB_NONE,
  LSB_REG,
  LSB_HI,
  LSB_LO,
  LSB_WRITE_VAL,
  LSB_READ_ADDR,
  LSB_WRITE_ADDR,
  LSB_TRACE_EXHAUSTED,
  LSB_COMPILED_EXTRA_OPS,
  LSB_PATH_CAP
};
const char *ls_func_kind_name(uint32_t kind);
const char *ls_block_kind_name(uint32_t kind);

// The first divergence of a level (latched once, never cleared) and its counts. `where`
// is the function entry or the block address.
struct LsDivergence {
  uint32_t found, kind, frame, where, pc, addr, expected, actual, reg;
  uint32_t trace_ops, replay_ops, steps;
  LsTraceRecord trace[48];
  uint32_t trace_n, div_idx;
};
struct LsFuncCounts {
  uint64_t segments_checked, skipped_irq, skipped_overflow, skipped_unhandled, skipped_conflict, skipped_disabled;
};
void ls_func_divergence(LsDivergence *out, LsFuncCounts *counts);
void ls_block_divergence(LsDivergence *out, uint64_t *blocks_checked);

// One JSON object each; the characters written.
int ls_get_diverge_json(char *buf, int size);
int ls_get_func_json(char *buf, int size);

// Power-on: no window, no recording or replay, no trace, nothing latched or counted.
void ls_reset();
