// Motion tracking: pairing across frames and its limits, deduplication, writing blended
// values back into guest RAM, and the matrix slerp against a numeric reference.
#include <cmath>
#include <cstring>

#include "runtime/core/memory.h"
#include "runtime/frontend/session.h"
#include "runtime/widescreen/motion.h"
#include "tests/support/sample_session.h"
#include "tests/support/test_support.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr uint32_t kBase = 0x80180000;  // RAM the sample game leaves alone

// A rotation about z by `angle` radians in 4.12, with a translation.
PSXMotionMatrix about_z(double angle, int32_t tx = 0, int32_t ty = 0, int32_t tz = 0) {
  const double c = std::cos(angle), s = std::sin(angle);
  PSXMotionMatrix m{};
  const double r[9] = {c, -s, 0, s, c, 0, 0, 0, 1};
  for (int i = 0; i < 9; i++) m.m[i] = (int16_t)std::lround(r[i] * 4096);
  m.t[0] = tx, m.t[1] = ty, m.t[2] = tz;
  return m;
}

class Motion : public ::testing::Test {
 protected:
  void SetUp() override {
    psx_test_boot_sample(&cpu, "");
    set = psx_motion_set_create(16);
    ASSERT_NE(set, nullptr);
  }
  void TearDown() override {
    psx_motion_set_destroy(set);
    session_release_cpu();
  }
  // One frame: the matrix written at kBase and tracked as kind 1.
  void frame(uint32_t id, const PSXMotionMatrix &m, int kind = PSX_MOTION_MATRIX) {
    psx_motion_write_matrix(kBase, &m, 1);
    psx_motion_begin(set, id);
    ASSERT_EQ(psx_motion_track(set, kind, kBase, 7), 1);
  }
  CPUState cpu{};
  PSXMotionSet *set = nullptr;
};

TEST_F(Motion, FramesPairWithinTheirDistanceAndAngleLimits) {
  struct Case {
    uint32_t gap;
    double angle, limit, distance;
    int32_t moved;
    uint32_t pairs, rejected, unmatched;
  };
  const Case cases[] = {
      {1, 0.05, 1.2, 0, 0, 1, 0, 0},        // a small turn pairs
      {1, kPi / 2, 1.2, 0, 0, 0, 1, 0},     // a quarter turn is past 1.2 radian
      {1, kPi / 2, 0, 0, 0, 1, 0, 0},       // no angle limit: the shorter way is within pi
      {9, 0.05, 1.2, 0, 0, 0, 0, 1},        // nine frames apart: nothing pairs
      {2, 0.0, 0, 10, 25, 0, 1, 0},         // 25 units in two frames of at most 10
      {3, 0.0, 0, 10, 25, 1, 0, 0},         // and in three
  };
  for (const Case &c : cases) {
    psx_motion_invalidate(set);
    frame(100, about_z(0.3));
    frame(100 + c.gap, about_z(0.3 + c.angle, c.moved));
    const PSXMotionLimits limits{c.distance, c.limit};
    PSXMotionPrepareStats stats;
    EXPECT_EQ(psx_motion_prepare(set, &limits, &stats), c.pairs) << c.gap << " " << c.angle;
    EXPECT_EQ(stats.rejected, c.rejected) << c.gap << " " << c.angle;
    EXPECT_EQ(stats.unmatched, c.unmatched) << c.gap << " " << c.angle;
    EXPECT_EQ(stats.frame_delta, c.gap <= 8 ? c.gap : 0u);
  }
}

TEST_F(Motion, TheLaterOfTwoRecordsOfOneAddressWinsAndKeysMustMatch) {
  frame(1, about_z(0.0));
  frame(2, about_z(0.2));
  psx_motion_write_matrix(kBase, nullptr, 1);  // nothing for no matrix
  const PSXMotionMatrix later = about_z(0.1);
  psx_motion_write_matrix(kBase, &later, 1);
  ASSERT_EQ(psx_motion_track(set, PSX_MOTION_MATRIX, kBase, 7), 1);
  PSXMotionPrepareStats stats;
  EXPECT_EQ(psx_motion_prepare(set, nullptr, &stats), 1u);
  EXPECT_EQ(stats.entries, 1u);
  PSXMotionValue v;
  ASSERT_EQ(psx_motion_blend_at(set, PSX_MOTION_MATRIX, kBase, 1.0, &v), 1u);
  EXPECT_EQ(v.matrix.m[1], later.m[1]);
  // Another key at the same address is not the same value.
  frame(3, about_z(0.1));
  psx_motion_begin(set, 4);
  ASSERT_EQ(psx_motion_track(set, PSX_MOTION_MATRIX, kBase, 8), 1);
  EXPECT_EQ(psx_motion_prepare(set, nullptr, &stats), 0u);
  EXPECT_EQ(stats.unmatched, 1u);
  EXPECT_EQ(psx_motion_blend_at(set, PSX_MOTION_MATRIX, kBase, 0.5, &v), 0u) << "found, unblended";
  EXPECT_EQ(psx_motion_blend_at(set, PSX_MOTION_MATRIX, kBase + 4, 0.5, &v), 0xFFFFFFFFu);
}

