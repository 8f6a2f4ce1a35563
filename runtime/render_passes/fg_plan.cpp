// Frame-generation planning and estimation (see fg_plan.h).
#include "runtime/render_passes/fg_plan.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

// Holds no state of its own: each helper works on the numbers or record passed in. The planning
// functions treat zero or negative times and rates as unknown and return a plain fallback instead
// of dividing by them. fg_plan turns an interval and a rate into a picture count limited by the
// time left, and fg_cost_estimate can supply its cost argument. The controllers take the current
// time as an argument, so initialise each record first and feed it from one clock.
void fg_prims_reset(FgPrimList *list) { list->count = 0; }

void fg_prims_free(FgPrimList *list) {
  std::free(list->items);
  list->items = nullptr;
  list->count = list->capacity = 0;
}

// Returns 0 when the list cannot grow. Growth goes 1024, 2048, 4096 and may move the block, so
// pointers into items do not survive an add.
int fg_prims_add(FgPrimList *list, const FgPrim *prim) {
  if (list->count == list->capacity) {
    if (list->capacity > UINT32_MAX / 2) return 0;
    const uint32_t capacity = list->capacity == 0 ? 1024 : 2 * list->capacity;
    void *grown = std::realloc(list->items, (size_t)capacity * sizeof(FgPrim));
    if (!grown) return 0;  // the list stays as it was
    list->items = static_cast<FgPrim *>(grown);
    list->capacity = capacity;
  }
  std::memcpy(&list->items[list->count++], prim, sizeof *prim);
  return 1;
}

// FNV-1a over each word, low byte first, so host byte order does not matter. The result can be
// passed back in as hash to continue over more words.
uint32_t fg_hash(uint32_t hash, const uint32_t *words, int count) {
  for (int i = 0; i < count; i++) {
    for (int b = 0; b < 4; b++) {
      hash ^= (words[i] >> (8 * b)) & 0xFFu;
      hash *= 16777619u;
    }
  }
  return hash;
}

void fg_cam_defaults(FgCamParams *params) { *params = FgCamParams{64, 1.0f, 0.5f, 24, 0.35f, 0.5f, 0.25f, 0, 0}; }

// Refreshes one guest frame covers, rounded up with a 1.5 % tolerance; 0 when unknown.
int fg_slots(double interval_s, double refresh_hz) {
  if (interval_s <= 0.0 || refresh_hz <= 0.0) return 0;
  // The share of the guest frame that one refresh fills. At 1/30 s and 144 Hz it is 0.208; four
  // refreshes reach 0.83 and five 1.04, so the answer is 5.
  const double r = 1.0 / (interval_s * refresh_hz);
  for (int k = 1; k <= 63; k++) {
    if (k * r >= 0.985) return k;
  }
  return 64;
}

double fg_plan_hz(double interval_s, double refresh_hz) {
  if (interval_s <= 0.0 || refresh_hz <= 0.0) return refresh_hz;
  return fg_slots(interval_s, refresh_hz) / interval_s;
}

// With 0.04 s, 100 Hz, share 0.5, 0.005 s used and a cost of 0.006 s, g is 4 and three pictures
// are wanted; the room of 0.015 s fits two, so the result is 2.
int fg_plan(double interval_s, double rate_hz, double used_s, double cost_s, double share, int cap) {
  if (rate_hz <= 0.0 || interval_s <= 0.0 || cap <= 0) return 0;
  const double g = std::floor(rate_hz * interval_s + 0.5);
  if (g < 2.0) return 0;  // no refresh between two real frames
  const int wanted = (int)std::min(g - 1.0, (double)cap);
  const double budget = interval_s * share;
  const double room = budget - std::max(used_s, 0.0);
  if (room <= 0.0) return 0;
  if (cost_s <= 0.0) return room >= budget / 3.0 ? 1 : 0;  // no estimate: try one
  const double fit = std::floor(room / cost_s);
  return (int)std::min((double)wanted, std::max(fit, 0.0));
}

double fg_step_s(double interval_s, double refresh_hz, int n) {
  if (refresh_hz > 0.0) return 1.0 / refresh_hz;
  if (interval_s > 0.0 && n > 0) return interval_s / (n + 1);
  return std::max(interval_s, 0.0);
}

uint64_t fg_next_due(uint64_t due_ns, uint64_t now_ns, uint64_t step_ns) {
  // Less than half a step late keeps the cadence; anything else re-anchors at now.
  if (due_ns != 0 && due_ns <= now_ns && (now_ns - due_ns) < step_ns / 2.0) return due_ns + step_ns;
  return now_ns + step_ns;
}

// Looks one step ahead: with interval 40 and step 10, elapsed 20 gives 0.75, while elapsed 30
// reaches the next real frame and gives 0.
double fg_clock_phase(uint64_t elapsed_ns, uint64_t step_ns, uint64_t interval_ns) {
  if (interval_ns == 0) return 0.0;
  const double x = (double)(elapsed_ns + step_ns) / (double)interval_ns;
  return x < 0.985 ? x : 0.0;
}

