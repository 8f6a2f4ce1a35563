// Dynamic resolution controllers: choose the renderer's internal scale level (1..32)
// from one sample per presented frame. The present-side controller judges frame
// intervals and busy time; the render-thread controller (dynrt.h) judges the render
// thread's cost per frame and the emulation thread's waits on a full command ring. Plain computation
// on caller-owned records: no locks, no GL, no clock of their own (times are the
// caller's monotonic seconds).
#pragma once

#include <cstdint>

constexpr int DYNRES_LEVELS = 33;  // levels 0..32; 0 is never used as a scale

struct DynresParams {
  double window_s;             // a window closes when its expected intervals reach this
  double late_factor;          // late: measured > expected x this
  double gap_factor;           // gap: measured > expected x this
  double gap_hold_s;           // hold after a gap
  double busy_load;            // over budget at this load with enough late frames...
  int32_t busy_late_frames;    // ...this many
  double two_window_load;      // over budget when two windows in a row exceed this
  double down_target;          // a down step goes to the highest level predicted at or below this
  double down_min_gap_s;       // seconds between down steps...
  int32_t down_waive_late;     // ...waived by this many late frames in a window
  double verify_fraction;      // a down step must remove more than this share of its predicted drop
  double undo_delay_s;         // a failed down step is undone after this
  double down_block_first_s;   // first block of down steps after a failure
  double down_block_max_s;     // largest block (doubles per failure)
  double down_block_reset_s;   // a failure this long after the last starts again from the first block
  double up_target;            // headroom: load predicted at the next level at most this
  double headroom_s;           // headroom needed before a step up
  double up_after_up_s;        // minimum time since a change that went up
  double up_after_down_s;      // the same after a down step
  double relapse_s;            // leaving a level this soon after stepping up to it blocks it
  double up_block_first_s;     // first up-block of a level
  double up_block_max_s;       // largest up-block (doubles per relapse)
  double settle_s;             // a level held this long after its step up gets its first block back
  double initial_share;        // initial scaled_share
  double share_weight;         // weight of a new share estimate
  double initial_step_cost_s;  // initial cost of a rescale
};

struct DynresSample {
  double expected_s;  // what the frame should take at the display rate
  double measured_s;  // since the previous frame
  double busy_s;      // work in the frame (negative counts as 0)
  int32_t discard;    // nonzero: not representative
};

struct DynresController {
  DynresParams params;
  int32_t floor, ceiling, level, forced;
  double scaled_share;
  double win_expected, win_busy, win_measured;
  int32_t win_frames, win_late;
  double load, vblank_hz;
  int32_t late, closed_once;
  double prev_load, hold_until, headroom_s;
  int32_t up_confirmed;
  double last_change, last_down;
  int32_t last_change_up;
  double entered_by_up[DYNRES_LEVELS], up_blocked_until[DYNRES_LEVELS], up_block_len[DYNRES_LEVELS];
  double down_blocked_until, down_block_len, last_fail;
  int32_t pending, pending_from, pending_to, pending_windows, pending_down;
  double pending_load_before, pending_predicted;
  int32_t undo_level;
  double undo_time;
  double step_cost;
  uint64_t downs, ups, undos, relapses, windows, held_windows;
  const char *last_reason;
  double last_reason_time;
};

void dynres_default_params(DynresParams *params);
void dynres_init(DynresController *c, const DynresParams *params, int floor, int ceiling, int start);
int dynres_sample(DynresController *c, double now, const DynresSample *sample);
int dynres_force(DynresController *c, int level);
void dynres_hold(DynresController *c, double now, double seconds);
double dynres_note_step_cost(DynresController *c, double seconds);
double dynres_predict(const DynresController *c, double load, int from, int to);
double dynres_up_blocked_s(const DynresController *c, int level, double now);
