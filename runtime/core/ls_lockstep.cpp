// Lockstep shadow comparison of native guest code against the interpreter. Owns the
// access trace, the recording and replay modes the bus consults, the shadow check's
// owner, the function-level and block-level windows with their segments, and the two
// latched divergence records with their JSON reports.
#include "runtime/core/ls_lockstep.h"

#include <cstring>

#include "runtime/core/gte_precision.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/machine.h"
#include "runtime/core/memory.h"
#include "runtime/core/timing.h"
#include "runtime/support/json_writer.h"

// The RAM size, read on hot paths: the reference is fetched once.
static const uint32_t &s_ram_bytes = memory_get_ram_bytes();

// 0 passes accesses through, 1 appends them to the trace, 2 checks them against it. The shadow
// check and both window levels share this mode and the one trace, so each refuses to record while
// another is recording.
int g_ls_mode = 0;
const int &ls_mode() { return g_ls_mode; }
int g_ls_suppress_record = 0;
// While this is set no new block recording starts.
int g_ls_dirty_observe = 0;

// The trace holds at most this many accesses; the step limits end a replay that never comes to its
// goal.
enum : uint32_t { kTraceCap = 65536, kFuncStepCap = 250000, kBlockStepCap = 512 };
// No owner must stay 0: the window code tests the owner as a plain truth value.
enum { kOwnerNone, kOwnerRecord, kOwnerReplay };
enum { kMismatchRead = 1, kMismatchWrite = 2, kMismatchValue = 3 };

static LsTraceRecord s_ls_trace[kTraceCap];
static uint32_t s_ls_trace_n = 0;    // records written
static uint32_t s_ls_trace_idx = 0;  // replay cursor
// Both flags mark a trace that cannot stand for the run: accesses were dropped, or something
// happened that a replay cannot repeat. They last until the trace is cleared.
static uint8_t s_ls_overflow = 0;
static uint8_t s_ls_unreplayable = 0;
// First replay mismatch: its kind, the replaying instruction, the interpreter's address,
// its expected value (the address for kinds 1-2, the written value for kind 3) and the
// recorded one.
static uint8_t s_ls_mismatch = 0;
static uint32_t s_ls_m_kind = 0, s_ls_m_pc = 0, s_ls_m_addr = 0, s_ls_m_exp = 0, s_ls_m_act = 0;
static uint8_t s_ls_replay_done = 0;  // the replay asked for more than was recorded
static uint32_t s_ls_cur_pc = 0;

static int s_ls_shadow_owner = kOwnerNone;
static uint8_t s_ls_shadow_saw_exception = 0;

// Block-level window.
static uint32_t s_ls_frame_lo = 0, s_ls_frame_hi = 0;
// Counts recorded blocks as checked without replaying them.
static int s_ls_record_only = 0;
static int s_ls_prev_valid = 0;  // a block is being recorded
static uint32_t s_ls_block = 0;
static CPUState s_ls_R0;
static LsDivergence s_ls_div;
static uint64_t s_ls_blocks_checked = 0;

// Function-level window.
static uint32_t s_lsf_frame_lo = 0, s_lsf_frame_hi = 0;
static int s_lsf_record_only = 0;
static int s_lsf_active = 0;  // a segment is armed
static int s_lsf_saw_irq = 0;
static int s_lsf_recording = 0;
// The dispatch entry is what the exit has to match; the segment entry moves to the first leader
// seen, which is where the replay starts.
static uint32_t s_lsf_dispatch_entry = 0, s_lsf_entry = 0, s_lsf_frame = 0;
static CPUState s_lsf_R0;
static LsDivergence s_lsf_div;
static LsFuncCounts s_lsf_counts;

static uint32_t current_frame() { return psx_machine_frame(); }
// Drops the segment bits, so 0x80010000 and 0xA0010000 both become 0x00010000 and compare equal.
static uint32_t phys(uint32_t a) { return a & 0x1FFFFFFF; }

// ---- trace ---------------------------------------------------------------------------------

static void trace_clear() {
  // The records themselves stay; only the count says how many are valid.
  s_ls_trace_n = 0;
  s_ls_overflow = 0;
  s_ls_unreplayable = 0;
}