TEST_F(Motion, AppliedBlendsLandInGuestRam) {
  // Angles 4090 and 10 meet across the wrap: halfway is 4098, written as 2.
  psx_host_write_half(kBase, 4090), psx_host_write_half(kBase + 2, 100), psx_host_write_half(kBase + 4, 0);
  psx_motion_begin(set, 1);
  ASSERT_EQ(psx_motion_track(set, PSX_MOTION_ANGLES, kBase, 1), 1);
  psx_host_write_half(kBase, 10), psx_host_write_half(kBase + 2, 200), psx_host_write_half(kBase + 4, 4000);
  psx_motion_begin(set, 2);
  ASSERT_EQ(psx_motion_track(set, PSX_MOTION_ANGLES, kBase, 1), 1);
  ASSERT_EQ(psx_motion_prepare(set, nullptr, nullptr), 1u);
  psx_motion_apply(set, 0.5);
  EXPECT_EQ(psx_read_half(kBase), 2u);
  EXPECT_EQ(psx_read_half(kBase + 2), 150u);
  EXPECT_EQ(psx_read_half(kBase + 4), (uint32_t)((-48) & 0xFFF)) << "0 to 4000 goes the short way, through 4096";
  // A word and a long vector.
  psx_motion_invalidate(set);
  psx_host_write_word(kBase + 64, 1000);
  psx_motion_begin(set, 5);
  ASSERT_EQ(psx_motion_track(set, PSX_MOTION_WORD, kBase + 64, 2), 1);
  psx_host_write_word(kBase + 64, 2000);
  psx_motion_begin(set, 6);
  ASSERT_EQ(psx_motion_track(set, PSX_MOTION_WORD, kBase + 64, 2), 1);
  ASSERT_EQ(psx_motion_prepare(set, nullptr, nullptr), 1u);
  psx_motion_apply(set, 0.25);
  EXPECT_EQ(psx_read_word(kBase + 64), 1250u);
}

TEST_F(Motion, SlerpFollowsTheNumericRotation) {
  for (double t : {0.0, 0.25, 0.5, 0.8, 1.0}) {
    const PSXMotionMatrix a = about_z(0.2, 0, 100, -50), b = about_z(0.9, 400, 100, 50);
    PSXMotionMatrix out;
    ASSERT_EQ(psx_motion_blend_matrix(&a, &b, t, 0, &out), 1);
    const PSXMotionMatrix expect = about_z(0.2 + t * 0.7);
    for (int i = 0; i < 9; i++) EXPECT_NEAR(out.m[i], expect.m[i], 1) << "t " << t << " element " << i;
    EXPECT_EQ(out.t[0], (int32_t)std::llround(400 * t));
    EXPECT_EQ(out.t[2], (int32_t)std::llround(-50 + 100 * t));
  }
}

TEST_F(Motion, ReflectionsAndFarTurnsAreNotBlended) {
  PSXMotionMatrix mirror = about_z(0.3);
  for (int i = 6; i < 9; i++) mirror.m[i] = (int16_t)-mirror.m[i];
  const PSXMotionMatrix proper = about_z(0.35, 10);
  PSXMotionMatrix out;
  EXPECT_EQ(psx_motion_blend_matrix(&mirror, &proper, 0.5, 0, &out), 0);
  EXPECT_EQ(0, std::memcmp(&out, &proper, sizeof out)) << "the second matrix as it is";
  // Two reflections blend, and stay reflections.
  PSXMotionMatrix mirror2 = about_z(0.5);
  for (int i = 6; i < 9; i++) mirror2.m[i] = (int16_t)-mirror2.m[i];
  ASSERT_EQ(psx_motion_blend_matrix(&mirror, &mirror2, 0.5, 0, &out), 1);
  EXPECT_NEAR(out.m[8], -4096, 1);
  // A turn past the limit.
  const PSXMotionMatrix far = about_z(0.3 + 2.0);
  EXPECT_EQ(psx_motion_blend_matrix(&proper, &far, 0.5, 1.2, &out), 0);
}

TEST_F(Motion, FullSetsAndBadKindsRefuseEntries) {
  psx_motion_begin(set, 1);
  for (int i = 0; i < 16; i++) ASSERT_EQ(psx_motion_track(set, PSX_MOTION_WORD, kBase + 4 * i, 0), 1);
  EXPECT_EQ(psx_motion_track(set, PSX_MOTION_WORD, kBase + 64, 0), 0);
  EXPECT_EQ(psx_motion_track(set, 8, kBase, 0), 0);
  EXPECT_EQ(psx_motion_track(nullptr, PSX_MOTION_WORD, kBase, 0), 0);
  EXPECT_EQ(psx_motion_set_create(0), nullptr);
  EXPECT_EQ(psx_motion_identity(1, 2, 3), psx_motion_identity(1, 2, 3));
  EXPECT_NE(psx_motion_identity(1, 2, 3), psx_motion_identity(3, 2, 1));
}

}  // namespace
