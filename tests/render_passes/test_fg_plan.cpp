// Frame-generation planning: slots, rates, plans, steps and due times as tables, the
// primitive list's growth, the key hash, and the breaker, cost estimator, ceiling and
// guest pace driven by a fake clock.
#include <gtest/gtest.h>

#include <cstring>

#include "runtime/render_passes/fg_plan.h"

// The slot count rounds up, apart from a tiny excess: 144 Hz over 1/60 s is 2.4 slots and gives 3,
// while 120 Hz over 1/59.94 s is 2.002 and gives 2. It stops at 64, and a zero interval or a
// negative rate gives 0.
TEST(FgPlan, SlotsRatesAndPlans) {
  struct Slots {
    double interval, refresh;
    int want;
  };
  for (const Slots k : {Slots{1 / 60.0, 60, 1}, Slots{1 / 59.94, 120, 2}, Slots{1 / 60.0, 144, 3},
                        Slots{1 / 60.0, 10000, 64}, Slots{0, 60, 0}, Slots{1 / 59.94, 60, 1}, Slots{1 / 60.0, -1, 0}}) {
    EXPECT_EQ(fg_slots(k.interval, k.refresh), k.want) << k.interval << " " << k.refresh;
  }
  // Three whole slots per 1/60 s make 180 Hz, above the 144 Hz passed in; an interval of 0 returns
  // the refresh rate unchanged.
  EXPECT_DOUBLE_EQ(fg_plan_hz(1 / 60.0, 144), 180.0);
  EXPECT_DOUBLE_EQ(fg_plan_hz(0, 144), 144.0);

  // The budget is interval times share, and the room is what used leaves of it. For 1/30 s, 0.85
  // and 0.005 the room is 0.02333: a cost of 0.01 fits twice, and a cost of 0 stands for not
  // measured.
  struct Plan {
    double interval, rate, used, cost, share;
    int cap, want;
  };
  for (const Plan k : {Plan{1 / 60.0, 120, 0.004, 0, 0.85, 15, 1},      // no estimate, room >= a third of the budget
                       Plan{1 / 60.0, 120, 0.012, 0, 0.85, 15, 0},      // room 0.00217 < 0.00472
                       Plan{1.49 / 100, 100, 0, 0.001, 0.85, 15, 0},    // 1.49 slots round to 1
                       Plan{1 / 30.0, 240, 0.005, 0.002, 0.85, 15, 7},  // 8 slots: 7 wanted, 11 fit
                       Plan{1 / 30.0, 240, 0.005, 0.003, 0.85, 3, 3},   // the cap
                       Plan{1 / 30.0, 240, 0.005, 0.01, 0.85, 15, 2},   // the room
                       Plan{1 / 30.0, 240, 0.03, 0.001, 0.85, 15, 0},   // no room
                       Plan{1 / 30.0, 0, 0, 0.001, 0.85, 15, 0}, Plan{1 / 30.0, 240, 0, 0.001, 0.85, 0, 0}}) {
    EXPECT_EQ(fg_plan(k.interval, k.rate, k.used, k.cost, k.share, k.cap), k.want)
        << k.interval << " " << k.rate << " " << k.used << " " << k.cost << " " << k.cap;
  }
  EXPECT_DOUBLE_EQ(fg_step_s(1 / 30.0, 120, 3), 1 / 120.0);
  // With a rate of 0 the interval is split into count + 1 steps, here 0.04 / 4.
  EXPECT_DOUBLE_EQ(fg_step_s(0.04, 0, 3), 0.01);
  EXPECT_DOUBLE_EQ(fg_step_s(-1, 0, 3), 0.0);

  EXPECT_EQ(fg_next_due(1000, 1100, 300), 1300u) << "less than half a step late keeps the cadence";
  EXPECT_EQ(fg_next_due(1000, 1200, 300), 1500u) << "re-anchored";
  // A due time of 0 counts as nothing scheduled: the result is 50 + 300, although being only 50
  // late would otherwise keep the cadence and give 300.
  EXPECT_EQ(fg_next_due(0, 50, 300), 350u);
  EXPECT_EQ(fg_next_due(2000, 1000, 300), 1300u) << "a due time in the future re-anchors too";
  EXPECT_EQ(fg_clock_phase(900, 90, 1000), 0.0) << "the last 1.5 % of the interval";
  EXPECT_DOUBLE_EQ(fg_clock_phase(400, 100, 1000), 0.5);
  EXPECT_EQ(fg_clock_phase(400, 100, 0), 0.0);
}