static void replay_cursor_clear() {
  s_ls_trace_idx = 0;
  s_ls_mismatch = 0;
  // The other mismatch fields keep their old values and mean something only while the kind is not
  // 0.
  s_ls_m_kind = 0;
  s_ls_replay_done = 0;
}

static void record(uint8_t kind, uint32_t address, uint32_t size, uint32_t value) {
  // A full trace keeps its first records and drops the rest; the flag then keeps it from being
  // replayed.
  if (s_ls_trace_n >= kTraceCap) {
    s_ls_overflow = 1;
    return;
  }
  s_ls_trace[s_ls_trace_n++] = LsTraceRecord{kind, (uint8_t)size, address, value};
}

static void note_mismatch(uint32_t kind, uint32_t address, uint32_t expected, uint32_t actual) {
  // Only the first mismatch is kept, since later ones may merely follow from it.
  if (s_ls_mismatch) return;
  s_ls_mismatch = 1;
  s_ls_m_kind = kind;
  s_ls_m_pc = s_ls_cur_pc;
  s_ls_m_addr = address;
  s_ls_m_exp = expected;
  s_ls_m_act = actual;
}

// When replaying, the recorded value is returned in place of the live one, so the interpreter sees
// what the native code saw even if memory has changed since. Trace kind 0 is a read, 1 a write.
uint32_t ls_read_hook(uint32_t address, uint32_t size, uint32_t value) {
  if (g_ls_mode == 1) {
    record(0, address, size, value);
    return value;
  }
  if (g_ls_mode != 2) return value;
  // The interpreter made more accesses than were recorded. The 0 only lets the current instruction
  // finish; the replay loop stops right after it.
  if (s_ls_trace_idx >= s_ls_trace_n) {
    s_ls_replay_done = 1;
    return 0;
  }
  const LsTraceRecord &r = s_ls_trace[s_ls_trace_idx];
  // The cursor stays put on a mismatch, so it still names the offending record. A different size
  // or a write in this place counts as well, so the expected and actual addresses in the report
  // can be equal.
  if (r.kind == 0 && r.size == size && r.address == address) {
    s_ls_trace_idx++;
    return r.value;
  }
  note_mismatch(kMismatchRead, address, address, r.address);
  return 0;
}

// In a replay the write is only compared with the trace; nothing is stored here.
void ls_write_hook(uint32_t address, uint32_t size, uint32_t value) {
  if (g_ls_mode == 1) {
    record(1, address, size, value);
    return;
  }
  if (g_ls_mode != 2) return;
  if (s_ls_trace_idx >= s_ls_trace_n) {
    s_ls_replay_done = 1;
    return;
  }
  const LsTraceRecord &r = s_ls_trace[s_ls_trace_idx];
  if (r.kind == 1 && r.size == size && r.address == address) {
    // A wrong value still uses up its record, because the access itself matched. A replay can
    // therefore use the whole trace and yet have failed.
    if (r.value != value) note_mismatch(kMismatchValue, address, value, r.value);
    s_ls_trace_idx++;
    return;
  }
  note_mismatch(kMismatchWrite, address, address, r.address);
}

void ls_suppress_begin() { g_ls_suppress_record++; }

void ls_suppress_end() {
  // An unmatched end is ignored, so the count never goes negative.
  if (g_ls_suppress_record > 0) g_ls_suppress_record--;
}

void ls_suppress_reset() { g_ls_suppress_record = 0; }

// An exception puts accesses of its own into the run. An armed segment is later skipped for it,
// while the shadow check only passes the fact on to its caller.
void ls_note_exception_entry() {
  if (s_lsf_active) s_lsf_saw_irq = 1;
  if (s_ls_shadow_owner == kOwnerRecord) s_ls_shadow_saw_exception = 1;
}

// ---- shadow check ------------------------------------------------------------------------

int ls_shadow_record_begin() {
  // Refuses while anyone else is using the trace, or has armed a segment that will, because
  // clearing it would destroy their recording.
  if (s_ls_shadow_owner != kOwnerNone || g_ls_mode || g_ls_replay_active || s_lsf_active || s_ls_prev_valid) return 0;
  trace_clear();
  replay_cursor_clear();
  s_ls_shadow_saw_exception = 0;
  s_ls_shadow_owner = kOwnerRecord;
  ls_set_mode(1);
  return 1;
}

