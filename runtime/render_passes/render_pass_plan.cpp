// Render-pass planning arithmetic (see render_pass_plan.h).
#include "runtime/render_passes/render_pass_plan.h"

#include <algorithm>
#include <cmath>

namespace {

// kRingMax matches the bit width of the uint32_t slot masks, so shifting a mask by a slot index
// stays defined. kMaxPhases caps what one plan writes, so the caller's phases array needs room for
// min(max_passes, 16) entries.
constexpr int kMaxCollected = 64, kMaxPhases = 16, kRingMax = 32;

double median3(const double s[3]) { return std::max(std::min(s[0], s[1]), std::min(std::max(s[0], s[1]), s[2])); }

}  // namespace

int render_pass_plan_phases(const RenderPassPlanRequest *r, uint32_t *phases, uint32_t *candidates) {
  if (candidates) *candidates = 0;
  if (!r || !phases || r->max_passes == 0 || !std::isfinite(r->interval_length) || r->interval_length <= 0.0 ||
      !std::isfinite(r->spacing) || r->spacing <= 0.0 || !std::isfinite(r->first_candidate) ||
      !std::isfinite(r->interval_start))
    return 0;
  const double start = r->interval_start, end = start + r->interval_length;
  double t = r->first_candidate;
  // Moves a candidate at or before the start to the first present strictly after it. With start
  // 100, spacing 20 and t 70, floor(30 / 20) + 1 = 2 steps give 110; a t of exactly 100 becomes
  // 120.
  if (t <= start) t += (std::floor((start - t) / r->spacing) + 1.0) * r->spacing;
  if (t >= end) return 0;
  double collected[kMaxCollected];
  int count = 0;
  for (; t < end && count < kMaxCollected; t += r->spacing) {
    const double phase = (t - start) / r->interval_length;
    if (phase >= 1.0) break;
    // Presents in the first 1/64 of the interval get no image and don't count as candidates.
    if (phase >= 1.0 / 64.0) collected[count++] = phase;
  }
  if (count == 0) return 0;
  if (candidates) *candidates = (uint32_t)count;
  int n = std::min<int>(std::min<uint32_t>((uint32_t)count, r->max_passes), kMaxPhases);
  // An unmeasured cost (0) still permits one pass when there is any budget, which lets a first
  // sample be taken. The minimum is taken in double, so a huge quotient is never cast to int.
  if (r->budget >= 0.0) {
    double limit = r->cost > 0.0 ? std::floor(r->budget / r->cost) : r->budget > 0.0 ? 1.0 : 0.0;
    n = (int)std::min<double>(n, limit);
  }
  if (n <= 0) return 0;
  auto q16 = [](double phase) { return (uint32_t)std::clamp(std::floor(phase * 65536.0 + 0.5), 1.0, 65535.0); };
  int written = 0, previous = -1;
  for (int k = 0; k < n; k++) {
    // With fewer passes than candidates, takes the middle of n equal groups so the images spread
    // over the interval: 5 candidates and 2 passes pick indices 1 and 3. The indices rise, so the
    // phases come out ascending, as select_images needs.
    const int index = n == count ? k : std::min((int)std::floor((k + 0.5) * count / n), count - 1);
    if (index == previous) continue;
    previous = index;
    phases[written++] = q16(collected[index]);
  }
  return written;
}

double render_pass_budget(double spare, double prior_pass, double interval, double fraction) {
  // Written as negated comparisons so that NaN is rejected too.
  if (!(interval > 0.0) || !(fraction > 0.0)) return 0.0;
  return std::min(interval, (std::max(prior_pass, 0.0) + std::max(spare, 0.0)) * std::min(fraction, 1.0));
}

void render_pass_cost_add(RenderPassCost *c, double x, int allocated) {
  if (!c || !std::isfinite(x) || x < 0.0) return;
  // Skips at most eight allocating samples in a row; the ninth is accepted, so the estimate can't
  // starve.
  if (allocated && c->skipped <= 7) {
    c->skipped++;
    return;
  }
  c->skipped = 0;
  c->plans = 0;
  if (c->taken < 3) {
    c->samples[c->taken++] = x;
    if (c->taken < 3) return;
    c->estimate = median3(c->samples);
    // A re-warm just finished. If the cost fell by at least a quarter, the default interval
    // returns; otherwise the wait grows 60, 120, 240, 480, then stays at 960 plans.
    if (c->rewarm_reference > 0.0) {
      if (c->estimate <= 0.75 * c->rewarm_reference)
        c->rewarm = 0;
      else
        c->rewarm = c->rewarm == 0 ? 60 : std::min(c->rewarm, 480u) * 2;
      c->rewarm_reference = 0.0;
    }
    return;
  }
  c->estimate = c->estimate > 0.0 ? 0.75 * c->estimate + 0.25 * x : x;
}

