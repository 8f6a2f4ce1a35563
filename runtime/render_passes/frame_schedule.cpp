// Frame interpolation schedule and flip tracker (see frame_schedule.h).
#include "runtime/render_passes/frame_schedule.h"

#include <algorithm>
#include <cmath>

namespace {

// Turns guest-frame timing into present ticks and blend weights by two independent routes. A begin
// call sets the phase, then slots are taken either with _next, which advances by itself, or with
// _due followed by _consume. The slot time carries over from phase to phase, so the cadence does
// not restart with each guest frame. The flip tracker instead counts VBlanks and needs one call
// per VBlank to stay correct.
uint64_t to_tick(double t) { return (uint64_t)(t + 0.5); }

double clamp_weight(double w) { return w > 0.0 ? std::min(w, 1.0) : 0.0; }  // NaN gives 0

}  // namespace

void frame_interpolation_schedule_reset(FrameInterpolationSchedule *s) {
  if (s) *s = FrameInterpolationSchedule{};
}

int frame_interpolation_schedule_begin_phase(FrameInterpolationSchedule *s, double now, double frequency,
                                             double source_hz, double target_hz, double weight_lo, double weight_hi) {
  if (!s) return 0;
  // The zero test comes first because the later terms divide frequency. A refusal clears the
  // schedule, so _next and _due then return 0.
  if (frequency == 0.0 || !std::isfinite(source_hz) || !std::isfinite(target_hz) || source_hz < 1.0 ||
      source_hz > 1000.0 || target_hz > 1000.0 || source_hz > target_hz || frequency / source_hz < 1.0 ||
      frequency / target_hz < 1.0) {
    frame_interpolation_schedule_reset(s);
    return 0;
  }
  const double p = frequency / source_hz;
  s->interval = frequency / target_hz;
  // Starts afresh when the anchor is unset, over one phase ahead or over four behind. With
  // frequency 1000, 10 Hz to 20 Hz and now 1000, the phase is 1000 to 1100 and the slots are 1050
  // and 1100, with weights 0.5 and 1.
  if (s->anchor <= 0.0 || s->anchor > now + p || now > s->anchor + 4.0 * p) {
    s->phase_start = now;
    s->phase_end = s->anchor = now + p;
    s->next = now + s->interval;
  } else {
    // Back to back with the previous phase.
    s->phase_start = s->anchor;
    s->phase_end = s->anchor = s->anchor + p;
  }
  s->weight_start = clamp_weight(weight_lo);
  s->weight_end = std::max(s->weight_start, clamp_weight(weight_hi));
  if (now >= s->next + s->interval) {
    // Slots missed by more than one interval are dropped; the latest overdue one stays.
    s->next += std::floor((now - s->next) / s->interval) * s->interval;
  }
  return 1;
}

int frame_interpolation_schedule_begin(FrameInterpolationSchedule *s, double now, double frequency, double source_hz,
                                       double target_hz) {
  return frame_interpolation_schedule_begin_phase(s, now, frequency, source_hz, target_hz, 0.0, 1.0);
}

int frame_interpolation_schedule_next(FrameInterpolationSchedule *s, double now, uint64_t *out_tick,
                                      float *out_weight) {
  // The half tick absorbs rounding from repeated additions, so a slot on the phase end is not
  // lost.
  if (s->interval <= 0.0 || s->next > s->phase_end + 0.5) return 0;
  // A late slot moves to now, and its weight is computed from the moved time.
  const double t = std::min(std::max(s->next, now), s->phase_end);
  s->next += s->interval;
  const double length = s->phase_end - s->phase_start;
  const double f = length > 0.0 ? std::clamp((t - s->phase_start) / length, 0.0, 1.0) : 1.0;
  *out_tick = to_tick(t);
  *out_weight = (float)(s->weight_start + (s->weight_end - s->weight_start) * f);
  return 1;
}

// Only reports the slot: the same one comes back until _consume is called or later slots become
// overdue.
int frame_interpolation_schedule_due(FrameInterpolationSchedule *s, double now, double limit, uint64_t *out_tick) {
  if (s->interval <= 0.0 || s->next <= 0.0) return 0;
  const double bound = std::min(now, limit);
  if (bound >= s->next + s->interval) s->next += std::floor((bound - s->next) / s->interval) * s->interval;
  if (s->next > now || s->next > limit) return 0;
  *out_tick = to_tick(s->next);
  return 1;
}

void frame_interpolation_schedule_consume(FrameInterpolationSchedule *s) {
  if (s->interval > 0.0) s->next += s->interval;
}

uint64_t frame_interpolation_schedule_end(const FrameInterpolationSchedule *s) {
  return s->phase_end > 0.0 ? to_tick(s->phase_end) : 0;
}

void frame_flip_tracker_reset(FrameFlipTracker *t) { *t = FrameFlipTracker{0, 1, 0}; }

uint32_t frame_flip_tracker_vblank(FrameFlipTracker *t, int new_frame, float *out_lo, float *out_hi) {
  if (!t) {
    *out_lo = 0.0f;
    *out_hi = 1.0f;
    return 0;
  }
  if (t->per_frame == 0) t->per_frame = 1;
  if (new_frame) {
    // The first flip has no earlier one to measure from, so it leaves per_frame alone.
    if (t->flips > 0) t->per_frame = std::clamp(t->since_flip, 1u, 4u);
    if (t->flips != UINT32_MAX) t->flips++;
    t->since_flip = 0;
  }
  // With per_frame 2, successive VBlanks give 0 to 0.5, then 0.5 to 1; a late frame holds at 1 to
  // 1.
  const double per = t->per_frame;
  *out_lo = (float)std::clamp(t->since_flip / per, 0.0, 1.0);
  *out_hi = (float)std::clamp((t->since_flip + 1) / per, 0.0, 1.0);
  const uint32_t since = t->since_flip;
  if (t->since_flip < 65535) t->since_flip++;
  return since;
}

int frame_flip_is_new_frame(int geometry_changed, int no_frame_yet, int dirty, int x, int y, int last_x, int last_y) {
  return (geometry_changed || no_frame_yet || dirty || x != last_x || y != last_y) ? 1 : 0;
}
