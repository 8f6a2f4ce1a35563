// The render-thread dynamic resolution controller (see dynrt.h), on the load model both
// controllers share (dynres_model.h).
#include "runtime/render_passes/dynrt.h"

#include <algorithm>

#include "runtime/render_passes/dynres_model.h"

using namespace dynres_model;

namespace {

void rt_discard(DynrtController *c) {
  // Drops the open window and any unjudged step. Strikes, blocks and an armed descent survive.
  if (c->win_frames > 0) c->held_windows++;
  c->win_expected = c->win_measured = c->win_cost = c->win_backpressure = c->win_generated = 0.0;
  c->win_frames = c->win_rendered = 0;
  c->headroom_s = 0.0;
  c->pending = 0;
  c->over_run = 0;
}

// Takes a step either way and opens its verification. The old level, load and back-pressure share
// are recorded before c->level changes, since the check two windows later compares against them.
void rt_step(DynrtController *c, double now, int to, bool down, const char *reason) {
  const DynrtParams &p = c->params;
  const int from = c->level;
  c->pending = 1;
  c->pending_from = from;
  c->pending_to = to;
  c->pending_windows = 0;
  c->pending_down = down ? 1 : 0;
  c->pending_load_before = c->load;
  c->pending_bp_before = c->bp_share;
  c->pending_predicted = predict(c->scaled_share, c->load, from, to);
  if (down) {
    note_leaving_down(c, from, now, p.relapse_s, p.up_block_max_s);
    c->last_down = now;
    c->downs++;
  } else {
    c->entered_by_up[to] = now;
    c->ups++;
  }
  c->level = to;
  c->last_change = now;
  c->over_run = 0;
  c->headroom_s = 0.0;
  set_reason(c, reason, now);
}

int rt_close_window(DynrtController *c, double now) {
  const DynrtParams &p = c->params;
  const double expected = c->win_expected, measured = c->win_measured, cost = c->win_cost;
  const double waited = c->win_backpressure, generated = c->win_generated;
  const int frames = c->win_frames, rendered = c->win_rendered;
  // Cleared before any return, so a level change made below starts with an empty window and no
  // window mixes two levels.
  c->win_expected = c->win_measured = c->win_cost = c->win_backpressure = c->win_generated = 0.0;
  c->win_frames = c->win_rendered = 0;
  c->windows++;
  // Too few rendered frames make the cost per frame unreliable. At the default 0.5, 15 frames with
  // 7 rendered are not judged, while 8 are. The previous load stays, and a step awaiting its check
  // is dropped.
  if (rendered == 0 || p.thin_fraction * frames > rendered) {
    c->thin_windows++;
    c->over_run = 0;
    c->headroom_s = 0.0;
    c->pending = 0;
    return c->level;
  }

  const double e = expected / frames;
  // Cost is divided by rendered frames, not all frames, so skipped ones do not dilute the load. At
  // 60 Hz, 0.12 s for 10 rendered frames is 12 ms each, a load of 0.72.
  const double per_frame_cost = cost / rendered;
  c->load = per_frame_cost / e;
  c->load_without_generated = (cost - generated) / rendered / e;
  c->bp_share = measured > 0.0 ? waited / measured : 0.0;
  c->guest_hz = measured > 0.0 ? frames / measured : 0.0;
  c->closed_once = 1;

  if (c->descent_armed) {
    // The time limit starts at the first judged window after arming, so thin or discarded windows
    // before it use none of it.
    if (c->descent_deadline == 0.0) c->descent_deadline = now + p.descent_arm_s;
    if (now > c->descent_deadline) c->descent_armed = 0;
  }

  const double measured_per_frame = measured / frames;
  c->guest_bound = 0;
  // Frames are slow while the ring is empty and the render cost does not explain it, so a lower
  // resolution would not help. At 60 Hz with 20 ms measured and 15 ms of cost, 18 exceeds 15 and
  // the window is guest-bound, although its load of 0.9 would otherwise be over budget.
  if (c->bp_share < p.queue_empty_share && measured_per_frame > e * p.slow_frame_factor) {
    c->guest_bound = measured_per_frame * p.guest_bound_share > per_frame_cost ? 1 : 0;
    if (c->guest_bound) c->guest_bound_windows++;
  }

  bool first_after_step = false;
  if (c->pending) {
    if (++c->pending_windows < 2) {
      first_after_step = true;
    } else {
      c->pending = 0;
      const double predicted_drop = c->pending_load_before - c->pending_predicted;
      const double real_drop = c->pending_load_before - c->load;
      // A down step that emptied a full queue has done its work even if the cost per frame hardly
      // fell, so it is not a failure.
      const bool queue_drained = c->pending_bp_before >= p.queue_full_share && c->bp_share < p.queue_empty_share;
      const bool failed =
          c->pending_down && predicted_drop > 0.0 && real_drop < p.verify_fraction * predicted_drop && !queue_drained;
      if (failed) {
        // The fast descent relies on cost following area, which this step has just contradicted.
        c->descent_armed = 0;
        // One failure only leaves a strike and keeps the lower level; the budget check below still
        // runs. A second failure while the strike lives undoes both steps: 5 to 4 and then 4 to 3
        // goes back to 5.
        if (!c->strike) {
          c->strike = 1;
          c->strike_level = c->pending_from;
          c->strike_time = now;
          set_reason(c, "down step removed less than predicted (one strike)", now);
        } else {
          c->strike = 0;
          // By default the block is 20 s and doubles up to 320, starting again at 20 when the last
          // block began more than 300 s ago.
          const double block = now - c->block_began > p.down_block_reset_s ? p.down_block_first_s : c->down_block_len;
          c->down_blocked_until = now + block;
          c->down_block_len = std::min(2.0 * block, p.down_block_max_s);
          c->block_began = now;
          const int to = std::clamp(std::max(c->strike_level, c->pending_from), c->floor, c->ceiling);
          if (to != c->level) {
            c->level = to;
            c->undos++;
            c->last_change = now;
          }
          c->over_run = 0;
          c->headroom_s = 0.0;
          set_reason(c, "two down steps did not lower the cost: undone, down steps blocked", now);
          return c->level;
        }
      } else {
        if (c->pending_down) c->strike = 0;
        c->scaled_share = reestimate_share(c->scaled_share, p.share_weight, c->pending_load_before, c->load,
                                           c->pending_from, c->pending_to);
      }
    }
  }

  if (c->strike && now - c->strike_time > p.strike_life_s) c->strike = 0;
  settle(c, now, p.settle_s, p.up_block_first_s);
  if (first_after_step) return c->level;

  // With the default margin of 0.15, a load of 0.85 is already over budget.
  c->over = !c->guest_bound && (c->bp_share >= p.queue_full_share || c->load >= 1.0 - p.budget_margin);
  if (c->over) {
    c->over_run++;
    c->headroom_s = 0.0;
    const bool serious = c->bp_share >= p.queue_full_share || c->load >= p.serious_load;
    if (c->level <= c->floor) {
      c->last_reason = "over budget at the floor";
      return c->level;
    }
    // over_run keeps counting during a block, so a lasting mild overload can step down in the
    // first window after it ends.
    if (now < c->down_blocked_until) return c->level;
    if (!serious && c->over_run < p.over_windows) return c->level;
    const char *reason = serious ? "render cost over the interval" : "render cost over budget";
    if (c->bp_share >= p.queue_full_share) reason = "queue full (render thread behind)";
    int to = c->level - 1;
    // A full queue alone, with the load below serious_load, takes an ordinary single step in its
    // first window.
    if (c->descent_armed && (c->load >= p.serious_load || c->over_run >= p.over_windows)) {
      const int fast = dynrt_descent_target(c, c->load, c->level);
      if (fast < to) {
        to = fast;
        c->fast_downs++;
        reason = "fast descent (predicted from area)";
      }
      // Marked as used even when the prediction gave no more than one level. The descent then
      // stays armed through further over-budget windows until one is within budget or its time
      // runs out.
      c->descent_used = 1;
    }
    rt_step(c, now, to, true, reason);
    return c->level;
  }

  c->over_run = 0;
  if (c->descent_used) c->descent_armed = 0;
  if (c->guest_bound) c->last_reason = "guest-bound (no step)";
  if (c->level >= c->ceiling) {
    c->headroom_s = 0.0;
    return c->level;
  }
  // At level 2 with share 0.8 the next level doubles the load, so the default up_target of 0.7
  // needs 0.35 or less. Twelve such windows of 0.25 s fill the default 3 s of headroom.
  if (c->bp_share < p.queue_empty_share && predict(c->scaled_share, c->load, c->level, c->level + 1) <= p.up_target) {
    c->headroom_s += expected;
  } else {
    c->headroom_s = 0.0;
  }
  // The ceiling check above keeps level + 1 within the per-level arrays.
  if (c->headroom_s >= p.headroom_s - kEps && now - c->last_change >= p.up_min_gap_s &&
      now >= c->up_blocked_until[c->level + 1]) {
    c->descent_armed = 0;
    rt_step(c, now, c->level + 1, false, "headroom");
  }
  return c->level;
}

}  // namespace

