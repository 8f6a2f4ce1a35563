// Turbo loads, the movie auto-skip and the per-VBlank audio update, VBlank by VBlank:
// when turbo starts and how long it lasts, which VBlanks skip a movie and what the skip
// writes, and the sound across a skip (faded out, muted through the skip and 8 more
// VBlanks, then faded in) and during turbo (drained unplayed).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/audio/host_audio.h"
#include "runtime/audio/spu.h"
#include "runtime/core/memory.h"
#include "runtime/core/timing.h"
#include "runtime/frontend/load_accel.h"
#include "runtime/frontend/session.h"
#include "tests/support/sample_session.h"
#include "tests/support/test_support.h"

namespace {

// 'L' a loading VBlank, '.' one that is not; the answer: 'T' turbo, '.' not.
std::string turbo_run(const std::string &loads, bool allowed = true, bool boot = false) {
  std::string out;
  for (char c : loads) out += load_accel_turbo_loads_step(c == 'L', allowed, boot) ? 'T' : '.';
  return out;
}

}  // namespace

TEST(TurboLoads, StartsOnTheFourthLoadingVBlankAndHoldsSixAfter) {
  load_accel_reset();
  g_load_accel.turbo_load_release_frames = 6;
  EXPECT_EQ(turbo_run("LLL........"), "...........") << "a load of three never turbos";
  EXPECT_EQ(turbo_run("LLLLL.........."), "...TTTTTTTT....");
  load_accel_reset();
  // A load broken by one idle VBlank starts counting again, but the release keeps it on.
  EXPECT_EQ(turbo_run("LLLL.LL......."), "...TTTTTTTTTT.");
  load_accel_reset();
  g_load_accel.turbo_load_release_frames = 0;
  EXPECT_EQ(turbo_run("LLLLL.."), "...TT..");
  g_load_accel.turbo_load_release_frames = 6;
}

TEST(TurboLoads, DisabledClearsTheCountersButBootTurboStillRuns) {
  load_accel_reset();
  EXPECT_EQ(turbo_run("LLLL", false), "....");
  EXPECT_EQ(turbo_run("LLLL", false, true), "TTTT");
  EXPECT_EQ(turbo_run("LLL"), "...") << "the disabled VBlanks counted nothing";
}

TEST(TurboLoads, OneVBlankInThirtyPresents) {
  load_accel_reset();
  g_load_accel.turbo_load_wall_multiplier = 0;
  int presented = 0;
  for (int i = 0; i < 90; i++) presented += load_accel_turbo_present_due();
  EXPECT_EQ(presented, 3);
  EXPECT_EQ(g_load_accel.turbo_loads_frames, 90u);
  int movie = 0;
  for (int i = 0; i < 60; i++) movie += load_accel_movie_skip_present_due();
  EXPECT_EQ(movie, 2);
}

// A movie with XA audio: each VBlank with a new MDEC frame skips, the hold keeps
// skipping for three more without one, then the skip ends.
TEST(MovieSkip, NewFramesAndTheHold) {
  load_accel_reset();
  g_load_accel.fmv_skip_no_xa = 0;
  const uint64_t decodes[] = {0, 1, 2, 3, 3, 3, 3, 3, 3, 4, 4};
  const bool stream[] = {true, true, true, true, true, true, true, true, true, false, false};
  std::string got;
  for (size_t i = 0; i < sizeof decodes / sizeof decodes[0]; i++) got += load_accel_movie_skip_step(decodes[i], stream[i]) ? 'S' : '.';
  EXPECT_EQ(got, ".SSSSSS....");
  // Without XA streaming a movie skips only when configured to, with its own hold.
  load_accel_reset();
  EXPECT_FALSE(load_accel_movie_skip_step(1, false));
  g_load_accel.fmv_skip_no_xa = 1;
  g_fmv_skip_no_xa_hold = 2;
  got.clear();
  for (uint64_t d : {2, 2, 2, 3}) got += load_accel_movie_skip_step(d, false) ? 'S' : '.';
  EXPECT_EQ(got, "SS.S");
  g_fmv_skip_no_xa_hold = 0;
  EXPECT_FALSE(load_accel_movie_skip_step(4, false)) << "a hold of 0 means no skip";
  g_load_accel.fmv_skip_no_xa = 0;
  g_fmv_skip_no_xa_hold = 4;
}

TEST(MovieSkip, WritesTheEndTotalIntoTheGamesTable) {
  static CPUState cpu;
  psx_test_boot_sample(&cpu, psx_test_sample_disc());
  psx_host_write_half(0x80100100, 0x0003);  // movie number 3 in the low byte
  g_load_accel.fmv_skip_total_table = 0x80100000;
  g_load_accel.fmv_skip_movie_id = 0x80100100;
  g_load_accel.fmv_skip_end_total = 0x1234;
  load_accel_movie_skip_apply();
  EXPECT_EQ(psx_read_half(0x80100006) & 0xFFFF, 0x1234u);
  EXPECT_EQ(psx_read_half(0x80100004) & 0xFFFF, 0u);
  g_load_accel.fmv_skip_total_table = 0;
  g_load_accel.fmv_skip_movie_id = 0;
  g_load_accel.fmv_skip_end_total = 0;
  session_release_cpu();
}