// The outputs are filled in even when the trace is unusable. The result says only whether it can
// be replayed; an exception during the run is reported apart and does not change it.
int ls_shadow_record_end(uint32_t *count, int *saw_exception) {
  if (s_ls_shadow_owner != kOwnerRecord) return 0;
  ls_set_mode(0);
  s_ls_shadow_owner = kOwnerNone;
  if (count) *count = s_ls_trace_n;
  if (saw_exception) *saw_exception = s_ls_shadow_saw_exception;
  return !s_ls_unreplayable && !s_ls_overflow;
}

void ls_shadow_record_unreplayable() {
  // Ignored when nothing is being recorded, so the flag cannot spoil a trace that is already
  // complete.
  if (s_ls_shadow_owner == kOwnerRecord || s_lsf_recording || s_ls_prev_valid) s_ls_unreplayable = 1;
}

// Replays whatever the trace holds, so it has to follow its own recording before another one
// clears the trace.
int ls_shadow_replay_begin() {
  if (s_ls_shadow_owner != kOwnerNone || g_ls_mode || g_ls_replay_active || s_ls_overflow || s_ls_unreplayable)
    return 0;
  replay_cursor_clear();
  s_ls_shadow_owner = kOwnerReplay;
  timing_set_replay_active(1);
  ls_set_mode(2);
  return 1;
}

int ls_shadow_replay_end(uint32_t *cursor, uint32_t *kind, uint32_t *pc, uint32_t *addr, uint32_t *expected,
                         uint32_t *actual) {
  if (s_ls_shadow_owner != kOwnerReplay) return 0;
  ls_set_mode(0);
  timing_set_replay_active(0);
  s_ls_shadow_owner = kOwnerNone;
  if (cursor) *cursor = s_ls_trace_idx;
  if (kind) *kind = s_ls_m_kind;
  if (pc) *pc = s_ls_m_pc;
  if (addr) *addr = s_ls_m_addr;
  if (expected) *expected = s_ls_m_exp;
  if (actual) *actual = s_ls_m_act;
  // All three are needed: the cursor catches accesses that were never made, the done flag catches
  // extra ones, and the mismatch flag catches wrong values, which move the cursor on.
  return s_ls_trace_idx == s_ls_trace_n && !s_ls_replay_done && !s_ls_mismatch;
}

// Works from any state and whoever the owner is; the trace contents are left alone.
void ls_shadow_abort() {
  ls_set_mode(0);
  timing_set_replay_active(0);
  s_ls_shadow_owner = kOwnerNone;
  s_ls_shadow_saw_exception = 0;
}

// ---- replay ----------------------------------------------------------------------------------

// What a replay must not run on its copy of the context: traps and COP0 writes reach
// live machine state (exception delivery, the thread scheduler).
static bool replay_refuses(uint32_t w) {
  const uint32_t op = w >> 26;
  if (op == 0 && ((w & 63) == 0x0C || (w & 63) == 0x0D)) return true;   // SYSCALL, BREAK
  // Register reads (MFC0 and CFC0, fields 0 and 2) may run. 0x40026000 has field 0 and is
  // accepted; 0x40826000 has field 4, a write to COP0, and is refused.
  return op == 0x10 && ((w >> 21) & 31) != 0 && ((w >> 21) & 31) != 2;  // MTC0, CTC0, RFE
}

// The interpreter's state that a replay must leave as it found it.
struct ReplaySaved {
  InterpUnsupported unsupported;
  uint32_t last_store_pc, current_func;
  uint64_t insns_run;
  uint32_t ld_delay[4];
  int sandbox;  // this replay opened the GTE's sandbox
};

// A replay runs the code a second time for comparison: its GTE work leaves no precise
// values, caches or statistics behind.
static ReplaySaved replay_enter() {
  ReplaySaved s{interp_unsupported(),
                g_debug_last_store_pc, memory_current_function(), interp_insns_run(), {}, gte_replay_side_effects_begin()};
  // Saved first, then discarded: the replay starts with no load pending, and the live pending load
  // comes back on leaving.
  dirty_ram_ld_delay_save(s.ld_delay);
  dirty_ram_ld_delay_discard();
  replay_cursor_clear();
  timing_set_replay_active(1);
  ls_set_mode(2);
  return s;
}

