// Render-pass planning: the phases a plan picks inside an interval, the budget, the pass
// cost estimator's warm-up and re-warm, the generation ring's slot choices and the
// selection of the images a present blends.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "runtime/render_passes/render_pass_plan.h"

namespace {

// Runs the planner on a copy of the request and returns the picked phases as a vector, empty when
// the count is 0 or negative. The buffer holds 16 entries and its size is not passed on, so
// max_passes in a request must not exceed 16.
std::vector<uint32_t> plan(RenderPassPlanRequest r, uint32_t *candidates = nullptr) {
  uint32_t phases[16] = {}, c = 0;
  const int n = render_pass_plan_phases(&r, phases, &c);
  if (candidates) *candidates = c;
  return std::vector<uint32_t>(phases, phases + (n > 0 ? n : 0));
}

}  // namespace

TEST(PassPlan, PhasesOfTheInterval) {
  struct Case {
    RenderPassPlanRequest r;
    std::vector<uint32_t> phases;
    uint32_t candidates;
  };
  // Each request gives the first candidate, the spacing, the base time, the interval, the cost per
  // pass, the budget and the pass limit. A phase is the fraction of the interval times 65536,
  // rounded: 1104 is 104 / 400 = 0.26, which gives 17039. A negative budget means no limit, and a
  // cost of 0 means not measured. When fewer passes than candidates fit, each pick is the middle
  // of an equal share: for four of ten, 1.25, 3.75, 6.25 and 8.75 are cut to 1, 3, 6 and 8.
  const Case cases[] = {
      // 0.01 is too close to the base frame; 0.26, 0.51 and 0.76 are taken.
      {{1004, 100, 1000, 400, 0, -1, 16}, {17039, 33423, 49807}, 3},
      // A phase of exactly 1/64 is taken.
      {{1000 + 400.0 / 64, 1000, 1000, 400, 0, -1, 16}, {1024}, 1},
      // A first candidate before the interval is moved into it by whole spacings.
      {{604, 100, 1000, 400, 0, -1, 16}, {17039, 33423, 49807}, 3},
      // Ten candidates, room for four: indices 1, 3, 6 and 8.
      {{1000 + 20, 40, 1000, 400, 0, -1, 4}, {9830, 22938, 42598, 55706}, 10},
      // Not measured yet, a positive budget: one pass; a budget of 0: none.
      {{1004, 100, 1000, 400, 0, 50, 16}, {33423}, 3},
      {{1004, 100, 1000, 400, 0, 0, 16}, {}, 3},
      // A measured cost divides the budget.
      {{1004, 100, 1000, 400, 10, 25, 16}, {17039, 49807}, 3},
      // Malformed requests.
      {{1004, 0, 1000, 400, 0, -1, 16}, {}, 0},
      {{1004, 100, 1000, 0, 0, -1, 16}, {}, 0},
      {{1004, 100, 1000, 400, 0, -1, 0}, {}, 0},
      {{NAN, 100, 1000, 400, 0, -1, 16}, {}, 0},
      {{1400, 100, 1000, 400, 0, -1, 16}, {}, 0},
  };
  for (const Case &c : cases) {
    // Starting at 99 shows that the count is written even for a malformed request. It is the
    // number of usable candidates before the budget or the pass limit cuts them down.
    uint32_t candidates = 99;
    EXPECT_EQ(plan(c.r, &candidates), c.phases) << c.r.first_candidate << " " << c.r.max_passes;
    EXPECT_EQ(candidates, c.candidates) << c.r.first_candidate;
  }
  RenderPassPlanRequest r = {1004, 100, 1000, 400, 0, -1, 16};
  EXPECT_EQ(render_pass_plan_phases(&r, nullptr, nullptr), 0);
  EXPECT_EQ(render_pass_plan_phases(nullptr, nullptr, nullptr), 0);
}

TEST(PassPlan, Budget) {
  // The first two values are added and scaled by the share: 120 * 0.8 = 96. The result stays
  // between 0 and the interval, the third argument.
  EXPECT_DOUBLE_EQ(render_pass_budget(100, 20, 1000, 0.8), 96);
  EXPECT_DOUBLE_EQ(render_pass_budget(-100, -20, 1000, 0.8), 0);
  EXPECT_DOUBLE_EQ(render_pass_budget(5000, 0, 1000, 2), 1000);
  EXPECT_DOUBLE_EQ(render_pass_budget(100, 20, 0, 0.8), 0);
  EXPECT_DOUBLE_EQ(render_pass_budget(100, 20, 1000, 0), 0);
}

