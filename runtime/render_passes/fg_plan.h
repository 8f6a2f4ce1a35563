// Frame-generation planning and estimation: the recorded-primitive list and its keys,
// the camera-fit parameters, how many generated pictures fit between two real frames
// and when each is due, and four small controllers that keep generation from hurting
// the real frames (circuit breaker, cost estimator, ceiling, guest pace). Plain
// computation on caller-owned records; times are seconds unless a name says ns.
#pragma once

#include <cstdint>

// One recorded primitive, stored and copied whole.
struct FgPrim {
  int32_t draw_ordinal;       // the recorded draw command it came from, within its frame
  uint32_t match_key;         // equal match and view keys: the same element across frames
  uint32_t view_key;          // equal view keys: one clip rectangle, fitted as one view
  float view_box[4];          // clip box x0, y0, x1, y1 relative to the display origin
  uint32_t vertex_source[3];  // geometry vertex each was projected from; 0 = none (2D)
  float screen_x[3], screen_y[3];
  float camera[3][3];     // camera-space x, y, z per vertex; z is the depth
  float projection_h[3];  // distance of the projection plane per vertex
};
static_assert(sizeof(FgPrim) == 112, "FgPrim is stored and copied as a 112-byte record");

struct FgPrimList {
  FgPrim *items;
  uint32_t count;
  uint32_t capacity;
};

struct FgCamParams {
  int32_t iterations;
  float inlier_tolerance;
  float min_inlier_share;
  int32_t min_pairs;
  float max_turn;
  float max_move_share;
  float object_share;
  int32_t accept_partial;
  int32_t mode;
};

struct FgBreaker {
  double reopen_time;
  double backoff;
  double last_end;
  double initial_backoff, max_backoff, repeat_window;
  int32_t trips;
  const char *last_reason;
};

struct FgCostEstimator {
  double estimate;  // 0 = none yet
  int32_t counted, skipped, probes;
  int32_t cold;              // samples still to skip
  int32_t probing;           // a probe was let through; its result is awaited
  double over_budget_since;  // -1 = not over budget
  double probe_start;
  double backoff;
  double initial_backoff, max_backoff;
  int32_t spike_clipping;
};

struct FgCeiling {
  int32_t current, maximum;
  double last_change;
  double recovery_interval;
};

struct FgPace {
  double next;
  int32_t started;
};

void fg_prims_reset(FgPrimList *list);
void fg_prims_free(FgPrimList *list);
int fg_prims_add(FgPrimList *list, const FgPrim *prim);
uint32_t fg_hash(uint32_t hash, const uint32_t *words, int count);
void fg_cam_defaults(FgCamParams *params);

int fg_slots(double interval_s, double refresh_hz);
double fg_plan_hz(double interval_s, double refresh_hz);
int fg_plan(double interval_s, double rate_hz, double used_s, double cost_s, double share, int cap);
double fg_step_s(double interval_s, double refresh_hz, int n);
uint64_t fg_next_due(uint64_t due_ns, uint64_t now_ns, uint64_t step_ns);
double fg_clock_phase(uint64_t elapsed_ns, uint64_t step_ns, uint64_t interval_ns);

void fg_breaker_init(FgBreaker *b, double initial, double maximum, double window);
double fg_breaker_trip(FgBreaker *b, double now, const char *reason);
int fg_breaker_open(const FgBreaker *b, double now);

void fg_cost_init(FgCostEstimator *e, double initial_backoff, double maximum_backoff);
void fg_cost_cold(FgCostEstimator *e, int n);
void fg_cost_add(FgCostEstimator *e, double sample_s, double budget_s);
double fg_cost_estimate(FgCostEstimator *e, double now, double budget_s);

void fg_ceiling_init(FgCeiling *c, int maximum, double interval);
void fg_ceiling_trip(FgCeiling *c, int generated, double now);
int fg_ceiling_get(FgCeiling *c, double now);

int fg_pace_note(FgPace *p, double now, double interval, double slack);