static void replay_leave(const ReplaySaved &s) {
  // Closed only when this replay opened it, so a sandbox that was already open stays open.
  if (s.sandbox) gte_replay_side_effects_end();
  ls_set_mode(0);
  timing_set_replay_active(0);
  interp_set_unsupported(s.unsupported);
  g_debug_last_store_pc = s.last_store_pc;
  memory_set_current_function(s.current_func);
  interp_set_insns_run(s.insns_run);
  dirty_ram_ld_delay_restore(s.ld_delay);
}

// Reached and transfer are normal ends; the others mean the replay could not follow the recorded
// run.
enum ReplayStop { kStopReached, kStopTransfer, kStopCap, kStopMismatch, kStopUnsupported };

// Where a replay ends: after reaching `end` (physical; 0 = nowhere), once the whole trace
// was used when `need_trace_end`; after the first control transfer when
// `stop_at_transfer`; after `cap` steps at the latest.
struct ReplayGoal {
  uint32_t end;
  bool need_trace_end, stop_at_transfer;
  uint32_t cap;
};

struct ReplayResult {
  ReplayStop stop;
  uint32_t steps, pc;  // steps run, the continuation where the replay stopped
  // The first time the replay reached `end` with records left over (a loop may pass
  // there before the recorded run left): the steps and cursor then.
  bool leftover_at_end;
  uint32_t leftover_steps, leftover_idx;
};

// Steps the copy `c` from `pc` instruction by instruction (a transfer with its delay
// slot is one step).
static ReplayResult replay_run(CPUState &c, uint32_t pc, const ReplayGoal &goal) {
  ReplayResult r{kStopCap, 0, pc, false, 0, 0};
  for (;;) {
    // Tested before the step, so at most `cap` steps run.
    if (r.steps >= goal.cap) {
      r.stop = kStopCap;
      break;
    }
    uint32_t word = 0, next = pc + 4;
    // Cleared before each instruction, so that the flag read after execution speaks of this one
    // alone.
    interp_unsupported_clear();
    // Set before execution because the bus hooks use it to name the instruction behind a mismatch.
    s_ls_cur_pc = pc;
    if (!interp_fetch(pc, &word) || replay_refuses(word)) {
      r.stop = kStopUnsupported;
      break;
    }
    const int transferred = exec_one_fetched(&c, pc, word, &next);
    if (interp_unsupported_seen()) {
      r.stop = kStopUnsupported;
      break;
    }
    r.steps++;
    // A transfer leaves its target in the copy's pc; otherwise the next address comes from the
    // step itself.
    pc = transferred ? c.pc : next;
    // Tested before the goal, so a wrong access in the last instruction is not hidden by arriving
    // at the end.
    if (s_ls_mismatch || s_ls_replay_done) {
      r.stop = kStopMismatch;
      break;
    }
    if (goal.end && phys(pc) == goal.end) {
      // With 10 records and the cursor at 6 on the first arrival, the steps and the 6 are noted
      // and the loop goes on. If a later pass arrives with the cursor at 10, the replay has
      // reached its goal.
      if (!goal.need_trace_end || s_ls_trace_idx == s_ls_trace_n) {
        r.stop = kStopReached;
        break;
      }
      if (!r.leftover_at_end) r.leftover_at_end = true, r.leftover_steps = r.steps, r.leftover_idx = s_ls_trace_idx;
    }
    // Comes after the goal test, so a jump straight to the end counts as reached.
    if (transferred && goal.stop_at_transfer) {
      r.stop = kStopTransfer;
      break;
    }
  }
  r.pc = pc;
  return r;
}

// The trace's first records, kept with a divergence.
static void latch_trace(LsDivergence &d) {
  // Only the first 48 records are kept. The index and operation counts refer to the full trace, so
  // the index can lie beyond the kept part.
  d.trace_n = s_ls_trace_n < 48 ? s_ls_trace_n : 48;
  std::memcpy(d.trace, s_ls_trace, sizeof(LsTraceRecord) * d.trace_n);
  d.div_idx = s_ls_trace_idx;
  d.trace_ops = s_ls_trace_n;
  d.replay_ops = s_ls_trace_idx;
  d.found = 1;
}

