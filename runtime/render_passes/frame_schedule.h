// Frame interpolation timing: a schedule that divides one guest-frame interval (a phase)
// into present slots at the target rate with the blend weight of each, and a tracker
// that learns how many VBlanks a guest frame lasts and turns the position inside it into
// blend weights. Times are host performance-counter ticks held as doubles; rates in Hz.
#pragma once

#include <cstdint>

struct FrameInterpolationSchedule {
  double anchor;  // end of the last phase begun; the next continues from it when close
  double next;    // tick of the next present slot
  double phase_start;
  double phase_end;
  double interval;      // ticks between slots; 0 = inactive
  double weight_start;  // blend weight at the phase start, 0..1
  double weight_end;    // at its end, weight_start..1
};

struct FrameFlipTracker {
  uint32_t since_flip;  // VBlanks since the last new frame, saturating at 65535
  uint32_t per_frame;   // VBlanks per guest frame, 1..4
  uint32_t flips;       // new frames seen, saturating
};

void frame_interpolation_schedule_reset(FrameInterpolationSchedule *s);
int frame_interpolation_schedule_begin_phase(FrameInterpolationSchedule *s, double now, double frequency,
                                             double source_hz, double target_hz, double weight_lo, double weight_hi);
int frame_interpolation_schedule_begin(FrameInterpolationSchedule *s, double now, double frequency, double source_hz,
                                       double target_hz);
int frame_interpolation_schedule_next(FrameInterpolationSchedule *s, double now, uint64_t *out_tick, float *out_weight);
int frame_interpolation_schedule_due(FrameInterpolationSchedule *s, double now, double limit, uint64_t *out_tick);
void frame_interpolation_schedule_consume(FrameInterpolationSchedule *s);
uint64_t frame_interpolation_schedule_end(const FrameInterpolationSchedule *s);

void frame_flip_tracker_reset(FrameFlipTracker *t);
uint32_t frame_flip_tracker_vblank(FrameFlipTracker *t, int new_frame, float *out_lo, float *out_hi);
int frame_flip_is_new_frame(int geometry_changed, int no_frame_yet, int dirty, int x, int y, int last_x, int last_y);
