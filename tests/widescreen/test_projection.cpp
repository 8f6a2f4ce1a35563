// Projection capture and replay: keys, pairing, blendability and replay on the real GTE,
// and a capture of the sample game's own perspective transforms while it runs.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "runtime/core/gte.h"
#include "runtime/core/timing.h"
#include "runtime/frontend/headless_boot.h"
#include "runtime/frontend/session.h"
#include "runtime/widescreen/projection.h"
#include "tests/support/sample_session.h"
#include "tests/support/test_support.h"

namespace {

// A GTE set up for RTPS of one vertex: rotation about z with sine s (4.12),
// translation (0, 0, 1000), a screen distance of 256 and no offset.
void set_up(CPUState &cpu, int16_t s, int32_t tx, uint32_t ra) {
  std::memset(cpu.gte_ctrl, 0, sizeof cpu.gte_ctrl);
  const int16_t c = (int16_t)std::lround(std::sqrt(4096.0 * 4096.0 - (double)s * s));
  const int16_t r[9] = {c, (int16_t)-s, 0, s, c, 0, 0, 0, 4096};
  for (int i = 0; i < 4; i++) cpu.gte_ctrl[i] = (uint16_t)r[2 * i] | (uint32_t)(uint16_t)r[2 * i + 1] << 16;
  cpu.gte_ctrl[4] = 4096;
  cpu.gte_ctrl[5] = (uint32_t)tx, cpu.gte_ctrl[6] = 0, cpu.gte_ctrl[7] = 1000;
  cpu.gte_ctrl[26] = 256;  // H
  cpu.gte_data[0] = (uint32_t)(uint16_t)100 | (uint32_t)(uint16_t)50 << 16;
  cpu.gte_data[1] = 0;
  cpu.gpr[31] = ra;
}

uint32_t rtps(CPUState &cpu) {
  gte_execute_impl(&cpu, 0x00180001, false);
  return cpu.gte_data[14];  // SXY2
}

class Projection : public ::testing::Test {
 protected:
  void TearDown() override {
    timing_set_render_pass_active(0);
    psx_projection_destroy(session);
    psx_projection_reset_session();
  }
  // One captured frame of a single RTPS.
  void capture_frame(int16_t s, int32_t tx, uint32_t frames = 1, double max = 1000) {
    psx_projection_capture_begin(session);
    set_up(cpu, s, tx, 0x80012340);
    rtps(cpu);
    psx_projection_capture_end(session, frames, max);
  }
  PsxProjectionSession *session = psx_projection_create(64);
  CPUState cpu{};
};

TEST_F(Projection, ReplayBlendsBetweenTheTwoCapturedFrames) {
  ASSERT_NE(session, nullptr);
  capture_frame(0, 0);
  capture_frame(400, 40);
  PSXProjectionStats st;
  psx_projection_stats(session, &st);
  EXPECT_EQ(st.records, 1u);
  EXPECT_EQ(st.paired, 1u);
  EXPECT_EQ(st.changed, 1u);
  set_up(cpu, 400, 40, 0x80012340);
  const uint32_t captured = rtps(cpu);
  set_up(cpu, 0, 0, 0x80012340);
  const uint32_t before = rtps(cpu);
  // Outside a render pass a replay does not start.
  psx_projection_replay_begin(session, 65536);
  EXPECT_EQ(g_psx_projection_command, nullptr);
  timing_set_render_pass_active(1);
  for (uint32_t fraction : {65536u, 100000u}) {
    psx_projection_replay_begin(session, fraction);
    set_up(cpu, 400, 40, 0x80012340);
    EXPECT_EQ(rtps(cpu), captured) << "at 1.0 the replayed projection is the captured one";
    EXPECT_EQ(cpu.gte_ctrl[5], 40u) << "the guest's own registers are put back";
    psx_projection_replay_end(session);
  }
  psx_projection_replay_begin(session, 32768);
  set_up(cpu, 400, 40, 0x80012340);
  const uint32_t halfway = rtps(cpu);
  const int16_t x = (int16_t)halfway, x0 = (int16_t)before, x1 = (int16_t)captured;
  EXPECT_GT(x, std::min(x0, x1));
  EXPECT_LT(x, std::max(x0, x1));
  psx_projection_stats(session, &st);
  EXPECT_EQ(st.replays, 1u);
  // Each captured record is replayed once: the same transform again keeps its own matrix.
  set_up(cpu, 400, 40, 0x80012340);
  EXPECT_EQ(rtps(cpu), captured);
  psx_projection_replay_end(session);
  // A replay left open when its pass closes stops at its next command.
  psx_projection_replay_begin(session, 32768);
  timing_set_render_pass_active(0);
  set_up(cpu, 400, 40, 0x80012340);
  EXPECT_EQ(rtps(cpu), captured);
  EXPECT_EQ(g_psx_projection_command, nullptr);
}

TEST_F(Projection, TranslationJumpsAndOverflowsAreNotBlendable) {
  capture_frame(0, 0);
  capture_frame(100, 5000, 2, 1000);  // 5000 in two frames of at most 1000
  PSXProjectionStats st;
  psx_projection_stats(session, &st);
  EXPECT_EQ(st.rejected, 1u);
  EXPECT_EQ(st.paired, 0u);
  // A capture that overflows pairs nothing and leaves no history.
  PsxProjectionSession *small = psx_projection_create(1);
  psx_projection_capture_begin(small);
  set_up(cpu, 0, 0, 0x80012340);
  rtps(cpu);
  rtps(cpu);
  psx_projection_capture_end(small, 1, 1000);
  psx_projection_stats(small, &st);
  EXPECT_EQ(st.records, 1u);
  EXPECT_EQ(st.overflow, 1u);
  EXPECT_EQ(st.unmatched, 1u);
  psx_projection_destroy(small);
  EXPECT_EQ(psx_projection_create(0), nullptr);
  EXPECT_EQ(psx_projection_create(262145), nullptr);
}

TEST_F(Projection, ResetForgetsEverySessionsHistory) {
  capture_frame(0, 0);
  psx_projection_capture_begin(session);
  EXPECT_NE(g_psx_projection_command, nullptr);
  psx_projection_reset_session();
  EXPECT_EQ(g_psx_projection_command, nullptr);
  capture_frame(400, 40);
  PSXProjectionStats st;
  psx_projection_stats(session, &st);
  EXPECT_EQ(st.paired, 0u) << "no history after a reset";
  EXPECT_EQ(st.unmatched, 1u);
}

// The sample game's cube: each frame's transforms are captured while it runs, and the
// second capture pairs them with the first, the cube having turned in between.
TEST(ProjectionOnTheGame, TheCubesTransformsPairFromFrameToFrame) {
  static CPUState cpu;
  psx_test_boot_sample(&cpu, psx_test_sample_disc());
  ASSERT_EQ(headless_run_frames(&cpu, 300), 300u);
  PsxProjectionSession *s = psx_projection_create(4096);
  // Two frames in a row that project as many points: the ground's camera steps every ten
  // frames, and a step may bring a point into view or take one out.
  PSXProjectionStats st[2];
  auto capture = [&](PSXProjectionStats &out) {
    psx_projection_capture_begin(s);
    EXPECT_EQ(headless_run_frames(&cpu, 1), 1u);
    psx_projection_capture_end(s, 1, 4096);
    psx_projection_stats(s, &out);
  };
  capture(st[0]);
  EXPECT_GT(st[0].records, 0u);
  EXPECT_EQ(st[0].unmatched, st[0].records) << "the first capture has no history";
  capture(st[1]);
  for (int i = 0; i < 10 && st[1].records != st[0].records; i++) {
    st[0] = st[1];
    capture(st[1]);
  }
  EXPECT_EQ(st[1].records, st[0].records) << "the same transforms every frame";
  EXPECT_EQ(st[1].paired + st[1].rejected + st[1].unmatched, st[1].records);
  EXPECT_EQ(st[1].paired, st[1].records);
  EXPECT_GT(st[1].changed, 0u) << "the cube turns";
  psx_projection_destroy(s);
  EXPECT_EQ(g_psx_projection_command, nullptr);
  session_release_cpu();
}

// The GTE state of each perspective transform the game issued in a captured frame.
struct IssuedTransform {
  uint32_t data[32], ctrl[32], ra, command;
};
std::vector<IssuedTransform> g_issued;
int (*g_capture_hook)(CPUState *, uint32_t);

int note_and_capture(CPUState *cpu, uint32_t command) {
  IssuedTransform t;
  std::memcpy(t.data, cpu->gte_data, sizeof t.data);
  std::memcpy(t.ctrl, cpu->gte_ctrl, sizeof t.ctrl);
  t.ra = cpu->gpr[31], t.command = command;
  g_issued.push_back(t);
  return g_capture_hook(cpu, command);
}

// Runs one issued transform again on the real GTE; its screen coordinates.
std::vector<uint32_t> run_again(const IssuedTransform &t, CPUState &cpu) {
  std::memcpy(cpu.gte_data, t.data, sizeof t.data);
  std::memcpy(cpu.gte_ctrl, t.ctrl, sizeof t.ctrl);
  cpu.gpr[31] = t.ra;
  gte_execute_impl(&cpu, t.command, false);
  EXPECT_EQ(std::memcmp(cpu.gte_ctrl, t.ctrl, 8 * sizeof(uint32_t)), 0) << "the guest's matrices are put back";
  return {cpu.gte_data[12], cpu.gte_data[13], cpu.gte_data[14]};
}

// The cube's transforms of a captured frame, replayed in a render pass: at 1.0 each gives
// exactly what the game got, halfway the turning ones land elsewhere.
TEST(ProjectionOnTheGame, TheCubesReplayedTransformsAreTheCapturedOnes) {
  static CPUState cpu;
  psx_test_boot_sample(&cpu, psx_test_sample_disc());
  ASSERT_EQ(headless_run_frames(&cpu, 300), 300u);
  PsxProjectionSession *s = psx_projection_create(4096);
  for (int frame = 0; frame < 2; frame++) {
    psx_projection_capture_begin(s);
    g_issued.clear();
    g_capture_hook = g_psx_projection_command;
    g_psx_projection_command = note_and_capture;
    ASSERT_EQ(headless_run_frames(&cpu, 1), 1u);
    g_psx_projection_command = g_capture_hook;
    psx_projection_capture_end(s, 1, 4096);
  }
  ASSERT_FALSE(g_issued.empty());
  static CPUState scratch;
  std::vector<std::vector<uint32_t>> captured;
  for (const IssuedTransform &t : g_issued) captured.push_back(run_again(t, scratch));

  timing_set_render_pass_active(1);
  psx_projection_replay_begin(s, 65536);
  for (size_t i = 0; i < g_issued.size(); i++) EXPECT_EQ(run_again(g_issued[i], scratch), captured[i]) << i;
  psx_projection_replay_end(s);
  PSXProjectionStats st;
  psx_projection_stats(s, &st);
  EXPECT_GT(st.replays, 0u);

  psx_projection_replay_begin(s, 32768);
  size_t moved = 0;
  for (size_t i = 0; i < g_issued.size(); i++) moved += run_again(g_issued[i], scratch) != captured[i];
  psx_projection_replay_end(s);
  EXPECT_GT(moved, 0u) << "halfway, the turning cube's vertices land between the two frames";
  timing_set_render_pass_active(0);
  psx_projection_destroy(s);
  EXPECT_EQ(g_psx_projection_command, nullptr);
  session_release_cpu();
}

}  // namespace
