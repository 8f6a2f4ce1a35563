// Function-entry trace: owns the dispatch tail, the stack-region ring with the previous
// sp, the function log (a static array: the bss costs nothing until armed targets fill
// it), the armed targets and the record-all flag, and the bail count last seen.
#include "runtime/debug/fntrace.h"

#include <cctype>
#include <cstdlib>

#include "runtime/content/text_xlate.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/segment_ledger.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/memory.h"
#include "runtime/core/timing.h"
#include "runtime/core/traps.h"
#include "runtime/debug/parity_trace.h"
#include "runtime/mods/mod_runtime.h"
#include "runtime/support/diag_stamp.h"
#include "runtime/support/ring.h"
#include "runtime/support/psx_switch.h"

// Read on every traced dispatch: the slot and the reference are fetched once.
static const uint64_t *const s_bail_flattened = psx_dispatch_bail_flattened_slot();
static const uint32_t &s_insn_log_frozen = interp_insn_log_frozen();
static const uint32_t &s_watch = psx_dispatch_watch();

static PsxRing<DispTailRecord, kDispTailSize> s_tail;
static PsxRing<SpRegionRecord, kSpRegionRingSize> s_sp_regions;
static PsxRing<FnLogRecord, kFnLogSize> s_log;
static uint32_t s_prev_sp = 0;
static uint32_t s_armed[kFnTraceMaxArmed];
static uint32_t s_armed_count = 0;
static bool s_record_all = false;
static uint64_t s_bails_seen = 0;

static const FntraceServices kServices = {mod_runtime_on_dispatch, text_xlate_on_dispatch, traps_bail_record,
                                          segment_ledger_maybe_mark_game_started};
static FntraceServices s_services = kServices;

static bool s_log_all_switch = false;  // "PSX_FNTRACE_ALL"

// The control block of the current guest thread: the word the kernel's pointer at
// guest 0x108 points to (0 while that pointer is 0). Peeked: no load side effects.
static uint32_t current_thread() {
  uint32_t table = 0, thread = 0;
  if (!psx_peek_word(0x108, &table) || !table || !psx_peek_word(table, &thread)) return 0;
  return thread;
}

static uint32_t parity_rw_cb(CPUState *cpu, uint32_t address) { return cpu->read_word(address); }

static bool logged(uint32_t target) {
  if (fntrace_logs_all()) return true;
  for (uint32_t i = 0; i < s_armed_count; i++)
    if (s_armed[i] == target) return true;
  return false;
}

// Whether any dispatch can be logged (targets armed, record-all or the switch): kept by
// whatever changes those, so an unarmed trace passes the log by with one test.
static bool s_log_any = false;
static void log_any_update() { s_log_any = s_armed_count || fntrace_logs_all(); }

// The stack moved to another 64 KiB region: out of line, it happens a few times a frame.
static __attribute__((noinline)) void note_sp_region(uint64_t cycle, uint32_t sp, uint32_t target, uint32_t ra) {
  if (s_prev_sp) {
    uint64_t seq;
    SpRegionRecord &r = s_sp_regions.push(&seq);
    r = SpRegionRecord{seq, cycle, s_prev_sp, sp, target, ra, current_thread(), diag_frame()};
  }
  s_prev_sp = sp;
}

// The bail ledger, the log's end and the log: looked at on every dispatch.
static inline void record_bails(uint32_t target, uint32_t ra, uint32_t sp) {
  if (const uint64_t flattened = *s_bail_flattened; flattened != s_bails_seen) {
    s_bails_seen = flattened;
    s_services.bail_record(memory_current_function(), sp, target, ra);
  }
}

static inline void record_log(CPUState *cpu, uint32_t target, uint32_t ra, uint32_t sp) {
  // The log ends at the guest's first jump into the lowest 64 bytes: that dispatch is
  // still logged, everything after it is not.
  const uint32_t frozen = s_insn_log_frozen;
  if ((target & 0x1FFFFFFF) < 0x40) interp_set_insn_log_frozen(1);
  if (!frozen && s_log_any && logged(target))
    s_log.push() =
        FnLogRecord{diag_frame(), target, ra, cpu->gpr[4], cpu->gpr[5], cpu->gpr[6], cpu->gpr[7], cpu->gpr[19], sp};
}

static inline void record_ring(uint32_t target, uint32_t ra, uint32_t sp) {
  const uint64_t cycle = psx_get_cycle_count();
  s_tail.push() = DispTailRecord{cycle, target, ra, sp};
  if ((sp ^ s_prev_sp) >> 16) note_sp_region(cycle, sp, target, ra);
}

