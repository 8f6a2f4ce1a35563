// The one object the emulation thread and SDL's audio thread share, the resampling ring,
// under ThreadSanitizer: the pump appends under the stream lock while SDL's audio thread
// pulls inside its callback, and the statistics are read between. This program is built
// with the ring, the host audio output and the SDL layer instrumented.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "runtime/audio/host_audio.h"
#include "runtime/audio/spu.h"
#include "runtime/core/timing.h"
#include "runtime/platform/host_clock.h"
#include "runtime/platform/sdl/sdl_audio.h"
#include "tests/spu/spu_test_util.h"

TEST(AudioThreads, PumpAndDeviceShareTheRingWithoutARace) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  spu_test_reset();
  spu_test_w(0x1AA, 0xC001);
  spu_test_w(0x180, 0x3FFF);
  spu_test_w(0x182, 0x3FFF);
  spu_test_w(0x1B0, 0x7FFF);
  spu_test_w(0x1B2, 0x7FFF);
  HostAudioSetup setup;
  setup.buffer_ms = 20;  // starts playing after a few pumps
  host_audio_start(setup);
  HostAudioStats s;
  host_audio_stats(&s);
  ASSERT_NE(s.device, 0u);
  ASSERT_EQ(s.ring_ready, 1);
  std::vector<int16_t> cd(2 * 735);
  for (size_t i = 0; i < cd.size(); i++) cd[i] = (int16_t)((i * 97) & 0x3FFF);
  for (int frame = 0; frame < 120; frame++) {
    spu_cd_audio_push(cd.data(), 735);
    spu_test_run(735);
    host_audio_pump(0);
    host_audio_stats(&s);
    psx_host_sleep_ms(2);
  }
  host_audio_stats(&s);
  EXPECT_EQ(s.ring.pushed, 120u * 735u);
  EXPECT_GT(s.ring.pulled, 0u) << "SDL's audio thread pulled while the pump pushed";
  host_audio_stop();
}
