// SPU reverb against a plain reference model on a copy of sound RAM, on its own and
// through the mixer at half rate; plus the work-area edge cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

#include "tests/spu/spu_test_util.h"

namespace {

// Register offsets (from 0x1F801C00) in the hardware manual's naming.
enum : uint32_t {
  vLOUT = 0x184, vROUT = 0x186, mBASE = 0x1A2,
  dAPF1 = 0x1C0, dAPF2 = 0x1C2, vIIR = 0x1C4, vCOMB1 = 0x1C6, vCOMB2 = 0x1C8, vCOMB3 = 0x1CA, vCOMB4 = 0x1CC,
  vWALL = 0x1CE, vAPF1 = 0x1D0, vAPF2 = 0x1D2, mLSAME = 0x1D4, mRSAME = 0x1D6, mLCOMB1 = 0x1D8,
  mRCOMB1 = 0x1DA, mLCOMB2 = 0x1DC, mRCOMB2 = 0x1DE, dLSAME = 0x1E0, dRSAME = 0x1E2, mLDIFF = 0x1E4,
  mRDIFF = 0x1E6, mLCOMB3 = 0x1E8, mRCOMB3 = 0x1EA, mLCOMB4 = 0x1EC, mRCOMB4 = 0x1EE, dLDIFF = 0x1F0,
  dRDIFF = 0x1F2, mLAPF1 = 0x1F4, mRAPF1 = 0x1F6, mLAPF2 = 0x1F8, mRAPF2 = 0x1FA, vLIN = 0x1FC, vRIN = 0x1FE
};

int sat(int v) { return std::clamp(v, -32768, 32767); }
int mul(int a, int b) { return (int)(((long long)a * b) >> 15); }

struct RefReverb {
  std::vector<uint8_t> ram;
  std::vector<uint16_t> reg;  // by byte offset / 2
  int cur = 0;
  int out_l = 0, out_r = 0;
  bool on = true;

  RefReverb() : ram(spu_get_ram_ptr(), spu_get_ram_ptr() + 0x80000), reg(g_spu.regs, g_spu.regs + 256) {}

  int vol(uint32_t off) const { return (int16_t)reg[off / 2]; }
  int where(uint32_t off) const { return reg[off / 2] * 8; }
  int at(int x) const {
    const int b = reg[mBASE / 2] * 8, size = 0x80000 - b;
    return b + (((x + cur - b) % size) + size) % size;
  }
  int rd(int x) const {
    const int a = at(x) & 0x7FFFE;
    return (int16_t)(ram[a] | ram[a + 1] << 8);
  }
  void wr(int x, int v) {
    if (!on) return;
    const int a = at(x) & 0x7FFFE;
    v = sat(v);
    ram[a] = (uint8_t)v;
    ram[a + 1] = (uint8_t)(v >> 8);
  }

  void step(int left, int right) {
    const int lin = mul(vol(vLIN), left), rin = mul(vol(vRIN), right);
    auto reflect = [&](uint32_t m, uint32_t d, int in) {
      const int old = rd(where(m) - 2);
      wr(where(m), old + mul(vol(vIIR), in + mul(vol(vWALL), rd(where(d))) - old));
    };
    reflect(mLSAME, dLSAME, lin);
    reflect(mRSAME, dRSAME, rin);
    reflect(mLDIFF, dRDIFF, lin);
    reflect(mRDIFF, dLDIFF, rin);
    int l = mul(vol(vCOMB1), rd(where(mLCOMB1))) + mul(vol(vCOMB2), rd(where(mLCOMB2))) +
            mul(vol(vCOMB3), rd(where(mLCOMB3))) + mul(vol(vCOMB4), rd(where(mLCOMB4)));
    int r = mul(vol(vCOMB1), rd(where(mRCOMB1))) + mul(vol(vCOMB2), rd(where(mRCOMB2))) +
            mul(vol(vCOMB3), rd(where(mRCOMB3))) + mul(vol(vCOMB4), rd(where(mRCOMB4)));
    const int o1 = where(dAPF1), o2 = where(dAPF2);
    l = sat(l - mul(vol(vAPF1), rd(where(mLAPF1) - o1)));
    wr(where(mLAPF1), l);
    const int t1 = rd(where(mLAPF1) - o1);
    r = sat(r - mul(vol(vAPF1), rd(where(mRAPF1) - o1)));
    wr(where(mRAPF1), r);
    l = mul(l, vol(vAPF1)) + t1;
    const int t2 = rd(where(mRAPF1) - o1);
    l = sat(l - mul(vol(vAPF2), rd(where(mLAPF2) - o2)));
    wr(where(mLAPF2), l);
    r = mul(r, vol(vAPF1)) + t2;
    const int t3 = rd(where(mLAPF2) - o2);
    r = sat(r - mul(vol(vAPF2), rd(where(mRAPF2) - o2)));
    wr(where(mRAPF2), r);
    const int t4 = rd(where(mRAPF2) - o2);
    out_l = mul(sat(t3 + mul(vol(vAPF2), l)), vol(vLOUT));
    out_r = mul(sat(t4 + mul(vol(vAPF2), r)), vol(vROUT));
    cur = std::max(reg[mBASE / 2] * 8, (cur + 2) & 0x7FFFE);
  }
};

// The expected output of CD audio (volumes 0x6000 / 0x7000) through the half-rate
// reverb: two inputs averaged per step, the output interpolated between steps.
struct HalfRateCd {
  RefReverb &ref;
  const std::vector<int16_t> &cd;
  int hold_l = 0, hold_r = 0;

