// Planning of render-pass in-between frames: which present times of a coming guest-frame
// interval get an image of their own (phases in 1/65536 of the interval) within a time
// budget, the estimate of what one pass costs, the ring of image generations (which slot
// to write, which to promote, whether a new frame continues a generation) and the choice
// of the two images a present blends. Plain computation on caller-owned records; times
// are host clock ticks.
#pragma once

#include <cstdint>

struct RenderPassPlanRequest {
  double first_candidate;  // the next present time
  double spacing;          // between presents (> 0)
  double interval_start, interval_length;
  double cost;    // of one pass; 0 = not measured yet
  double budget;  // negative = no limit
  uint32_t max_passes;
};

// One pass-cost estimator (the caller keeps it with the capture size it belongs to).
struct RenderPassCost {
  double estimate;
  double samples[3];
  uint32_t taken;          // the estimate is valid once 3
  uint32_t skipped;        // samples skipped in a row (they allocated GL objects)
  uint32_t plans;          // plans since the last accepted sample
  uint32_t rewarm;         // re-warm interval in plans; 0 means 30
  double rewarm_reference; // the estimate a running re-warm started from; 0 = none
};

// Phases (1..65535) of the presents inside the interval; how many were written. The
// number of present times inside the interval goes to *candidates.
int render_pass_plan_phases(const RenderPassPlanRequest *request, uint32_t *phases, uint32_t *candidates);
// Time the next interval may spend on passes.
double render_pass_budget(double spare, double prior_pass, double interval, double fraction);
void render_pass_cost_add(RenderPassCost *c, double ticks, int allocated);
double render_pass_cost_estimate(const RenderPassCost *c);
// Once per plan with candidates: 1 when the estimate should be measured again.
int render_pass_cost_note_plan(RenderPassCost *c);
// The smoothed average: 0.75 * average + 0.25 * sample (a bad sample is ignored).
double render_pass_ema(double average, double sample);

// The slot to write a new generation into: the lowest free one other than `current`,
// else the oldest other one; -1 for no slots.
int render_pass_generation_write(int current, uint32_t occupied, const uint64_t *serials, int n);
// The oldest slot of `mask`; -1 when none.
int render_pass_generation_oldest(uint32_t mask, const uint64_t *serials, int n);
// Whether a new frame continues a generation: same size and wide flag, and from the same
// VRAM origin, or with flip shown from another one.
int render_pass_gen_flip_matches(int flip_shown, int gx, int gy, int gwide, int gw, int gh, int x, int y, int wide,
                                 int w, int h);
// The two images (and the weight of the upper) that show position x of the interval;
// 0 when x is past 4 intervals or there are no images.
int render_pass_gen_select_mode(const uint32_t *phases, uint32_t n, double x, int hold, uint32_t *lower,
                                uint32_t *upper, float *weight);
// The same as a blend would choose (no hold), and without the limit of 4 intervals
// (any position of the interval; x not a number fails).
int render_pass_gen_select(const uint32_t *phases, uint32_t n, double x, uint32_t *lower, uint32_t *upper,
                           float *weight);
int render_pass_select(const uint32_t *phases, uint32_t n, double x, uint32_t *lower, uint32_t *upper,
                       float *weight);
