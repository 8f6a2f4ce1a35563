// Dynamic resolution controllers (see dynres.h). Both rest on one load model: a share
// of the frame's work grows with the pixel count, the rest is fixed, and the share is
// re-estimated after every verified step from what the step really did.
#include "runtime/render_passes/dynres.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr double kNever = -1e9;
constexpr double kEps = 1e-9;

double predict(double share, double load, int from, int to) {
  if (from <= 0 || to <= 0) return load;
  const double r = (double)to / (double)from;
  return load * (r * r * share + (1.0 - share));
}

// Moves the pixel-bound share toward what a step from `from` to `to` really did.
double reestimate_share(double share, double weight, double before, double after, int from, int to) {
  if (before <= 0.05 || from == to) return share;
  const double r = (double)to / (double)from;
  const double h = std::clamp((after / before - 1.0) / (r * r - 1.0), 0.1, 0.95);
  return share + weight * (h - share);
}

// The fields both controllers share, set up the same way: the record zeroed, the
// parameters (the defaults when none are given), the levels clamped.
template <class C, class P>
void init_common(C *c, const P *params, void (*defaults)(P *), int floor, int ceiling, int start) {
  std::memset(c, 0, sizeof *c);
  if (params) {
    c->params = *params;
  } else {
    defaults(&c->params);
  }
  const double share = c->params.initial_share, up_block_first = c->params.up_block_first_s;
  c->ceiling = std::clamp(ceiling, 1, 32);
  c->floor = std::min(std::max(floor, 1), c->ceiling);
  c->level = std::clamp(start, c->floor, c->ceiling);
  c->scaled_share = share;
  c->last_change = kNever;
  c->last_down = kNever;
  for (int i = 0; i < DYNRES_LEVELS; i++) {
    c->entered_by_up[i] = kNever;
    c->up_block_len[i] = up_block_first;
  }
  c->down_block_len = c->params.down_block_first_s;
  c->last_reason = "start";
}

// Leaving `level` by a down step soon after stepping up to it blocks it for a while,
// longer with every relapse.
template <class C>
void note_leaving_down(C *c, int level, double now, double relapse_s, double block_max) {
  if (now - c->entered_by_up[level] < relapse_s) {
    c->up_blocked_until[level] = now + c->up_block_len[level];
    c->up_block_len[level] = std::min(2.0 * c->up_block_len[level], block_max);
    c->relapses++;
  }
  c->entered_by_up[level] = kNever;
}

// A level held long enough after its step up forgets its relapses.
template <class C>
void settle(C *c, double now, double settle_s, double up_block_first) {
  if (now - c->entered_by_up[c->level] >= settle_s) {
    c->up_block_len[c->level] = up_block_first;
    c->entered_by_up[c->level] = kNever;
  }
}

template <class C>
int force(C *c, int level) {
  if (level >= 1) {
    c->forced = c->level = std::clamp(level, c->floor, c->ceiling);
    c->last_reason = "forced";
  } else {
    c->forced = 0;
    c->last_reason = "force released";
  }
  return c->level;
}

template <class C>
double up_blocked_s(const C *c, int level, double now) {
  if (level < 0 || level >= DYNRES_LEVELS) return 0.0;
  return std::max(0.0, c->up_blocked_until[level] - now);
}

template <class C>
void set_reason(C *c, const char *text, double now) {
  c->last_reason = text;
  c->last_reason_time = now;
}

// ---- present side ----

