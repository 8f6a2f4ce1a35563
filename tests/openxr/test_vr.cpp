// Headset poses to the guest's view, and the OpenXR bridge's answers without a runtime,
// with its records handed between threads under its lock.
#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <cstdlib>
#include <thread>

#include "runtime/core/timing.h"
#include "runtime/render_gl/gl_openxr.h"
#include "runtime/render_gl/mod_openxr.h"
#include "runtime/widescreen/openxr_bridge.h"
#include "runtime/widescreen/vr_pose.h"
#include "tests/support/test_support.h"

namespace {

// The tangent of 45 degrees is 1, so the focal length expected below is exactly half the target's
// size.
constexpr double kQuarterPi = 0.78539816339744830962;
const double kIdentity[4] = {0, 0, 0, 1};
const double kOrigin[3] = {0, 0, 0};

TEST(VrPose, ASymmetricFieldOfViewGivesTheTargetsFocalLength) {
  const double fov[4] = {-kQuarterPi, kQuarterPi, kQuarterPi, -kQuarterPi};
  PsxVrView v;
  ASSERT_EQ(vr_pose_to_view(kIdentity, kOrigin, kIdentity, kOrigin, fov, 1000, 640, 480, &v), 1);
  EXPECT_EQ(v.size, 76u);
  // Focal lengths are held in 16.16 fixed point. Half of 640 over tan(45 degrees) is 320, stored
  // as 320 * 65536, and the 480 lines give 240 in the same way. The next two entries stay 0
  // because the angles are equal on opposite sides.
  EXPECT_EQ(v.projection[0], 320 * 65536);
  EXPECT_EQ(v.projection[1], 240 * 65536);
  EXPECT_EQ(v.projection[2], 0);
  EXPECT_EQ(v.projection[3], 0);
  // A rotation entry of 4096 stands for 1.0, so two identical orientations give this diagonal.
  const int32_t diag[9] = {4096, 0, 0, 0, 4096, 0, 0, 0, 4096};
  EXPECT_EQ(0, std::memcmp(v.rotation, diag, sizeof diag));
  for (int32_t t : v.translation) EXPECT_EQ(t, 0);
  EXPECT_EQ(v.flags, 1u);
}

TEST(VrPose, AnEyeOffsetBecomesAGuestTranslationOnTheGuestsAxes) {
  const double fov[4] = {-0.7, 0.7, 0.6, -0.6};
  const double eye[3] = {0.032, 0.1, -0.2};  // right, up and forward of the reference
  PsxVrView v;
  ASSERT_EQ(vr_pose_to_view(kIdentity, kOrigin, kIdentity, eye, fov, 1000, 512, 240, &v), 1);
  // The scale of 1000 turns 0.032 into 32 guest units; x keeps its sign while y and z change
  // theirs.
  EXPECT_EQ(v.translation[0], 32);
  EXPECT_EQ(v.translation[1], -100) << "y up becomes y down";
  EXPECT_EQ(v.translation[2], 200) << "z backward becomes z forward";
  double r[9], t[3];
  // The offset pose is the first pair here but the second in the view call above, and both give
  // -100 on y.
  ASSERT_EQ(vr_pose_to_transform(kIdentity, eye, kIdentity, kOrigin, 1000, r, t), 1);
  EXPECT_DOUBLE_EQ(t[1], -100);
}

TEST(VrPose, BadInputsAreRefused) {
  const double fov[4] = {-0.7, 0.7, 0.6, -0.6};
  const double short_q[4] = {0, 0, 0, std::sqrt(0.4)};  // squared norm 0.4
  PsxVrView v;
  double r[9], t[3];
  // The short quaternion stands in the first pose here and in the second pose of the next call, so
  // both positions are checked.
  EXPECT_EQ(vr_pose_to_view(short_q, kOrigin, kIdentity, kOrigin, fov, 1000, 640, 480, &v), 0);
  EXPECT_EQ(vr_pose_to_transform(kIdentity, kOrigin, short_q, kOrigin, 1000, r, t), 0);
  // Just short of a right angle (about 1.5708), where the tangent has already grown to about 1256.
  const double wide[4] = {-1.57, 0.7, 0.6, -0.6};
  EXPECT_EQ(vr_pose_to_view(kIdentity, kOrigin, kIdentity, kOrigin, wide, 1000, 640, 480, &v), 0);
  // Only the height differs from a size accepted above: 480 passes and 513 does not. The next call
  // does the same with a scale of 0.5.
  EXPECT_EQ(vr_pose_to_view(kIdentity, kOrigin, kIdentity, kOrigin, fov, 1000, 640, 513, &v), 0);
  EXPECT_EQ(vr_pose_to_view(kIdentity, kOrigin, kIdentity, kOrigin, fov, 0.5, 640, 480, &v), 0);
  const double far[3] = {100, 0, 0};  // 100,000 guest units
  EXPECT_EQ(vr_pose_to_view(kIdentity, kOrigin, kIdentity, far, fov, 1000, 640, 480, &v), 0);
}

// The loader pointed at a runtime manifest that is not there, as on a machine without a
// headset runtime.
class NoRuntime {
 public:
  NoRuntime() {
    const char *was = std::getenv("XR_RUNTIME_JSON");
    // Copied before setenv, since the pointer from getenv may not outlive a change to the
    // environment.
    if (was) saved_ = was, had_ = true;
    setenv("XR_RUNTIME_JSON", (psx_test_build_dir() + "/no-openxr-runtime.json").c_str(), 1);
  }
  ~NoRuntime() {
    // had_ tells a variable that was set but empty from one that was not set, so each comes back
    // as it was.
    if (had_) setenv("XR_RUNTIME_JSON", saved_.c_str(), 1);
    else unsetenv("XR_RUNTIME_JSON");
  }

