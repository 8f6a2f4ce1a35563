// Diagnostics at the boundary between interpreted and native guest code: the crossing
// probe (per-frame counts of watched calls crossing the boundary, the nesting depth and
// host stack they reach, and an optional fatal trip over armed thresholds), per-frame
// entry counters of three guest sites, and the parser of guest trace ranges.
#pragma once
#include <cstdint>

#include "psx_cpu.h"
#include "runtime/support/ring.h"

// ---- crossing probe -------------------------------------------------------------------------

// Thresholds: crossings per frame, host stack KiB (0: no trip on that measure), and the
// first frame that may trip. Clears the tripped flag.
void interp_probes_xprobe_arm(int frame_trip, int stk_kb, int warmup);
// Replaces the watch list with the addresses in `text` (numbers in C notation separated by
// spaces, tabs, commas or semicolons; up to 32, parsing stops at the first non-number);
// null empties it. The "PSX_XPROBE_WATCH" switch is not read afterwards.
void interp_probes_xprobe_watch_set(const char *text);
int interp_probes_xprobe_watch_get(int i, uint32_t *addr);
int interp_probes_xprobe_watch_count();
// 1 when `addr` (in any segment) is watched; the first query with no list set reads
// the "PSX_XPROBE_WATCH" switch.
int interp_probes_xprobe_watch(uint32_t addr);
// One call from `source` to `target` crossing the boundary (`kind` 0: the call's a0 is
// kept, else its v0); 1 when the target is watched and the crossing was recorded. Stops
// the program when an armed threshold is passed.
int interp_probes_xprobe_call_note(CPUState *cpu, uint32_t target, uint32_t source, int kind);
// The probe's report (one JSON object); the characters written.
int interp_probes_xprobe_json(char *buf, int size);

// ---- site counters ------------------------------------------------------------------------------

struct PsxSiteFrame {
  uint32_t frame, count;
  uint64_t cycle;  // when the frame's count was closed
};
// Entries per frame at one guest site: the running frame's count and the closed frames.
struct PsxSiteCounter {
  PsxRing<PsxSiteFrame, 32> history;
  uint32_t cur_count = 0;
  uint32_t cur_frame = 0xFFFFFFFFu;  // none yet
  uint32_t max_per_frame = 0;
  void reset() {
    history.clear();
    cur_count = max_per_frame = 0;
    cur_frame = 0xFFFFFFFFu;
  }
};
// The site counters, one record: native entries from the interpreter at 0x8001A954;
// dispatches at 0x8001A954 and 0x80046264.
struct PsxSiteCounters {
  PsxSiteCounter interp, dd954, dd264;
};
extern PsxSiteCounters g_sites;
// Counts a dispatch at `address` when it is one of the two dispatch sites.
void interp_probes_count_dispatch(uint32_t address);
// Whether `address` is one of them (a dispatch there is counted).
bool interp_probes_is_dispatch_site(uint32_t address);
// Counts one entry in the current frame.
void interp_probes_site_count(PsxSiteCounter *counter);
// One site as JSON; the characters written.
int interp_probes_site_json(char *buf, int size, const char *name, const PsxSiteCounter *counter);
// The three sites, one after another.
int interp_probes_re954_json(char *buf, int size);

// ---- guest trace ranges -------------------------------------------------------------------------

struct PsxTraceRange {
  uint32_t lo, hi;  // physical (29 bits), lo < hi
};
// "lo,hi;lo,hi;..." with numbers in C notation and optional white space around every
// token: the number of items stored; 0 for an empty or blank text; -1 for a malformed
// text (null arguments, a negative max, a minus sign, a missing or overflowing number, a
// missing comma or semicolon, a trailing ';', lo >= hi); -2 when there are more than
// `max` items. `why` (optional) receives the reason of a refusal.
int interp_probes_parse_trace_ranges(const char *text, PsxTraceRange *items, int max, const char **why = nullptr);

// Power-on: no watch list, thresholds or trip, the rings and site counters empty.
void interp_probes_reset();
