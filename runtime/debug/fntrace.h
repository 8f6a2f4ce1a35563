// Function-entry trace: the hook the dispatcher calls for every guest address it takes
// up. It keeps the last 128 dispatches, the changes of the guest stack's 64 KiB region
// and an optional log of function entries with their arguments (for armed targets, or
// all), and it drives the per-dispatch services in one fixed order: the mod runtime's
// notification, the text translation hook, the parity trace, the bail ledger and the
// game-start detection (the first, second, third and last only while their bit of the
// dispatch watch is set, psx_dispatch_watch). Everything runs on the emulation thread.
#pragma once
#include <cstdint>

#include "psx_cpu.h"

constexpr uint32_t kDispTailSize = 128;
constexpr uint32_t kSpRegionRingSize = 512;
constexpr uint32_t kFnLogSize = 4194304;
constexpr uint32_t kFnTraceMaxArmed = 32;

struct DispTailRecord {
  uint64_t cycle;
  uint32_t target, ra, sp;
};
struct SpRegionRecord {
  uint64_t seq, cycle;
  uint32_t prev_sp, new_sp, target, ra;
  uint32_t thread;  // the current guest thread's control block (0 when none)
  uint32_t frame;
};
struct FnLogRecord {
  uint32_t frame, target, ra, a0, a1, a2, a3, s3, sp;
};

// The dispatcher's hook (PsxDebugHooks::fntrace_record).
void fntrace_record(CPUState *cpu, uint32_t target);

// The services the trace drives at each dispatch, called in this order (the parity
// trace comes between translation and the bail ledger). Tests replace them to watch
// the order; null puts back the system's own.
struct FntraceServices {
  void (*mod_notice)(uint32_t target);
  void (*translate)(CPUState *cpu, uint32_t target);
  void (*bail_record)(uint32_t func, uint32_t sp, uint32_t target, uint32_t ra);
  void (*mark_game_started)(CPUState *cpu, uint32_t target);
};
const FntraceServices &fntrace_default_services();
void fntrace_set_services(const FntraceServices *services);

// -1 logs every dispatch; 0 clears the armed targets and that; another value is armed
// unless it is already or 32 are.
void fntrace_arm(int target);
void fntrace_arm_clear();
uint32_t fntrace_arm_count();
uint32_t fntrace_arm_get(unsigned i);  // 0 past the count
// Arms from a list: tokens separated by blanks, commas or semicolons; "all" (any case)
// logs every dispatch, a number in any C base is applied as by fntrace_arm, anything
// else is skipped.
void fntrace_arm_from_text(const char *text);
// Reads "PSX_FNTRACE_ALL" (the machine reset does, through the debug hooks).
void fntrace_read_switches();
// Whether every dispatch is logged (the record-all flag or the developer switch).
int fntrace_logs_all();
// Empties the function log (its records stay until overwritten).
void fntrace_clear();

// The rings' totals and their records while kept (1), else 0.
uint64_t fntrace_total();
int fntrace_get(uint64_t seq, FnLogRecord *out);
uint64_t fntrace_disp_tail_total();
int fntrace_disp_tail_get(uint64_t seq, DispTailRecord *out);
uint64_t fntrace_sp_region_total();
int fntrace_sp_region_get(uint64_t seq, SpRegionRecord *out);