 private:
  std::string saved_;
  bool had_ = false;
};

// The enable asks the loader, which finds no runtime: refused with the loader's result by
// name; every other request answers neutrally.
TEST(OpenXrBridge, EveryRequestAnswersUnavailable) {
  NoRuntime none;
  EXPECT_EQ(psx_openxr_enable(1), 0);
  PsxOpenXrStats st;
  psx_openxr_stats(&st);
  EXPECT_EQ(st.compiled, 1u);
  EXPECT_EQ(st.enabled, 0u);
  EXPECT_STREQ(st.stage, "runtime");
  EXPECT_STREQ(st.last_failure, "runtime: XR_ERROR_RUNTIME_UNAVAILABLE");
  // The same result as in the text above: OpenXR defines XR_ERROR_RUNTIME_UNAVAILABLE as -51.
  EXPECT_EQ(st.last_failure_result, -51);
  EXPECT_EQ(st.failures, 1u);
  EXPECT_EQ(psx_openxr_session_active(), 0);
  // Switching off succeeds even though nothing was on, and it moves the stage from "runtime" to
  // "off".
  EXPECT_EQ(psx_openxr_enable(0), 1);
  psx_openxr_stats(&st);
  EXPECT_STREQ(st.stage, "off");
  PsxOpenXrInput in{};
  // The caller states the record's size before the call; 96 is accepted here and 95 is refused
  // below.
  in.size = 96;
  ASSERT_EQ(psx_openxr_input(&in), 1);
  const uint64_t first = in.sequence;
  ASSERT_EQ(psx_openxr_input(&in), 1);
  // Each accepted read raises the sequence by one, even with no session to supply input.
  EXPECT_EQ(in.sequence, first + 1);
  // The fields are ORed together, so a single set bit in one of them fails the check.
  EXPECT_EQ(in.active[0] | in.active[1] | in.focused | in.buttons[0], 0u);
  in.size = 95;
  EXPECT_EQ(psx_openxr_input(&in), 0);
  PsxOpenXrHands hands{};
  // The size that suits the input record is too small for this one, which needs 240. The 7 is a
  // marker that shows whether the refused call wrote anything.
  hands.size = 96;
  hands.focused = 7;
  EXPECT_EQ(psx_openxr_hands(&hands), 0);
  EXPECT_EQ(hands.focused, 7u) << "a refused record is left as it was";
  hands.size = 240;
  ASSERT_EQ(psx_openxr_hands(&hands), 1);
  // With no session the age reads as the largest 32-bit value; a 0 would look like a fresh sample.
  EXPECT_EQ(hands.age_ms, 0xFFFFFFFFu);
  EXPECT_GT(psx_openxr_recenter(), hands.sequence);
  EXPECT_EQ(psx_openxr_view(0, nullptr), 0);
  EXPECT_EQ(psx_openxr_begin(512, 240, 1000), 0);
  EXPECT_EQ(psx_openxr_quad(2, 1, 1), 0);
  EXPECT_EQ(psx_openxr_end(1, nullptr), 0);
  EXPECT_EQ(psx_openxr_interp_gate(1, 1, 1, 1), 1);
  // Clearing the second argument alone is enough to close the gate.
  EXPECT_EQ(psx_openxr_interp_gate(1, 0, 1, 1), 0);
  // A valid surface is still refused: no frame is ever open.
  static uint8_t pixels[4 * 4 * 4];
  PsxOpenXrSurface s{64, 0, 4, 4, 1, {0, 0, -1}, {0, 0, 0, 1}, 0.5f, 0.5f, pixels};
  EXPECT_EQ(psx_openxr_surface_valid(&s), 1);
  EXPECT_EQ(psx_openxr_surface(&s), 0);
  EXPECT_EQ(psx_openxr_surface_get(0, &s), 0);
  s.orientation[3] = 0.9f;  // not a unit quaternion
  EXPECT_EQ(psx_openxr_surface_valid(&s), 0);
  // The orientation is made valid again first, so the width of 3 is the only reason left for the
  // refusal.
  s.orientation[3] = 1, s.quad_width = 3;
  EXPECT_EQ(psx_openxr_surface_valid(&s), 0);
}

TEST(OpenXrBridge, TheModEntryPointsRefuseAsTheBridgeDoes) {
  NoRuntime none;
  EXPECT_EQ(psx_mod_openxr_enable(1), 0);
  EXPECT_EQ(psx_mod_openxr_enable(0), 1);
  // The native picture's flat screen is kept for a session (the bridge is built);
  // out-of-range settings are refused and distance 0 switches it off.
  EXPECT_EQ(psx_mod_openxr_native_surface(0.2, 1, 1000), 0);
  // Each refused call differs from the accepted (2, 1, 1000) in one argument, so each limit is
  // tested on its own.
  EXPECT_EQ(psx_mod_openxr_native_surface(2, 10.5, 1000), 0);
  EXPECT_EQ(psx_mod_openxr_native_surface(2, 1, 70000), 0);
  EXPECT_EQ(psx_mod_openxr_native_surface(2, 1, 1000), 1);
  EXPECT_EQ(gl_openxr_native_surface_enabled(), 1);
  EXPECT_EQ(psx_mod_openxr_begin(512, 240, 1000), 0) << "the native surface is on";
  EXPECT_EQ(psx_mod_openxr_native_surface(0, 0, 0), 1);
  // The surface is off by now, so this refusal has a different cause from the one before it.
  EXPECT_EQ(psx_mod_openxr_begin(512, 240, 1000), 0) << "no stereo path without the renderer";
  EXPECT_EQ(psx_mod_openxr_quad(2, 1, 1), 0);
  EXPECT_EQ(psx_mod_openxr_view(0, nullptr), 0);
  EXPECT_EQ(psx_mod_openxr_end(1), 0);
  PsxOpenXrInput in{};
  in.size = 96;
  EXPECT_EQ(psx_mod_openxr_input(&in), 1);
  timing_set_render_pass_active(1);
  EXPECT_EQ(psx_mod_openxr_input(&in), 0) << "refused while a render pass runs";
  // Even switching off, which answered 1 above, is refused while the flag is set.
  EXPECT_EQ(psx_mod_openxr_enable(0), 0);
  // The flag is held outside this test, so it is cleared before the calls that follow.
  timing_set_render_pass_active(0);
  PsxOpenXrHands hands{};
  hands.size = 240;
  EXPECT_EQ(psx_mod_openxr_hands(&hands), 1);
  EXPECT_EQ(gl_openxr_native_surface_enabled(), 0);
}

// The emulation thread resets the records while the render and present threads read
// them: every copy handed out is whole.
TEST(OpenXrBridge, RecordsAreHandedBetweenThreadsWhole) {
  std::atomic<bool> stop{false};
  // Both readers add to this count, so it is atomic; the test thread checks it once they have
  // ended.
  std::atomic<int> torn{0};
  auto reader = [&] {
    while (!stop) {
      PsxOpenXrHands h{};
      h.size = 240;
      psx_openxr_hands(&h);
      // A whole record shows the size asked for and the age of a bridge without a session. Any
      // other pair counts as torn.
      if (h.size != 240 || h.age_ms != 0xFFFFFFFFu) torn++;
      PsxOpenXrStats st;
      psx_openxr_stats(&st);
      psx_openxr_session_active();
      PsxOpenXrInput in;
      psx_openxr_input_snapshot(&in);
    }
  };
  std::thread render(reader), present(reader);
  for (int i = 0; i < 2000; i++) {
    // Odd rounds ask for the bridge and even rounds switch it off, and each round ends in a
    // shutdown, so the readers meet the records in all these states.
    psx_openxr_enable(i & 1);
    psx_openxr_recenter();
    PsxOpenXrInput in{};
    in.size = 96;
    psx_openxr_input(&in);
    psx_openxr_shutdown();
  }
  // Set before the joins, because the readers loop until they see it.
  stop = true;
  render.join();
  present.join();
  EXPECT_EQ(torn.load(), 0);
}

}  // namespace
