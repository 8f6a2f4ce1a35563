// Mod sample banks and private voices: a bank's sample heard on a private voice while
// sound RAM is silent, a guest voice's next key-on redirected into a bank once, the
// registration rules, stopping, volumes, the snapshot's growth, and what is refused.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/audio/spu_diag.h"
#include "runtime/mods/spu_banks.h"
#include "tests/spu/spu_test_util.h"

namespace {

// ADPCM blocks of a constant sample (nibble 7, shift 0: 28,672) that loop on the first.
std::vector<uint8_t> loud_bank(size_t blocks) {
  std::vector<uint8_t> b(16 * blocks, 0x77);
  for (size_t i = 0; i < blocks; i++) {
    b[16 * i] = 0x00;      // shift 0, filter 0
    b[16 * i + 1] = 0x00;  // no flags
  }
  b[1] = 0x04;                   // loop start
  b[16 * (blocks - 1) + 1] = 0x03;  // end, repeat
  return b;
}

// Full volume, pitch 1.0, fast attack, sustain held.
const uint16_t kRegs[8] = {0x3FFF, 0x3FFF, 0x1000, 0x0000, 0x000F, 0x1FC0, 0, 0};

int peak(const std::vector<int16_t> &frames) {
  int p = 0;
  for (int16_t s : frames) p = std::max(p, std::abs((int)s));
  return p;
}

class ModBanks : public ::testing::Test {
 protected:
  void SetUp() override {
    spu_banks_install();
    spu_test_reset();
    spu_test_w(0x180, 0x3FFF);  // main volume
    spu_test_w(0x182, 0x3FFF);
    spu_test_w(0x1AA, 0x8000);  // on
    spu_test_run(1);
    spu_test_pop_all();
  }
  void TearDown() override { spu_set_bank_hooks(nullptr); }
  // The mix of the next n samples.
  static std::vector<int16_t> mix(int n) {
    spu_test_run((uint64_t)n);
    return spu_test_pop_all();
  }
};

}  // namespace

TEST_F(ModBanks, ABanksSamplePlaysOnAPrivateVoice) {
  const std::vector<uint8_t> bank = loud_bank(4);
  ASSERT_EQ(spu_register_sample_bank(5, bank.data(), (uint32_t)bank.size()), 1);
  EXPECT_EQ(spu_snapshot_bytes(), 3316u);
  EXPECT_LT(peak(mix(64)), 1) << "sound RAM is silent and no voice plays";
  const uint64_t events = spu_event_total();
  ASSERT_EQ(spu_private_voice_play(2, 5, kRegs, 0), 1);
  EXPECT_EQ(spu_private_voice_active(), 1u << 2);
  SpuEvent e;
  ASSERT_EQ(spu_event_get(&e, 1), 1u);
  EXPECT_EQ(spu_event_total(), events + 1);
  EXPECT_EQ(e.kind, SPU_EVENT_KEYON);
  EXPECT_EQ(e.voice, 24 + 2);
  EXPECT_GT(peak(mix(256)), 8000) << "the bank's sample, heard";
  EXPECT_EQ(spu_private_voice_active(), 1u << 2) << "it loops in its bank";
  EXPECT_EQ(spu_snapshot_bytes(), 6460u) << "the private voices are saved";
  // The guest cannot see it: its voice registers and end flags stay as they were.
  EXPECT_EQ(spu_test_r(0x19C), 0u);
  EXPECT_EQ(spu_test_r(2 * 16 + 0xC), 0u);

  // Its volume: a fixed level at once.
  ASSERT_EQ(spu_private_voice_volume(2, 0x0800, 0x0800), 1);
  EXPECT_EQ(g_spu.voice_env[24 + 2][0].level, 0x1000);
  const int quieter = peak(mix(256));
  EXPECT_GT(quieter, 1000);
  EXPECT_LT(quieter, 8000);
  EXPECT_EQ(spu_private_voice_volume(24, 0, 0), 0);

  // Stopping: only the voices that play log their key-off.
  const uint64_t before = spu_event_total();
  spu_private_voice_stop(0xFFFFFF);
  EXPECT_EQ(spu_event_total(), before + 1);
  ASSERT_EQ(spu_event_get(&e, 1), 1u);
  EXPECT_EQ(e.kind, SPU_EVENT_KEYOFF);
  EXPECT_EQ(e.voice, 24 + 2);
  mix(2048);
  EXPECT_EQ(spu_private_voice_active(), 0u) << "released";
}

