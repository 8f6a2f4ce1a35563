// The legacy push mode ("PSXVARN_AUDIO_LEGACY"), which this program sets before anything
// asks: the pump queues samples straight into the device, refuses to queue past 35,280
// bytes, counts an empty queue after audio as an underrun, and a resync clears the queue.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "runtime/audio/host_audio.h"
#include "runtime/platform/sdl/sdl_audio.h"
#include "tests/spu/spu_test_util.h"

static const bool kLegacyAsked = setenv("PSXVARN_AUDIO_LEGACY", "1", 1) == 0;

class LegacyAudio : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kLegacyAsked);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    spu_test_reset();
    spu_test_w(0x1AA, 0xC001);  // on, CD audio on: steady output
    HostAudioSetup setup;
    host_audio_start(setup);
    host_audio_stats(&stats_);
    ASSERT_NE(stats_.device, 0u);
    host_audio_set_paused(true);  // nothing plays the queue away meanwhile
  }
  void TearDown() override { host_audio_stop(); }
  void pump(int frames) {
    std::vector<int16_t> cd(2 * (size_t)frames, 1000);
    spu_cd_audio_push(cd.data(), frames);
    spu_test_run((uint64_t)frames);
    host_audio_pump(0);
  }
  HostAudioStats stats_ = {};
};

TEST_F(LegacyAudio, QueuesUpToTheLimitThenSkips) {
  EXPECT_TRUE(host_audio_legacy_mode());
  EXPECT_EQ(stats_.legacy, 1);
  EXPECT_EQ(stats_.ring_ready, 0) << "no resampling ring in push mode";
  for (int n : {2048, 2048, 2048, 2048, 628}) pump(n);
  EXPECT_EQ(psx_sdl_audio_queued_size(), 35280u);
  pump(1);  // exactly at the limit: still queued
  EXPECT_EQ(psx_sdl_audio_queued_size(), 35284u);
  pump(100);  // past it: this pump's frames are dropped
  EXPECT_EQ(psx_sdl_audio_queued_size(), 35284u);
  EXPECT_EQ(spu_output_available(), 0) << "the SPU never backs up";
}

TEST_F(LegacyAudio, EmptyQueueAfterAudioIsAnUnderrunAndResyncClears) {
  pump(735);
  EXPECT_EQ(psx_sdl_audio_queued_size(), 735u * 4u);
  psx_sdl_audio_clear();
  pump(735);
  HostAudioStats s;
  host_audio_stats(&s);
  EXPECT_EQ(s.legacy_underruns, stats_.legacy_underruns + 1);
  host_audio_request_resync();
  pump(735);
  EXPECT_EQ(psx_sdl_audio_queued_size(), 0u) << "the resync cleared the device's queue";
  EXPECT_EQ(spu_output_available(), 0);
}
