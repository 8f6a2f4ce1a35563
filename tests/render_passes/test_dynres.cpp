// The dynamic resolution controllers driven frame by frame with a fake clock: set-up
// clamps, gaps and holds, the present side's down steps, failed-step undo and its
// doubling block, relapse blocks, the idle-frame step up, forcing; the render side's
// thin windows, fast descent, queue-full and guest-bound windows, and two strikes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/render_passes/dynres.h"
#include "runtime/render_passes/dynrt.h"

namespace {

constexpr double kFrame = 1.0 / 60.0;

// Feeds 60 Hz frames to a present-side controller; time is frame / 60 exactly.
struct Present {
  DynresController c;
  int frame = 0;
  Present(int floor, int ceiling, int start) { dynres_init(&c, nullptr, floor, ceiling, start); }
  double now() const { return frame / 60.0; }
  // One frame of the given load; late frames take 1.2 intervals.
  int step(double load, bool late = false) {
    frame++;
    const DynresSample s{kFrame, late ? 1.2 * kFrame : kFrame, load * kFrame, 0};
    return dynres_sample(&c, now(), &s);
  }
  // One 30-frame window with `late` late frames first.
  int window(double load, int late = 0) {
    int level = c.level;
    for (int i = 0; i < 30; i++) level = step(load, i < late);
    return level;
  }
};

TEST(Dynres, InitClampsFloorCeilingAndStart) {
  struct Case {
    int floor, ceiling, start, want_floor, want_ceiling, want_level;
  };
  for (const Case k :
       {Case{0, 40, 50, 1, 32, 32}, Case{8, 4, 1, 4, 4, 4}, Case{2, 8, 1, 2, 8, 2}, Case{-3, 1, 5, 1, 1, 1}}) {
    DynresController c;
    dynres_init(&c, nullptr, k.floor, k.ceiling, k.start);
    EXPECT_EQ(c.floor, k.want_floor) << k.floor << "," << k.ceiling << "," << k.start;
    EXPECT_EQ(c.ceiling, k.want_ceiling);
    EXPECT_EQ(c.level, k.want_level);
    EXPECT_STREQ(c.last_reason, "start");
    DynrtController r;
    dynrt_init(&r, nullptr, k.floor, k.ceiling, k.start);
    EXPECT_EQ(r.level, k.want_level);
    EXPECT_EQ(r.descent_armed, 1);
  }
}

TEST(Dynres, GapsNeverEnterAWindowAndHoldsDiscardIt) {
  Present p(1, 8, 8);
  for (int i = 0; i < 10; i++) p.step(0.5);
  EXPECT_EQ(p.c.win_frames, 10);
  DynresSample gap{kFrame, 5 * kFrame, 0.5 * kFrame, 0};
  dynres_sample(&p.c, p.now(), &gap);
  EXPECT_STREQ(p.c.last_reason, "gap");
  EXPECT_EQ(p.c.win_frames, 0) << "the gap holds, which discards the open window";
  EXPECT_EQ(p.c.held_windows, 1u);
  EXPECT_DOUBLE_EQ(p.c.hold_until, p.now() + 1.0);
  p.step(0.5);
  EXPECT_EQ(p.c.win_frames, 0) << "a frame during the hold does not join a window";
  p.frame += 60;
  p.step(0.5);
  EXPECT_EQ(p.c.win_frames, 1);
  dynres_hold(&p.c, p.now(), 2.0);
  EXPECT_EQ(p.c.win_frames, 0);
  dynres_hold(&p.c, p.now(), 0.5);
  EXPECT_DOUBLE_EQ(p.c.hold_until, p.now() + 2.0) << "holds are only ever extended";
}

TEST(Dynres, BusyWindowsStepDownToThePredictedTarget) {
  // Load 0.95 with two late frames: from 8 with share 0.6, level 7 predicts 0.816 and
  // level 6 predicts 0.70, so the step goes to 6 at once.
  Present a(1, 8, 8);
  EXPECT_EQ(a.window(0.95, 2), 6);
  EXPECT_STREQ(a.c.last_reason, "busy with late frames");
  EXPECT_EQ(a.c.downs, 1u);
  // Load 0.93 without late frames: only the second window in a row steps.
  Present b(1, 8, 8);
  EXPECT_EQ(b.window(0.93), 8);
  EXPECT_EQ(b.window(0.93), 7);
  EXPECT_STREQ(b.c.last_reason, "busy for two windows");
  EXPECT_NEAR(dynres_predict(&b.c, 0.93, 8, 7), 0.93 * (49.0 / 64 * 0.6 + 0.4), 1e-12);
}

TEST(Dynres, FailedDownStepsAreUndoneAndBlockDownStepsLongerEachTime) {
  // A load that does not follow the resolution: every down step fails verification.
  Present p(1, 8, 8);
  std::vector<double> blocks;
  double undone_at = -1, failed_at = -1;
  while (p.now() < 1200) {
    const double before = p.c.down_blocked_until;
    p.window(0.95, 2);
    if (p.c.down_blocked_until != before) {
      EXPECT_STREQ(p.c.last_reason, "down step did not lower the load (not resolution-bound)");
      blocks.push_back(p.c.down_blocked_until - p.now());
      failed_at = p.now();
    }
    if (p.c.undos > 0 && undone_at < 0) {
      undone_at = p.now();
      EXPECT_EQ(p.c.level, 8) << "back to the level before the step";
      EXPECT_GE(undone_at - failed_at, 1.0);
    }
  }
  // The sixth failure comes more than 300 s after the fifth: the block starts over.
  const std::vector<double> want = {30, 60, 120, 240, 480, 30};
  ASSERT_GE(blocks.size(), want.size());
  for (size_t i = 0; i < want.size(); i++) EXPECT_NEAR(blocks[i], want[i], 1e-6) << i;
}

TEST(Dynres, StepUpWaitsForAnIdleFrameAndRelapsesBlockTheLevel) {
  Present p(4, 5, 4);
  std::vector<double> blocks;
  for (int round = 0; round < 6; round++) {
    // Light load until the controller steps up.
    int guard = 0;
    while (p.c.level == 4 && guard++ < 20000) p.step(0.2);
    ASSERT_EQ(p.c.level, 5) << round;
    EXPECT_STREQ(p.c.last_reason, "headroom");
    // Heavy load right after: the controller goes back down within 10 s of the step up.
    while (p.c.level == 5 && guard++ < 40000) p.step(0.95, (p.frame % 30) < 2);
    ASSERT_EQ(p.c.level, 4);
    blocks.push_back(dynres_up_blocked_s(&p.c, 5, p.now()));
  }
  const std::vector<double> want = {10, 20, 40, 80, 160, 160};
  for (size_t i = 0; i < want.size(); i++) EXPECT_NEAR(blocks[i], want[i], 1e-6) << i;
  EXPECT_EQ(p.c.relapses, 6u);
  EXPECT_EQ(dynres_up_blocked_s(&p.c, 40, p.now()), 0.0);

  // The step never lands on the window close that confirms it, and a busy frame has
  // no room for the rescale: the confirmed step waits for an idle frame.
  Present q(1, 8, 4);
  while (!q.c.up_confirmed) EXPECT_EQ(q.step(0.2), 4);
  q.step(0.999);
  EXPECT_EQ(q.c.level, 4);
  q.step(0.2);
  EXPECT_EQ(q.c.level, 5);
}

TEST(Dynres, ForcedLevelHoldsUntilReleasedAndStepCostIsSmoothed) {
  Present p(2, 8, 8);
  EXPECT_EQ(dynres_force(&p.c, 50), 8);
  EXPECT_EQ(dynres_force(&p.c, 3), 3);
  EXPECT_STREQ(p.c.last_reason, "forced");
  for (int i = 0; i < 5; i++) EXPECT_EQ(p.window(0.99, 10), 3);
  EXPECT_EQ(p.c.downs, 0u);
  EXPECT_EQ(dynres_force(&p.c, 0), 3);
  EXPECT_STREQ(p.c.last_reason, "force released");
  EXPECT_EQ(p.window(0.99, 10), 2) << "samples count again";

  EXPECT_DOUBLE_EQ(dynres_note_step_cost(&p.c, 0.014), 0.004);
  EXPECT_DOUBLE_EQ(p.c.step_cost, 0.004 + 0.3 * 0.010);
  EXPECT_EQ(dynres_note_step_cost(&p.c, 0.0), 0.0);
  EXPECT_DOUBLE_EQ(p.c.step_cost, 0.007);
}

// Render-thread side: 60 Hz samples, one rendered frame each unless said otherwise.
struct Render {
  DynrtController c;
  int frame = 0;
  Render(int floor, int ceiling, int start, bool fast_descent = true) {
    DynrtParams params;
    dynrt_default_params(&params);
    if (!fast_descent) params.descent_arm_s = 0;
    dynrt_init(&c, &params, floor, ceiling, start);
  }
  double now() const { return frame / 60.0; }
  // One 15-frame window (0.25 s).
  int window(double load, double bp_share = 0, int rendered = 1, double measured = kFrame) {
    int level = c.level;
    for (int i = 0; i < 15; i++) {
      frame++;
      const DynrtSample s{kFrame, measured, rendered, load * kFrame, bp_share * measured, 0, 0};
      level = dynrt_sample(&c, now(), &s);
    }
    return level;
  }
};

TEST(Dynrt, WindowsAreJudgedByTheirKind) {
  {
    Render r(1, 8, 8);
    EXPECT_EQ(r.window(2.0, 0, 0), 8) << "no frame rendered: thin";
    EXPECT_EQ(r.c.thin_windows, 1u);
    EXPECT_EQ(r.c.closed_once, 0);
  }
  {
    // A serious overload with the descent armed goes by area at once: the highest
    // level with 0.78 >= i^2 x 1.2 / 64 is 6.
    Render r(1, 8, 8);
    EXPECT_EQ(r.window(1.2), 6);
    EXPECT_STREQ(r.c.last_reason, "fast descent (predicted from area)");
    EXPECT_EQ(r.c.fast_downs, 1u);
    EXPECT_EQ(dynrt_descent_target(&r.c, 1.2, 8), 6);
    EXPECT_EQ(dynrt_descent_target(&r.c, 100.0, 8), 1) << "the floor when nothing fits";
  }
  {
    Render r(1, 8, 8, false);
    EXPECT_EQ(r.window(0.5, 0.1), 7) << "a full queue is serious: one step at once";
    EXPECT_STREQ(r.c.last_reason, "queue full (render thread behind)");
  }
  {
    Render r(1, 8, 8, false);
    EXPECT_EQ(r.window(0.9), 8) << "over budget once";
    EXPECT_EQ(r.window(0.9), 7) << "twice in a row";
    EXPECT_STREQ(r.c.last_reason, "render cost over budget");
  }
  {
    // The guest takes longer than the display interval and the queue is empty: the
    // renderer is not the bottleneck, whatever the load.
    Render r(1, 8, 8);
    EXPECT_EQ(r.window(0.5, 0, 1, 2 * kFrame), 8);
    EXPECT_EQ(r.c.guest_bound, 1);
    EXPECT_EQ(r.c.guest_bound_windows, 1u);
    EXPECT_STREQ(r.c.last_reason, "guest-bound (no step)");
  }
  {
    Render r(3, 8, 3);
    EXPECT_EQ(r.window(1.5), 3);
    EXPECT_STREQ(r.c.last_reason, "over budget at the floor");
  }
}

TEST(Dynrt, TwoFailedDownStepsAreUndoneAndBlockDownSteps) {
  Render r(1, 8, 8, false);
  r.window(0.9);
  EXPECT_EQ(r.window(0.9), 7);
  r.window(0.9);  // the first window after a step only counts
  r.window(0.9);  // verified: failed, one strike, and still over budget
  EXPECT_EQ(r.c.strike, 1);
  EXPECT_EQ(r.c.strike_level, 8);
  r.window(0.9);
  EXPECT_EQ(r.c.level, 6) << "the second step";
  r.window(0.9);
  r.window(0.9);
  EXPECT_EQ(r.c.level, 8) << "undone to the level before the first step";
  EXPECT_STREQ(r.c.last_reason, "two down steps did not lower the cost: undone, down steps blocked");
  EXPECT_NEAR(r.c.down_blocked_until - r.now(), 20.0, 1e-9);
  EXPECT_EQ(r.c.undos, 1u);
  const double until = r.c.down_blocked_until;
  while (r.now() + 0.25 < until) EXPECT_EQ(r.window(0.9), 8) << "down steps blocked for 20 s";
  r.window(0.9);
  EXPECT_EQ(r.c.level, 7);
}

TEST(Dynrt, HeadroomStepsUpAndForcingFreezes) {
  Render r(1, 8, 4);
  int guard = 0;
  while (r.c.level == 4 && guard++ < 100) r.window(0.3);
  EXPECT_EQ(r.c.level, 5);
  EXPECT_STREQ(r.c.last_reason, "headroom");
  EXPECT_NEAR(r.now(), 3.0, 0.26) << "after 3 s of headroom";
  EXPECT_EQ(r.c.descent_armed, 0) << "a step up disarms the fast descent";
  dynrt_arm_descent(&r.c);
  EXPECT_EQ(r.c.descent_armed, 1);
  EXPECT_EQ(dynrt_force(&r.c, 2), 2);
  for (int i = 0; i < 40; i++) EXPECT_EQ(r.window(0.1), 2);
  EXPECT_EQ(dynrt_force(&r.c, -1), 2);
  EXPECT_STREQ(r.c.last_reason, "force released");
}

}  // namespace