  std::pair<int16_t, int16_t> sample(int k) {
    const int dl = mul(cd[2 * k], 0x6000), dr = mul(cd[2 * k + 1], 0x7000);
    int rl, rr;
    if (k % 2 == 0) {
      hold_l = dl, hold_r = dr;
      rl = ref.out_l, rr = ref.out_r;
    } else {
      const int pl = ref.out_l, pr = ref.out_r;
      ref.step(sat((dl + hold_l) >> 1), sat((dr + hold_r) >> 1));
      rl = (pl + ref.out_l) >> 1, rr = (pr + ref.out_r) >> 1;
    }
    return {(int16_t)std::min(mul(sat(dl + rl), 0x7FFE), 32767),
            (int16_t)std::min(mul(sat(dr + rr), 0x7FFE), 32767)};
  }
};

uint32_t g_seed = 1;
uint16_t rnd() {
  g_seed = g_seed * 1103515245u + 12345u;
  return (uint16_t)(g_seed >> 12);
}

// A configuration with every register set; addresses are kept inside `span` units.
void configure(uint16_t base, uint16_t span, uint16_t apf1, uint16_t apf2) {
  spu_test_w(mBASE, base);
  spu_test_w(dAPF1, apf1);
  spu_test_w(dAPF2, apf2);
  for (uint32_t off = vIIR; off <= vAPF2; off += 2) spu_test_w(off, (uint16_t)(rnd() % 0x7000 + 0x0800) ^ (rnd() & 0x8000));
  for (uint32_t off = mLSAME; off <= mRAPF2; off += 2) spu_test_w(off, (uint16_t)(rnd() % span));
  spu_test_w(vLIN, 0x5000);
  spu_test_w(vRIN, 0xB000);
  spu_test_w(vLOUT, 0x3000);
  spu_test_w(vROUT, 0x6000);
}

void fill_ram(uint32_t from) {
  for (uint32_t a = from; a < 0x80000; a++) spu_get_ram_ptr()[a] = (uint8_t)rnd();
}

TEST(SpuReverb, StepsMatchTheReferenceAcrossTheWrap) {
  struct Config {
    uint16_t base, span, apf1, apf2;
  } configs[] = {
      {0xE000, 0x1000, 0x0120, 0x00C0},  // 64 KiB area, 40,000 steps wrap past its top
      {0xF000, 0x0800, 0x1800, 0x0000},  // all-pass offset larger than the area; offset 0
  };
  for (const Config &c : configs) {
    spu_test_reset();
    g_seed = c.base;
    configure(c.base, c.span, c.apf1, c.apf2);
    // Offsets of exactly the area's size (and one halfword short of it) fold back to the base.
    const uint16_t area_units = (uint16_t)((0x80000 - c.base * 8u) / 8);
    spu_test_w(mLCOMB1, area_units);
    spu_test_w(mRSAME, area_units);
    fill_ram((uint32_t)c.base * 8);
    RefReverb ref;
    ref.cur = (int)g_spu.rev_cur;
    for (int k = 0; k < 40000; k++) {
      const int l = (int16_t)rnd(), r = (int16_t)rnd();
      spu_reverb_step(l, r, 1);
      ref.step(l, r);
      ASSERT_EQ(g_spu.rev_out_l, ref.out_l) << "step " << k;
      ASSERT_EQ(g_spu.rev_out_r, ref.out_r) << "step " << k;
      ASSERT_EQ(g_spu.rev_cur, (uint32_t)ref.cur) << "step " << k;
    }
    EXPECT_EQ(std::memcmp(spu_get_ram_ptr(), ref.ram.data(), 0x80000), 0);
    const uint32_t halfwords = (0x80000 - c.base * 8u) / 2;
    EXPECT_EQ(g_spu.rev_cur, c.base * 8u + 2 * (40000 % halfwords));  // wrapped back to the base
  }
}

// CD audio feeds the reverb (control bits 0 and 2); the mixer averages two inputs per
// step and interpolates the output between steps.
TEST(SpuReverb, HalfRateThroughTheMixer) {
  spu_test_reset();
  g_seed = 99;
  configure(0xE800, 0x0C00, 0x0100, 0x0080);
  fill_ram(0xE800 * 8);
  spu_test_w(0x1AA, 0x8000 | 0x80 | 0x04 | 0x01);
  spu_test_w(0x180, 0x3FFF);
  spu_test_w(0x182, 0x3FFF);
  spu_test_w(0x1B0, 0x6000);
  spu_test_w(0x1B2, 0x7000);
  const int n = 3000;
  std::vector<int16_t> cd(2 * n);
  for (int16_t &s : cd) s = (int16_t)rnd();
  spu_cd_audio_push(cd.data(), n);
  RefReverb ref;
  ref.cur = (int)g_spu.rev_cur;
  spu_test_run(n);
  const std::vector<int16_t> out = spu_test_pop_all();
  ASSERT_EQ(out.size(), 2u * n);
  HalfRateCd expect{ref, cd};
  for (int k = 0; k < n; k++) {
    const auto [l, r] = expect.sample(k);
    ASSERT_EQ(out[2 * k], l) << k;
    ASSERT_EQ(out[2 * k + 1], r) << k;
  }
  // The work area holds what the reference wrote (the capture buffers below it differ).
  EXPECT_EQ(std::memcmp(spu_get_ram_ptr() + 0x74000, ref.ram.data() + 0x74000, 0x80000 - 0x74000), 0);
}

// Stretches of steps that would all be silent (master enable off, output volumes 0) are
// only counted by the mixer: over catch-ups of many sizes the last full step's output
// fades as before and the position moves as full steps move it, across the wrap, so the
// steps after reverb comes back read and write where the reference does.
TEST(SpuReverb, SilentStretchesThroughTheMixerMoveAsFullSteps) {
  spu_test_reset();
  g_seed = 41;
  configure(0xFFC0, 0x30, 0x0010, 0x0008);
  fill_ram(0xFFC0 * 8);
  const uint32_t on = 0x8000 | 0x80 | 0x04 | 0x01, off = 0x8000 | 0x04 | 0x01;
  spu_test_w(0x1AA, on);
  spu_test_w(0x180, 0x3FFF);
  spu_test_w(0x182, 0x3FFF);
  spu_test_w(0x1B0, 0x6000);
  spu_test_w(0x1B2, 0x7000);
  const int sizes[] = {101, 1, 2, 3, 255, 256, 257, 2048, 2049, 300};
  int n = 0;
  for (int size : sizes) n += size;
  std::vector<int16_t> cd(2 * (size_t)n);
  for (int16_t &s : cd) s = (int16_t)rnd();
  spu_cd_audio_push(cd.data(), n);
  RefReverb ref;
  ref.cur = (int)g_spu.rev_cur;
  HalfRateCd expect{ref, cd};
  int k = 0;
  for (size_t i = 0; i < std::size(sizes); i++) {
    const bool silent = i > 0 && i + 1 < std::size(sizes);
    spu_test_w(0x1AA, silent ? off : on);
    spu_test_w(vLOUT, silent ? 0 : 0x3000);
    spu_test_w(vROUT, silent ? 0 : 0x6000);
    ref.reg.assign(g_spu.regs, g_spu.regs + 256);
    ref.on = !silent;
    spu_test_run((uint64_t)sizes[i]);
    const std::vector<int16_t> out = spu_test_pop_all();
    ASSERT_EQ(out.size(), 2u * (size_t)sizes[i]);
    for (int j = 0; j < sizes[i]; j++, k++) {
      const auto [l, r] = expect.sample(k);
      ASSERT_EQ(out[2 * j], l) << i << " " << j;
      ASSERT_EQ(out[2 * j + 1], r) << i << " " << j;
    }
    ASSERT_EQ(g_spu.rev_cur, (uint32_t)ref.cur) << i;
  }
  EXPECT_NE(ref.out_l | ref.out_r, 0);
  EXPECT_EQ(std::memcmp(spu_get_ram_ptr() + 0x7FE00, ref.ram.data() + 0x7FE00, 0x200), 0);
}

// A work area over the capture buffers: reverb reads and writes halfwords that the
// capture stores of nearby samples write too, so one long catch-up must leave what
// single-sample catch-ups leave.
TEST(SpuReverb, AWorkAreaOverTheCaptureBuffersMixesAlikeInAnyCatchUpSize) {
  const int n = 1500;
  std::vector<int16_t> out[2];
  std::vector<uint8_t> ram[2];
  for (int pass = 0; pass < 2; pass++) {
    spu_test_reset();
    g_seed = 77;
    configure(0x0000, 0x40, 0x10, 0x08);
    spu_test_w(0x1AA, 0x8000 | 0x80 | 0x04 | 0x01);
    spu_test_w(0x180, 0x3FFF);
    spu_test_w(0x182, 0x3FFF);
    spu_test_w(0x1B0, 0x6000);
    spu_test_w(0x1B2, 0x7000);
    std::vector<int16_t> cd(2 * n);
    for (int16_t &s : cd) s = (int16_t)rnd();
    spu_cd_audio_push(cd.data(), n);
    for (int k = 0; k < n; k += pass ? n : 1) {
      spu_test_run(pass ? n : 1);
      const std::vector<int16_t> o = spu_test_pop_all();
      out[pass].insert(out[pass].end(), o.begin(), o.end());
    }
    ram[pass].assign(spu_get_ram_ptr(), spu_get_ram_ptr() + 0x1000);
  }
  ASSERT_EQ(out[0].size(), 2u * n);
  EXPECT_EQ(out[0], out[1]);
  EXPECT_EQ(ram[0], ram[1]);
}

TEST(SpuReverb, MasterEnableOffReadsButNeverWrites) {
  spu_test_reset();
  g_seed = 5;
  configure(0xE000, 0x1000, 0x0120, 0x00C0);
  fill_ram(0);
  const std::vector<uint8_t> before(spu_get_ram_ptr(), spu_get_ram_ptr() + 0x80000);
  RefReverb ref;
  ref.on = false;
  ref.cur = (int)g_spu.rev_cur;
  for (int k = 0; k < 500; k++) {
    spu_reverb_step(1000 * k, -700 * k, 0);
    ref.step(1000 * k, -700 * k);
    ASSERT_EQ(g_spu.rev_out_l, ref.out_l) << k;
    ASSERT_EQ(g_spu.rev_out_r, ref.out_r) << k;
  }
  EXPECT_NE(ref.out_l | ref.out_r, 0);
  EXPECT_EQ(std::memcmp(spu_get_ram_ptr(), before.data(), 0x80000), 0);
}

// With the master enable and IRQs off, steps whose output volumes are both 0 move the
// position as full steps do (across the wrap too) and leave RAM alone.
TEST(SpuReverb, SilentStepsKeepThePositionOfFullOnes) {
  const uint16_t volumes[][2] = {{0, 0}, {0, 0x6000}, {0x3000, 0}};
  for (const auto &v : volumes) {
    spu_test_reset();
    g_seed = 29;
    configure(0xFFE0, 0x20, 0x0008, 0x0004);
    spu_test_w(vLOUT, v[0]);
    spu_test_w(vROUT, v[1]);
    fill_ram(0xFFE0 * 8);
    const std::vector<uint8_t> before(spu_get_ram_ptr(), spu_get_ram_ptr() + 0x80000);
    RefReverb ref;
    ref.on = false;
    ref.cur = (int)g_spu.rev_cur;
    for (int k = 0; k < 300; k++) {
      spu_reverb_step(900 * k, -500 * k, 0);
      ref.step(900 * k, -500 * k);
      ASSERT_EQ(g_spu.rev_out_l, ref.out_l) << v[0] << " " << k;
      ASSERT_EQ(g_spu.rev_out_r, ref.out_r) << v[1] << " " << k;
      ASSERT_EQ(g_spu.rev_cur, (uint32_t)ref.cur) << k;
    }
    EXPECT_EQ(ref.out_l != 0 || ref.out_r != 0, v[0] != 0 || v[1] != 0);
    EXPECT_EQ(std::memcmp(spu_get_ram_ptr(), before.data(), 0x80000), 0);
  }
}

// Many silent steps at once move the position as single steps do: from the base, from
// inside the work area, from its last halfword and from below the base (a loaded state
// can hold one), in the smallest work area, larger ones and the whole of sound RAM, over
// counts around the area's size and past it many times.
TEST(SpuReverb, SkippedStepsMoveThePositionAsSingleSteps) {
  for (uint32_t base : {0x0000u, 0x0200u, 0xE000u, 0xFFFFu}) {
    const uint32_t b = base * 8;
    for (uint32_t cur : {b, b + 0x66, 0x7FFFEu, b / 2}) {
      if (cur > 0x7FFFE) continue;
      for (uint32_t n : {1u, 2u, 3u, 4u, 5u, 255u, 256u, 257u, 5000u, 0x40001u}) {
        spu_test_reset();
        spu_test_w(mBASE, base);
        g_spu.rev_cur = cur;
        g_spu.rev_out_l = 3;
        g_spu.rev_out_r = -3;
        spu_reverb_skip(n);
        uint32_t expect = cur;
        for (uint32_t i = 0; i < n; i++) expect = std::max(b, (expect + 2) & 0x7FFFE);
        ASSERT_EQ(g_spu.rev_cur, expect) << std::hex << base << " " << cur << " " << n;
        ASSERT_EQ(g_spu.rev_out_l | g_spu.rev_out_r, 0);
      }
    }
  }
}

TEST(SpuReverb, SmallestWorkAreaFoldsIntoTheLastFourHalfwords) {
  spu_test_reset();
  g_seed = 17;
  configure(0xFFFF, 0xFFFF, 0x1234, 0x4321);
  const std::vector<uint8_t> before(spu_get_ram_ptr(), spu_get_ram_ptr() + 0x80000);
  RefReverb ref;
  ref.cur = (int)g_spu.rev_cur;
  for (int k = 0; k < 64; k++) {
    spu_reverb_step(20000, -20000, 1);
    ref.step(20000, -20000);
    ASSERT_EQ(g_spu.rev_out_l, ref.out_l) << k;
  }
  EXPECT_EQ(std::memcmp(spu_get_ram_ptr(), before.data(), 0x7FFF8), 0);
  EXPECT_NE(std::memcmp(spu_get_ram_ptr() + 0x7FFF8, before.data() + 0x7FFF8, 8), 0);
  EXPECT_GE(g_spu.rev_cur, 0x7FFF8u);
}

TEST(SpuReverb, ZeroVolumesGiveSilenceAndCopyTheReflectionOneHalfwordOn) {
  spu_test_reset();
  spu_test_w(mBASE, 0xF000);
  spu_test_w(mLSAME, 0x0100);
  spu_test_w(mRSAME, 0x0200);
  spu_test_w(mLDIFF, 0x0300);
  spu_test_w(mRDIFF, 0x0400);
  g_seed = 23;
  fill_ram(0xF000 * 8);
  for (int k = 0; k < 100; k++) {
    const uint32_t cur = g_spu.rev_cur;
    const int16_t prev_same_l = spu_test_ram16(cur + 0x100 * 8 - 2);
    const int16_t prev_diff_r = spu_test_ram16(cur + 0x400 * 8 - 2);
    spu_reverb_step(30000, -30000, 1);
    EXPECT_EQ(g_spu.rev_out_l, 0);
    EXPECT_EQ(g_spu.rev_out_r, 0);
    ASSERT_EQ(spu_test_ram16(cur + 0x100 * 8), prev_same_l) << k;
    ASSERT_EQ(spu_test_ram16(cur + 0x400 * 8), prev_diff_r) << k;
  }
}

TEST(SpuReverb, AnIrqAddressInTheWorkAreaFiresWithoutVoices) {
  spu_test_reset();
  spu_test_w(mBASE, 0xF000);
  spu_test_w(mLCOMB1, 0x0010);  // read at the position + 0x80 bytes
  spu_test_w(0x1A4, 0xF000 + 0x0010 + 2);  // two 8-byte blocks further on
  spu_test_w(0x1AA, 0x8040);  // IRQs on, reverb master enable off
  // Reverb steps run at odd samples; the comb tap reaches that block at the ninth step
  // (sample 17), the taps at offset 0 only at the 73rd.
  spu_test_run(17);
  EXPECT_FALSE(spu_test_irq_pending());
  spu_test_run(1);
  EXPECT_TRUE(spu_test_irq_pending());
  EXPECT_EQ(i_stat, 1u << PSX_IRQ_SPU);
}

}  // namespace