double render_pass_cost_estimate(const RenderPassCost *c) { return c && c->taken >= 3 ? c->estimate : 0.0; }

int render_pass_cost_note_plan(RenderPassCost *c) {
  if (!c || c->taken < 3) return 0;
  if (++c->plans < (c->rewarm ? c->rewarm : 30u)) return 0;
  c->rewarm_reference = c->estimate;
  // Until three new samples arrive, render_pass_cost_estimate returns 0, which limits budgeted
  // plans to one pass.
  c->taken = 0;
  c->skipped = 0;
  c->plans = 0;
  return 1;
}

double render_pass_ema(double average, double sample) {
  if (!std::isfinite(sample) || sample < 0.0) return average;
  return average > 0.0 ? 0.75 * average + 0.25 * sample : sample;
}

int render_pass_generation_write(int current, uint32_t occupied, const uint64_t *serials, int n) {
  if (n <= 0) return -1;
  n = std::min(n, kRingMax);
  for (int i = 0; i < n; i++)
    if (i != current && !(occupied >> i & 1)) return i;
  // All other slots are occupied, so the one with the lowest serial is reused. The current slot is
  // never chosen, so a ring holding only that slot yields -1.
  int best = -1;
  for (int i = 0; i < n; i++)
    if (i != current && (best < 0 || serials[i] < serials[best])) best = i;
  return best;
}

int render_pass_generation_oldest(uint32_t mask, const uint64_t *serials, int n) {
  int best = -1;
  for (int i = 0; i < std::min(n, kRingMax); i++)
    if ((mask >> i & 1) && (best < 0 || serials[i] < serials[best])) best = i;
  return best;
}

int render_pass_gen_flip_matches(int flip_shown, int gx, int gy, int gwide, int gw, int gh, int x, int y, int wide,
                                 int w, int h) {
  if (gwide != wide || gw != w || gh != h) return 0;
  const bool same_origin = gx == x && gy == y;
  return (flip_shown != 0) != same_origin ? 1 : 0;
}

namespace {

// The selection with and without the limit of 4 intervals.
int select_images(const uint32_t *phases, uint32_t n, double x, int hold, bool limited, uint32_t *lower,
                  uint32_t *upper, float *weight) {
  // NaN fails either comparison. On failure the outputs are left unwritten.
  if (!(limited ? x <= 4.0 : x == x) || !phases || n == 0) return 0;
  const double X = x * 65536.0;
  // Default for a position at or past the last phase: the last image alone.
  uint32_t lo = n - 1, hi = n - 1;
  double t = 0.0;
  if (X <= phases[0]) {
    lo = hi = 0;
  } else {
    for (uint32_t i = 1; i < n; i++) {
      if (X >= phases[i]) continue;
      const double span = (double)phases[i] - phases[i - 1];
      // Phases 16384 and 49152 with x = 0.5 give (32768 - 16384) / 32768 = 0.5. Within 1/256 of
      // either end a single image is used instead of a blend.
      t = span != 0.0 ? (X - phases[i - 1]) / span : 0.0;
      if (t <= 1.0 / 256.0)
        lo = hi = i - 1;
      else if (t >= 255.0 / 256.0)
        lo = hi = i;
      else
        lo = i - 1, hi = i;
      break;
    }
  }
  // Holding keeps the lower image and forces the weight to 0.
  if (hold) hi = lo;
  *lower = lo, *upper = hi;
  *weight = lo == hi ? 0.0f : (float)t;
  return 1;
}

}  // namespace

int render_pass_gen_select_mode(const uint32_t *phases, uint32_t n, double x, int hold, uint32_t *lower,
                                uint32_t *upper, float *weight) {
  return select_images(phases, n, x, hold, true, lower, upper, weight);
}

int render_pass_gen_select(const uint32_t *phases, uint32_t n, double x, uint32_t *lower, uint32_t *upper,
                           float *weight) {
  return select_images(phases, n, x, 0, true, lower, upper, weight);
}

int render_pass_select(const uint32_t *phases, uint32_t n, double x, uint32_t *lower, uint32_t *upper,
                       float *weight) {
  return select_images(phases, n, x, 0, false, lower, upper, weight);
}