// A bus mismatch's kind at each level.
static uint32_t mismatch_kind(bool func) {
  // With no mismatch noted, the callers come here only because the trace ran out, which is the
  // default case.
  switch (s_ls_m_kind) {
    case kMismatchRead: return func ? (uint32_t)LSF_READ_ADDR : (uint32_t)LSB_READ_ADDR;
    case kMismatchWrite: return func ? (uint32_t)LSF_WRITE_ADDR : (uint32_t)LSB_WRITE_ADDR;
    case kMismatchValue: return func ? (uint32_t)LSF_WRITE_VAL : (uint32_t)LSB_WRITE_VAL;
    default: return func ? (uint32_t)LSF_TRACE_EXHAUSTED : (uint32_t)LSB_TRACE_EXHAUSTED;
  }
}

// ---- function level -------------------------------------------------------------------------

void ls_func_set_window(uint32_t lo, uint32_t hi) {
  // An upper bound of 0 turns the function level off; both bounds are inclusive.
  s_lsf_frame_lo = lo;
  s_lsf_frame_hi = hi;
}

void ls_func_set_record_only(int flag) { s_lsf_record_only = flag != 0; }

static void lsf_latch(uint32_t kind, uint32_t pc, uint32_t addr, uint32_t expected, uint32_t actual, uint32_t reg,
                      uint32_t steps) {
  LsDivergence &d = s_lsf_div;
  d = LsDivergence{};
  d.kind = kind;
  d.frame = s_lsf_frame;
  d.where = s_lsf_entry;
  d.pc = pc;
  d.addr = addr;
  d.expected = expected;
  d.actual = actual;
  d.reg = reg;
  d.steps = steps;
  latch_trace(d);
}

// The interpreter re-runs the segment from its first leader's registers; `cpu` holds
// where and with what the translated code ended.
static void lsf_replay_and_compare(CPUState *cpu, uint32_t entry) {
  // The replay runs on a copy, so the live registers stay as the translated code left them.
  CPUState c = s_lsf_R0;
  c.pc = entry;
  const uint32_t end = cpu->pc;
  const ReplaySaved saved = replay_enter();
  // The end alone is not enough: every recorded access must be used too, since a loop may pass
  // that address early.
  const ReplayResult r = replay_run(c, entry, ReplayGoal{phys(end), true, false, kFuncStepCap});
  replay_leave(saved);
  s_lsf_counts.segments_checked++;
  if (s_lsf_div.found) return;
  // Checked before the mismatches. Past the first arrival the replay may run code the translation
  // never ran, so a later mismatch can be a mere consequence of the missing accesses.
  if (r.stop != kStopReached && r.leftover_at_end) {
    // It came to where the translation left, with accesses still to make.
    const LsTraceRecord &t = s_ls_trace[r.leftover_idx];
    lsf_latch(LSF_TRACE_LEFTOVER, end, t.address, 0, t.value, 0, r.leftover_steps);
    // The latch took the cursor from where the replay finally stopped; it is put back to the first
    // record left unused at the first arrival.
    s_lsf_div.div_idx = s_lsf_div.replay_ops = r.leftover_idx;
  } else if (r.stop == kStopUnsupported) {
    lsf_latch(LSF_UNSUPPORTED, s_ls_cur_pc, 0, 0, 0, 0, r.steps);
  } else if (s_ls_mismatch) {
    lsf_latch(mismatch_kind(true), s_ls_m_pc, s_ls_m_addr, s_ls_m_exp, s_ls_m_act, 0, r.steps);
  } else if (s_ls_replay_done) {
    lsf_latch(LSF_TRACE_EXHAUSTED, s_ls_cur_pc, 0, 0, 0, 0, r.steps);
  } else if (r.stop != kStopReached) {
    // Only the step limit is left here, because this goal does not stop at transfers.
    lsf_latch(LSF_PATH_CAP, r.pc, 0, 0, 0, 0, r.steps);
  } else {
    // Registers are compared only after the whole path and all accesses agreed. The interpreter's
    // value is the expected one, and the first difference ends the comparison.
    for (uint32_t i = 0; i < 32; i++)
      if (c.gpr[i] != cpu->gpr[i]) return lsf_latch(LSF_GPR, r.pc, 0, c.gpr[i], cpu->gpr[i], i, r.steps);
    if (c.hi != cpu->hi) return lsf_latch(LSF_HI, r.pc, 0, c.hi, cpu->hi, 0, r.steps);
    if (c.lo != cpu->lo) return lsf_latch(LSF_LO, r.pc, 0, c.lo, cpu->lo, 0, r.steps);
  }
}

