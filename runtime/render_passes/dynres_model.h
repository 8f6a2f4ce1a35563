// The load model both dynamic resolution controllers rest on: a share of the frame's work
// grows with the pixel count, the rest is fixed, and the share is re-estimated after every
// verified step from what the step really did. Also the bookkeeping both controllers'
// records share (levels, relapse blocks, forcing, reasons).
#pragma once
#include <algorithm>
#include <cstring>

#include "runtime/render_passes/dynres.h"

namespace dynres_model {

constexpr double kNever = -1e9;
constexpr double kEps = 1e-9;

inline double predict(double share, double load, int from, int to) {
  if (from <= 0 || to <= 0) return load;
  const double r = (double)to / (double)from;
  return load * (r * r * share + (1.0 - share));
}

// Moves the pixel-bound share toward what a step from `from` to `to` really did.
inline double reestimate_share(double share, double weight, double before, double after, int from, int to) {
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

}  // namespace dynres_model
