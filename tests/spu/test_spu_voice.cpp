// SPU voice rendering against a plain reference model of one voice: ADPCM decoding,
// Gaussian interpolation, ADSR phases, loop flags and the pitch counter, sample for
// sample; plus the voice edge cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "runtime/audio/spu_gauss_table.h"
#include "tests/spu/spu_test_util.h"

namespace {

// ---- Reference model, written from the hardware description --------------------------

struct RefVoice {
  const uint8_t *ram;
  uint32_t addr, loop;
  uint16_t pitch, adsr_lo, adsr_hi;
  int h1 = 0, h2 = 0;
  std::array<int, 28> prev{}, cur{};
  int idx = 28, frac = 0;
  int flags = 0;
  int level = 0, counter = 0, phase = 0;  // 0 attack, 1 decay, 2 sustain, 3 release
  bool active = true;

  RefVoice(const uint8_t *r, uint32_t start, uint32_t repeat, uint16_t p, uint16_t lo, uint16_t hi)
      : ram(r), addr(start), loop(repeat), pitch(p), adsr_lo(lo), adsr_hi(hi) {}

  void decode(const uint8_t *blk) {
    static const int k0[5] = {0, 60, 115, 98, 122}, k1[5] = {0, 0, -52, -55, -60};
    const int shift = std::min(blk[0] & 15, 12);
    const int f = (blk[0] >> 4) > 4 ? 0 : blk[0] >> 4;
    for (int i = 0; i < 28; i++) {
      int nib = (blk[2 + i / 2] >> (4 * (i % 2))) & 15;
      if (nib >= 8) nib -= 16;
      const int s = std::clamp(((nib * 4096) >> shift) + ((k0[f] * h1 + k1[f] * h2 + 32) >> 6), -32768, 32767);
      h2 = h1;
      h1 = s;
      cur[i] = s;
    }
  }

  int sample_at(int k) const { return k < 0 ? prev[28 + k] : cur[k]; }

  // One tick of an envelope at a 7-bit rate; true when the level moved.
  static bool tick(int &lvl, int &cnt, int rate, bool dec, bool expo, bool frozen) {
    int step = dec ? -8 + rate % 4 : 7 - rate % 4;
    if (rate < 44) step *= 1 << (11 - rate / 4);
    int inc = rate < 48 ? 32768 : 32768 >> (rate / 4 - 11);
    if (inc == 0) inc = frozen ? 0 : 1;
    if (expo && dec) step = (lvl * step) >> 15;
    if (expo && !dec && lvl >= 0x6000) {
      if (rate < 40)
        step >>= 2;
      else if (rate < 44)
        step >>= 1, inc = 16384;
      else if (inc)
        inc = std::max(inc / 4, 1);
    }
    cnt += inc;
    if (cnt < 32768) return false;
    cnt = 0;
    lvl = std::clamp(lvl + step, 0, 32767);
    return true;
  }

  void envelope() {
    if (phase == 0 && level == 32767) phase = 1;
    if (phase == 0) {
      const int r = (adsr_lo >> 8) & 127;
      tick(level, counter, r, false, adsr_lo >> 15, r == 127);
    } else if (phase == 1) {
      if (tick(level, counter, 4 * ((adsr_lo >> 4) & 15), true, true, false) && level < ((adsr_lo & 15) + 1) * 2048)
        phase = 2;
    } else if (phase == 2) {
      const int r = (adsr_hi >> 6) & 127;
      tick(level, counter, r, (adsr_hi >> 14) & 1, adsr_hi >> 15, r == 127);
    } else {
      tick(level, counter, 4 * (adsr_hi & 31), true, (adsr_hi >> 5) & 1, (adsr_hi & 31) == 31);
    }
  }

  // One output sample (before volume).
  int next() {
    if (idx == 28) {
      if (flags & 1) {
        addr = loop;
        if (!(flags & 2)) phase = 3, level = 0, counter = 0;
      }
      prev = cur;
      decode(ram + addr);
      flags = ram[addr + 1];
      if (flags & 4) loop = addr;
      addr += 16;
      idx = 0;
    }
    const int i = (frac >> 4) & 255;
    const int raw = (int16_t)((spu_gauss_table[255 - i] * sample_at(idx - 3) + spu_gauss_table[511 - i] * sample_at(idx - 2) +
                               spu_gauss_table[256 + i] * sample_at(idx - 1) + spu_gauss_table[i] * sample_at(idx)) >> 15);
    const int out = std::clamp((raw * level) >> 15, -32768, 32767);
    envelope();
    if (phase == 3 && level == 0) active = false;
    frac += pitch & 0x3FFF;
    while (frac >= 4096 && idx < 28) frac -= 4096, idx++;
    return out;
  }