void res_discard(DynresController *c) {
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
  c->prev_load = -1.0;
}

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
  c->entered_by_up[to] = now;
  res_after_change(c, now, true);
  c->ups++;
  set_reason(c, "headroom", now);
  return c->level;
}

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
    if (++c->pending_windows < 2) {
      first_after_step = true;
    } else {
      c->pending = 0;
      const double predicted_drop = c->pending_load_before - c->pending_predicted;
      const double real_drop = c->pending_load_before - c->load;
      if (c->pending_down && predicted_drop > 0.0 && real_drop < p.verify_fraction * predicted_drop) {
        const double block = now - c->last_fail > p.down_block_reset_s ? p.down_block_first_s : c->down_block_len;
        c->down_blocked_until = now + block;
        c->down_block_len = std::min(2.0 * block, p.down_block_max_s);
        c->last_fail = now;
        c->undo_level = c->pending_from;
        c->undo_time = now + p.undo_delay_s;
        set_reason(c, "down step did not lower the load (not resolution-bound)", now);
      } else {
        c->scaled_share = reestimate_share(c->scaled_share, p.share_weight, c->pending_load_before, c->load,
                                           c->pending_from, c->pending_to);
      }
    }
  }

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
  if (first_after_step || c->undo_level != 0) return c->level;

  if ((c->load >= p.busy_load && c->late >= p.busy_late_frames) ||
      (c->load > p.two_window_load && prev_load > p.two_window_load)) {
    c->headroom_s = 0.0;
    c->up_confirmed = 0;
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

// ---- render-thread side ----

void rt_discard(DynrtController *c) {
  if (c->win_frames > 0) c->held_windows++;
  c->win_expected = c->win_measured = c->win_cost = c->win_backpressure = c->win_generated = 0.0;
  c->win_frames = c->win_rendered = 0;
  c->headroom_s = 0.0;
  c->pending = 0;
  c->over_run = 0;
}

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
  c->win_expected = c->win_measured = c->win_cost = c->win_backpressure = c->win_generated = 0.0;
  c->win_frames = c->win_rendered = 0;
  c->windows++;
  if (rendered == 0 || p.thin_fraction * frames > rendered) {
    c->thin_windows++;
    c->over_run = 0;
    c->headroom_s = 0.0;
    c->pending = 0;
    return c->level;
  }

  const double e = expected / frames;
  const double per_frame_cost = cost / rendered;
  c->load = per_frame_cost / e;
  c->load_without_generated = (cost - generated) / rendered / e;
  c->bp_share = measured > 0.0 ? waited / measured : 0.0;
  c->guest_hz = measured > 0.0 ? frames / measured : 0.0;
  c->closed_once = 1;

  if (c->descent_armed) {
    if (c->descent_deadline == 0.0) c->descent_deadline = now + p.descent_arm_s;
    if (now > c->descent_deadline) c->descent_armed = 0;
  }

  const double measured_per_frame = measured / frames;
  c->guest_bound = 0;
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
      const bool queue_drained = c->pending_bp_before >= p.queue_full_share && c->bp_share < p.queue_empty_share;
      const bool failed =
          c->pending_down && predicted_drop > 0.0 && real_drop < p.verify_fraction * predicted_drop && !queue_drained;
      if (failed) {
        c->descent_armed = 0;
        if (!c->strike) {
          c->strike = 1;
          c->strike_level = c->pending_from;
          c->strike_time = now;
          set_reason(c, "down step removed less than predicted (one strike)", now);
        } else {
          c->strike = 0;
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

  c->over = !c->guest_bound && (c->bp_share >= p.queue_full_share || c->load >= 1.0 - p.budget_margin);
  if (c->over) {
    c->over_run++;
    c->headroom_s = 0.0;
    const bool serious = c->bp_share >= p.queue_full_share || c->load >= p.serious_load;
    if (c->level <= c->floor) {
      c->last_reason = "over budget at the floor";
      return c->level;
    }
    if (now < c->down_blocked_until) return c->level;
    if (!serious && c->over_run < p.over_windows) return c->level;
    const char *reason = serious ? "render cost over the interval" : "render cost over budget";
    if (c->bp_share >= p.queue_full_share) reason = "queue full (render thread behind)";
    int to = c->level - 1;
    if (c->descent_armed && (c->load >= p.serious_load || c->over_run >= p.over_windows)) {
      const int fast = dynrt_descent_target(c, c->load, c->level);
      if (fast < to) {
        to = fast;
        c->fast_downs++;
        reason = "fast descent (predicted from area)";
      }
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
  if (c->bp_share < p.queue_empty_share && predict(c->scaled_share, c->load, c->level, c->level + 1) <= p.up_target) {
    c->headroom_s += expected;
  } else {
    c->headroom_s = 0.0;
  }
  if (c->headroom_s >= p.headroom_s - kEps && now - c->last_change >= p.up_min_gap_s &&
      now >= c->up_blocked_until[c->level + 1]) {
    c->descent_armed = 0;
    rt_step(c, now, c->level + 1, false, "headroom");
  }
  return c->level;
}

}  // namespace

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
  if (c->forced || !s || s->expected_s <= 0.0) return c->level;
  if (s->discard) {
    res_discard(c);
    return c->level;
  }
  if (now < c->hold_until) {
    if (c->win_frames > 0) res_discard(c);
    return c->level;
  }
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
  if (level >= 1) c->undo_level = 0;
  force(c, level);
  res_discard(c);
  return c->level;
}

void dynres_hold(DynresController *c, double now, double seconds) {
  c->hold_until = std::max(c->hold_until, now + std::max(seconds, 0.0));
  res_discard(c);
}

double dynres_note_step_cost(DynresController *c, double seconds) {
  if (seconds <= 0.0) return 0.0;
  const double previous = c->step_cost;
  c->step_cost = previous + 0.3 * (seconds - previous);
  return previous;
}

double dynres_predict(const DynresController *c, double load, int from, int to) {
  return predict(c->scaled_share, load, from, to);
}

double dynres_up_blocked_s(const DynresController *c, int level, double now) { return up_blocked_s(c, level, now); }

void dynrt_default_params(DynrtParams *params) {
  *params = DynrtParams{0.25,  0.15, 2,    1.0,  0.05,  0.01, 1.03, 0.9, 0.7, 3.0, 2.0, 0.3, 20.0, 320.0,
                        300.0, 2.0,  10.0, 10.0, 160.0, 60.0, 0.8,  0.3, 4.0, 1.0, 0.5, 6.0, 0.78};
}

void dynrt_init(DynrtController *c, const DynrtParams *params, int floor, int ceiling, int start) {
  init_common(c, params, dynrt_default_params, floor, ceiling, start);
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
  if (s->measured_s - std::max(s->backpressure_s, 0.0) > s->expected_s * p.gap_factor) {
    dynrt_hold(c, now, p.gap_hold_s);
    c->last_reason = "gap";
    return c->level;
  }
  c->win_expected += s->expected_s;
  c->win_measured += s->measured_s;
  c->win_frames++;
  if (s->rendered_frames > 0 && s->render_cost_s >= 0.0) {
    c->win_rendered += s->rendered_frames;
    c->win_cost += s->render_cost_s;
    c->win_generated += std::min(s->render_cost_s, std::max(s->generation_cost_s, 0.0));
  }
  if (s->backpressure_s > 0.0) c->win_backpressure += s->backpressure_s;
  if (c->win_expected >= p.window_s - kEps) return rt_close_window(c, now);
  return c->level;
}

int dynrt_force(DynrtController *c, int level) {
  force(c, level);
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
  c->descent_deadline = 0.0;
}

int dynrt_descent_target(const DynrtController *c, double load, int from) {
  // Pure area scaling: the cost is taken to follow the pixel count alone.
  for (int i = from - 1; i > c->floor; i--) {
    if (c->params.descent_target >= (double)i * i * load / ((double)from * from)) return i;
  }
  return c->floor < from ? c->floor : from;
}
