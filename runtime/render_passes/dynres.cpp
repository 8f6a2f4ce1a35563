// The present-side dynamic resolution controller (see dynres.h), on the load model both
// controllers share (dynres_model.h).
#include "runtime/render_passes/dynres.h"

#include <algorithm>

#include "runtime/render_passes/dynres_model.h"

using namespace dynres_model;

namespace {

// ---- present side ----

void res_discard(DynresController *c) {
  // Throws away the open window and what rests on an unbroken run of samples. A step still being
  // verified is dropped unjudged, so it neither fails nor moves scaled_share. Blocks and a
  // scheduled undo stay in force.
  if (c->win_frames > 0) c->held_windows++;
  c->win_expected = c->win_busy = c->win_measured = 0.0;
  c->win_frames = c->win_late = 0;
  c->headroom_s = 0.0;
  c->up_confirmed = 0;
  c->pending = 0;
  c->prev_load = -1.0;
}

void res_after_change(DynresController *c, double now, bool up) {
  c->last_change = now;
  c->last_change_up = up ? 1 : 0;
  c->headroom_s = 0.0;
  c->up_confirmed = 0;
  // A load of -1 cannot exceed two_window_load, so the two-window rule needs two windows closed
  // after the change.
  c->prev_load = -1.0;
}

// Must run before the level changes, because pending_from and the prediction are taken from
// c->level and the load last measured there.
void res_begin_verify(DynresController *c, int to, bool down) {
  c->pending = 1;
  c->pending_from = c->level;
  c->pending_to = to;
  c->pending_windows = 0;
  c->pending_down = down ? 1 : 0;
  c->pending_load_before = c->load;
  c->pending_predicted = predict(c->scaled_share, c->load, c->level, to);
}

int res_step_up(DynresController *c, double now) {
  const int to = c->level + 1;
  res_begin_verify(c, to, false);
  c->level = to;
  // The entry time lets a down step within relapse_s count as a relapse, which blocks this level
  // for a while.
  c->entered_by_up[to] = now;
  res_after_change(c, now, true);
  c->ups++;
  set_reason(c, "headroom", now);
  return c->level;
}

// Goes to the highest level predicted to meet down_target, or to the floor when none does. With
// share 0.6, load 1.2 and level 4, level 3 predicts 0.885 and level 2 predicts 0.66, so the
// default target of 0.8 picks 2.
void res_step_down(DynresController *c, double now, const char *reason) {
  const int from = c->level;
  int to = c->floor;
  for (int t = from - 1; t >= c->floor; t--) {
    if (predict(c->scaled_share, c->load, from, t) <= c->params.down_target) {
      to = t;
      break;
    }
  }
  note_leaving_down(c, from, now, c->params.relapse_s, c->params.up_block_max_s);
  res_begin_verify(c, to, true);
  c->level = to;
  c->last_down = now;
  res_after_change(c, now, false);
  c->downs++;
  set_reason(c, reason, now);
}

int res_close_window(DynresController *c, double now) {
  const DynresParams &p = c->params;
  const double expected = c->win_expected;
  c->load = c->win_busy / c->win_expected;
  c->late = c->win_late;
  c->vblank_hz = c->win_measured > 0.0 ? c->win_frames / c->win_measured : 0.0;
  c->closed_once = 1;
  c->windows++;
  c->win_expected = c->win_busy = c->win_measured = 0.0;
  c->win_frames = c->win_late = 0;

  bool first_after_step = false;
  if (c->pending) {
    // The first window to close after a step is not judged. After a step up it can still hold
    // frames from the old level, because res_step_up leaves the open window running.
    if (++c->pending_windows < 2) {
      first_after_step = true;
    } else {
      c->pending = 0;
      const double predicted_drop = c->pending_load_before - c->pending_predicted;
      const double real_drop = c->pending_load_before - c->load;
      // A load of 1.2 predicted to fall to 0.66 must drop by at least 0.162 at the default
      // fraction of 0.3, or the step has failed.
      if (c->pending_down && predicted_drop > 0.0 && real_drop < p.verify_fraction * predicted_drop) {
        // With the defaults, repeated failures block down steps for 30, 60, 120 s and so on up to
        // 480. A failure more than 300 s after the last one begins at 30 again.
        const double block = now - c->last_fail > p.down_block_reset_s ? p.down_block_first_s : c->down_block_len;
        c->down_blocked_until = now + block;
        c->down_block_len = std::min(2.0 * block, p.down_block_max_s);
        c->last_fail = now;
        c->undo_level = c->pending_from;
        c->undo_time = now + p.undo_delay_s;
        set_reason(c, "down step did not lower the load (not resolution-bound)", now);
      } else {
        // If 4 to 3 took the load from 1.0 to 0.8, the step suggests a share of -0.2 / -0.4375,
        // about 0.457. At weight 0.3 that moves 0.6 to about 0.557.
        c->scaled_share = reestimate_share(c->scaled_share, p.share_weight, c->pending_load_before, c->load,
                                           c->pending_from, c->pending_to);
      }
    }
  }

  // Zero means no undo is scheduled, as levels start at 1. The undo is not verified itself, but it
  // counts as an upward change when the next step up is timed.
  if (c->undo_level != 0 && now >= c->undo_time) {
    const int to = std::clamp(c->undo_level, c->floor, c->ceiling);
    c->undo_level = 0;
    if (to != c->level) {
      c->level = to;
      c->undos++;
      res_after_change(c, now, true);
      set_reason(c, "undo", now);
      return c->level;
    }
  }

  settle(c, now, p.settle_s, p.up_block_first_s);
  const double prev_load = c->prev_load;
  c->prev_load = c->load;
  // prev_load is already updated, so a window skipped here can still be the first of the two busy
  // ones.
  if (first_after_step || c->undo_level != 0) return c->level;

  if ((c->load >= p.busy_load && c->late >= p.busy_late_frames) ||
      (c->load > p.two_window_load && prev_load > p.two_window_load)) {
    c->headroom_s = 0.0;
    c->up_confirmed = 0;
    // Enough late frames waive the gap between down steps, but not the block after a failed one.
    if (c->level > c->floor && now >= c->down_blocked_until &&
        (now - c->last_down >= p.down_min_gap_s || c->late >= p.down_waive_late)) {
      res_step_down(c, now, c->late >= p.busy_late_frames ? "busy with late frames" : "busy for two windows");
    }
    return c->level;
  }

  if (c->level >= c->ceiling) {
    c->headroom_s = 0.0;
    c->up_confirmed = 0;
    return c->level;
  }
  // One late frame restarts the count. At level 2 with share 0.6 the next level costs 1.75 times
  // the load, so the default up_target of 0.75 needs a load of about 0.428 or less.
  if (c->late == 0 && predict(c->scaled_share, c->load, c->level, c->level + 1) <= p.up_target) {
    c->headroom_s += expected;
  } else {
    c->headroom_s = 0.0;
  }
  const double since = c->last_change_up ? p.up_after_up_s : p.up_after_down_s;
  if (c->headroom_s >= p.headroom_s - kEps && now - c->last_change >= since &&
      now >= c->up_blocked_until[c->level + 1]) {
    c->up_confirmed = 1;
  }
  return c->level;
}

}  // namespace