TEST(FgPlan, PrimitiveListGrowsAndHashIsFnv1a) {
  FgPrimList list{};
  FgPrim prim{};
  // One item more than the first allocation holds, so the last add has to double the storage and
  // keep the list usable.
  for (int i = 0; i < 1025; i++) {
    prim.draw_ordinal = i;
    ASSERT_EQ(fg_prims_add(&list, &prim), 1);
    if (i == 0) {
      EXPECT_EQ(list.capacity, 1024u);
    }
  }
  EXPECT_EQ(list.capacity, 2048u);
  EXPECT_EQ(list.items[1024].draw_ordinal, 1024);
  fg_prims_reset(&list);
  EXPECT_EQ(list.count, 0u);
  EXPECT_EQ(list.capacity, 2048u) << "storage kept for reuse";
  fg_prims_free(&list);
  EXPECT_EQ(list.items, nullptr);
  EXPECT_EQ(list.capacity, 0u);

  uint32_t fnv = 0x811C9DC5u;
  for (int i = 0; i < 4; i++) fnv = (fnv ^ 0u) * 16777619u;
  const uint32_t zero = 0;
  EXPECT_EQ(fg_hash(0x811C9DC5u, &zero, 1), fnv);
  // Four different bytes pin the byte order, which the all-zero word above cannot show.
  const uint32_t word = 0x04030201u;
  uint32_t bytes = 0x811C9DC5u;
  for (uint32_t b : {1u, 2u, 3u, 4u}) bytes = (bytes ^ b) * 16777619u;
  EXPECT_EQ(fg_hash(0x811C9DC5u, &word, 1), bytes) << "low byte first";
  EXPECT_EQ(fg_hash(123u, &word, 0), 123u);

  FgCamParams cam;
  fg_cam_defaults(&cam);
  EXPECT_EQ(cam.iterations, 64);
  EXPECT_EQ(cam.min_pairs, 24);
  EXPECT_FLOAT_EQ(cam.max_turn, 0.35f);
}

TEST(FgPlan, BreakerBacksOffAndStartsOver) {
  FgBreaker b;
  fg_breaker_init(&b, 0.5, 8.0, 2.0);
  EXPECT_EQ(fg_breaker_open(&b, 0), 1);
  EXPECT_DOUBLE_EQ(fg_breaker_trip(&b, 10, "slow"), 0.5);
  EXPECT_EQ(fg_breaker_open(&b, 10.4), 0);
  EXPECT_EQ(fg_breaker_open(&b, 10.5), 1);
  EXPECT_DOUBLE_EQ(fg_breaker_trip(&b, 10.2, "again"), 10.5) << "a trip while closed only counts";
  EXPECT_STREQ(b.last_reason, "again");
  // The last pause ended at 10.5, so 11.0 lies inside the 2 s window and 0.5 becomes 1.0. The trip
  // at 10.2 did not double anything. By 20 the window after 12.0 has passed and the back-off
  // starts again at 0.5.
  EXPECT_DOUBLE_EQ(fg_breaker_trip(&b, 11.0, "slow"), 1.0) << "within the window of the last end: doubled";
  EXPECT_DOUBLE_EQ(b.reopen_time, 12.0);
  EXPECT_DOUBLE_EQ(fg_breaker_trip(&b, 20, "slow"), 0.5);
  EXPECT_DOUBLE_EQ(b.reopen_time, 20.5);
  EXPECT_EQ(b.trips, 4);
}