void fg_breaker_init(FgBreaker *b, double initial, double maximum, double window) {
  *b = FgBreaker{};
  b->initial_backoff = initial;
  b->max_backoff = maximum;
  b->repeat_window = window;
  b->reopen_time = b->last_end = -1e30;
}

double fg_breaker_trip(FgBreaker *b, double now, const char *reason) {
  b->trips++;
  // Only the pointer is kept, so the text must outlive the record.
  b->last_reason = reason;
  if (b->reopen_time > now) return b->reopen_time;  // already closed
  // The window runs from the end of the last block, not from its trip. With initial 2 and maximum
  // 10, repeats wait 2, 4, 8, then 10.
  if (b->backoff > 0.0 && now - b->last_end <= b->repeat_window) {
    b->backoff = std::min(2.0 * b->backoff, b->max_backoff);
  } else {
    b->backoff = b->initial_backoff;
  }
  b->reopen_time = b->last_end = now + b->backoff;
  return b->backoff;
}

// Open means that work may proceed, which also holds right after fg_breaker_init.
int fg_breaker_open(const FgBreaker *b, double now) { return now >= b->reopen_time ? 1 : 0; }

void fg_cost_init(FgCostEstimator *e, double initial_backoff, double maximum_backoff) {
  *e = FgCostEstimator{};
  e->initial_backoff = e->backoff = initial_backoff;
  e->max_backoff = maximum_backoff;
  e->over_budget_since = -1.0;
}

// Takes the larger count, so repeated requests do not add up.
void fg_cost_cold(FgCostEstimator *e, int n) { e->cold = std::max(e->cold, n); }

void fg_cost_add(FgCostEstimator *e, double sample_s, double budget_s) {
  if (sample_s <= 0.0) return;
  if (e->cold > 0) {
    e->cold--;
    e->skipped++;
    return;
  }
  e->counted++;
  if (e->probing) {
    // A probe's measured cost replaces the estimate outright.
    e->estimate = sample_s;
    e->probing = 0;
    e->backoff =
        budget_s > 0.0 && sample_s > budget_s ? std::min(2.0 * e->backoff, e->max_backoff) : e->initial_backoff;
  } else if (e->estimate > 0.0) {
    // With clipping, one outlier raises the estimate at most 1.6 times (0.2 * 4 + 0.8).
    if (e->spike_clipping) sample_s = std::min(sample_s, 4.0 * e->estimate);
    e->estimate = 0.2 * sample_s + 0.8 * e->estimate;
  } else {
    e->estimate = sample_s;
  }
  if (!(budget_s > 0.0 && e->estimate > budget_s)) e->over_budget_since = -1.0;
}

double fg_cost_estimate(FgCostEstimator *e, double now, double budget_s) {
  if (e->estimate <= 0.0) return 0.0;
  if (e->probing) {
    // A probe without a result is given up after the backoff, and the wait starts again.
    if (now - e->probe_start < e->backoff) return e->estimate;
    e->probing = 0;
    e->over_budget_since = now;
  }
  if (budget_s > 0.0 && e->estimate > budget_s) {
    if (e->over_budget_since < 0.0) {
      e->over_budget_since = now;
      return e->estimate;
    }
    if (now - e->over_budget_since >= e->backoff) {
      // Let one attempt through: its cost replaces the estimate.
      e->over_budget_since = now;
      e->probing = 1;
      e->probe_start = now;
      e->probes++;
      return 0.0;
    }
    return e->estimate;
  }
  e->over_budget_since = -1.0;
  return e->estimate;
}

void fg_ceiling_init(FgCeiling *c, int maximum, double interval) {
  c->current = c->maximum = maximum;
  c->last_change = -1e30;
  c->recovery_interval = interval;
}

void fg_ceiling_trip(FgCeiling *c, int generated, double now) {
  if (generated <= 0) return;
  const int m = std::max(generated, 2);
  // The floor of 2 above keeps a trip from lowering the ceiling below 1.
  if (m <= c->current) c->current = m - 1;
  c->last_change = now;
}

int fg_ceiling_get(FgCeiling *c, double now) {
  while (c->current < c->maximum && now - c->last_change >= c->recovery_interval) {
    c->current++;
    // Adding the interval to -1e30 would change nothing in a double, and the loop would grant
    // every step at once.
    c->last_change = c->last_change < -1e29 ? now : c->last_change + c->recovery_interval;
  }
  return c->current;
}

int fg_pace_note(FgPace *p, double now, double interval, double slack) {
  if (interval <= 0.0) return 0;
  if (!p->started) {
    p->started = 1;
    p->next = now + interval;
    return 0;
  }
  // Re-anchoring here reports one hitch once instead of on every later frame.
  if (now > p->next + slack) {
    p->next = now + interval;
    return 1;
  }
  p->next = now < p->next - interval ? now + interval : p->next + interval;
  return 0;
}