TEST_F(ModBanks, APrivateVoiceStartingPastItsBankPlaysTheSilentEndBlock) {
  const std::vector<uint8_t> bank = loud_bank(2);
  ASSERT_EQ(spu_register_sample_bank(1, bank.data(), (uint32_t)bank.size()), 1);
  uint16_t regs[8];
  std::copy(kRegs, kRegs + 8, regs);
  regs[3] = 4;  // byte address 32: past the last block
  ASSERT_EQ(spu_private_voice_play(0, 1, regs, 0), 1);
  EXPECT_EQ(peak(mix(64)), 0);
  EXPECT_EQ(spu_private_voice_active(), 0u);
}

TEST_F(ModBanks, AGuestVoiceKeyOnIsRedirectedOnce) {
  const std::vector<uint8_t> bank = loud_bank(4);
  ASSERT_EQ(spu_register_sample_bank(3, bank.data(), (uint32_t)bank.size()), 1);
  for (int r = 0; r < 8; r++) spu_test_voice_w(7, 2 * r, kRegs[r]);
  ASSERT_EQ(spu_bind_next_voice_bank(7, 3), 1);
  spu_test_w(0x188, 1u << 7);
  EXPECT_GT(peak(mix(256)), 8000) << "the bank instead of sound RAM";
  spu_test_w(0x18C, 1u << 7);
  mix(2048);
  spu_test_w(0x188, 1u << 7);
  EXPECT_EQ(peak(mix(256)), 0) << "the next key-on reads sound RAM again";
  EXPECT_EQ(spu_bind_next_voice_bank(7, 0), 1) << "bank 0 is sound RAM";
  EXPECT_EQ(spu_bind_next_voice_bank(24, 3), 0);
  EXPECT_EQ(spu_bind_next_voice_bank(7, 32), 0);
  EXPECT_EQ(spu_bind_next_voice_bank(7, 4), 0) << "a bank without data";
}

TEST_F(ModBanks, ABankInUseIsNeverReplaced) {
  std::vector<uint8_t> first(4096, 0x11), other(4096, 0x22);
  EXPECT_EQ(spu_register_sample_bank(5, first.data(), 4096), 1);
  EXPECT_EQ(spu_register_sample_bank(5, first.data(), 4096), 1) << "the same bytes again";
  EXPECT_EQ(spu_register_sample_bank(5, other.data(), 4096), 0);
  EXPECT_EQ(spu_register_sample_bank(5, first.data(), 2048), 0);
  uint32_t length = 0;
  const uint8_t *held = spu_mod_bank_data(5, &length);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(held, held + length), first);
  // The SPU's reset frees every bank.
  spu_init();
  EXPECT_EQ(spu_mod_bank_data(5, &length), nullptr);
  EXPECT_EQ(spu_register_sample_bank(5, other.data(), 4096), 1);
}

TEST_F(ModBanks, BadRequestsAreRefused) {
  std::vector<uint8_t> data(0x80010, 0);
  struct {
    uint32_t bank, length;
    const uint8_t *data;
  } registrations[] = {{0, 16, data.data()},  {32, 16, data.data()},      {2, 16, nullptr},
                       {2, 0, data.data()},   {2, 0x80010, data.data()}, {2, 15, data.data()}};
  for (const auto &r : registrations)
    EXPECT_EQ(spu_register_sample_bank(r.bank, r.data, r.length), 0) << r.bank << " " << r.length;
  EXPECT_EQ(spu_register_sample_bank(2, data.data(), 0x80000), 1) << "the largest bank";
  struct {
    uint32_t voice, bank, mode;
    const uint16_t *regs;
  } plays[] = {{24, 2, 0, kRegs}, {0, 0, 0, kRegs}, {0, 32, 0, kRegs}, {0, 9, 0, kRegs}, {0, 2, 4, kRegs},
               {0, 2, 0, nullptr}};
  for (const auto &p : plays) EXPECT_EQ(spu_private_voice_play(p.voice, p.bank, p.regs, p.mode), 0) << p.voice;
  EXPECT_EQ(spu_private_voice_active(), 0u);
  EXPECT_EQ(spu_snapshot_bytes(), 3316u) << "the private layer stays off";
}

TEST_F(ModBanks, PrivateVoicesSurviveASnapshot) {
  const std::vector<uint8_t> bank = loud_bank(4);
  ASSERT_EQ(spu_register_sample_bank(5, bank.data(), (uint32_t)bank.size()), 1);
  ASSERT_EQ(spu_private_voice_play(9, 5, kRegs, 2), 1);
  mix(100);
  std::vector<uint8_t> image(spu_snapshot_bytes());
  spu_snapshot_write(image.data());
  const std::vector<int16_t> expected = mix(300);
  ASSERT_EQ(spu_snapshot_read(image.data(), (uint32_t)image.size()), 1);
  EXPECT_EQ(mix(300), expected);
  EXPECT_EQ(spu_private_voice_active(), 1u << 9);
}
