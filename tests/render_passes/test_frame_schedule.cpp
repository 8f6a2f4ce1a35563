// The frame interpolation schedule (slots, weights, back-to-back phases, refusals,
// catch-up) and the flip tracker (VBlanks per guest frame and its weights).
#include <gtest/gtest.h>

#include <cmath>

#include "runtime/render_passes/frame_schedule.h"

namespace {

// Clock ticks per second, so one 30 fps phase lasts 333,333.33 ticks and one 60 Hz slot
// 166,666.67.
constexpr double kFreq = 10000000.0;

TEST(FrameSchedule, ThirtyToSixtyGivesTwoSlotsPerPhase) {
  FrameInterpolationSchedule s{};
  // The last two arguments are the weights at the start and end of the phase. Slots fall at the
  // end of each output interval, so the first is one interval after the start and the second lands
  // on the phase end.
  ASSERT_EQ(frame_interpolation_schedule_begin_phase(&s, 1000000, kFreq, 30, 60, 0.2, 0.6), 1);
  EXPECT_NEAR(s.phase_end, 1333333.33, 0.01);
  EXPECT_NEAR(s.next, 1166666.67, 0.01);
  uint64_t tick = 0;
  float w = 0;
  ASSERT_EQ(frame_interpolation_schedule_next(&s, 1000000, &tick, &w), 1);
  // Times are kept as fractions and rounded only on output: 1166666.67 becomes 1166667. Rounding
  // the stored time would let the cadence drift from phase to phase.
  EXPECT_EQ(tick, 1166667u);
  EXPECT_NEAR(w, 0.4f, 1e-6) << "half way between the weights";
  ASSERT_EQ(frame_interpolation_schedule_next(&s, 1000000, &tick, &w), 1);
  EXPECT_EQ(tick, 1333333u);
  EXPECT_NEAR(w, 0.6f, 1e-6);
  EXPECT_EQ(frame_interpolation_schedule_next(&s, 1000000, &tick, &w), 0) << "1,500,000 is beyond the end";
  EXPECT_EQ(frame_interpolation_schedule_end(&s), 1333333u);

  // Plain begin runs the weights up to 1, as the last slot below shows. The new phase starts where
  // the old one ended, and its slots carry on from 1500000, the one refused above.
  ASSERT_EQ(frame_interpolation_schedule_begin(&s, 1333333.33, kFreq, 30, 60), 1);
  EXPECT_NEAR(s.phase_start, 1333333.33, 0.01) << "back to back";
  ASSERT_EQ(frame_interpolation_schedule_next(&s, 1333334, &tick, &w), 1);
  EXPECT_EQ(tick, 1500000u);
  ASSERT_EQ(frame_interpolation_schedule_next(&s, 1333334, &tick, &w), 1);
  EXPECT_EQ(tick, 1666667u);
  EXPECT_FLOAT_EQ(w, 1.0f);

  // Five guest frames late: restart at now.
  const double late = s.anchor + 5 * kFreq / 30;
  ASSERT_EQ(frame_interpolation_schedule_begin(&s, late, kFreq, 30, 60), 1);
  // Carrying on back to back would have started this phase at the old end, far behind the clock.
  EXPECT_DOUBLE_EQ(s.phase_start, late);
}

TEST(FrameSchedule, RefusalsResetAndWeightsNeverDecrease) {
  // Refused are source rates of 0.5 and 1001, a source above the target, a zero frequency and
  // rates that are not finite. In the last case 10 ticks per second at 60 Hz leave less than one
  // tick per slot.
  struct Case {
    double frequency, source, target;
  };
  for (const Case k : {Case{kFreq, 0.5, 60}, Case{kFreq, 1001, 1001}, Case{kFreq, 61, 60}, Case{0, 30, 60},
                       Case{kFreq, NAN, 60}, Case{kFreq, 30, INFINITY}, Case{10, 30, 60}}) {
    FrameInterpolationSchedule s{};
    // A valid phase comes first so that the zeros checked below prove a reset and not just the
    // initial state.
    frame_interpolation_schedule_begin(&s, 100, kFreq, 30, 60);
    EXPECT_EQ(frame_interpolation_schedule_begin_phase(&s, 100, k.frequency, k.source, k.target, 0, 1), 0)
        << k.frequency << " " << k.source << " " << k.target;
    EXPECT_EQ(s.interval, 0.0);
    EXPECT_EQ(s.anchor, 0.0);
  }
  EXPECT_EQ(frame_interpolation_schedule_begin_phase(nullptr, 100, kFreq, 30, 60, 0, 1), 0);

  FrameInterpolationSchedule s{};
  frame_interpolation_schedule_begin_phase(&s, 100, kFreq, 30, 60, 0.7, 0.2);
  // An end weight below the start is raised to it, so 0.7 to 0.2 becomes a constant 0.7.
  EXPECT_DOUBLE_EQ(s.weight_start, 0.7);
  EXPECT_DOUBLE_EQ(s.weight_end, 0.7);
  // A start that is not a number becomes 0, and an end of 7 is limited to 1.
  frame_interpolation_schedule_begin_phase(&s, 100, kFreq, 30, 60, NAN, 7);
  EXPECT_DOUBLE_EQ(s.weight_start, 0.0);
  EXPECT_DOUBLE_EQ(s.weight_end, 1.0);
}

TEST(FrameSchedule, DueSlotsCatchUpWithoutConsuming) {
  FrameInterpolationSchedule s{};
  frame_interpolation_schedule_begin(&s, 1000, 6000, 10, 60);  // interval 100, phase 600
  uint64_t tick = 0;
  // The second argument is the current tick and the third the latest slot time the caller accepts.
  EXPECT_EQ(frame_interpolation_schedule_due(&s, 1050, 2000, &tick), 0) << "not yet";
  EXPECT_EQ(frame_interpolation_schedule_due(&s, 1100, 2000, &tick), 1);
  EXPECT_EQ(tick, 1100u);
  EXPECT_EQ(frame_interpolation_schedule_due(&s, 1100, 2000, &tick), 1) << "not consumed";
  // Only this call moves past the slot at 1100. The next is 1200, and by 1450 the slots at 1200
  // and 1300 have been overtaken by 1400.
  frame_interpolation_schedule_consume(&s);
  EXPECT_EQ(frame_interpolation_schedule_due(&s, 1450, 1500, &tick), 1);
  EXPECT_EQ(tick, 1400u) << "missed slots dropped, the latest overdue one kept";
  EXPECT_EQ(frame_interpolation_schedule_due(&s, 1450, 1350, &tick), 0) << "beyond the limit";

  // A phase begun long after its slot keeps only the latest overdue slot.
  FrameInterpolationSchedule c{};
  frame_interpolation_schedule_begin(&c, 1000, 6000, 10, 60);
  // The slot position survives the change of phase. None of the slots from 1100 to 1600 was
  // consumed, and 1600 is the last one not after 1650.
  frame_interpolation_schedule_begin(&c, 1650, 6000, 10, 60);
  EXPECT_DOUBLE_EQ(c.next, 1600.0);
}

TEST(FlipTracker, LearnsVblanksPerFrameAndGivesWeights) {
  FrameFlipTracker t;
  // The tracker is declared without initial values, so the reset must come before the first
  // VBlank.
  frame_flip_tracker_reset(&t);
  float lo = -1, hi = -1;
  frame_flip_tracker_vblank(&t, 1, &lo, &hi);
  EXPECT_EQ(t.per_frame, 1u) << "the first new frame teaches nothing";
  EXPECT_EQ(t.flips, 1u);
  // Two repeats after the first new frame make the next new frame arrive 3 VBlanks later, which is
  // what sets per_frame to 3 in the loop.
  frame_flip_tracker_vblank(&t, 0, &lo, &hi);
  frame_flip_tracker_vblank(&t, 0, &lo, &hi);
  // A 20 fps guest on 60 Hz VBlanks.
  const float want[3][2] = {{0, 1 / 3.0f}, {1 / 3.0f, 2 / 3.0f}, {2 / 3.0f, 1}};
  for (int frame = 0; frame < 2; frame++) {
    for (int v = 0; v < 3; v++) {
      // The result is the VBlank's index within the guest frame, and the weights are index / 3 and
      // (index + 1) / 3, so neighbouring ranges meet without a gap.
      EXPECT_EQ(frame_flip_tracker_vblank(&t, v == 0, &lo, &hi), (uint32_t)v);
      EXPECT_EQ(t.per_frame, 3u);
      EXPECT_FLOAT_EQ(lo, want[v][0]);
      EXPECT_FLOAT_EQ(hi, want[v][1]);
    }
  }
  // Two repeats from the loop, these six and the new frame below add up to the gap of 9.
  for (int v = 0; v < 6; v++) frame_flip_tracker_vblank(&t, 0, &lo, &hi);
  frame_flip_tracker_vblank(&t, 1, &lo, &hi);
  EXPECT_EQ(t.per_frame, 4u) << "a gap of 9 VBlanks counts as 4";
  // Without a tracker the outputs are still written, as the full range 0 to 1. The call before
  // left other values there.
  frame_flip_tracker_vblank(nullptr, 1, &lo, &hi);
  EXPECT_EQ(lo, 0.0f);
  EXPECT_EQ(hi, 1.0f);

  // With all three leading flags at 0 the answer depends on whether the origin differs from the
  // previous one; any single flag is enough without a move.
  EXPECT_EQ(frame_flip_is_new_frame(0, 0, 0, 5, 6, 5, 6), 0);
  EXPECT_EQ(frame_flip_is_new_frame(0, 0, 0, 5, 7, 5, 6), 1) << "the origin moved";
  EXPECT_EQ(frame_flip_is_new_frame(0, 0, 1, 5, 6, 5, 6), 1);
  EXPECT_EQ(frame_flip_is_new_frame(1, 0, 0, 5, 6, 5, 6), 1);
  EXPECT_EQ(frame_flip_is_new_frame(0, 1, 0, 5, 6, 5, 6), 1);
}

}  // namespace