TEST(PassPlan, CostEstimatorWarmsUpOnAMedianAndReWarms) {
  RenderPassCost c = {};
  // The first three samples only fill the warm-up, and their median becomes the estimate. For 3, 9
  // and 5 that is 5, so one slow early pass does not distort it.
  render_pass_cost_add(&c, 3, 0);
  render_pass_cost_add(&c, 9, 0);
  EXPECT_EQ(render_pass_cost_estimate(&c), 0) << "not valid before three samples";
  render_pass_cost_add(&c, 5, 0);
  EXPECT_EQ(render_pass_cost_estimate(&c), 5);
  render_pass_cost_add(&c, 9, 0);
  // After the warm-up a sample moves the estimate by a quarter of the difference: 5 + (9 - 5) / 4
  // = 6.
  EXPECT_EQ(render_pass_cost_estimate(&c), 6);
  render_pass_cost_add(&c, -1, 0);
  render_pass_cost_add(&c, NAN, 0);
  EXPECT_EQ(render_pass_cost_estimate(&c), 6) << "bad samples are ignored";
  // Samples of passes that allocated are skipped, at most 8 in a row.
  for (int i = 0; i < 8; i++) render_pass_cost_add(&c, 1000, 1);
  EXPECT_EQ(render_pass_cost_estimate(&c), 6);
  // The ninth allocating sample in a row is used, 6 + (10 - 6) / 4 = 7. Without that limit, passes
  // that allocate every time would never update the cost.
  render_pass_cost_add(&c, 10, 1);
  EXPECT_EQ(render_pass_cost_estimate(&c), 7);
  // After 30 plans without a sample the estimate is measured again.
  for (int i = 0; i < 29; i++) EXPECT_EQ(render_pass_cost_note_plan(&c), 0);
  EXPECT_EQ(render_pass_cost_note_plan(&c), 1);
  // The planner takes a cost of 0 as not measured and allows one pass on a positive budget, so new
  // samples can arrive for the next warm-up.
  EXPECT_EQ(render_pass_cost_estimate(&c), 0);
  // The new median of 8 is above 0.75 * 7 = 5.25, so measuring again brought no gain and the wait
  // doubles from 30 to 60 plans.
  for (double x : {8.0, 8.0, 8.0}) render_pass_cost_add(&c, x, 0);
  EXPECT_EQ(c.rewarm, 60u) << "no lower than 0.75 of the reference: the interval grows";
  for (int i = 0; i < 60; i++) render_pass_cost_note_plan(&c);
  // A median of 2 is well under three quarters of the earlier estimate, so the longer wait is
  // dropped. A stored 0 stands for the start interval.
  for (double x : {2.0, 2.0, 2.0}) render_pass_cost_add(&c, x, 0);
  EXPECT_EQ(c.rewarm, 0u) << "a fallen estimate re-warms at the start interval";
  EXPECT_EQ(render_pass_cost_note_plan(nullptr), 0);
}

TEST(PassPlan, Ema) {
  // A previous value of 0 counts as empty and the sample is taken whole. Later samples weigh a
  // quarter: 8 + (4 - 8) / 4 = 7. Negative and infinite samples leave the value alone.
  EXPECT_DOUBLE_EQ(render_pass_ema(0, 8), 8);
  EXPECT_DOUBLE_EQ(render_pass_ema(8, 4), 7);
  EXPECT_DOUBLE_EQ(render_pass_ema(8, -1), 8);
  EXPECT_DOUBLE_EQ(render_pass_ema(8, INFINITY), 8);
}

TEST(PassPlan, GenerationRing) {
  // A slot's serial tells its age, lower being older, and the bit mask marks the slots in use. The
  // write choice never returns the slot given as the first argument: it takes a free one, or else
  // the oldest of the others.
  const uint64_t serials[3] = {5, 3, 9};
  EXPECT_EQ(render_pass_generation_write(0, 0b001, serials, 3), 1);
  EXPECT_EQ(render_pass_generation_write(1, 0b011, serials, 3), 2);
  // Slot 1 has the lowest serial, 3, but is the excluded one, so slot 0 with 5 wins over slot 2
  // with 9.
  EXPECT_EQ(render_pass_generation_write(1, 0b111, serials, 3), 0) << "the oldest other slot";
  EXPECT_EQ(render_pass_generation_write(0, 0b111, serials, 3), 1);
  EXPECT_EQ(render_pass_generation_write(0, 0, serials, 0), -1);
  EXPECT_EQ(render_pass_generation_oldest(0b101, serials, 3), 0);
  EXPECT_EQ(render_pass_generation_oldest(0b111, serials, 3), 1);
  EXPECT_EQ(render_pass_generation_oldest(0, serials, 3), -1);
  struct Case {
    int flip, gx, gy, x, y, w;
    int match;
  };
  const Case cases[] = {{0, 0, 0, 0, 0, 320, 1}, {0, 0, 0, 0, 240, 320, 0}, {1, 0, 0, 0, 240, 320, 1},
                        {1, 0, 0, 0, 0, 320, 0}, {0, 0, 0, 0, 0, 256, 0}};
  for (const Case &c : cases)
    EXPECT_EQ(render_pass_gen_flip_matches(c.flip, c.gx, c.gy, 0, 320, 240, c.x, c.y, 0, c.w, 240), c.match)
        << c.flip << " " << c.y << " " << c.w;
  EXPECT_EQ(render_pass_gen_flip_matches(0, 0, 0, 1, 320, 240, 0, 0, 0, 320, 240), 0) << "wide differs";
}