// Positional values, which must follow the field order of DynrtParams.
void dynrt_default_params(DynrtParams *params) {
  *params = DynrtParams{0.25,  0.15, 2,    1.0,  0.05,  0.01, 1.03, 0.9, 0.7, 3.0, 2.0, 0.3, 20.0, 320.0,
                        300.0, 2.0,  10.0, 10.0, 160.0, 60.0, 0.8,  0.3, 4.0, 1.0, 0.5, 6.0, 0.78};
}

void dynrt_init(DynrtController *c, const DynrtParams *params, int floor, int ceiling, int start) {
  init_common(c, params, dynrt_default_params, floor, ceiling, start);
  // A block time far in the past makes the first block use down_block_first_s.
  c->block_began = kNever;
  c->descent_armed = c->params.descent_arm_s > 0.0 ? 1 : 0;
}

int dynrt_sample(DynrtController *c, double now, const DynrtSample *s) {
  const DynrtParams &p = c->params;
  if (c->forced || !s || s->expected_s <= 0.0) return c->level;
  if (s->discard) {
    rt_discard(c);
    return c->level;
  }
  if (now < c->hold_until) {
    if (c->win_frames > 0) rt_discard(c);
    return c->level;
  }
  // Time spent waiting on the ring is evidence of render load, not a pause, so it is taken off
  // first. At 60 Hz, 100 ms with 50 ms of waiting leaves 50 ms, under the gap limit of about 66.7.
  if (s->measured_s - std::max(s->backpressure_s, 0.0) > s->expected_s * p.gap_factor) {
    dynrt_hold(c, now, p.gap_hold_s);
    c->last_reason = "gap";
    return c->level;
  }
  c->win_expected += s->expected_s;
  c->win_measured += s->measured_s;
  c->win_frames++;
  // A sample without usable cost still adds to win_frames, which pushes the window toward being
  // thin.
  if (s->rendered_frames > 0 && s->render_cost_s >= 0.0) {
    c->win_rendered += s->rendered_frames;
    c->win_cost += s->render_cost_s;
    // Clamped between zero and the render cost, so the load without generated frames cannot go
    // negative.
    c->win_generated += std::min(s->render_cost_s, std::max(s->generation_cost_s, 0.0));
  }
  if (s->backpressure_s > 0.0) c->win_backpressure += s->backpressure_s;
  if (c->win_expected >= p.window_s - kEps) return rt_close_window(c, now);
  return c->level;
}

