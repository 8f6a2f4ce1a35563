// The SPU's bank hooks: without them no bank holds data and the private-voice layer is
// off; installed, the mixer runs the private voices with their registers and modes, the
// reset reaches them and bank data comes from them.
#include <gtest/gtest.h>

#include "tests/spu/spu_test_util.h"

namespace {

int g_resets = 0;
const uint16_t kPrivateRegs[8] = {0x3FFF, 0x3FFF, 0x1000};
const uint8_t kBank[32] = {0x00, 0x01};

void bank_reset() { g_resets++; }
const uint8_t *bank_data(uint32_t bank, uint32_t *length) {
  if (bank != 3) return nullptr;
  *length = sizeof kBank;
  return kBank;
}
int layer_on() { return 1; }
const uint16_t *voice_regs(int) { return kPrivateRegs; }
uint8_t voice_mode(int voice) { return voice == 1 ? 3 : 0; }

class SpuBanks : public ::testing::Test {
 protected:
  void SetUp() override { spu_test_reset(); }
  void TearDown() override { spu_set_bank_hooks(nullptr); }
};

TEST_F(SpuBanks, WithoutHooksThereAreNoBanksAndNoPrivateVoices) {
  uint32_t length = 99;
  EXPECT_EQ(spu_mod_bank_data(3, &length), nullptr);
  EXPECT_EQ(length, 0u);
  SpuBatchVoices b;
  spu_batch_voices(b);
  EXPECT_EQ(b.records, SPU_GUEST_VOICES);
}

TEST_F(SpuBanks, InstalledHooksFeedTheMixerAndTheReset) {
  const SpuBankHooks hooks = {bank_reset, bank_data, layer_on, voice_regs, voice_mode, nullptr};
  spu_set_bank_hooks(&hooks);
  g_resets = 0;
  spu_init();
  EXPECT_EQ(g_resets, 1);
  uint32_t length = 0;
  EXPECT_EQ(spu_mod_bank_data(3, &length), kBank);
  EXPECT_EQ(length, 32u);
  SpuBatchVoices b;
  spu_batch_voices(b);
  EXPECT_EQ(b.records, SPU_VOICE_RECORDS);
  EXPECT_EQ(b.regs[SPU_GUEST_VOICES + 5], kPrivateRegs);
  EXPECT_EQ(b.noise_mask >> SPU_GUEST_VOICES, 2u);
  EXPECT_EQ(b.reverb_mask >> SPU_GUEST_VOICES, 2u);
}

}  // namespace