TEST(PassPlan, SelectionOfTheImagesAPresentBlends) {
  // Positions in 65536ths of an interval: 0, 0.25, 0.5 and 0.75.
  const uint32_t phases[4] = {0, 16384, 32768, 49152};
  struct Case {
    double x;
    int hold, ok;
    uint32_t lower, upper;
    float weight;
  };
  // For 0.3 the weight is (0.3 - 0.25) / 0.25 = 0.2 towards the upper image. A position almost on
  // an image picks it alone, so 0.2501 gives image 1 and 0.4999 image 2 with weight 0. Past the
  // last image that one is repeated, and hold keeps just the lower image.
  const Case cases[] = {{0.3, 0, 1, 1, 2, 0.2f},    {0.2501, 0, 1, 1, 1, 0.0f}, {0.0, 0, 1, 0, 0, 0.0f},
                        {0.3, 1, 1, 1, 1, 0.0f},    {0.9, 0, 1, 3, 3, 0.0f},    {0.4999, 0, 1, 2, 2, 0.0f},
                        {5.0, 0, 0, 0, 0, 0.0f},    {NAN, 0, 0, 0, 0, 0.0f}};
  for (const Case &c : cases) {
    uint32_t lo = 99, hi = 99;
    float w = -1;
    EXPECT_EQ(render_pass_gen_select_mode(phases, 4, c.x, c.hold, &lo, &hi, &w), c.ok) << c.x;
    // The outputs are compared only on success; nothing is required of them after a refusal.
    if (!c.ok) continue;
    EXPECT_EQ(lo, c.lower) << c.x;
    EXPECT_EQ(hi, c.upper) << c.x;
    EXPECT_NEAR(w, c.weight, 1e-4) << c.x;
  }
  uint32_t lo, hi;
  float w;
  EXPECT_EQ(render_pass_gen_select_mode(nullptr, 4, 0.3, 0, &lo, &hi, &w), 0);
  EXPECT_EQ(render_pass_gen_select_mode(phases, 0, 0.3, 0, &lo, &hi, &w), 0);
}

// The two variants: without hold (a blend's choice, still limited to 4 intervals) and
// without the limit (any position is answered; only not-a-number fails).
TEST(PassPlan, SelectionWithoutHoldAndWithoutTheLimit) {
  const uint32_t phases[4] = {0, 16384, 32768, 49152};
  struct Case {
    double x;
    int limited_ok, unlimited_ok;
    uint32_t lower, upper;
    float weight;
  };
  // The limit itself still passes: 4.0 is answered by both calls and 5.0 only by the unlimited
  // one. Positions outside the images use the nearest end, image 0 for -2.0 and image 3 for 1e9.
  const Case cases[] = {{0.3, 1, 1, 1, 2, 0.2f}, {4.0, 1, 1, 3, 3, 0.0f}, {5.0, 0, 1, 3, 3, 0.0f},
                        {1e9, 0, 1, 3, 3, 0.0f}, {-2.0, 1, 1, 0, 0, 0.0f}, {NAN, 0, 0, 0, 0, 0.0f}};
  for (const Case &c : cases) {
    uint32_t lo = 99, hi = 99, slo = 99, shi = 99;
    float w = -1, sw = -1;
    EXPECT_EQ(render_pass_gen_select(phases, 4, c.x, &lo, &hi, &w), c.limited_ok) << c.x;
    EXPECT_EQ(render_pass_select(phases, 4, c.x, &slo, &shi, &sw), c.unlimited_ok) << c.x;
    // The two results are checked separately because 5.0 and 1e9 have an answer from only one of
    // the calls.
    if (c.limited_ok) {
      EXPECT_EQ(lo, c.lower) << c.x;
      EXPECT_EQ(hi, c.upper) << c.x;
      EXPECT_NEAR(w, c.weight, 1e-4) << c.x;
    }
    if (c.unlimited_ok) {
      EXPECT_EQ(slo, c.lower) << c.x;
      EXPECT_EQ(shi, c.upper) << c.x;
      EXPECT_NEAR(sw, c.weight, 1e-4) << c.x;
    }
  }
  uint32_t lo, hi;
  float w;
  // Dropping the limit does not remove the need for at least one image.
  EXPECT_EQ(render_pass_select(phases, 0, 0.3, &lo, &hi, &w), 0);
}