const uint32_t &ls_func_window_end() { return s_lsf_frame_hi; }

// Only arms the segment; recording starts at the first leader that follows. A call made while a
// segment is armed is counted as a conflict and leaves the outer segment armed.
int ls_func_enter(CPUState *cpu, uint32_t entry) {
  if (!s_lsf_frame_hi || !cpu || s_lsf_div.found) return 0;
  if (g_ls_replay_active || g_ls_mode || s_lsf_active || s_ls_shadow_owner) {
    s_lsf_counts.skipped_conflict++;
    return 0;
  }
  if (psx_get_in_exception()) {
    s_lsf_counts.skipped_irq++;
    return 0;
  }
  const uint32_t frame = current_frame();
  if (frame < s_lsf_frame_lo || frame > s_lsf_frame_hi) {
    s_lsf_counts.skipped_disabled++;
    return 0;
  }
  // The first 64 KB and anything outside RAM are passed over without a count: 0x80010000 is
  // accepted, 0x8000FFFC is not.
  if (phys(entry) < 0x10000 || phys(entry) >= s_ram_bytes) return 0;
  s_lsf_dispatch_entry = s_lsf_entry = entry;
  s_lsf_frame = frame;
  s_lsf_saw_irq = 0;
  s_lsf_recording = 0;
  s_lsf_active = 1;
  return 1;
}

// The armed segment's recording ends; the segment is disarmed.
static void lsf_disarm() {
  // Recording has to stop before a replay switches the mode itself, or further accesses would be
  // added to the trace.
  if (s_lsf_recording) ls_set_mode(0);
  s_lsf_active = 0;
}

void ls_func_exit(CPUState *cpu, uint32_t entry, int handled) {
  if (!s_lsf_active) return;
  // Read before the flag is cleared: a segment that never met a leader has no trace and counts as
  // unhandled.
  const int recorded = s_lsf_recording;
  lsf_disarm();
  s_lsf_recording = 0;
  // The first reason that applies wins, so one exit moves at most one counter. Only a clean trace
  // outside record-only mode is replayed.
  if (entry != s_lsf_dispatch_entry)
    s_lsf_counts.skipped_conflict++;
  else if (!recorded || !handled)
    s_lsf_counts.skipped_unhandled++;
  else if (s_lsf_saw_irq)
    s_lsf_counts.skipped_irq++;
  else if (s_ls_overflow || s_ls_unreplayable)
    s_lsf_counts.skipped_overflow++;
  else if (s_lsf_record_only)
    s_lsf_counts.segments_checked++;
  else if (!s_lsf_div.found)
    lsf_replay_and_compare(cpu, s_lsf_entry);
}

void ls_rebase_at_entry(uint32_t entry, const CPUState *cpu) {
  // Starts the running recording over at its own entry: new registers and an empty trace, with the
  // overflow and unreplayable marks cleared as well. The exception mark stays.
  if (s_lsf_recording && s_lsf_entry == entry) {
    s_lsf_R0 = *cpu;
    trace_clear();
  }
}

// Gives up a segment that will have no regular exit, so that the next one can be armed.
void ls_func_abandon() {
  if (!s_lsf_active) return;
  lsf_disarm();
  s_lsf_recording = 0;
  s_lsf_counts.skipped_unhandled++;
}

// ---- block level -----------------------------------------------------------------------------

void ls_set_window(uint32_t lo, uint32_t hi) {
  s_ls_frame_lo = lo;
  s_ls_frame_hi = hi;
}

void ls_set_record_only(int flag) { s_ls_record_only = flag != 0; }