int dynrt_force(DynrtController *c, int level) {
  force(c, level);
  // Samples taken before the force must not be judged with the new level.
  rt_discard(c);
  return c->level;
}

void dynrt_hold(DynrtController *c, double now, double seconds) {
  c->hold_until = std::max(c->hold_until, now + std::max(seconds, 0.0));
  rt_discard(c);
}

double dynrt_predict(const DynrtController *c, double load, int from, int to) {
  return predict(c->scaled_share, load, from, to);
}

double dynrt_up_blocked_s(const DynrtController *c, int level, double now) { return up_blocked_s(c, level, now); }

void dynrt_arm_descent(DynrtController *c) {
  if (c->params.descent_arm_s <= 0.0) return;
  c->descent_armed = 1;
  c->descent_used = 0;
  // Zero means the deadline is not set yet; the next judged window sets it.
  c->descent_deadline = 0.0;
}

int dynrt_descent_target(const DynrtController *c, double load, int from) {
  // Pure area scaling: the cost is taken to follow the pixel count alone.
  for (int i = from - 1; i > c->floor; i--) {
    // From level 6 at load 2.0, level 5 gives 1.39, 4 gives 0.89 and 3 gives 0.5, the first within
    // the default target of 0.78.
    if (c->params.descent_target >= (double)i * i * load / ((double)from * from)) return i;
  }
  // The floor is the last resort and is not tested against the target. At or below the floor the
  // level is returned unchanged.
  return c->floor < from ? c->floor : from;
}