// The values are positional and must follow the field order of DynresParams.
void dynres_default_params(DynresParams *params) {
  *params = DynresParams{0.5,   1.1,   4.0,  1.0, 0.9, 2,   0.92, 0.8,  2.0,   6,    0.3, 1.0, 30.0,
                         480.0, 300.0, 0.75, 3.0, 3.0, 5.0, 10.0, 10.0, 160.0, 60.0, 0.6, 0.3, 0.004};
}

void dynres_init(DynresController *c, const DynresParams *params, int floor, int ceiling, int start) {
  init_common(c, params, dynres_default_params, floor, ceiling, start);
  c->prev_load = -1.0;
  c->last_fail = kNever;
  c->step_cost = c->params.initial_step_cost_s;
}

int dynres_sample(DynresController *c, double now, const DynresSample *s) {
  const DynresParams &p = c->params;
  // Refusing a non-positive interval keeps win_expected above zero when a closing window divides
  // by it.
  if (c->forced || !s || s->expected_s <= 0.0) return c->level;
  if (s->discard) {
    res_discard(c);
    return c->level;
  }
  if (now < c->hold_until) {
    if (c->win_frames > 0) res_discard(c);
    return c->level;
  }
  // At 60 Hz the default factor of 4 makes a frame longer than about 66.7 ms a gap, which is kept
  // out of the load.
  if (s->measured_s > s->expected_s * p.gap_factor) {
    dynres_hold(c, now, p.gap_hold_s);
    c->last_reason = "gap";
    return c->level;
  }
  const double busy = std::max(s->busy_s, 0.0);
  // A confirmed step up waits for a frame with idle time enough to absorb the rescale.
  if (c->up_confirmed && s->expected_s - busy >= c->step_cost && c->level < c->ceiling) return res_step_up(c, now);
  c->win_expected += s->expected_s;
  c->win_busy += busy;
  c->win_measured += s->measured_s;
  c->win_frames++;
  if (s->measured_s > s->expected_s * p.late_factor) c->win_late++;
  if (c->win_expected >= p.window_s - kEps) return res_close_window(c, now);
  return c->level;
}

int dynres_force(DynresController *c, int level) {
  // An undo scheduled before the force would otherwise move the level once the force is released.
  if (level >= 1) c->undo_level = 0;
  force(c, level);
  res_discard(c);
  return c->level;
}

void dynres_hold(DynresController *c, double now, double seconds) {
  // A shorter hold never cuts a longer one, and even a zero hold discards the open window.
  c->hold_until = std::max(c->hold_until, now + std::max(seconds, 0.0));
  res_discard(c);
}

double dynres_note_step_cost(DynresController *c, double seconds) {
  if (seconds <= 0.0) return 0.0;
  const double previous = c->step_cost;
  // A moving average: a cost of 4 ms and a new reading of 9 ms give 5.5 ms.
  c->step_cost = previous + 0.3 * (seconds - previous);
  return previous;
}

double dynres_predict(const DynresController *c, double load, int from, int to) {
  return predict(c->scaled_share, load, from, to);
}

double dynres_up_blocked_s(const DynresController *c, int level, double now) { return up_blocked_s(c, level, now); }
