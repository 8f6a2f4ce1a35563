// SPU mixing clock, output ring, gate, CD-audio ring and capture buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "runtime/audio/audio_trace.h"
#include "tests/spu/spu_test_util.h"

namespace {

int g_gate_calls = 0;
int g_gate_value = 0;
int test_gate() {
  g_gate_calls++;
  return g_gate_value;
}

// CD audio through volume v (signed) and main volume 0x3FFF, as the mixer computes it.
int16_t cd_out(int sample, int v) { return (int16_t)(((sample * v) >> 15) * 0x7FFE >> 15); }

std::vector<int16_t> ramp(int n, int from) {
  std::vector<int16_t> f(2 * (size_t)n);
  for (int k = 0; k < n; k++) {
    f[2 * (size_t)k] = (int16_t)(from + k);
    f[2 * (size_t)k + 1] = (int16_t)(-(from + k));
  }
  return f;
}

// n bytes of a linear congruential sequence from `seed`, which moves on.
std::vector<uint8_t> noise_bytes(uint32_t &seed, size_t n) {
  std::vector<uint8_t> bytes(n);
  for (auto &b : bytes) b = (uint8_t)((seed = seed * 1103515245u + 12345u) >> 16);
  return bytes;
}

class SpuMix : public ::testing::Test {
 protected:
  void SetUp() override {
    spu_test_reset();
    g_gate_calls = 0;
    g_gate_value = 0;
  }
  void TearDown() override { spu_set_output_gate(nullptr); }
  // SPU on, CD audio on at full volume, main volume 0x3FFF.
  static void cd_on() {
    spu_test_w(0x1AA, 0x8001);
    spu_test_w(0x180, 0x3FFF);
    spu_test_w(0x182, 0x3FFF);
    spu_test_w(0x1B0, 0x7FFF);
    spu_test_w(0x1B2, 0x7FFF);
  }
};

TEST_F(SpuMix, A767CycleGapMixesNothingAnd768MixesOneSample) {
  psx_cycle_count += 767;
  spu_test_r(0x1AA);
  EXPECT_EQ(spu_output_available(), 0);
  psx_cycle_count += 1;
  spu_test_r(0x1AA);
  EXPECT_EQ(spu_output_available(), 1);
  // Cycles charged by generated code but not yet added count too.
  g_psx_cyc_batch = 768;
  spu_test_r(0x1AA);
  EXPECT_EQ(spu_output_available(), 2);
}

TEST_F(SpuMix, FrameCountFollowsGuestCyclesAndKeepsTheRemainder) {
  struct Step {
    uint64_t cycles;
    uint64_t total_frames;
  } steps[] = {{1000000, 1302}, {703, 1302}, {1, 1303}, {33868800 - 1000704, 44100}};
  for (const Step &s : steps) {
    psx_cycle_count += s.cycles;
    spu_catch_up();
    EXPECT_EQ(g_spu.render_frames, s.total_frames) << psx_cycle_count;
  }
  // One second of guest time is 44,100 frames; the ring holds the newest 16,384.
  EXPECT_EQ(spu_output_available(), 16384);
  EXPECT_EQ(spu_output_overflow_drops(), 44100u - 16384u);
}

TEST_F(SpuMix, ABackwardsClockResynchronisesWithoutMixing) {
  psx_cycle_count = 100000;
  spu_catch_up();
  const int before = spu_output_available();
  psx_cycle_count = 50000;
  spu_catch_up();
  EXPECT_EQ(spu_output_available(), before);
  psx_cycle_count = 50000 + 768;
  spu_catch_up();
  EXPECT_EQ(spu_output_available(), before + 1);
}

TEST_F(SpuMix, FullRingKeepsTheNewestFramesAndTheGateIsAskedOncePerCatchUp) {
  cd_on();
  const std::vector<int16_t> in = ramp(20000, -10000);
  spu_cd_audio_push(in.data(), 20000);
  spu_set_output_gate(test_gate);
  spu_test_run(20000);
  EXPECT_EQ(g_gate_calls, 1);
  EXPECT_EQ(spu_output_available(), 16384);
  EXPECT_EQ(spu_output_overflow_drops(), 3616u);
  std::vector<int16_t> out = spu_test_pop_all();
  ASSERT_EQ(out.size(), 2u * 16384);
  for (int k = 0; k < 16384; k++) {
    const int src = 3616 + k;
    ASSERT_EQ(out[2 * (size_t)k], cd_out(in[2 * (size_t)src], 0x7FFF)) << k;
    ASSERT_EQ(out[2 * (size_t)k + 1], cd_out(in[2 * (size_t)src + 1], 0x7FFF)) << k;
  }
  EXPECT_EQ(spu_output_available(), 0);
}

TEST_F(SpuMix, OutputPopDropAndFlush) {
  cd_on();
  const std::vector<int16_t> in = ramp(10, 100);
  spu_cd_audio_push(in.data(), 10);
  spu_test_run(10);
  spu_output_drop(3);
  int16_t f[4];
  ASSERT_EQ(spu_output_pop(f, 2), 2);
  EXPECT_EQ(f[0], cd_out(103, 0x7FFF));
  EXPECT_EQ(f[2], cd_out(104, 0x7FFF));
  EXPECT_EQ(spu_output_available(), 5);
  EXPECT_EQ(spu_output_pop(nullptr, 2), 0);
  spu_output_flush();
  EXPECT_EQ(spu_output_available(), 0);
  EXPECT_EQ(spu_output_pop(f, 2), 0);
}

TEST_F(SpuMix, SuppressedOutputStillAdvancesTheState) {
  cd_on();
  const std::vector<int16_t> in = ramp(1000, 1);
  spu_cd_audio_push(in.data(), 1000);
  g_gate_value = 1;
  spu_set_output_gate(test_gate);
  spu_test_run(300);
  EXPECT_EQ(spu_output_available(), 0);
  EXPECT_EQ(g_spu.render_frames, 300u);
  EXPECT_EQ(g_spu.capture_pos, 600u);
  EXPECT_EQ(g_spu_cd.frame_count, 700u);
  g_gate_value = 0;
  spu_test_run(1);
  int16_t f[2];
  ASSERT_EQ(spu_output_pop(f, 1), 1);
  EXPECT_EQ(f[0], cd_out(301, 0x7FFF));
}

TEST_F(SpuMix, CdAudioReachesTheMixThroughItsVolume) {
  cd_on();
  spu_test_w(0x1B0, 0x4000);  // half
  spu_test_w(0x1B2, 0xC000);  // negative
  std::vector<int16_t> in = {12000, 12000, -20000, 20000, 32767, -32768};
  spu_cd_audio_push(in.data(), 3);
  spu_test_run(4);
  std::vector<int16_t> out = spu_test_pop_all();
  ASSERT_EQ(out.size(), 8u);
  for (int k = 0; k < 3; k++) {
    EXPECT_EQ(out[2 * (size_t)k], cd_out(in[2 * (size_t)k], 0x4000)) << k;
    EXPECT_EQ(out[2 * (size_t)k + 1], cd_out(in[2 * (size_t)k + 1], (int16_t)0xC000)) << k;
  }
  EXPECT_EQ(out[6], 0);
  EXPECT_EQ(g_spu_cd.underflow_frames, 1u);  // ring empty while enabled, after a push
  EXPECT_EQ(g_spu_cd.push_frames, 3u);
  // The capture buffers received the raw CD frames.
  EXPECT_EQ(spu_test_ram16(0x002), -20000);
  EXPECT_EQ(spu_test_ram16(0x402), 20000);
}

// Reverb on with an empty work area: CD audio reaches it only with the CD-reverb control
// bit; without, the work area stays empty and the output is the dry CD audio alone.
TEST_F(SpuMix, CdAudioFeedsReverbOnlyWithItsBit) {
  for (const bool bit : {false, true}) {
    spu_test_reset();
    cd_on();
    spu_test_reverb_room();
    spu_test_w(0x184, 0x4000);
    spu_test_w(0x186, 0x4000);
    spu_test_w(0x1AA, 0x8000 | 0x80 | 0x01 | (bit ? 0x04 : 0));
    const std::vector<int16_t> in = ramp(600, 3000);
    spu_cd_audio_push(in.data(), 600);
    spu_test_run(600);
    const std::vector<int16_t> out = spu_test_pop_all();
    ASSERT_EQ(out.size(), in.size());
    size_t dry = 0;
    for (size_t i = 0; i < out.size(); i++) dry += out[i] == cd_out(in[i], 0x7FFF);
    bool work_area_written = false;
    for (uint32_t a = 0x70000; a < 0x80000; a += 2) work_area_written |= spu_test_ram16(a) != 0;
    EXPECT_EQ(work_area_written, bit);
    if (!bit) {
      EXPECT_EQ(dry, out.size());
    }
  }
}

// Each catch-up counts the frames that are not silent and keeps the largest magnitude of
// any sample, the most negative one included, over catch-ups of several sizes.
TEST_F(SpuMix, RenderStatisticsCountLoudFramesAndThePeakMagnitude) {
  cd_on();
  std::vector<int16_t> in;
  for (int k = 0; k < 23; k++) {
    in.push_back((int16_t)(k % 3 == 0 ? 0 : 100 * k));
    in.push_back((int16_t)(k % 5 == 0 ? 0 : -90 * k));
  }
  in[2 * 13 + 1] = -32768;  // the peak, and larger than any positive sample
  spu_cd_audio_push(in.data(), 23);
  int frame = 0;
  for (const int size : {1, 9, 13}) {
    const uint64_t before = g_spu.nonzero_frames;
    spu_test_run((uint64_t)size);
    const std::vector<int16_t> out = spu_test_pop_all();
    ASSERT_EQ(out.size(), 2u * (size_t)size);
    uint64_t loud = 0;
    int32_t peak = 0;
    for (int k = 0; k < size; k++, frame++) {
      const int16_t l = cd_out(in[2 * (size_t)frame], 0x7FFF), r = cd_out(in[2 * (size_t)frame + 1], 0x7FFF);
      ASSERT_EQ(out[2 * (size_t)k], l);
      ASSERT_EQ(out[2 * (size_t)k + 1], r);
      loud += l != 0 || r != 0;
      peak = std::max({peak, std::abs((int32_t)l), std::abs((int32_t)r)});
    }
    EXPECT_EQ(g_spu.nonzero_frames - before, loud) << size;
    EXPECT_EQ(g_spu.last_peak, peak) << size;
  }
  EXPECT_EQ(g_spu.peak, -(int32_t)cd_out(-32768, 0x7FFF));
}

TEST_F(SpuMix, CdAudioDrainsUnheardWhileDisabledAndNotAtAllWhileTheSpuIsOff) {
  spu_test_w(0x1AA, 0x8000);  // CD audio off
  spu_test_w(0x180, 0x3FFF);
  spu_test_w(0x1B0, 0x7FFF);
  const std::vector<int16_t> in = ramp(100, 500);
  spu_cd_audio_push(in.data(), 100);
  spu_test_run(150);
  EXPECT_EQ(g_spu_cd.frame_count, 0u);
  EXPECT_EQ(g_spu_cd.underflow_frames, 0u);
  EXPECT_EQ(g_spu.nonzero_frames, 0u);
  EXPECT_EQ(spu_test_ram16(2 * 42), 542);  // captured all the same
  // SPU off: silence, and neither the CD ring nor the capture position moves.
  spu_cd_audio_push(in.data(), 100);
  spu_test_w(0x1AA, 0x0001);
  const uint32_t pos = g_spu.capture_pos;
  spu_test_run(50);
  EXPECT_EQ(g_spu_cd.frame_count, 100u);
  EXPECT_EQ(g_spu.capture_pos, pos);
  for (int16_t s : spu_test_pop_all()) ASSERT_EQ(s, 0);
}

TEST_F(SpuMix, CdRingKeepsTheNewestFramesOnOverflow) {
  spu_test_w(0x1AA, 0x8000);
  const std::vector<int16_t> big = ramp(400000, 0);  // wraps through int16, distinct enough
  spu_cd_audio_push(big.data(), 400000);
  EXPECT_EQ(g_spu_cd.frame_count, 352800u);
  EXPECT_EQ(g_spu_cd.overflow_frames, 47200u);
  EXPECT_EQ(g_spu_cd.push_frames, 400000u);
  // A further push into the full ring drops the oldest held frames.
  const std::vector<int16_t> more = ramp(10, 7);
  spu_cd_audio_push(more.data(), 10);
  EXPECT_EQ(g_spu_cd.frame_count, 352800u);
  EXPECT_EQ(g_spu_cd.overflow_frames, 47210u);
  spu_test_run(1);
  EXPECT_EQ(spu_test_ram16(0), big[2 * 47210]);  // oldest frame left, seen in the capture buffer
  spu_cd_audio_push(nullptr, 5);
  spu_cd_audio_push(more.data(), 0);
  EXPECT_EQ(g_spu_cd.push_frames, 400010u);
  spu_cd_audio_reset();
  EXPECT_EQ(g_spu_cd.frame_count, 0u);
  EXPECT_EQ(g_spu_cd.overflow_frames, 0u);
}

TEST_F(SpuMix, CapturesVoiceOneEvenAtZeroVolume) {
  std::vector<uint8_t> blk(16, 0x77);
  blk[0] = 0x00;
  blk[1] = 0x00;
  spu_test_ram_store(0x1000, blk);
  spu_test_w(0x1AA, 0x8000);
  spu_test_w(0x180, 0x3FFF);
  spu_test_w(0x182, 0x3FFF);
  spu_test_voice_w(1, 0x4, 0x1000);
  spu_test_voice_w(1, 0x6, 0x1000 / 8);
  spu_test_voice_w(1, 0x8, 0x000F);  // attack rate 0: full level after three samples
  spu_test_w(0x188, 1u << 1);
  spu_test_run(10);
  EXPECT_NE(spu_test_ram16(0x800 + 2 * 9), 0);
  EXPECT_EQ(spu_test_ram16(0xC00 + 2 * 9), 0);  // voice 3 is inactive
  EXPECT_EQ(g_spu.nonzero_frames, 0u);
}

TEST_F(SpuMix, CaptureWritesTakePartInTheIrqRule) {
  spu_test_w(0x1A4, (0x800 + 2 * 4) / 8);  // the voice-1 capture block of samples 4..7
  spu_test_w(0x1AA, 0x8040);
  spu_test_run(4);
  EXPECT_FALSE(spu_test_irq_pending());
  spu_test_run(1);
  EXPECT_TRUE(spu_test_irq_pending());
  EXPECT_EQ(i_stat, 1u << PSX_IRQ_SPU);
}

// A quiet stretch (no CD frames, silent reverb, no IRQ to raise) takes a shorter path than
// one that must watch for an IRQ; with the IRQ address where nothing reads or writes, both
// must mix the same: output, capture buffers, and the reverb state (holds, work-area
// position, output) that loud and quiet stretches hand each other. Two loud voices feed
// the reverb sums all along, over a noisy work area; the main volumes run through the
// extremes and a sweep, and catch-ups end at odd samples.
TEST_F(SpuMix, QuietStretchesMixAsStretchesWatchingForAnIrq) {
  static const struct {
    const char *name;
    uint16_t main_l, main_r;
  } kVolumes[] = {
      {"fixed", 0x3FFF, 0x2345}, {"most negative", 0x4000, 0x7FFF}, {"sweeping", 0x8010, 0xC020}};
  for (const auto &v : kVolumes) {
    std::vector<int16_t> out[2];
    std::vector<uint8_t> capture[2];
    std::vector<int64_t> state[2];  // the reverb's state after the first quiet stretches
    for (int watch = 0; watch < 2; watch++) {
      spu_test_reset();
      uint32_t seed = 7;
      auto noise = [&](size_t n) { return noise_bytes(seed, n); };
      std::vector<uint8_t> blocks = noise(64);
      blocks[0] = blocks[32] = 0x00;  // shift 0, no filter: the loudest samples
      blocks[1] = 0x04;               // loop start
      blocks[33] = 0x03;              // end, repeat
      spu_test_ram_store(0x1000, blocks);
      spu_test_ram_store(0x70000, noise(0x10000));  // the room's work area
      for (int voice : {1, 3}) {
        spu_test_voice_w(voice, 0x0, 0x3FFF);
        spu_test_voice_w(voice, 0x2, 0x3FFF);
        spu_test_voice_w(voice, 0x4, voice == 1 ? 0x1000 : 0x0C33);
        spu_test_voice_w(voice, 0x6, 0x1000 / 8);
        spu_test_voice_w(voice, 0x8, 0x000F);
      }
      spu_test_reverb_room();
      spu_test_w(0x198, 1u << 1 | 1u << 3);
      spu_test_w(0x1A4, 0x60000 / 8);  // an IRQ address nothing touches
      spu_test_w(0x180, v.main_l);
      spu_test_w(0x182, v.main_r);
      const uint16_t quiet = (uint16_t)(0x8000 | (watch ? 0x40 : 0)), loud = (uint16_t)(quiet | 0x80);
      spu_test_w(0x1AA, quiet);
      spu_test_w(0x188, 1u << 1 | 1u << 3);
      // Quiet, the last catch-up of four samples' multiple starting at phase 0.
      for (int run : {3, 1, 333, 601, 8}) spu_test_run((uint64_t)run);
      state[watch] = {g_spu.rev_in_hold_l, g_spu.rev_in_hold_r, g_spu.rev_phase, g_spu.rev_cur, g_spu.capture_pos,
                      g_spu.rev_out_l, g_spu.rev_out_r};
      spu_test_w(0x184, 0x3000);
      spu_test_w(0x186, 0x3000);
      spu_test_w(0x1AA, loud);
      spu_test_run(301);
      // Quiet again while the reverb output is still ringing out, then loud.
      spu_test_w(0x184, 0);
      spu_test_w(0x186, 0);
      spu_test_w(0x1AA, quiet);
      for (int run : {37, 64, 5}) spu_test_run((uint64_t)run);
      spu_test_w(0x184, 0x3000);
      spu_test_w(0x186, 0x3000);
      spu_test_w(0x1AA, loud);
      spu_test_run(50);
      out[watch] = spu_test_pop_all();
      capture[watch].assign(spu_get_ram_ptr(), spu_get_ram_ptr() + 0x1000);
      ASSERT_FALSE(spu_test_irq_pending()) << v.name;
    }
    EXPECT_EQ(state[0], state[1]) << v.name << ": holds, phase, work-area and capture positions, output";
    EXPECT_NE(state[0][0], 0) << v.name << ": the voices feed the reverb";
    ASSERT_EQ(out[0].size(), out[1].size()) << v.name;
    for (size_t i = 0; i < out[0].size(); i++) ASSERT_EQ(out[0][i], out[1][i]) << v.name << " sample " << i / 2;
    EXPECT_TRUE(capture[0] == capture[1]) << v.name << ": capture buffers";
    EXPECT_TRUE(std::any_of(out[0].begin(), out[0].end(), [](int16_t x) { return std::abs(x) >= 0x4000; }))
        << v.name << ": loud output";
  }
}

// An odd capture position (only a loaded state holds one) stores each sample across two
// buffers' bytes; a silent batch from there leaves the bytes a full mix leaves.
TEST_F(SpuMix, SilentBatchesFromAnOddCapturePositionStoreAsAFullMix) {
  std::vector<uint8_t> ram[2];
  for (int watch = 0; watch < 2; watch++) {
    spu_test_reset();
    std::vector<uint8_t> junk(0x1010);
    for (size_t i = 0; i < junk.size(); i++) junk[i] = (uint8_t)(i * 37 + 5);
    spu_test_ram_store(0, junk);
    spu_test_w(0x1A4, 0x60000 / 8);
    spu_test_w(0x1AA, 0x8000 | (watch ? 0x40 : 0));
    g_spu.capture_pos = 0x3FB;
    for (int run : {3, 700}) spu_test_run((uint64_t)run);
    ram[watch].assign(spu_get_ram_ptr(), spu_get_ram_ptr() + 0x1010);
    EXPECT_EQ(g_spu.capture_pos, (0x3FBu + 2 * 703) & 0x3FF);
  }
  EXPECT_TRUE(ram[0] == ram[1]);
}

// A batch with nothing to mix (no voice playing, no CD frame waiting, reverb silent with
// its output faded, no IRQ to watch for) only moves the state; it must leave all that a
// full mix leaves, which an IRQ address nothing touches forces: output, the capture
// buffers (holding other data before), the reverb's holds, phase and position, the
// main volume sweeps, the noise generator, the CD ring's underflow count and the render
// and trace statistics. Two voices play into the reverb and are released first, so the
// silence starts with a reverb output to fade, and CD audio feeds the reverb up to the
// silence, which starts with its holds; the batches end at odd samples and run past the
// capture buffers' wrap.
TEST_F(SpuMix, SilentBatchesLeaveWhatAFullMixLeaves) {
  std::vector<int16_t> out[2];
  std::vector<uint8_t> capture[2];
  std::vector<int64_t> before[2], after[2];
  for (int watch = 0; watch < 2; watch++) {
    spu_test_reset();
    uint32_t seed = 11;
    auto noise = [&](size_t n) { return noise_bytes(seed, n); };
    spu_test_ram_store(0x0000, noise(0x1000));  // the capture buffers hold other data
    std::vector<uint8_t> blocks = noise(64);
    blocks[0] = blocks[32] = 0x00;
    blocks[1] = 0x04;
    blocks[33] = 0x03;
    spu_test_ram_store(0x1000, blocks);
    spu_test_ram_store(0x70000, noise(0x10000));
    for (int voice : {1, 3}) {
      spu_test_voice_w(voice, 0x0, 0x3FFF);
      spu_test_voice_w(voice, 0x2, 0x3FFF);
      spu_test_voice_w(voice, 0x4, 0x1000);
      spu_test_voice_w(voice, 0x6, 0x1000 / 8);
      spu_test_voice_w(voice, 0x8, 0x000F);
    }
    spu_test_reverb_room();
    spu_test_w(0x198, 1u << 1 | 1u << 3);
    spu_test_w(0x1A4, 0x60000 / 8);
    spu_test_w(0x180, 0x3FFF);
    spu_test_w(0x182, 0x3FFF);
    spu_test_w(0x180, 0xA050);  // a slow linear decrease from 0x7FFE
    spu_test_w(0x182, 0xE044);  // an exponential decrease
    spu_test_w(0x184, 0x3000);
    spu_test_w(0x186, 0x3000);
    spu_test_w(0x1B0, 0x6000);
    spu_test_w(0x1B2, 0x7000);
    const uint16_t irq = watch ? 0x40 : 0, noise_clock = 0x2D00;  // a fast noise clock
    spu_test_w(0x1AA, 0x8000 | 0x80 | 0x04 | 0x01 | irq | noise_clock);
    const std::vector<int16_t> cd = ramp(307, 1000);  // CD audio into the reverb up to the silence
    spu_cd_audio_push(cd.data(), 307);
    spu_test_w(0x188, 1u << 1 | 1u << 3);
    spu_test_run(301);
    spu_test_w(0x18C, 1u << 1 | 1u << 3);  // released at the fastest rate
    spu_test_run(6);  // the silence starts at a reverb step, its holds still to be replaced
    spu_test_w(0x184, 0);
    spu_test_w(0x186, 0);
    spu_test_w(0x1AA, 0x8000 | 0x04 | 0x01 | irq | noise_clock);
    AudioTraceStats t0;
    audio_trace_get_stats(&t0);
    before[watch] = {g_spu.rev_in_hold_l, g_spu.rev_in_hold_r, g_spu.rev_out_l, g_spu.voices[1].active,
                     g_spu.voices[3].active, (int64_t)g_spu_cd.underflow_frames};
    for (int run : {1, 2, 3, 600, 7, 2048, 2049, 513, 5}) {  // the state after each
      spu_test_run((uint64_t)run);
      AudioTraceStats t1;
      audio_trace_get_stats(&t1);
      after[watch].insert(after[watch].end(),
                          {g_spu.rev_in_hold_l, g_spu.rev_in_hold_r, g_spu.rev_phase, g_spu.rev_cur, g_spu.rev_out_l,
                           g_spu.rev_out_r, g_spu.capture_pos, g_spu.noise_lfsr, g_spu.noise_timer,
                           g_spu.main_env[0].level, g_spu.main_env[0].counter, g_spu.main_env[1].level,
                           g_spu.main_env[1].counter, (int64_t)g_spu_cd.underflow_frames,
                           (int64_t)g_spu.render_frames, (int64_t)g_spu.nonzero_frames, g_spu.peak, g_spu.last_peak});
      for (int tap : {AUDIO_TAP_SPU_OUT, AUDIO_TAP_VOICE_SUM})
        for (uint64_t v : {t1.frames[tap] - t0.frames[tap], t1.nonzero_frames[tap] - t0.nonzero_frames[tap],
                           t1.audible_frames[tap] - t0.audible_frames[tap], (uint64_t)t1.peak[tap]})
          after[watch].push_back((int64_t)v);
    }
    out[watch] = spu_test_pop_all();
    capture[watch].assign(spu_get_ram_ptr(), spu_get_ram_ptr() + 0x1000);
    ASSERT_FALSE(spu_test_irq_pending());
  }
  EXPECT_EQ(before[0], before[1]);
  EXPECT_NE(before[0][0] | before[0][1], 0) << "the silence starts with holds";
  EXPECT_NE(before[0][2], 0) << "and a reverb output to fade";
  EXPECT_EQ(before[0][3] | before[0][4], 0) << "the voices have ended";
  EXPECT_EQ(after[0], after[1]) << "holds, phase, position, reverb output, capture position, noise, sweeps, "
                                   "underflows, render and trace statistics";
  const size_t last_underflows = after[0].size() - 26 + 13;  // rows of 18 values and 8 trace counts
  EXPECT_EQ(after[0][last_underflows] - before[0][5], 1 + 2 + 3 + 600 + 7 + 2048 + 2049 + 513 + 5)
      << "each sample an underflow";
  ASSERT_EQ(out[0].size(), out[1].size());
  for (size_t i = 0; i < out[0].size(); i++) ASSERT_EQ(out[0][i], out[1][i]) << "sample " << i / 2;
  EXPECT_TRUE(std::any_of(out[0].begin(), out[0].begin() + 8, [](int16_t x) { return x != 0; }))
      << "the reverb output fades in the first samples";
  EXPECT_TRUE(capture[0] == capture[1]) << "capture buffers";
}

}  // namespace