  void key_off() {
    phase = 3;
    counter = 0;
  }
};

// ---- Fixture helpers ------------------------------------------------------------------

// A block with the given header and flags and pseudo-random nibbles.
std::vector<uint8_t> make_block(uint8_t header, uint8_t flags, uint32_t &seed) {
  std::vector<uint8_t> b(16);
  b[0] = header;
  b[1] = flags;
  for (int i = 2; i < 16; i++) {
    seed = seed * 1664525u + 1013904223u;
    b[i] = (uint8_t)(seed >> 24);
  }
  return b;
}

void store_blocks(uint32_t address, const std::vector<std::vector<uint8_t>> &blocks) {
  for (size_t k = 0; k < blocks.size(); k++) spu_test_ram_store(address + 16 * (uint32_t)k, blocks[k]);
}

void setup_voice(int voice, uint32_t start, uint16_t pitch, uint16_t lo, uint16_t hi, uint16_t vol_l, uint16_t vol_r) {
  spu_test_voice_w(voice, 0x0, vol_l);
  spu_test_voice_w(voice, 0x2, vol_r);
  spu_test_voice_w(voice, 0x4, pitch);
  spu_test_voice_w(voice, 0x6, start / 8);
  spu_test_voice_w(voice, 0x8, lo);
  spu_test_voice_w(voice, 0xA, hi);
}

void key_on(int voice) { spu_test_w(voice < 16 ? 0x188 : 0x18A, 1u << (voice & 15)); }

// ---- Tests ----------------------------------------------------------------------------

TEST(SpuVoice, RendersLikeTheReferenceThroughEveryEnvelopePhase) {
  spu_test_reset();
  uint32_t seed = 7;
  // Every filter and several shifts; block 1 marks the loop start, block 4 ends and repeats.
  store_blocks(0x1000, {make_block(0x04, 0x00, seed), make_block(0x16, 0x04, seed), make_block(0x28, 0x00, seed),
                        make_block(0x33, 0x00, seed), make_block(0x4A, 0x03, seed)});
  const uint16_t lo = 0x8000 | (0x28 << 8) | (3 << 4) | 10;            // exp attack 0x28, decay 3, sustain 10
  const uint16_t hi = 0x8000 | 0x4000 | (0x44 << 6) | 0x20 | 6;          // exp sustain decrease, exp release 6
  spu_test_w(0x1AA, 0x8000);
  spu_test_w(0x180, 0x3FFF);
  spu_test_w(0x182, 0x3FFF);
  setup_voice(1, 0x1000, 0x1234, lo, hi, 0x3FFF, 0x2000);
  key_on(1);
  RefVoice ref(spu_get_ram_ptr(), 0x1000, 0, 0x1234, lo, hi);

  bool seen_phase[4] = {};
  int samples = 0;
  auto step_and_compare = [&]() {
    const int e = ref.next();
    spu_test_run(1);
    const uint32_t cap = 0x800 + ((2u * (uint32_t)samples) & 0x3FF);
    ASSERT_EQ(spu_test_ram16(cap), e) << "sample " << samples;
    ASSERT_EQ(spu_test_r(16 + 0xC), (uint32_t)ref.level) << "sample " << samples;
    ASSERT_EQ(g_spu.voices[1].active != 0, ref.active) << "sample " << samples;
    ASSERT_EQ(g_spu.voices[1].env_phase, ref.phase) << "sample " << samples;
    int16_t frame[2];
    ASSERT_EQ(spu_output_pop(frame, 1), 1);
    const int dry_l = (0x7FFE * e) >> 15, dry_r = (0x4000 * e) >> 15;
    ASSERT_EQ(frame[0], (std::clamp(dry_l, -32768, 32767) * 0x7FFE) >> 15) << "sample " << samples;
    ASSERT_EQ(frame[1], (std::clamp(dry_r, -32768, 32767) * 0x7FFE) >> 15) << "sample " << samples;
    seen_phase[ref.phase] = true;
    samples++;
  };
  while (samples < 6000) {
    step_and_compare();
    if (HasFatalFailure()) return;
  }
  spu_test_w(0x18C, 1u << 1);  // key-off
  ref.key_off();
  while (ref.active && samples < 12000) {
    step_and_compare();
    if (HasFatalFailure()) return;
  }
  EXPECT_FALSE(ref.active);
  EXPECT_EQ(g_spu.voices[1].active, 0);
  for (int p = 0; p < 4; p++) EXPECT_TRUE(seen_phase[p]) << "phase " << p << " never reached";
  // Loop start in block 1: the voice looped back there and the guest sees it.
  EXPECT_EQ(spu_test_r(16 + 0xE), 0x1010u / 8);
}

// Pitch writes between catch-ups of many lengths, including a stop while the counter
// still holds whole samples carried past a block's end: the voice keeps matching the
// reference sample for sample (read back from voice 1's capture buffer).
TEST(SpuVoice, PitchChangesBetweenRunsFollowTheReference) {
  spu_test_reset();
  uint32_t seed = 11;
  store_blocks(0x3000, {make_block(0x14, 0x04, seed), make_block(0x23, 0x00, seed), make_block(0x31, 0x00, seed),
                        make_block(0x02, 0x03, seed)});
  const uint16_t lo = 0x000F, hi = 0x0000;  // fast attack, hold
  spu_test_w(0x1AA, 0x8000);
  setup_voice(1, 0x3000, 0x3FFF, lo, hi, 0x3FFF, 0x3FFF);
  key_on(1);
  RefVoice ref(spu_get_ram_ptr(), 0x3000, 0, 0x3FFF, lo, hi);
  const uint16_t pitches[] = {0x3FFF, 0x0000, 0x0800, 0x3FFF, 0x0001, 0x2000, 0x3FFF, 0x0000, 0x1555};
  const uint32_t runs[] = {7, 1, 300, 29, 5, 511, 64, 2, 77, 250, 3, 100};
  uint32_t done = 0;
  for (size_t n = 0; n < 36; n++) {
    const uint32_t run = runs[n % 12];
    std::vector<int> expect(run);
    for (int &e : expect) e = ref.next();
    spu_test_run(run);
    for (uint32_t k = 0; k < run; k++) {
      const uint32_t cap = 0x800 + ((2u * (done + k)) & 0x3FF);
      ASSERT_EQ(spu_test_ram16(cap), expect[k]) << "run " << n << " sample " << k;
    }
    done += run;
    const uint16_t pitch = pitches[n % 9];
    spu_test_voice_w(1, 0x4, pitch);
    ref.pitch = pitch;
  }
}

TEST(SpuVoice, EndWithoutRepeatSilencesAndTheLatchLeadsBy28Samples) {
  spu_test_reset();
  uint32_t seed = 3;
  store_blocks(0x2000, {make_block(0x02, 0x00, seed), make_block(0x02, 0x01, seed)});
  spu_test_w(0x1AA, 0x8000);
  setup_voice(4, 0x2000, 0x1000, 0x000F, 0x0000, 0x3FFF, 0x3FFF);  // attack rate 0: full level at once
  key_on(4);
  spu_test_run(28);  // samples 0-27 play block 0
  EXPECT_EQ(spu_test_r(0x19C) & (1u << 4), 0u);
  spu_test_run(1);  // sample 28 fetches block 1, which carries the end flag
  EXPECT_EQ(spu_test_r(0x19C) & (1u << 4), 1u << 4);
  spu_test_run(27);
  EXPECT_EQ(g_spu.voices[4].active, 1);
  EXPECT_GT(g_spu.voices[4].env_level, 0);
  spu_test_run(1);  // sample 56: end without repeat, level 0, inactive in that sample
  EXPECT_EQ(g_spu.voices[4].active, 0);
  EXPECT_EQ(g_spu.voices[4].env_level, 0);
  std::vector<int16_t> out = spu_test_pop_all();
  ASSERT_EQ(out.size(), 2u * 57);
  EXPECT_EQ(out[2 * 56], 0);
  EXPECT_EQ(out[2 * 56 + 1], 0);
  // Key-on clears the voice's end flag.
  key_on(4);
  EXPECT_EQ(spu_test_r(0x19C) & (1u << 4), 0u);
}

TEST(SpuVoice, LoopStartOverridesTheRepeatRegisterAndEndRepeatKeepsTheEnvelope) {
  spu_test_reset();
  uint32_t seed = 11;
  store_blocks(0x3000, {make_block(0x01, 0x04, seed), make_block(0x01, 0x03, seed)});
  spu_test_w(0x1AA, 0x8000);
  setup_voice(0, 0x3000, 0x1000, 0x000F, 0x0000, 0x3FFF, 0x3FFF);
  spu_test_voice_w(0, 0xE, 0x5000 / 8);
  key_on(0);
  spu_test_run(1);
  EXPECT_EQ(spu_test_r(0xE), 0x3000u / 8);
  EXPECT_EQ(g_spu.voices[0].loop_addr, 0x3000u);
  spu_test_run(56);  // through the end+repeat block and back to block 0
  EXPECT_EQ(g_spu.voices[0].active, 1);
  EXPECT_EQ(g_spu.voices[0].env_level, 0x7FFF);
  EXPECT_EQ(g_spu.voices[0].cur_addr, 0x3010);
}

TEST(SpuVoice, FilterAboveFourDecodesAsPlainNibbles) {
  spu_test_reset();
  std::vector<uint8_t> blk(16);
  blk[0] = 0x5C;  // filter 5 acts as 0, shift 12
  for (int i = 2; i < 16; i++) blk[i] = (uint8_t)(i * 0x37);
  spu_test_ram_store(0x4000, blk);
  spu_test_w(0x1AA, 0x8000);
  setup_voice(2, 0x4000, 0x1000, 0x000F, 0, 0, 0);
  g_spu.voices[2].hist1 = 1000;  // history is stale from earlier play; key-on clears it
  key_on(2);
  spu_test_run(1);
  for (int i = 0; i < 28; i++) {
    int nib = (blk[2 + i / 2] >> (4 * (i & 1))) & 15;
    if (nib >= 8) nib -= 16;
    EXPECT_EQ(g_spu.voices[2].samples[3 + i], nib) << i;
  }
}

TEST(SpuVoice, PitchAndAttackEdgeCases) {
  struct Case {
    uint16_t pitch, adsr_lo;
    int samples;
    int expect_index;  // sample index after the run (the fetch at sample 0 resets it to 0)
    bool expect_level_zero;
  } cases[] = {
      {0x4000, 0x000F, 100, 0, false},  // low 14 bits zero: never advances
      {0x3FFF, 0x000F, 3, 11, false},   // almost 4 samples per output sample
      {0x1000, 0x7F0F, 50, 28, true},   // attack rate 0x7F never rises
  };
  for (const Case &c : cases) {
    spu_test_reset();
    spu_test_w(0x1AA, 0x8000);
    setup_voice(6, 0x5000, c.pitch, c.adsr_lo, 0, 0x3FFF, 0x3FFF);
    key_on(6);
    spu_test_run((uint64_t)c.samples);
    const SpuVoice &v = g_spu.voices[6];
    if (c.pitch == 0x1000)
      EXPECT_EQ(v.cur_addr, 0x5000 + 2 * 16);  // advanced normally
    else
      EXPECT_EQ(v.sample_index, c.expect_index) << std::hex << c.pitch;
    EXPECT_EQ(v.env_level == 0, c.expect_level_zero) << std::hex << c.adsr_lo;
    EXPECT_EQ(v.active, 1);
  }
}

TEST(SpuVoice, NoiseVoicePlaysTheGenerator) {
  spu_test_reset();
  const uint16_t ctrl = 0x8000 | (2 << 10) | (1 << 8);  // noise shift 2, step 1
  spu_test_w(0x1AA, ctrl);
  setup_voice(1, 0x6000, 0x1000, 0x000F, 0, 0x3FFF, 0x3FFF);
  spu_test_w(0x194, 1u << 1);
  key_on(1);
  // Reference generator: the timer counts down by 4 + step; the LFSR shifts in a parity bit.
  int timer = 0;
  uint16_t lfsr = 0;
  for (int k = 0; k < 300; k++) {
    const int level = (int)spu_test_r(16 + 0xC);  // the level this sample uses
    spu_test_run(1);
    ASSERT_EQ(spu_test_ram16(0x800 + 2 * (uint32_t)k), ((int16_t)lfsr * level) >> 15) << k;
    timer -= 5;
    if (timer < 0) {
      const int bit = ((lfsr >> 15) ^ (lfsr >> 12) ^ (lfsr >> 11) ^ (lfsr >> 10) ^ 1) & 1;
      lfsr = (uint16_t)((lfsr << 1) | bit);
      timer += 0x20000 >> 2;
      if (timer < 0) timer += 0x20000 >> 2;
    }
  }
  EXPECT_NE(lfsr, 0);
}

// The generator over runs of many lengths, its output kept or not, at clocks from the
// slowest to the fastest (which shifts every sample, its timer wrapping twice at times),
// from timers at 0, mid-count and below 0: the outputs and the state of a
// sample-by-sample reference.
TEST(SpuVoice, NoiseGeneratorRunsLikeTheReferenceOverLongRuns) {
  for (uint16_t clock : {0x0000, 0x2500, 0x3B00, 0x3C00, 0x3F00}) {
    for (int32_t timer0 : {0, 37, -2}) {
      for (int n : {1, 5, 300, 2048}) {
        const int32_t dec = 4 + ((clock >> 8) & 3), period = 0x20000 >> ((clock >> 10) & 0xF);
        uint16_t lfsr = 0x1234;
        int32_t timer = timer0;
        std::vector<int16_t> expect((size_t)n);
        for (int k = 0; k < n; k++) {
          expect[(size_t)k] = (int16_t)lfsr;
          timer -= dec;
          if (timer < 0) {
            const int bit = ((lfsr >> 15) ^ (lfsr >> 12) ^ (lfsr >> 11) ^ (lfsr >> 10) ^ 1) & 1;
            lfsr = (uint16_t)((lfsr << 1) | bit);
            timer += period;
            if (timer < 0) timer += period;
          }
        }
        for (bool keep : {true, false}) {
          g_spu.noise_lfsr = 0x1234;
          g_spu.noise_timer = timer0;
          std::vector<int16_t> out((size_t)n, 0x5555);
          spu_noise_run(clock, keep ? out.data() : nullptr, n);
          ASSERT_EQ(g_spu.noise_lfsr, lfsr) << std::hex << clock << std::dec << " " << timer0 << " " << n;
          ASSERT_EQ(g_spu.noise_timer, timer) << std::hex << clock << std::dec << " " << timer0 << " " << n;
          if (keep) {
            ASSERT_EQ(out, expect) << std::hex << clock << std::dec << " " << timer0 << " " << n;
          }
        }
      }
    }
  }
}

TEST(SpuVoice, ReleaseRateThirtyOneStandsStillAndDecayAlwaysMoves) {
  spu_test_reset();
  spu_test_w(0x1AA, 0x8000);
  // Slowest decay, sustain standing still (rate 0x7F), release shift 31.
  setup_voice(3, 0x7000, 0x1000, 0x00FF, (0x7F << 6) | 0x1F, 0x3FFF, 0x3FFF);
  key_on(3);
  spu_test_run(3);  // attack rate 0 reaches 0x7FFF in three samples
  ASSERT_EQ(g_spu.voices[3].env_level, 0x7FFF);
  spu_test_run(1);  // decay shift 15: increment 0x800, so the first step takes 16 samples
  EXPECT_EQ(g_spu.voices[3].env_phase, SPU_ENV_DECAY);
  spu_test_run(16);
  EXPECT_LT(g_spu.voices[3].env_level, 0x7FFF);
  const int16_t held = g_spu.voices[3].env_level;
  spu_test_w(0x18C, 1u << 3);
  spu_test_run(100000);
  EXPECT_EQ(g_spu.voices[3].env_level, held);
  EXPECT_EQ(g_spu.voices[3].active, 1);
}

// A position past the last whole block (only a loaded state can hold one) restarts at 0
// instead of reading beyond sound RAM.
TEST(SpuVoice, FetchPastTheLastBlockWrapsToZero) {
  spu_test_reset();
  uint32_t seed = 5;
  spu_test_ram_store(0, make_block(0x0C, 0x00, seed));
  spu_test_w(0x1AA, 0x8000);
  setup_voice(7, 0x7FFF0, 0x1000, 0x000F, 0, 0, 0);
  key_on(7);
  g_spu.voices[7].cur_addr = 0x7FFF8;
  spu_test_run(1);
  EXPECT_EQ(g_spu.voices[7].cur_addr, 0x10);
  EXPECT_EQ(g_spu.voices[7].samples[3], (int16_t)(spu_get_ram_ptr()[2] << 12 & 0xF000) >> 12);
}

}  // namespace
