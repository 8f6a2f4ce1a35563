// The high-quality shadow mixer: who turns it on, the verifier's windows (silence,
// calibration of a louder mix, acceptance, degradation), and the whole path on a voice:
// bit-identical output until the first window is judged, then the float mix heard.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "runtime/audio/spu_shadow.h"
#include "runtime/support/psx_switch.h"
#include "tests/spu/spu_test_util.h"

TEST(SpuShadow, EnvironmentOverridesTheOption) {
  const struct {
    const char *env;
    int option, on;
  } cases[] = {{"0", 1, 0}, {"1", 0, 1}, {"yes", 0, 1}, {"off", 1, 0}, {nullptr, 1, 1}, {nullptr, 0, 0}};
  for (const auto &c : cases) {
    psx_switch_override(PSX_SW_AUDIO_SHADOW, c.env);
    spu_shadow_set_enabled(c.option);
    EXPECT_EQ(spu_shadow_enabled(), c.on) << (c.env ? c.env : "unset") << " option " << c.option;
  }
  psx_switch_restore(PSX_SW_AUDIO_SHADOW);
  spu_shadow_set_enabled(0);
}

// An exact-mix level that moves (so the window has shape) under a 440 Hz tone.
static float canon_at(uint64_t i) {
  return 0.3f * (1.0f + 0.5f * std::sin(2.0 * M_PI * (double)i / 20000.0)) *
         (float)std::sin(2.0 * M_PI * 440.0 * (double)i / 44100.0);
}

// Judges one whole window (65,536 frames) with the high-quality mix `scale` times the
// exact one (after the verifier's own gain, as the mixer applies it); the window's answer.
static int judge_window(ShadowVerifier *v, uint64_t *i, float scale) {
  int last = 0;
  for (int k = 0; k < 65536; k++, (*i)++) {
    const float c = canon_at(*i);
    last = spu_shadow_verifier_judge(v, c, c, v->gain * scale * c, v->gain * scale * c);
  }
  return last;
}

TEST(SpuShadow, SilentWindowsDecideNothing) {
  static ShadowVerifier v;
  spu_shadow_verifier_init(&v);
  for (int k = 0; k < 3 * 65536; k++) EXPECT_EQ(spu_shadow_verifier_judge(&v, 0.001f, 0.001f, 0.5f, 0.5f), 0);
  EXPECT_EQ(v.accepted, 0);
  EXPECT_EQ(v.good_windows, 0u);
  EXPECT_EQ(v.hist_count, 0u) << "each window restarts";
}

TEST(SpuShadow, LouderMixIsCalibratedThenAcceptedAndDegradesWhenItStopsMatching) {
  static ShadowVerifier v;
  spu_shadow_verifier_init(&v);
  uint64_t i = 0;
  for (int w = 0; w < 3; w++) {
    EXPECT_EQ(judge_window(&v, &i, 1.3f), 0) << "calibration window " << w;
    EXPECT_EQ(v.accepted, 0);
  }
  EXPECT_EQ(v.calibrated, 1);
  EXPECT_NEAR(v.gain, 1.0 / 1.3, 0.01);
  EXPECT_EQ(judge_window(&v, &i, 1.3f), 1);
  EXPECT_EQ(v.accepted, 1) << "one good window is enough the first time";
  EXPECT_NEAR(v.last_ratio, 1.0, 0.02);
  EXPECT_GT(v.last_corr, 0.95);
  // A mix that falls silent against a sounding exact mix: three bad windows degrade it.
  EXPECT_EQ(judge_window(&v, &i, 0.0f), 2);
  EXPECT_EQ(judge_window(&v, &i, 0.0f), 2);
  EXPECT_EQ(v.accepted, 1);
  EXPECT_EQ(judge_window(&v, &i, 0.0f), 2);
  EXPECT_EQ(v.accepted, 0);
  EXPECT_EQ(v.degrade_count, 1u);
  EXPECT_EQ(v.required_good, 2u);
  EXPECT_STREQ(v.last_msg, "shadow/canon correlation 0.00, level ratio 0.00 (driver variant or unsupported feature)");
  // It must now earn two good windows in a row.
  EXPECT_EQ(judge_window(&v, &i, 1.0f), 1);
  EXPECT_EQ(v.accepted, 0);
  EXPECT_EQ(judge_window(&v, &i, 1.0f), 1);
  EXPECT_EQ(v.accepted, 1);
}

// Voice 0 loops one period of a sine (the sample game's chime) at a pitch that is not a
// whole step, so the two interpolations differ.
static void play_tone_voice() {
  static const std::vector<uint8_t> block = {0x00, 0x07, 0x20, 0x43, 0x65, 0x77, 0x67, 0x45,
                                             0x23, 0xE0, 0xCD, 0xAB, 0x99, 0xA9, 0xCB, 0xED};
  spu_test_ram_store(0x1000, block);
  spu_test_w(0x1AA, 0xC000);
  spu_test_w(0x180, 0x3FFF);
  spu_test_w(0x182, 0x3FFF);
  spu_test_voice_w(0, 0x0, 0x3000);
  spu_test_voice_w(0, 0x2, 0x3000);
  spu_test_voice_w(0, 0x4, 0x0C00);
  spu_test_voice_w(0, 0x6, 0x1000 / 8);
  spu_test_voice_w(0, 0x8, 0x000F);
  spu_test_voice_w(0, 0xA, 0x1FC0);
  spu_test_w(0x188, 1);
}

static std::vector<int16_t> run_tone(bool shadow, uint64_t samples) {
  spu_shadow_set_enabled(shadow);
  spu_test_reset();
  play_tone_voice();
  std::vector<int16_t> out;
  for (uint64_t done = 0; done < samples; done += 4096) {
    spu_test_run(4096);
    const std::vector<int16_t> part = spu_test_pop_all();
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}

TEST(SpuShadow, ExactUntilJudgedThenTheFloatMixIsHeard) {
  const uint64_t n = 4 * 65536;
  const std::vector<int16_t> exact = run_tone(false, n);
  const std::vector<int16_t> shadow = run_tone(true, n);
  SpuShadowInfo info;
  spu_shadow_get_info(&info);
  spu_shadow_set_enabled(0);
  ASSERT_EQ(exact.size(), shadow.size());
  EXPECT_EQ(info.processed, 1);
  EXPECT_EQ(info.accepted, 1) << "corr " << info.last_corr << " ratio " << info.last_ratio;
  EXPECT_GT(info.last_corr, 0.9);
  EXPECT_NEAR(info.last_ratio, 1.0, 0.1);
  // Until the first window (65,536 frames, 1.49 s) is judged the output is the exact mix,
  // bit for bit; the batch (2,048 frames) in which it is judged is the first replaced.
  for (size_t i = 0; i < 2 * (65536 - 2048); i++) ASSERT_EQ(exact[i], shadow[i]) << i;
  // The last stretch is the float mix: close to the exact one, not the same.
  size_t differ = 0;
  double err = 0, level = 0;
  for (size_t i = 2 * 3 * 65536; i < exact.size(); i++) {
    differ += exact[i] != shadow[i];
    err += std::fabs((double)exact[i] - shadow[i]);
    level += std::fabs((double)exact[i]);
  }
  EXPECT_GT(differ, 1000u);
  // The cubic reads the block two samples later than the kernel, a small phase lead.
  EXPECT_LT(err / level, 0.6) << err / level;
}