TEST(FgPlan, CostEstimatorClipsSpikesAndProbesOverBudget) {
  FgCostEstimator e;
  fg_cost_init(&e, 2.0, 16.0);
  e.spike_clipping = 1;
  fg_cost_cold(&e, 2);
  // A smaller cold count does not add to or shorten the pending one: exactly two samples are
  // skipped, which the final counted value of 4 relies on.
  fg_cost_cold(&e, 1);
  fg_cost_add(&e, 0.5, 0.004);
  fg_cost_add(&e, 0.5, 0.004);
  EXPECT_EQ(e.skipped, 2) << "cold samples are skipped";
  fg_cost_add(&e, 0.003, 0.004);
  fg_cost_add(&e, 0.003, 0.004);
  EXPECT_DOUBLE_EQ(e.estimate, 0.003);
  fg_cost_add(&e, 0.05, 0.004);
  EXPECT_NEAR(e.estimate, 0.2 * 0.012 + 0.8 * 0.003, 1e-15) << "the spike is limited to 4x";
  // This first call over the 0.004 budget starts the 2 s wait, so 101.9 is still too early for a
  // probe.
  EXPECT_NEAR(fg_cost_estimate(&e, 100.0, 0.004), 0.0048, 1e-15);
  EXPECT_NEAR(fg_cost_estimate(&e, 101.9, 0.004), 0.0048, 1e-15);
  // fg_plan reads a cost of 0 as no estimate and may then allow one frame, which supplies the new
  // sample.
  EXPECT_EQ(fg_cost_estimate(&e, 102.0, 0.004), 0.0) << "over budget for 2 s: one probe";
  EXPECT_EQ(e.probes, 1);
  EXPECT_NEAR(fg_cost_estimate(&e, 102.1, 0.004), 0.0048, 1e-15) << "only once";
  // Ordinary smoothing would give 0.2 * 0.006 + 0.8 * 0.0048 = 0.00504; the first sample after a
  // probe is taken whole.
  fg_cost_add(&e, 0.006, 0.004);
  EXPECT_DOUBLE_EQ(e.estimate, 0.006) << "the probe's cost replaces the estimate";
  EXPECT_DOUBLE_EQ(e.backoff, 4.0) << "a failed probe doubles the back-off";
  fg_cost_add(&e, -1, 0.004);
  EXPECT_EQ(e.counted, 4);
}

TEST(FgPlan, CeilingRecoversAndPaceSpotsLateFrames) {
  FgCeiling c;
  fg_ceiling_init(&c, 15, 2.0);
  // A trip at 5 sets the ceiling one below the count that failed.
  fg_ceiling_trip(&c, 5, 10.0);
  EXPECT_EQ(c.current, 4);
  fg_ceiling_trip(&c, 1, 10.0);
  EXPECT_EQ(c.current, 1) << "never below 1";
  fg_ceiling_trip(&c, 0, 11.0);
  EXPECT_DOUBLE_EQ(c.last_change, 10.0);
  // One step comes back per 2 s since the last change, and a late call catches up: 2 at 12.0, then
  // two more steps by 16.0.
  EXPECT_EQ(fg_ceiling_get(&c, 12.0), 2);
  EXPECT_EQ(fg_ceiling_get(&c, 16.0), 4);

  FgPace p{};
  EXPECT_EQ(fg_pace_note(&p, 1.0, 0.1, 0.2), 0);
  EXPECT_EQ(fg_pace_note(&p, 1.1, 0.1, 0.2), 0);
  EXPECT_DOUBLE_EQ(p.next, 1.2);
  // The frame was expected at 1.2 and is 0.3 late, over the 0.2 slack. The next one is then
  // expected from the actual arrival, 1.5 + 0.1.
  EXPECT_EQ(fg_pace_note(&p, 1.5, 0.1, 0.2), 1) << "later than the slack";
  EXPECT_DOUBLE_EQ(p.next, 1.6);
  EXPECT_EQ(fg_pace_note(&p, 1.3, 0.1, 0.2), 0);
  EXPECT_DOUBLE_EQ(p.next, 1.4) << "more than an interval early re-anchors";
  EXPECT_EQ(fg_pace_note(&p, 5.0, 0.0, 0.2), 0);
}