// A dispatch some service watches: each one whose bit is set, in the fixed order.
static __attribute__((noinline)) void record_watched(CPUState *cpu, uint32_t target, uint32_t ra, uint32_t sp,
                                                     uint32_t watch) {
  if (watch & PSX_WATCH_ALL) watch = ~0u;
  if (watch & PSX_WATCH_MODS) s_services.mod_notice(target);
  record_ring(target, ra, sp);
  if (watch & PSX_WATCH_TRANSLATE) s_services.translate(cpu, target);
  if ((watch & PSX_WATCH_PARITY) && parity_trace_is_armed())
    parity_trace_record(PSX_PARITY_DISPATCH, target, ra, sp, target, parity_rw_cb, cpu);
  record_bails(target, ra, sp);
  if (watch & PSX_WATCH_GAME_START) {
    if (!fntrace_is_game_started()) s_services.mark_game_started(cpu, target);
    if (fntrace_is_game_started()) psx_dispatch_watch_clear(PSX_WATCH_GAME_START);
  }
  record_log(cpu, target, ra, sp);
}

// Translation alone (the sample game's tables are loaded in every run) keeps to the
// short path, translation last: with no bail to record and nothing to log, what
// follows it in the fixed order does not depend on what it changes. The short path
// calls nothing but the translation, in its tail: a move of the stack to another region
// and a jump into the lowest 64 bytes take the watched path, which does the same.
void fntrace_record(CPUState *cpu, uint32_t target) {
  const uint32_t ra = cpu->gpr[31], sp = cpu->gpr[29];
  const uint32_t watch = s_watch;
  if ((watch & ~(uint32_t)PSX_WATCH_TRANSLATE) || *s_bail_flattened != s_bails_seen || s_log_any ||
      ((sp ^ s_prev_sp) >> 16) || (target & 0x1FFFFFFF) < 0x40)
    return record_watched(cpu, target, ra, sp, watch);
  s_tail.push() = DispTailRecord{psx_get_cycle_count(), target, ra, sp};
  if (watch) s_services.translate(cpu, target);
}

const FntraceServices &fntrace_default_services() { return kServices; }

void fntrace_set_services(const FntraceServices *services) {
  s_services = services ? *services : kServices;
  if (services) psx_dispatch_watch_set(PSX_WATCH_ALL);
  else psx_dispatch_watch_clear(PSX_WATCH_ALL);
}

void fntrace_arm(int target) {
  if (target == -1) {
    s_record_all = true;
    log_any_update();
    return;
  }
  if (target == 0) {
    fntrace_arm_clear();
    return;
  }
  for (uint32_t i = 0; i < s_armed_count; i++)
    if (s_armed[i] == (uint32_t)target) return;
  if (s_armed_count < kFnTraceMaxArmed) s_armed[s_armed_count++] = (uint32_t)target;
  log_any_update();
}

void fntrace_arm_clear() {
  s_armed_count = 0;
  s_record_all = false;
  log_any_update();
}

uint32_t fntrace_arm_count() { return s_armed_count; }

uint32_t fntrace_arm_get(unsigned i) { return i < s_armed_count ? s_armed[i] : 0; }

static bool separator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',' || c == ';'; }

void fntrace_arm_from_text(const char *text) {
  if (!text) return;
  const char *p = text;
  while (*p) {
    if (separator(*p)) {
      p++;
      continue;
    }
    if (std::tolower((unsigned char)p[0]) == 'a' && std::tolower((unsigned char)p[1]) == 'l' &&
        std::tolower((unsigned char)p[2]) == 'l' && (!p[3] || separator(p[3]))) {
      s_record_all = true;
      log_any_update();
      p += 3;
      continue;
    }
    char *end = nullptr;
    const unsigned long v = std::strtoul(p, &end, 0);
    if (end != p && (!*end || separator(*end))) {
      fntrace_arm((int)(uint32_t)v);
      p = end;
      continue;
    }
    while (*p && !separator(*p)) p++;  // not a number: skipped
  }
}

void fntrace_read_switches() {
  s_log_all_switch = psx_switch_on(PSX_SW_FNTRACE_ALL);
  log_any_update();
  // A reset has every service that tells for itself look again.
  psx_dispatch_watch_set(PSX_WATCH_MODS | PSX_WATCH_TRANSLATE | PSX_WATCH_GAME_START);
}

int fntrace_logs_all() { return s_record_all || s_log_all_switch; }

void fntrace_clear() { s_log.count.store(0, std::memory_order_relaxed); }

uint64_t fntrace_total() { return s_log.total(); }

int fntrace_get(uint64_t seq, FnLogRecord *out) { return s_log.get(seq, out); }
uint64_t fntrace_disp_tail_total() { return s_tail.total(); }
int fntrace_disp_tail_get(uint64_t seq, DispTailRecord *out) { return s_tail.get(seq, out); }
uint64_t fntrace_sp_region_total() { return s_sp_regions.total(); }
int fntrace_sp_region_get(uint64_t seq, SpRegionRecord *out) { return s_sp_regions.get(seq, out); }
