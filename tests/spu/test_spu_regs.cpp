// SPU registers, key-on/off, transfers and the IRQ address rule.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/spu/spu_test_util.h"

namespace {

// Offsets as spu_test_w and spu_test_r take them. Voice registers use the same scale at 16 bytes a
// voice, so voice 2 starts at 0x20.
constexpr uint32_t kCtrl = 0x1AA, kStatus = 0x1AE, kIrqAddr = 0x1A4, kXferAddr = 0x1A6, kFifo = 0x1A8;
constexpr uint32_t kKonLo = 0x188, kKonHi = 0x18A, kKoffLo = 0x18C, kEndxLo = 0x19C, kEndxHi = 0x19E;

class SpuRegs : public ::testing::Test {
 protected:
  void SetUp() override { spu_test_reset(); }
};

// The register reads back as written, while the level it sets is read elsewhere: four bytes a
// voice from 0x1F801E00, left then right, and 0x1B8 for the left main volume. 0x1234 gives 0x2468;
// 0x4000 gives 0x8000, which is negative as a signed halfword.
TEST_F(SpuRegs, FixedVolumeIsRegisterTimesTwoAndReadsBack) {
  spu_test_voice_w(2, 0x0, 0x4000);  // phase-inverted full scale
  spu_test_voice_w(2, 0x2, 0x1234);
  EXPECT_EQ(spu_test_r(2 * 16 + 0x0), 0x4000u);
  EXPECT_EQ(spu_read(0x1F801E00 + 2 * 4), 0x8000u);  // -0x8000 as 16 bits
  EXPECT_EQ(spu_read(0x1F801E00 + 2 * 4 + 2), 0x2468u);
  spu_test_w(0x180, 0x3000);
  EXPECT_EQ(spu_test_r(0x180), 0x3000u);
  EXPECT_EQ(spu_test_r(0x1B8), 0x6000u);
}

TEST_F(SpuRegs, SweepVolumeReadsTheLiveLevelAndEveryWriteRestartsTheCounter) {
  spu_test_w(kCtrl, 0x8000);
  // A sweep starts from the level already there, so a fixed volume is written first to give it a
  // known start.
  spu_test_w(0x180, 0x1000);  // fixed: level 0x2000
  // Linear increase, rate 0x20: +56 every sample.
  spu_test_w(0x180, 0x8000 | 0x20);
  EXPECT_EQ(spu_test_r(0x180), 0x2000u);
  spu_test_run(10);
  // Ten steps of 56 make 560.
  EXPECT_EQ(spu_test_r(0x180), 0x2000u + 560);
  EXPECT_EQ(spu_test_r(0x1B8), 0x2000u + 560);
  // Rate 0x34 steps by 7 every fourth sample (increment 0x2000); a write restarts the
  // counter, so a write three samples in delays the step by a whole period.
  spu_test_w(0x182, 0x8000 | 0x34);
  spu_test_run(3);
  EXPECT_EQ(spu_test_r(0x182), 0u);
  spu_test_w(0x182, 0x8000 | 0x34);
  // Six samples have passed since the first write. A counter kept across the second write would
  // have stepped at the fourth and would read 7 here.
  spu_test_run(3);
  EXPECT_EQ(spu_test_r(0x182), 0u);
  spu_test_run(1);
  EXPECT_EQ(spu_test_r(0x182), 7u);
}

// Levels are clamped to 0..32767. The linear increase would reach 28672 + 14336 = 43008 and stops
// at 32767; the exponential one adds only a quarter step, 3584, once above 0x6000, giving 32256.
// The decrease from 0x2000 by 16384 stops at 0.
TEST_F(SpuRegs, SweepIncreaseLinearAndExponential) {
  struct Case {
    uint16_t reg;
    std::vector<uint16_t> levels;
  } cases[] = {
      {0x8000, {14336, 28672, 32767, 32767}},         // linear, rate 0: step 7 << 11
      {0xC000, {14336, 28672, 32256, 32767}},         // exponential slows above 0x6000
      {0xA000 | 0x7F, {0x2000, 0x2000, 0x2000}},      // slowest decrease never moves
      {0xA000, {0, 0, 0}},                            // linear decrease by 8 << 11 from 0x2000
  };
  for (const Case &c : cases) {
    spu_test_reset();
    spu_test_w(kCtrl, 0x8000);
    spu_test_w(0x180, 0x1000);  // level 0x2000 for the decreasing cases
    // Bit 0x2000 selects a decrease. The increasing cases must start from 0, so the fixed level is
    // cleared before the sweep is written.
    if (!(c.reg & 0x2000)) spu_test_w(0x180, 0);
    spu_test_w(0x180, c.reg);
    for (size_t i = 0; i < c.levels.size(); i++) {
      spu_test_run(1);
      EXPECT_EQ(spu_test_r(0x180), c.levels[i]) << std::hex << "reg " << c.reg << " sample " << i;
    }
  }
}

TEST_F(SpuRegs, SweepPhaseBitStoresTheLevelNegated) {
  spu_test_w(kCtrl, 0x8000);
  spu_test_w(0x180, 0x8000 | 0x1000 | 0x20);  // increase, negated
  spu_test_run(4);
  // Four steps of 56 make 224. The cast restores the sign, as the register is read as an unsigned
  // value.
  EXPECT_EQ((int16_t)spu_test_r(0x180), -224);
}

TEST_F(SpuRegs, KeyOnAlignsStartClearsEndFlagAndLoadsRepeat) {
  spu_test_voice_w(5, 0x6, 0x0203);  // odd: plays from 0x202 x 8
  spu_test_voice_w(5, 0xE, 0x0305);
  // Stale values in the end flags and the envelope level, so that key-on has something to clear.
  g_spu.endx_latch = 0xFFFFFF;
  g_spu.voices[5].env_level = 0x1234;
  spu_test_w(kKonLo, 1u << 5);
  const SpuVoice &v = g_spu.voices[5];
  EXPECT_EQ(v.active, 1);
  EXPECT_EQ(v.cur_addr, 0x202 * 8);
  EXPECT_EQ(v.loop_addr, 0x304u * 8);
  // The repeat address is rounded like the start address: 0x305 becomes 0x304, in units of 8
  // bytes.
  EXPECT_EQ(v.sample_index, 28);
  // A block holds 28 samples, so index 28 means it is used up and the first mixed sample fetches a
  // new one.
  EXPECT_EQ(v.env_level, 0);
  EXPECT_EQ(v.env_phase, SPU_ENV_ATTACK);
  EXPECT_EQ(g_spu.key_on_count, 1u);
  EXPECT_EQ(spu_test_r(kEndxLo), 0xFFDFu);
  EXPECT_EQ(spu_test_r(kEndxHi), 0xFFu);
  // The high register keys voices 16-23; its bits 8-15 are ignored.
  spu_test_w(kKonHi, 0xFF01);
  EXPECT_EQ(g_spu.voices[16].active, 1);
  EXPECT_EQ(g_spu.voices[17].active, 0);
  // The latch gathers the keys of both registers; the ignored bits enter neither it nor the count.
  EXPECT_EQ(g_spu.kon_latch, (0x01u << 16) | (1u << 5));
  EXPECT_EQ(g_spu.key_on_count, 2u);
}

// Release starts from the level the voice has reached, so key-off keeps env_level and restarts
// only the counter.
TEST_F(SpuRegs, KeyOffMovesActiveVoicesToReleaseOnly) {
  spu_test_w(kKonLo, 1u << 3);
  g_spu.voices[3].env_level = 0x5000;
  g_spu.voices[3].env_counter = 77;
  spu_test_w(kKoffLo, (1u << 3) | (1u << 4));
  EXPECT_EQ(g_spu.voices[3].env_phase, SPU_ENV_RELEASE);
  EXPECT_EQ(g_spu.voices[3].env_counter, 0);
  EXPECT_EQ(g_spu.voices[3].env_level, 0x5000);
  EXPECT_EQ(g_spu.voices[4].env_phase, SPU_ENV_ATTACK);  // inactive: untouched
  EXPECT_EQ(g_spu.voices[4].active, 0);
}

TEST_F(SpuRegs, RepeatWriteAlignsTo16BytesAndStoredRegistersReadBack) {
  spu_test_voice_w(0, 0xE, 0x1237);
  // 0x1236 x 8 is 0x91B0, a multiple of 16; the register itself still reads back the odd value.
  EXPECT_EQ(g_spu.voices[0].loop_addr, 0x1236u * 8);
  EXPECT_EQ(spu_test_r(0xE), 0x1237u);
  for (uint32_t off : {0x190u, 0x192u, 0x1ACu, 0x1B4u, 0x1C4u, 0x004u}) {
    spu_test_w(off, 0xBEEF);
    EXPECT_EQ(spu_test_r(off), 0xBEEFu) << std::hex << off;
  }
  // Voice offset 0xC reads the live envelope level, not the stored value.
  g_spu.voices[1].env_level = 0x321;
  spu_test_voice_w(1, 0xC, 0x7777);
  EXPECT_EQ(spu_test_r(16 + 0xC), 0x321u);
}

TEST_F(SpuRegs, ReadsOutsideTheWindowsAreZeroAndWritesIgnored) {
  EXPECT_EQ(spu_read(0x1F801BFE), 0u);
  // The live voice levels take 24 x 4 = 0x60 bytes from 0x1F801E00, so this is the first address
  // past them.
  EXPECT_EQ(spu_read(0x1F801E60), 0u);
  EXPECT_EQ(spu_read(0x1F801FFE), 0u);
  uint16_t before[256];
  std::memcpy(before, g_spu.regs, sizeof before);
  // This address can be read as a live level, but a write to it must not reach the stored
  // registers.
  spu_write(0x1F801E00, 0x1234);
  spu_write(0x1F801BFE, 0x1234);
  EXPECT_EQ(std::memcmp(before, g_spu.regs, sizeof before), 0);
}

TEST_F(SpuRegs, StatusMirrorsControlAndCaptureHalf) {
  spu_test_w(kCtrl, 0x8000 | 0x3F);
  EXPECT_EQ(spu_test_r(kStatus), 0xBFu);  // bits 0-5, bit 5 again in bit 7
  spu_test_w(kCtrl, 0x8000);
  // Half a capture buffer is 0x200 bytes, or 256 samples. Bit 11 must hold through 255 of them and
  // flip on the next; four halves take the position round the buffer twice.
  for (int half = 0; half < 4; half++) {
    EXPECT_EQ((spu_test_r(kStatus) >> 11) & 1, (uint32_t)(half & 1)) << half;
    spu_test_run(255);
    EXPECT_EQ((spu_test_r(kStatus) >> 11) & 1, (uint32_t)(half & 1)) << half;
    spu_test_run(1);
  }
}

TEST_F(SpuRegs, FifoWritesSoundRamAndAdvances) {
  spu_test_w(kXferAddr, 0x0010);
  spu_test_w(kFifo, 0xA1B2);
  spu_test_w(kFifo, 0xC3D4);
  // The address register counts in units of 8 bytes: 0x10 x 8 is 0x80, and two halfwords move it
  // to 0x84.
  EXPECT_EQ(g_spu.transfer_addr, 0x84u);
  EXPECT_EQ((uint16_t)spu_test_ram16(0x80), 0xA1B2);
  EXPECT_EQ((uint16_t)spu_test_ram16(0x82), 0xC3D4);
  EXPECT_EQ(spu_test_r(kFifo), 0xC3D4u);
  // The last halfword of sound RAM is stored, then the address wraps.
  spu_test_w(kXferAddr, 0xFFFF);
  spu_test_w(kFifo, 0x1111);
  spu_test_w(kFifo, 0x2222);
  spu_test_w(kFifo, 0x3333);
  spu_test_w(kFifo, 0x4444);
  EXPECT_EQ((uint16_t)spu_test_ram16(0x7FFFE), 0x4444);
  EXPECT_EQ(g_spu.transfer_addr, 0u);
}

TEST_F(SpuRegs, DmaWordsAtTheTopOfSoundRam) {
  g_spu.transfer_addr = 0x7FFFC;
  EXPECT_EQ(spu_dma_write(0x11223344), 0u);
  EXPECT_EQ(spu_get_ram_ptr()[0x7FFFC], 0x44);
  EXPECT_EQ(spu_get_ram_ptr()[0x7FFFF], 0x11);
  g_spu.transfer_addr = 0x7FFFE;
  spu_get_ram_ptr()[0] = 0xAA;
  // The word would run two bytes past the end. None of it is stored: 0x22 stays from the word
  // before, and 0xAA shows that nothing wrapped to address 0.
  EXPECT_EQ(spu_dma_write(0x55667788), 2u);  // dropped
  EXPECT_EQ(spu_get_ram_ptr()[0x7FFFE], 0x22);
  EXPECT_EQ(spu_get_ram_ptr()[0], 0xAA);
  g_spu.transfer_addr = 0x7FFFC;
  EXPECT_EQ(spu_dma_read(), 0x11223344u);
  EXPECT_EQ(g_spu.transfer_addr, 0u);
  g_spu.transfer_addr = 0x7FFFE;
  // A read across the end gives 0 yet still advances: 0x7FFFE + 4 wraps to 2.
  EXPECT_EQ(spu_dma_read(), 0u);
  EXPECT_EQ(g_spu.transfer_addr, 2u);
  EXPECT_EQ(spu_dma_ready(), 1);
}

TEST_F(SpuRegs, TransferStartEqualToIrqAddressRaisesAtOnceAndFlagBlocksUntilAcknowledged) {
  spu_test_w(kIrqAddr, 0x0400);
  spu_test_w(kCtrl, 0x8040);
  EXPECT_FALSE(spu_test_irq_pending());
  spu_test_w(kXferAddr, 0x0400);
  EXPECT_TRUE(spu_test_irq_pending());
  EXPECT_EQ(i_stat, 1u << PSX_IRQ_SPU);
  // A pending flag blocks further raises.
  i_stat = 0;
  spu_test_w(kXferAddr, 0x0400);
  spu_test_w(kFifo, 0);
  EXPECT_EQ(i_stat, 0u);
  // Clearing bit 6 acknowledges; setting it again checks the transfer address.
  spu_test_w(kCtrl, 0x8000);
  EXPECT_FALSE(spu_test_irq_pending());
  // A match while IRQs are disabled is not remembered. The raise further down comes from the check
  // made when bit 6 is set.
  spu_test_w(kXferAddr, 0x0400);
  EXPECT_FALSE(spu_test_irq_pending());  // IRQs disabled
  spu_test_w(kCtrl, 0x8040);
  EXPECT_TRUE(spu_test_irq_pending());
  EXPECT_EQ(i_stat, 1u << PSX_IRQ_SPU);
}

TEST_F(SpuRegs, SettingTheIrqAddressToTheTransferBlockRaises) {
  // An address away from the transfer, so the raise can only come from the later write to this
  // register.
  spu_test_w(kIrqAddr, 0x0FFF);
  spu_test_w(kCtrl, 0x8040);
  spu_test_w(kXferAddr, 0x0123);
  spu_test_w(kFifo, 0);
  spu_test_w(kFifo, 0);  // transfer address now 0x123 x 8 + 4, same block
  EXPECT_FALSE(spu_test_irq_pending());
  spu_test_w(kIrqAddr, 0x0123);
  EXPECT_TRUE(spu_test_irq_pending());
}

// An IRQ block is 8 bytes, or two DMA words. For 0x203 it starts at 0x1018, 0x18 bytes into the
// transfer, so word 6 must raise.
TEST_F(SpuRegs, DmaWriteRaisesAtTheFirstWordTouchingTheIrqBlock) {
  for (uint32_t irq = 0x200; irq <= 0x207; irq++) {
    spu_test_reset();
    spu_test_w(kIrqAddr, irq);
    spu_test_w(kCtrl, 0x8040);
    spu_test_w(kXferAddr, 0x0200);  // 0x1000; different from every IRQ address but 0x200
    // Writing the transfer address has already raised here, so no DMA word could be singled out.
    if (irq == 0x200) {
      EXPECT_TRUE(spu_test_irq_pending());
      continue;
    }
    int raised_at = -1;
    for (int k = 0; k < 16; k++) {
      spu_dma_write(0x01010101u * (uint32_t)k);
      // The flag stays set once raised, so only the first word that finds it set is recorded.
      if (raised_at < 0 && spu_test_irq_pending()) raised_at = k;
    }
    EXPECT_EQ(g_spu.transfer_addr, 0x1040u);
    EXPECT_EQ(raised_at, (int)(irq * 8 - 0x1000) / 4) << std::hex << irq;
    EXPECT_EQ(spu_get_ram_ptr()[0x103C], 15);  // the data still landed
  }
}

// A fetch covers 16 bytes, two IRQ blocks, and must match on either. Key-on alone fetches nothing;
// the first mixed sample does.
TEST_F(SpuRegs, VoiceBlockFetchRaisesTheIrq) {
  spu_test_w(kIrqAddr, 0x0401);  // second half of the block at 0x2000
  spu_test_w(kCtrl, 0x8040);
  spu_test_voice_w(0, 0x6, 0x0400);
  spu_test_w(kKonLo, 1);
  EXPECT_FALSE(spu_test_irq_pending());
  spu_test_run(1);
  EXPECT_TRUE(spu_test_irq_pending());
}

// The return value is the number of bytes copied: one from the last address, none from past the
// end or into a null buffer.
TEST_F(SpuRegs, RamPeekCutsAtTheEnd) {
  spu_get_ram_ptr()[0x7FFFF] = 0x5A;
  uint8_t buf[16] = {};
  EXPECT_EQ(spu_ram_peek(0x7FFFF, buf, 16), 1u);
  EXPECT_EQ(buf[0], 0x5A);
  EXPECT_EQ(spu_ram_peek(0x80000, buf, 16), 0u);
  EXPECT_EQ(spu_ram_peek(0, nullptr, 16), 0u);
  EXPECT_EQ(spu_get_ram_bytes(), 0x80000u);
  EXPECT_EQ(spu_get_ram_ptr(), g_spu.ram);
}

}  // namespace
