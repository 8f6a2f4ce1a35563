// The VBlank callback's diagnostics: the always-on load-transition log and stack
// profile the debug server reads, and the reports switched on from the environment (a
// periodic frame report, runtime performance accounting with a benchmark window, and the
// frame-rate readout in the title, the status line and standard error). The guest and
// the presentation behave the same with every report off. Emulation thread only; the
// rings' readers accept a torn newest record.
#pragma once
#include <cstddef>
#include <cstdint>

// ---- Load-transition log ----

struct LoadTransition {
  uint32_t frame;
  uint32_t ms;        // host milliseconds
  uint16_t run;       // the current load run, at most 65535
  uint8_t data_read;  // the drive is reading data
  uint8_t loading;
  uint8_t turbo;
};
// Appends a record when the drive's data reading, loading or turbo differs from the
// previous VBlank's.
void vblank_reports_load_transition(uint32_t frame, bool data_read, bool loading, bool turbo, uint32_t run);
// Records ever written; a record is kept while it is among the newest 512.
uint64_t load_transition_total();
// 1 and the record with sequence number seq when it is still kept, else 0.
int load_transition_get(uint64_t seq, LoadTransition *out);

// ---- Stack profile ----

extern uint32_t g_stack_frame_now;
extern uint32_t g_stack_used_now_kb;
extern uint32_t g_stack_used_max_kb;
struct StackProfileEntry {
  uint32_t frame, used_kb;
};
// Measures the stack the callback runs on (every 128th frame also into the ring).
void vblank_reports_stack_note(uint32_t frame);
// {"now_kb":..,"max_kb":..,"frame":..,"samples":[[frame,kb],...]} oldest first; the
// formatted length.
int stack_profile_json(char *buf, size_t size);

// ---- Reports ----

// Pacer waits in nanoseconds, added to by the wall pacing.
uint64_t vblank_reports_frame_report_wait_ticks();
void vblank_reports_set_frame_report_wait_ticks(uint64_t v);

// The reports of one VBlank; frames is the frame count so far. Call at the callback's
// start.
void vblank_reports_tick(uint64_t frames);

// Ends a callback: with runtime performance accounting on, the next interval of guest
// work starts when the scope ends.
class RuntimePerfFrameScope {
 public:
  RuntimePerfFrameScope() = default;
  ~RuntimePerfFrameScope();
  RuntimePerfFrameScope(const RuntimePerfFrameScope &) = delete;
  RuntimePerfFrameScope &operator=(const RuntimePerfFrameScope &) = delete;
};

// Tests: the clock every report reads (null: the monotonic clock), and every switch read
// again and every report restarted.
void vblank_reports_set_clock(uint64_t (*now_ns)());
void vblank_reports_reset();
