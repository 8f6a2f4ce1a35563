// The render-thread dynamic resolution controller: chooses the renderer's internal scale
// level from the render thread's cost per frame and the emulation thread's waits on a full
// command ring. Plain computation on a caller-owned record, like the present side's
// (dynres.h).
#pragma once

#include <cstdint>

#include "runtime/render_passes/dynres.h"

struct DynrtParams {
  double window_s;            // window length (sum of expected intervals)
  double budget_margin;       // over budget at load >= 1 - this
  int32_t over_windows;       // over-budget windows in a row for an ordinary down step
  double serious_load;        // at or above this the step comes at once
  double queue_full_share;    // back-pressure share at or above this is over budget
  double queue_empty_share;   // below this the queue counts as empty
  double slow_frame_factor;   // measured per frame above expected x this
  double guest_bound_share;   // cost below measured per frame x this: guest-bound
  double up_target;           // load predicted at the next level for headroom
  double headroom_s;          // headroom needed before a step up
  double up_min_gap_s;        // minimum time since the last change before a step up
  double verify_fraction;     // verification fraction
  double down_block_first_s;  // first block after two failed down steps
  double down_block_max_s;    // largest block
  double down_block_reset_s;  // block restarts when the last began longer ago than this
  double strike_life_s;       // lifetime of a strike
  double relapse_s;           // relapse time
  double up_block_first_s;    // first up-block of a level
  double up_block_max_s;      // largest up-block
  double settle_s;            // settle time of a level
  double initial_share;       // initial scaled_share
  double share_weight;        // weight of a new share estimate
  double gap_factor;          // gap: (measured - back-pressure) > expected x this
  double gap_hold_s;          // hold after a gap
  double thin_fraction;       // fewer rendered frames than this x frames: not judged
  double descent_arm_s;       // an armed fast descent lasts this long; <= 0 disables it
  double descent_target;      // fast-descent target load
};

struct DynrtSample {
  double expected_s;
  double measured_s;
  int32_t rendered_frames;  // frames the render thread drew for this sample
  double render_cost_s;     // render-thread seconds for them; negative keeps them out
  double backpressure_s;    // the emulation thread's wait on the full ring
  int32_t discard;
  double generation_cost_s;  // render-thread seconds spent on generated frames
};

struct DynrtController {
  DynrtParams params;
  int32_t floor, ceiling, level, forced;
  double scaled_share;
  double win_expected, win_measured, win_cost, win_backpressure, win_generated;
  int32_t win_frames, win_rendered;
  double load, bp_share, guest_hz, load_without_generated;
  int32_t closed_once, guest_bound, over, over_run;
  double hold_until, headroom_s, last_change, last_down;
  double entered_by_up[DYNRES_LEVELS], up_blocked_until[DYNRES_LEVELS], up_block_len[DYNRES_LEVELS];
  double down_blocked_until, down_block_len, block_began;
  int32_t pending, pending_from, pending_to, pending_windows, pending_down;
  double pending_load_before, pending_predicted, pending_bp_before;
  int32_t strike, strike_level;
  double strike_time;
  int32_t descent_armed, descent_used;
  double descent_deadline;
  uint64_t downs, ups, undos, relapses, windows, held_windows, guest_bound_windows, thin_windows, fast_downs;
  const char *last_reason;
  double last_reason_time;
};

void dynrt_default_params(DynrtParams *params);
void dynrt_init(DynrtController *c, const DynrtParams *params, int floor, int ceiling, int start);
int dynrt_sample(DynrtController *c, double now, const DynrtSample *sample);
int dynrt_force(DynrtController *c, int level);
void dynrt_hold(DynrtController *c, double now, double seconds);
double dynrt_predict(const DynrtController *c, double load, int from, int to);
double dynrt_up_blocked_s(const DynrtController *c, int level, double now);
void dynrt_arm_descent(DynrtController *c);
int dynrt_descent_target(const DynrtController *c, double load, int from);
