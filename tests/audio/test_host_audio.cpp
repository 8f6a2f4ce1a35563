// The host audio output on SDL's dummy driver and without a device: the pump draining
// the SPU, the mute gate and the turbo sink, the resync after a pause, the fade-in and
// the host volume as sample values, and the device's pull callback reading the ring.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "runtime/audio/host_audio.h"
#include "runtime/audio/spu.h"
#include "runtime/core/interrupts.h"
#include "runtime/platform/sdl/sdl_audio.h"
#include "tests/spu/spu_test_util.h"

static int s_volume = 100;
static int test_volume() { return s_volume; }
static int gate_muted() { return host_audio_gate() == HOST_AUDIO_MUTED; }

// A fresh SPU playing CD audio at a constant level (the simplest steady output), and the
// host side started on SDL's dummy driver or without a device.
class HostAudio : public testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    spu_test_reset();
    spu_set_output_gate(gate_muted);
    host_audio_set_gate(HOST_AUDIO_OPEN);
    host_audio_set_fadein(0);
    s_volume = 100;
    host_audio_set_volume_source(test_volume);
    spu_test_w(0x1AA, 0xC001);  // on, unmuted, CD audio on
    spu_test_w(0x180, 0x3FFF);
    spu_test_w(0x182, 0x3FFF);
    spu_test_w(0x1B0, 0x7FFF);
    spu_test_w(0x1B2, 0x7FFF);
  }
  void TearDown() override {
    host_audio_stop();
    host_audio_set_volume_source(nullptr);
    spu_set_output_gate(nullptr);
  }
  void start(bool device) {
    HostAudioSetup setup;
    setup.open_device = device;
    host_audio_start(setup);
  }
  // Feeds and mixes n frames of CD audio at `level`.
  void play(int n, int16_t level) {
    std::vector<int16_t> cd(2 * (size_t)n, level);
    spu_cd_audio_push(cd.data(), n);
    spu_test_run((uint64_t)n);
  }
  HostAudioStats stats() {
    HostAudioStats s;
    host_audio_stats(&s);
    return s;
  }
};

TEST_F(HostAudio, WithoutADeviceThePumpStillDrainsTheSpu) {
  start(false);
  EXPECT_EQ(interrupts_midframe_audio_pump(), host_audio_pump_midframe);
  EXPECT_EQ(stats().device, 0u);
  play(735, 8000);
  EXPECT_EQ(spu_output_available(), 735);
  host_audio_pump(0);
  EXPECT_EQ(spu_output_available(), 0);
  // More than one pump's worth: the oldest beyond 2,048 are dropped, 2,048 taken.
  play(3000, 8000);
  host_audio_pump(0);
  EXPECT_EQ(spu_output_available(), 0);
}

TEST_F(HostAudio, PullModeFillsTheRingTheDeviceReads) {
  start(true);
  HostAudioStats s = stats();
  ASSERT_NE(s.device, 0u) << "SDL's dummy audio driver";
  EXPECT_EQ(s.ring_ready, 1);
  EXPECT_EQ(s.host_rate, 44100);
  EXPECT_EQ(s.legacy, 0);
  play(735, 8000);
  host_audio_pump(0);
  EXPECT_EQ(stats().ring.pushed, 735u);
  EXPECT_EQ(spu_output_available(), 0);
  // The pull callback as SDL's thread runs it: frames out of the ring.
  std::vector<int16_t> out(2 * 256);
  psx_sdl_audio_lock(s.device);
  host_audio_drc_callback(nullptr, (uint8_t *)out.data(), (int)out.size() * 2);
  psx_sdl_audio_unlock(s.device);
  EXPECT_GE(stats().ring.pulled, 256u);
}

TEST_F(HostAudio, MutedGateMovesNothingAndTheSpuKeepsMixing) {
  start(true);
  host_audio_set_gate(HOST_AUDIO_MUTED);
  const uint64_t mixed = g_spu.render_frames;
  play(735, 8000);
  EXPECT_EQ(g_spu.render_frames, mixed + 735) << "the SPU still mixes";
  EXPECT_EQ(spu_output_available(), 0) << "but its output ring stays empty";
  host_audio_pump_midframe();
  EXPECT_EQ(stats().ring.pushed, 0u);
}

TEST_F(HostAudio, TurboSinkDrainsAndCountsWithoutPlaying) {
  start(true);
  host_audio_set_gate(HOST_AUDIO_SINK);
  const uint64_t before = stats().sink_frames;
  play(735, 8000);
  host_audio_pump_midframe();
  EXPECT_EQ(spu_output_available(), 0);
  EXPECT_EQ(stats().sink_frames, before + 735);
  EXPECT_EQ(stats().ring.pushed, 0u);
}

TEST_F(HostAudio, ResyncDiscardsWhatTheSpuBuffered) {
  start(true);
  play(735, 8000);
  host_audio_request_resync();
  host_audio_pump(0);
  EXPECT_EQ(spu_output_available(), 0);
  EXPECT_EQ(stats().ring.pushed, 0u) << "the gap's audio is dropped";
  play(735, 8000);
  host_audio_pump(0);
  EXPECT_EQ(stats().ring.pushed, 735u);
}

// 1,764 frames of fade-in over pumps of 735: full gain is reached at the end of the
// third pump (735 + 735 + 294), each step rising evenly and truncating toward zero.
TEST_F(HostAudio, FadeInOverThreePumps) {
  host_audio_set_fadein(HOST_AUDIO_FADE_FRAMES);
  std::vector<int16_t> all;
  for (int pump = 0; pump < 3; pump++) {
    std::vector<int16_t> f(2 * 735, 10000);
    host_audio_shape(f.data(), 735);
    all.insert(all.end(), f.begin(), f.end());
  }
  EXPECT_EQ(host_audio_fadein_left(), 0);
  for (int i = 0; i < 1764; i++) {
    const int want = (int)(10000 * ((double)i / 1764.0));
    EXPECT_NEAR(all[2 * (size_t)i], want, 1) << i;
    EXPECT_EQ(all[2 * (size_t)i], all[2 * (size_t)i + 1]);
  }
  EXPECT_EQ(all[0], 0);
  for (int i = 1764; i < 3 * 735; i++) ASSERT_EQ(all[2 * (size_t)i], 10000) << i;
}

TEST_F(HostAudio, HostVolumeScalesTruncatingTowardZero) {
  const struct {
    int volume;
    int16_t in, out;
  } cases[] = {{50, -3, -1}, {50, 3, 1}, {50, -32768, -16384}, {100, -3, -3}, {0, 32767, 0}, {33, 100, 33}};
  for (const auto &c : cases) {
    s_volume = c.volume;
    int16_t f[2] = {c.in, c.in};
    host_audio_shape(f, 1);
    EXPECT_EQ(f[0], c.out) << c.volume << " " << c.in;
  }
}