// Replays one block up to the next leader or its first transfer. Only bus accesses are compared at
// this level; the final registers are not.
static void lsb_replay(uint32_t leader) {
  CPUState c = s_ls_R0;
  // Forces a cached-segment address, so a block noted as 0x00012340 is run from 0x80012340.
  const uint32_t start = s_ls_block | 0x80000000u;
  c.pc = start;
  const ReplaySaved saved = replay_enter();
  // The end of the trace is not demanded here, so records left over can be reported as extra
  // accesses of the compiled code.
  const ReplayResult r = replay_run(c, start, ReplayGoal{phys(leader), false, true, kBlockStepCap});
  replay_leave(saved);
  s_ls_blocks_checked++;
  if (s_ls_div.found) return;
  uint32_t kind = LSB_NONE;
  // Bus mismatches come first because they name the exact access; leftover records mean something
  // only when the replay ended normally.
  if (s_ls_mismatch || s_ls_replay_done)
    kind = mismatch_kind(false);
  else if (r.stop == kStopCap || r.stop == kStopUnsupported)
    kind = LSB_PATH_CAP;
  else if (s_ls_trace_idx < s_ls_trace_n)
    kind = LSB_COMPILED_EXTRA_OPS;
  if (kind == LSB_NONE) return;
  LsDivergence &d = s_ls_div;
  d = LsDivergence{};
  d.kind = kind;
  d.frame = current_frame();
  d.where = s_ls_block;
  d.pc = s_ls_mismatch ? s_ls_m_pc : r.pc;
  d.addr = s_ls_mismatch ? s_ls_m_addr : 0;
  d.expected = s_ls_mismatch ? s_ls_m_exp : 0;
  d.actual = s_ls_mismatch ? s_ls_m_act : 0;
  d.steps = r.steps;
  latch_trace(d);
}

// Each leader does two jobs at block level: it closes and checks the block recorded so far, then
// opens the next with the registers given. An armed function segment takes precedence, and only
// its first leader counts.
void ls_at_leader(uint32_t pc, const CPUState *snapshot) {
  if (!snapshot || g_ls_replay_active) return;
  if (s_lsf_active) {  // function mode: the segment's first leader starts its recording
    if (s_lsf_recording) return;
    s_lsf_R0 = *snapshot;
    s_lsf_entry = pc;
    trace_clear();
    s_lsf_recording = 1;
    ls_set_mode(1);
    return;
  }
  if (!s_ls_frame_hi || s_ls_div.found || s_ls_shadow_owner) return;
  const uint32_t frame = current_frame();
  // On leaving the window a block still being recorded is dropped without a check.
  if (frame < s_ls_frame_lo || frame > s_ls_frame_hi) {
    if (s_ls_prev_valid) ls_set_mode(0);
    s_ls_prev_valid = 0;
    return;
  }
  if (s_ls_prev_valid) {
    // Recording is switched off first, so the replay's own accesses are checked against the trace
    // and not added to it.
    ls_set_mode(0);
    s_ls_prev_valid = 0;
    if (s_ls_overflow || s_ls_unreplayable) {
      // Too long or not reproducible: the block is not checked.
    } else if (s_ls_record_only) {
      s_ls_blocks_checked++;
    } else {
      lsb_replay(pc);
    }
  }
  if (phys(pc) < 0x10000 || phys(pc) >= s_ram_bytes || g_ls_dirty_observe || g_ls_mode) return;
  s_ls_R0 = *snapshot;
  s_ls_block = pc;
  trace_clear();
  s_ls_prev_valid = 1;
  // Switched on last, when the registers are saved and the trace is empty.
  ls_set_mode(1);
}

// ---- reports -----------------------------------------------------------------------------------

static const char *const kFuncKinds[] = {
    "none",           "gpr",      "hi",         "lo", "pc", "write-val", "read-addr", "write-addr", "trace-exhausted",
    "trace-leftover", "path-cap", "unsupported"};
static const char *const kBlockKinds[] = {
    "none",    "reg", "hi", "lo", "write-val", "read-addr", "write-addr", "trace-exhausted", "compiled-extra-ops",
    "path-cap"};

const char *ls_func_kind_name(uint32_t kind) {
  // A kind outside the table reads as "none" and does not index past its end.
  return kind < sizeof kFuncKinds / sizeof *kFuncKinds ? kFuncKinds[kind] : kFuncKinds[0];
}

const char *ls_block_kind_name(uint32_t kind) {
  return kind < sizeof kBlockKinds / sizeof *kBlockKinds ? kBlockKinds[kind] : kBlockKinds[0];
}

void ls_func_divergence(LsDivergence *out, LsFuncCounts *counts) {
  if (out) *out = s_lsf_div;
  if (counts) *counts = s_lsf_counts;
}