TEST(MovieSkip, FadeOutAsSampleValues) {
  const struct {
    int volume, fadein_left;
    std::vector<int16_t> want;  // left samples of four frames at 8,000
  } cases[] = {
      {100, 0, {8000, 6000, 4000, 2000}},
      {50, 0, {4000, 3000, 2000, 1000}},
      {100, 882, {4000, 3000, 2000, 1000}},  // half-way through a fade-in
      {100, 1764, {0, 0, 0, 0}},
  };
  for (const auto &c : cases) {
    std::vector<int16_t> f(8, 8000);
    f[1] = -8000;
    load_accel_audio_fade_out(f.data(), 4, c.volume, c.fadein_left);
    for (int k = 0; k < 4; k++) EXPECT_EQ(f[2 * (size_t)k], c.want[(size_t)k]) << c.volume << " " << c.fadein_left;
    EXPECT_EQ(f[1], -c.want[0]) << "both channels, truncating toward zero";
  }
}

// The audio update around a movie skip and turbo, headless (no device): what the gate,
// the fade-in and the SPU output ring show each VBlank.
class AudioUpdate : public testing::Test {
 protected:
  void SetUp() override {
    psx_test_boot_sample(&cpu_, psx_test_sample_disc());
    load_accel_reset();
    host_audio_set_gate(HOST_AUDIO_OPEN);
    host_audio_set_fadein(0);
    spu_set_output_gate(load_accel_spu_output_suppressed);
    HostAudioSetup setup;
    setup.open_device = false;
    host_audio_start(setup);
    spu_write(0x1F801DAA, 0xC000);  // on: the output ring fills
  }
  void TearDown() override {
    host_audio_stop();
    host_audio_set_gate(HOST_AUDIO_OPEN);
    g_load_accel.turbo_audio_sink_enabled = 0;
    session_release_cpu();
  }
  // One VBlank of guest time (735 samples), then the update.
  void vblank(bool turbo, bool skip) {
    psx_cycle_count += 735ull * SPU_CYCLES_PER_SAMPLE;
    load_accel_audio_step(frame_++, turbo, skip);
  }
  CPUState cpu_ = {};
  uint32_t frame_ = 0;
};

TEST_F(AudioUpdate, MovieSkipMutesUntilEightVBlanksAfterThenFadesIn) {
  vblank(false, false);
  EXPECT_EQ(spu_output_available(), 0) << "a normal VBlank pumps";
  host_audio_set_fadein(500);
  vblank(false, true);
  EXPECT_EQ(host_audio_gate(), HOST_AUDIO_MUTED);
  EXPECT_EQ(host_audio_fadein_left(), 0) << "the fade-in gives way to the fade-out";
  EXPECT_EQ(spu_output_available(), 0) << "the fade-out took what the SPU held";
  vblank(false, true);
  for (int i = 0; i < 8; i++) {
    vblank(false, false);
    EXPECT_EQ(host_audio_gate(), HOST_AUDIO_MUTED) << i;
    spu_catch_up();
    EXPECT_EQ(spu_output_available(), 0) << "muted: the SPU mixes without filling its ring";
  }
  vblank(false, false);
  EXPECT_EQ(host_audio_gate(), HOST_AUDIO_OPEN);
  EXPECT_EQ(host_audio_fadein_left(), HOST_AUDIO_FADE_FRAMES) << "no device: nothing used the fade-in";
}

TEST_F(AudioUpdate, TurboSinkDrainsEveryVBlankAndFadesInAfter) {
  g_load_accel.turbo_audio_sink_enabled = 1;
  HostAudioStats before;
  host_audio_stats(&before);
  for (int i = 0; i < 3; i++) {
    vblank(true, false);
    EXPECT_EQ(host_audio_gate(), HOST_AUDIO_SINK);
    EXPECT_EQ(spu_output_available(), 0);
  }
  HostAudioStats after;
  host_audio_stats(&after);
  EXPECT_EQ(after.sink_frames - before.sink_frames, 3u * 735u);
  vblank(false, false);
  EXPECT_EQ(host_audio_gate(), HOST_AUDIO_OPEN);
  EXPECT_EQ(host_audio_fadein_left(), HOST_AUDIO_FADE_FRAMES);
  // Turbo without the sink plays on.
  g_load_accel.turbo_audio_sink_enabled = 0;
  vblank(true, false);
  EXPECT_EQ(host_audio_gate(), HOST_AUDIO_OPEN);
}
