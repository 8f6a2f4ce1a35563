// SPU snapshots: a busy SPU (voices mid-block, sweeps, noise, reverb, CD audio) saved
// between two sample boundaries and restored into a fresh SPU plays on sample for sample;
// the mix phase; the older sizes; the private voices through the mod layer; the CD-audio
// ring image; and the refusals that leave the SPU as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "runtime/support/snap_io.h"
#include "tests/spu/spu_test_util.h"

namespace {

struct SpuImages {
  std::vector<uint8_t> spu, ram, cd;
};

SpuImages save_spu() {
  SpuImages s;
  s.spu.resize(spu_snapshot_bytes());
  spu_snapshot_write(s.spu.data());
  s.ram.assign(spu_get_ram_ptr(), spu_get_ram_ptr() + spu_get_ram_bytes());
  s.cd.resize(spu_cd_snapshot_bytes());
  spu_cd_snapshot_write(s.cd.data());
  return s;
}

void load_spu(const SpuImages &s) {
  std::memcpy(spu_get_ram_ptr(), s.ram.data(), s.ram.size());
  ASSERT_EQ(spu_snapshot_read(s.spu.data(), (uint32_t)s.spu.size()), 1);
  ASSERT_EQ(spu_cd_snapshot_read(s.cd.data(), (uint32_t)s.cd.size()), 1);
}

// 64 ADPCM blocks of noise-like data at 0x1000 that loop, eight voices on them at
// different pitches and envelopes (two sweeping), a noise voice, reverb on four voices,
// and CD audio queued.
void start_busy_spu() {
  std::mt19937 rng(7);
  std::vector<uint8_t> blocks(64 * 16);
  for (int b = 0; b < 64; b++) {
    blocks[16 * b] = (uint8_t)((rng() % 4) << 4 | rng() % 10);
    blocks[16 * b + 1] = b == 0 ? 0x04 : b == 63 ? 0x03 : 0;
    for (int i = 2; i < 16; i++) blocks[16 * b + i] = (uint8_t)rng();
  }
  spu_test_ram_store(0x1000, blocks);
  spu_test_w(0x180, 0x3FFF);
  spu_test_w(0x182, 0x9F7F);  // main right sweeping
  spu_test_w(0x184, 0x3000);
  spu_test_w(0x186, 0x3000);
  spu_test_w(0x1A2, 0xE000);  // reverb work area from 0x70000
  const uint16_t config[32] = {0x00E3, 0x00A9, 0x6F60, 0x4FA8, 0xBCE0, 0x4510, 0xBEF0, 0xA680, 0x5680, 0x52C0, 0x0DFB,
                               0x0B58, 0x0D09, 0x0A3C, 0x0BD9, 0x0973, 0x0B59, 0x08DA, 0x08D9, 0x05E9, 0x07EC, 0x04B0,
                               0x06EF, 0x03D2, 0x05EA, 0x031D, 0x031C, 0x0238, 0x0154, 0x00AA, 0x8000, 0x8000};
  for (int i = 0; i < 32; i++) spu_test_w(0x1C0 + 2 * i, config[i]);
  spu_test_w(0x1B0, 0x4000);
  spu_test_w(0x1B2, 0x3000);
  spu_test_w(0x198, 0x000F);  // reverb on voices 0-3
  spu_test_w(0x194, 0x0020);  // voice 5 plays noise
  for (int v = 0; v < 8; v++) {
    spu_test_voice_w(v, 0x0, v == 2 ? 0x8F20 : 0x2000 + 0x300 * v);
    spu_test_voice_w(v, 0x2, v == 6 ? 0xC000 : 0x3000 - 0x2000 * 0 + 0x0333 * v);
    spu_test_voice_w(v, 0x4, 0x0800 / 8 + 0x200 + 8 * v);  // start inside the loop
    spu_test_voice_w(v, 0x6, 0x8F00 | (uint32_t)(v * 0x11));
    spu_test_voice_w(v, 0x8, 0x5FC0 + v);
    spu_test_voice_w(v, 0x4, (0x1000 + 16 * 3 * v) / 8);
  }
  spu_test_voice_w(4, 0x2, 0x9F40);  // voice 4 right volume sweeping up
  spu_test_w(0x1AA, 0xC0C5);         // on, unmuted, reverb, CD audio with reverb
  spu_test_w(0x188, 0x00FF);         // key on voices 0-7
  std::vector<int16_t> cd(2 * 3000);
  for (size_t i = 0; i < cd.size(); i++) cd[i] = (int16_t)(rng() & 0x3FFF) - 0x2000;
  spu_cd_audio_push(cd.data(), 3000);
}

class SpuSnapshot : public ::testing::Test {
 protected:
  void SetUp() override { spu_test_reset(); }
  void TearDown() override { spu_set_bank_hooks(nullptr); }
};

TEST_F(SpuSnapshot, BusySpuPlaysOnSampleForSampleAfterRestore) {
  start_busy_spu();
  spu_test_run(2000);
  spu_test_w(0x18C, 0x0002);  // voice 1 released
  spu_test_run(500);
  psx_cycle_count += 500;  // between two sample boundaries
  spu_catch_up();
  spu_test_pop_all();
  ASSERT_EQ(spu_snapshot_bytes(), 3316u);
  const SpuImages saved = save_spu();
  EXPECT_EQ(snap_le32(saved.spu.data() + 3312), 500u);  // mix phase
  spu_test_run(6000);
  const std::vector<int16_t> want = spu_test_pop_all();
  const std::vector<uint8_t> want_end = save_spu().spu;
  ASSERT_EQ(want.size(), 12000u);

  spu_test_reset();
  psx_cycle_count = 12345;  // restored at another guest time
  load_spu(saved);
  // A phase of 500 puts the next sample 268 cycles after the load.
  psx_cycle_count += 267;
  spu_catch_up();
  EXPECT_EQ(spu_output_available(), 0);
  psx_cycle_count += 1;
  spu_catch_up();
  EXPECT_EQ(spu_output_available(), 1);
  psx_cycle_count += 6000 * SPU_CYCLES_PER_SAMPLE - 268;  // as long as the run went on
  spu_catch_up();
  EXPECT_EQ(spu_test_pop_all(), want);
  EXPECT_EQ(save_spu().spu, want_end);
}

// The older sizes carry no mix phase: the first sample comes a whole sample after the load.
TEST_F(SpuSnapshot, ImagesWithoutTheMixPhaseStartOnABoundary) {
  start_busy_spu();
  spu_test_run(100);
  psx_cycle_count += 500;
  SpuImages saved = save_spu();
  saved.spu.resize(3312);
  spu_test_reset();
  spu_test_pop_all();
  ASSERT_EQ(spu_snapshot_read(saved.spu.data(), 3312), 1);
  psx_cycle_count += 767;
  spu_catch_up();
  EXPECT_EQ(spu_output_available(), 0);
  psx_cycle_count += 1;
  spu_catch_up();
  EXPECT_EQ(spu_output_available(), 1);
  EXPECT_EQ(
      spu_snapshot_len_ok(3312) + spu_snapshot_len_ok(3316) + spu_snapshot_len_ok(6456) + spu_snapshot_len_ok(6460), 4);
}

TEST_F(SpuSnapshot, RefusesImagesTheSpuCannotRunWith) {
  start_busy_spu();
  spu_test_run(300);
  const SpuImages live = save_spu();
  struct Case {
    const char *what;
    uint32_t offset, value;
  };
  const Case cases[] = {
      {"bank for next key-on 32", 512 + 16, 32},
      {"bank in use 32", 512 + 114 * 3 + 12, 32},
      {"sample index 29", 512 + 82, 29},
      {"active flag 2", 512 + 114 * 5, 2},
      {"transfer address beyond sound RAM", 3248, 0x80000},
      {"reverb position odd", 3275, 0x70001},
      {"capture position", 3296, 0x400},
      {"reverb output beyond 16 bits", 3288, 0x8000},
      // Counters the envelope code would step for ever.
      {"envelope counter negative", 512 + 97, 0x80000000},
      {"envelope counter at the tick", 512 + 114 * 2 + 97, 0x8000},
      {"voice sweep counter", 512 + 104, 0xFFFFFFFF},
      {"main volume sweep counter", 3302, 0x10000},
  };
  for (const Case &c : cases) {
    std::vector<uint8_t> bad = live.spu;
    snap_put_le32(bad.data() + c.offset, c.value);
    EXPECT_EQ(spu_snapshot_validate(bad.data(), 3316), 0) << c.what;
    EXPECT_EQ(spu_snapshot_read(bad.data(), 3316), 0) << c.what;
    EXPECT_EQ(save_spu().spu, live.spu) << c.what;
  }
  std::vector<uint8_t> bad = live.spu;
  bad[512 + 101] = 4;  // envelope phase
  EXPECT_EQ(spu_snapshot_read(bad.data(), 3316), 0);
  for (uint32_t size : {0u, 3315u, 3317u, 6459u}) {
    std::vector<uint8_t> sized(6460, 0);
    EXPECT_EQ(spu_snapshot_validate(sized.data(), size), 0) << size;
  }
  // Private voices need a mod layer that can take them.
  std::vector<uint8_t> with_private(6460, 0);
  std::memcpy(with_private.data(), live.spu.data(), 3312);
  EXPECT_EQ(spu_snapshot_read(with_private.data(), 6460), 0);
  EXPECT_EQ(save_spu().spu, live.spu);
}

// ---- private voices through the mod layer ----

bool g_layer_on = false;
uint16_t g_private_regs[24][8];
uint8_t g_private_modes[24];
int g_restores = 0;

int layer_on() { return g_layer_on; }
const uint16_t *voice_regs(int voice) { return g_private_regs[voice]; }
uint8_t voice_mode(int voice) { return g_private_modes[voice]; }
void restore_layer(int on, const uint16_t (*regs)[8], const uint8_t *modes) {
  g_restores++;
  g_layer_on = on != 0;
  for (int v = 0; v < 24; v++) {
    for (int r = 0; r < 8; r++) g_private_regs[v][r] = on ? regs[v][r] : 0;
    g_private_modes[v] = on ? modes[v] : 0;
  }
}

TEST_F(SpuSnapshot, PrivateVoicesTravelThroughTheModLayer) {
  const SpuBankHooks hooks = {nullptr, nullptr, layer_on, voice_regs, voice_mode, restore_layer};
  spu_set_bank_hooks(&hooks);
  g_layer_on = true;
  for (int v = 0; v < 24; v++) {
    for (int r = 0; r < 8; r++) g_private_regs[v][r] = (uint16_t)(v * 8 + r);
    g_private_modes[v] = (uint8_t)(v & 3);
  }
  g_spu.voices[SPU_GUEST_VOICES + 7].active = 1;
  g_spu.voices[SPU_GUEST_VOICES + 7].cur_addr = 0x2340;
  ASSERT_EQ(spu_snapshot_bytes(), 6460u);
  const SpuImages saved = save_spu();

  // A fresh process: the layer off, its voices cleared.
  g_layer_on = false;
  std::memset(g_private_regs, 0, sizeof g_private_regs);
  std::memset(g_private_modes, 0, sizeof g_private_modes);
  g_spu.voices[SPU_GUEST_VOICES + 7] = {};
  ASSERT_EQ(spu_snapshot_read(saved.spu.data(), 6460), 1);
  EXPECT_TRUE(g_layer_on);
  EXPECT_EQ(g_private_regs[5][3], 43);
  EXPECT_EQ(g_private_modes[6], 2);
  EXPECT_EQ(g_spu.voices[SPU_GUEST_VOICES + 7].cur_addr, 0x2340);
  EXPECT_EQ(save_spu().spu, saved.spu);

  // A guest-only image silences and clears the private voices.
  std::vector<uint8_t> guest_only(saved.spu.begin(), saved.spu.begin() + 3312);
  guest_only.resize(3316);
  ASSERT_EQ(spu_snapshot_read(guest_only.data(), 3316), 1);
  EXPECT_FALSE(g_layer_on);
  EXPECT_EQ(g_private_regs[5][3], 0);
  EXPECT_EQ(g_spu.voices[SPU_GUEST_VOICES + 7].active, 0);

  // Mode 4 is refused.
  std::vector<uint8_t> bad = saved.spu;
  bad[3312 + 131 * 2 + 16] = 4;
  const int restores = g_restores;
  EXPECT_EQ(spu_snapshot_read(bad.data(), 6460), 0);
  EXPECT_EQ(g_restores, restores);
}

}  // namespace

