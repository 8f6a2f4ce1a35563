// The diagnostic state the rest of the runtime writes into and the crash report, the
// freeze dumps and the debug commands read: register reads of the registered context,
// the RAM read watch with the one-frame memory-access record, unknown dispatch targets,
// BIOS calls, the cycle watch and the dirty-RAM break, and the movie-quiet switch.
// These behave the same whether or not the debug server runs; all of them run on the
// emulation thread with plain stores.
#pragma once
#include <cstdint>

#include "psx_cpu.h"

// Register 31 (ra) or 29 (sp) of the registered context; 0 without one.
uint32_t debug_guest_ra();
uint32_t debug_guest_sp();

// ---- RAM read watch and the one-frame memory-access record -----------------------------

constexpr uint32_t kMemRecordCapacity = 400000;
enum MemRecordKind : uint8_t { MEMREC_RAMW = 0, MEMREC_SPW = 1, MEMREC_MMIOW = 2, MEMREC_MMIOR = 3, MEMREC_RAMR = 4 };
struct MemRecord {
  uint8_t kind;
  uint32_t address, value, pc, ra;
  uint64_t cycle;
};
// Watches 32-bit RAM reads in [lo, hi); a window with lo not below hi leaves the watch
// off.
void debug_read_watch_set(uint32_t lo, uint32_t hi);
// Records during presented frame `frame` (negative: never); clears the record.
void debug_record_frame_arm(int64_t frame);
// A 32-bit RAM read while the watch is active (PsxDebugHooks::trace_ram_read_watch).
void debug_server_trace_ram_read_watch(uint32_t address, uint32_t value);
int64_t debug_record_armed_frame();  // -1: disarmed
uint32_t debug_record_count();
uint32_t debug_record_overflow();
const MemRecord *debug_record_get(uint32_t i);  // null past the count

// ---- unknown dispatch targets ----------------------------------------------------------

constexpr uint32_t kUnknownRingSize = 65536;
constexpr uint32_t kUnknownUniqueSlots = 1024;
struct UnknownDispatch {
  uint64_t seq;
  uint32_t address, phys, ra, a0, a1, frame;
};
// A dispatch target no code covers (PsxDebugHooks::unknown_dispatch_record).
void debug_unknown_dispatch_record(uint32_t address, uint32_t phys, uint32_t ra, uint32_t a0, uint32_t a1);
// The record at index % 65,536, and the number ever recorded.
void debug_crash_trace_unknown_get(UnknownDispatch *out, uint64_t index);
uint64_t debug_crash_trace_unknown_seq_get();
// Distinct physical addresses counted, and their counts (0 for an address not counted).
uint32_t debug_unknown_unique_count();
uint64_t debug_unknown_unique_hits(uint32_t phys);
// The summary the debug server reports: up to `max` counted addresses, highest count
// first (ties to the lower slot), into phys/counts; the number written. Afterwards the
// counts start again from the records the ring still holds.
uint32_t debug_unknown_summary(uint32_t max, uint32_t *phys, uint64_t *counts);

// ---- BIOS calls --------------------------------------------------------------------------

constexpr uint32_t kBiosCallRingSize = 65536;
constexpr uint32_t kBiosCallUniqueSlots = 2048;
struct BiosCallRecord {
  uint64_t seq;
  uint32_t table, index, function, a0, a1, a2, a3, ra, current_func, frame;
  uint8_t in_exception;
};
void debug_bioscall_record(uint32_t table, uint32_t index, uint32_t function, uint32_t a0, uint32_t a1, uint32_t a2,
                         uint32_t a3, uint32_t ra);
uint64_t debug_bioscall_total();
int debug_bioscall_get(uint64_t seq, BiosCallRecord *out);
uint32_t debug_bioscall_unique_count();
uint64_t debug_bioscall_unique_hits(uint32_t table, uint32_t index);
// Slot i (0..2,047) of the call count table: 1 with its call and count when it holds one.
int debug_bioscall_slot(uint32_t i, uint32_t *table, uint32_t *index, uint64_t *count);

// ---- cycle watch and dirty-RAM break -----------------------------------------------------

constexpr uint32_t kCycleWatchHits = 1024;
struct CycleWatchHit {
  uint32_t index, phys;
  uint64_t cycles;  // the region's length, or the cycle of a hit without an end address
};
// Arms the cycle watch at `anchor` (physical compare; `end` 0: every visit of the anchor
// is a hit, else each anchor-to-end region is one) for `limit` hits (1..1,024; 0: 16).
void debug_cycle_watch_arm(uint32_t anchor, uint32_t end, uint32_t limit);
int debug_cycle_watch_armed();
uint32_t debug_cycle_watch_hit_count();
const CycleWatchHit *debug_cycle_watch_hit(uint32_t i);  // null past the count
// The armed addresses as given and physical, and the hit limit.
struct CycleWatchSetting {
  uint32_t anchor, anchor_phys, end, end_phys, limit;
};
void debug_cycle_watch_setting(CycleWatchSetting *out);
// Disarms and forgets the hits and addresses; the limit stays.
void debug_cycle_watch_clear();
struct DirtyBreakState {
  int active;
  uint32_t lo, hi;
  uint64_t hits;
  uint32_t target, ra, a0, a1, a2, a3, sp, frame;  // the last hit
};
// A one-shot break on a dispatch into [lo, hi) of interpreted RAM code; arming forgets
// the last hit's target, registers and frame (the hit count stays).
void debug_dirty_break_set(uint32_t lo, uint32_t hi);
void debug_dirty_break_clear();
void debug_dirty_break_state(DirtyBreakState *out);
// The cycle watch's and the dirty break's look at a dispatch to `address`; 1 when the
// break hit (nothing pauses: the hit is recorded for the commands).
int debug_server_dirty_break_maybe_pause(uint32_t address, CPUState *cpu);

// ---- movie quiet, last function entered --------------------------------------------------

// On only when asked and the movie-quiet switch allows it; returns the stored value.
int debug_server_set_fmv_quiet(int on);
int debug_server_fmv_quiet();
int debug_server_check_watchpoints();
void debug_server_log_call_entry_fn(uint32_t address);
// The crash report's host-stack profile: no profile is kept, so the fixed empty one.
int debug_ce_profile_json(char *buf, int size);