void ls_block_divergence(LsDivergence *out, uint64_t *blocks_checked) {
  if (out) *out = s_ls_div;
  if (blocks_checked) *blocks_checked = s_ls_blocks_checked;
}

// The divergence's common fields, `where` under its level's name.
static void json_divergence(PsxJsonWriter &j, const LsDivergence &d, const char *kind, const char *where) {
  // Leaves the JSON object open: the callers add their own fields, and the trace writer closes it.
  j.add(
      "{\"found\":%u,\"kind\":\"%s\",\"frame\":%u,\"%s\":\"0x%08X\",\"pc\":\"0x%08X\",\"addr\":\"0x%08X\","
      "\"interp_expected\":\"0x%08X\",\"compiled_actual\":\"0x%08X\",\"reg\":%u",
      d.found, kind, d.frame, where, d.where, d.pc, d.addr, d.expected, d.actual, d.reg);
}

static void json_trace(PsxJsonWriter &j, const LsDivergence &d) {
  j.add(",\"div_idx\":%u,\"trace\":[", d.div_idx);
  // An entry such as ,"W4:80012000=00000001" takes 23 characters, so stopping below 48 leaves room
  // for the closing brackets.
  for (uint32_t i = 0; i < d.trace_n && j.room() >= 48; i++) {
    const LsTraceRecord &r = d.trace[i];
    j.add("%s\"%c%d:%08X=%08X\"", i ? "," : "", r.kind ? 'W' : 'R', r.size, r.address, r.value);
  }
  j.add("]}");
}

int ls_get_diverge_json(char *buf, int size) {
  // A negative size is treated as 0, so it cannot turn into a huge unsigned one.
  PsxJsonWriter j(buf, size > 0 ? (size_t)size : 0);
  const LsDivergence &d = s_ls_div;
  json_divergence(j, d, ls_block_kind_name(d.kind), "block");
  j.add(",\"blocks_checked\":%llu,\"window\":[%u,%u]", (unsigned long long)s_ls_blocks_checked, s_ls_frame_lo,
        s_ls_frame_hi);
  json_trace(j, d);
  return j.written();
}

int ls_get_func_json(char *buf, int size) {
  PsxJsonWriter j(buf, size > 0 ? (size_t)size : 0);
  const LsDivergence &d = s_lsf_div;
  const LsFuncCounts &n = s_lsf_counts;
  json_divergence(j, d, ls_func_kind_name(d.kind), "entry");
  j.add(
      ",\"segments_checked\":%llu,\"skipped_irq\":%llu,\"skipped_overflow\":%llu,\"skipped_unhandled\":%llu,"
      "\"skipped_conflict\":%llu,\"skipped_disabled\":%llu,\"window\":[%u,%u],\"trace_ops\":%u,\"replay_ops\":%u,"
      "\"steps\":%u",
      (unsigned long long)n.segments_checked, (unsigned long long)n.skipped_irq, (unsigned long long)n.skipped_overflow,
      (unsigned long long)n.skipped_unhandled, (unsigned long long)n.skipped_conflict,
      (unsigned long long)n.skipped_disabled, s_lsf_frame_lo, s_lsf_frame_hi, d.trace_ops, d.replay_ops, d.steps);
  json_trace(j, d);
  return j.written();
}

// Recording and replay are switched off before the trace is cleared. Both windows become 0, so
// neither level runs until a window is set again, and the latched divergences are dropped, which
// would otherwise block new checks.
void ls_reset() {
  ls_set_mode(0);
  timing_set_replay_active(0);
  g_ls_suppress_record = 0;
  g_ls_dirty_observe = 0;
  trace_clear();
  replay_cursor_clear();
  s_ls_shadow_owner = kOwnerNone;
  s_ls_shadow_saw_exception = 0;
  s_ls_frame_lo = s_ls_frame_hi = 0;
  s_ls_record_only = s_ls_prev_valid = 0;
  s_ls_div = LsDivergence{};
  s_ls_blocks_checked = 0;
  s_lsf_frame_lo = s_lsf_frame_hi = 0;
  s_lsf_record_only = s_lsf_active = s_lsf_saw_irq = s_lsf_recording = 0;
  s_lsf_div = LsDivergence{};
  s_lsf_counts = LsFuncCounts{};
}