// ---- CD-audio ring ----

TEST(SpuCdRingSnapshot, ImageRoundTripsAndAFullRingEndsAtPositionZero) {
  spu_test_reset();
  std::vector<int16_t> frames(2 * 1000);
  for (size_t i = 0; i < frames.size(); i++) frames[i] = (int16_t)(i * 37);
  spu_cd_audio_push(frames.data(), 1000);
  std::vector<uint8_t> img(spu_cd_snapshot_bytes());
  ASSERT_EQ(img.size(), 4u + 4 * 1000);
  spu_cd_snapshot_write(img.data());
  spu_cd_audio_reset();
  ASSERT_EQ(spu_cd_snapshot_read(img.data(), (uint32_t)img.size()), 1);
  EXPECT_EQ(g_spu_cd.frame_count, 1000u);
  EXPECT_EQ(g_spu_cd.read_pos, 0u);
  EXPECT_EQ(g_spu_cd.write_pos, 1000u);
  EXPECT_EQ(g_spu_cd.frames[999][1], frames[1999]);

  std::vector<uint8_t> full(4 + 4 * (size_t)SPU_CD_RING_FRAMES, 0);
  snap_put_le32(full.data(), SPU_CD_RING_FRAMES);
  ASSERT_EQ(spu_cd_snapshot_read(full.data(), (uint32_t)full.size()), 1);
  EXPECT_EQ(g_spu_cd.write_pos, 0u);
  EXPECT_EQ(g_spu_cd.frame_count, (uint32_t)SPU_CD_RING_FRAMES);

  snap_put_le32(full.data(), SPU_CD_RING_FRAMES + 1);
  EXPECT_EQ(spu_cd_snapshot_read(full.data(), (uint32_t)full.size()), 0);
  EXPECT_EQ(spu_cd_snapshot_read(img.data(), (uint32_t)img.size() - 1), 0);
  EXPECT_EQ(spu_cd_snapshot_read(img.data(), 3), 0);
  EXPECT_EQ(spu_cd_snapshot_read(nullptr, 4), 0);
  EXPECT_EQ(g_spu_cd.frame_count, (uint32_t)SPU_CD_RING_FRAMES);
}
