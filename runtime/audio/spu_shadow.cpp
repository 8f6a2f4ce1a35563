// High-quality shadow mixer: the taps the exact mix records, the float mix over them,
// the verifier that decides whether it may be heard, and the status record. Owns all of
// that state; the emulation thread only.
#include "runtime/audio/spu_shadow.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "runtime/support/psx_switch.h"

static int s_cfg;
// Negative means not resolved yet: the next spu_shadow_enabled call works the state out and caches
// it, so whoever changes s_cfg must put -1 back.
static int s_enabled = -1;
static bool s_shadow_tap_on;
static SpuShadowTapFrame s_shadow_tap[SPU_SHADOW_TAP_FRAMES];
static uint32_t s_shadow_tap_frame;
static ShadowVerifier s_verifier;
static SpuShadowInfo s_info;

void spu_shadow_set_enabled(int on) {
  s_cfg = on ? 1 : 0;
  s_enabled = -1;
}

int spu_shadow_enabled() {
  // A switch that has been set wins over the configured value in s_cfg.
  if (s_enabled < 0)
    s_enabled = psx_switch_state(PSX_SW_AUDIO_SHADOW) == PSX_SWITCH_SET ? psx_switch_on(PSX_SW_AUDIO_SHADOW) : s_cfg;
  return s_enabled;
}

// After the clear, the gain must be 1, since a gain of 0 would mute the float mix before it is
// judged. One good window is enough for the first acceptance.
void spu_shadow_verifier_init(ShadowVerifier *v) {
  std::memset(v, 0, sizeof *v);
  v->gain = 1.0f;
  v->required_good = 1;
}

void spu_shadow_reset() {
  // Forgotten before the query below, so that `processed` starts from a freshly resolved state.
  s_enabled = -1;
  spu_shadow_verifier_init(&s_verifier);
  std::memset(&s_info, 0, sizeof s_info);
  s_info.processed = spu_shadow_enabled();
  s_info.gain = 1.0f;
  s_shadow_tap_frame = 0;
  s_shadow_tap_on = false;
}

SpuShadowTapFrame *spu_shadow_tap_buffer() { return s_shadow_tap; }
uint32_t spu_shadow_tap_count() { return s_shadow_tap_frame; }
bool spu_shadow_tapping() { return s_shadow_tap_on; }

// Has to run before the batch's voice and main taps: clearing the frames drops the previous
// batch's `valid` marks, so a voice that records nothing now adds nothing to the float mix.
void spu_shadow_tap_begin(int n, bool spu_enabled) {
  s_shadow_tap_on = spu_shadow_enabled() != 0;
  if (!s_shadow_tap_on) return;
  if (n > SPU_SHADOW_TAP_FRAMES) n = SPU_SHADOW_TAP_FRAMES;
  std::memset(s_shadow_tap, 0, (size_t)n * sizeof s_shadow_tap[0]);
  for (int i = 0; i < n; i++) s_shadow_tap[i].spu_enabled = spu_enabled;
  s_shadow_tap_frame = (uint32_t)n;
}

void spu_shadow_tap_voice(int record, int frame, const int16_t *block, int32_t index, uint32_t counter, int32_t level,
                          int32_t vol_l, int32_t vol_r) {
  if (frame >= SPU_SHADOW_TAP_FRAMES) return;
  // The block starts with three samples that precede sample 0. The neighbours below are clamped to
  // samples 0..27: index 0 takes p0 = s[0], the same as p1, and index 27 takes p2 = p3 = s[27].
  const int16_t *s = block + 3;  // sample k of the block
  const int32_t n = index;
  SpuShadowTapVoice &t = s_shadow_tap[frame].voices[record];
  t.p0 = s[(n > 1 ? n : 1) - 1];
  t.p1 = s[n];
  t.p2 = s[(n < 26 ? n : 26) + 1];
  t.p3 = s[(n < 25 ? n : 25) + 2];
  // The low 12 bits are the position between p1 and p2: 0x800 gives 0.5.
  t.t = (float)(counter & 0xFFF) / 4096.0f;
  t.level = (uint16_t)level;
  // Halved here and divided by 16384 in spu_shadow_process, which comes to full volume over 32768:
  // 0x4000 is stored as 0x2000 and scales by 0.5.
  t.half_vol_l = (int16_t)(vol_l / 2);
  t.half_vol_r = (int16_t)(vol_r / 2);
  t.valid = 1;
}

void spu_shadow_tap_main(int frame, int32_t main_l, int32_t main_r) {
  if (frame >= SPU_SHADOW_TAP_FRAMES) return;
  s_shadow_tap[frame].half_main_l = (int16_t)(main_l / 2);
  s_shadow_tap[frame].half_main_r = (int16_t)(main_r / 2);
}

// ---- the verifier

// Pearson correlation of n pairs; false when either side has no variance to speak of.
static bool pearson(const float (*a)[2], const float (*b)[2], int ch, int n, double *out) {
  double ma = 0, mb = 0;
  for (int i = 0; i < n; i++) {
    ma += a[i][ch];
    mb += b[i][ch];
  }
  ma /= n;
  mb /= n;
  double sab = 0, saa = 0, sbb = 0;
  for (int i = 0; i < n; i++) {
    const double da = a[i][ch] - ma, db = b[i][ch] - mb;
    sab += da * db;
    saa += da * da;
    sbb += db * db;
  }
  // Also keeps the division below away from a zero variance.
  if (saa / n <= 1e-12 || sbb / n <= 1e-12) return false;
  *out = sab / std::sqrt(saa * sbb);
  return true;
}

// The best mean correlation over lags of 0 to 56 entries (in steps of 2), with the
// high-quality mix allowed to lead.
static double window_correlation(const ShadowVerifier *v) {
  double mean[2] = {0, 0};
  for (int i = 0; i < SHADOW_HISTORY; i++)
    for (int c = 0; c < 2; c++) mean[c] += v->canon_hist[i][c];
  for (int c = 0; c < 2; c++) mean[c] /= SHADOW_HISTORY;
  double var = 0;
  for (int i = 0; i < SHADOW_HISTORY; i++)
    for (int c = 0; c < 2; c++) var += (v->canon_hist[i][c] - mean[c]) * (v->canon_hist[i][c] - mean[c]);
  // A flat exact envelope has no shape to compare, so the level ratio alone decides.
  if (var / SHADOW_HISTORY <= 1e-10) return 1.0;
  // The first 56 entries are left out of the exact side so that the other side can start up to 56
  // entries earlier and still begin at index 0.
  const int first = 56, n = SHADOW_HISTORY - first;
  double best = 0.0;
  bool any = false;
  for (int lag = 0; lag <= 56; lag += 2) {
    double sum = 0;
    int counted = 0;
    for (int c = 0; c < 2; c++) {
      double r;
      if (pearson(v->canon_hist + first, v->hq_hist + first - lag, c, n, &r)) {
        sum += r;
        counted++;
      }
    }
    // A channel without variance is left out of the mean, so sound on one side is judged by that
    // side.
    if (!counted) continue;
    const double value = sum / counted;
    if (!any || value > best) best = value;
    any = true;
  }
  return any ? best : 0.0;
}

// Judges one full history: 0 is no verdict, 1 a good window, 2 a bad one. Acceptance changes here
// and nowhere else outside the initialisation.
static int decide_window(ShadowVerifier *v) {
  double canon = 0, hq = 0;
  for (int i = 0; i < SHADOW_HISTORY; i++) {
    canon += v->canon_hist[i][0] + v->canon_hist[i][1];
    hq += v->hq_hist[i][0] + v->hq_hist[i][1];
  }
  const double m = canon / (2.0 * SHADOW_HISTORY);
  if (m < 0.002) return 0;  // silence proves nothing
  const double ratio = hq / (2.0 * SHADOW_HISTORY) / m;
  const double corr = window_correlation(v);
  v->last_corr = (float)corr;
  v->last_ratio = (float)ratio;

  // A mix that follows the exact one at a steady other level is brought to its level once.
  if (!v->calibrated && corr >= 0.7 && ratio >= 0.2 && ratio <= 5.0 && (ratio < 0.85 || ratio > 1.15) &&
      v->cal_count <= 5) {
    // Slots 0..2 are filled, then overwritten in turn for counts 3..5, so the steadiness test sees
    // the latest three ratios. After six such windows calibration is no longer tried.
    v->cal_ratio[v->cal_count < 3 ? v->cal_count : v->cal_count - 3] = (float)ratio;
    v->cal_count++;
    if (v->cal_count >= 3) {
      const double h = (v->cal_ratio[0] + v->cal_ratio[1] + v->cal_ratio[2]) / 3.0;
      bool steady = true;
      for (float r : v->cal_ratio) steady &= std::fabs(r - h) <= 0.1 * h;
      if (steady) {
        // Ratios of 0.50, 0.52 and 0.48 average 0.5 and lie within 10% of it, so a gain of 1
        // becomes 2.
        double g = v->gain / h;
        v->gain = (float)(g < 0.25 ? 0.25 : (g > 4.0 ? 4.0 : g));
        v->calibrated = 1;
        v->bad_windows = 0;
      }
    }
    // A window spent on calibration counts neither for nor against the mix; its history was made
    // with the old gain.
    return 0;
  }

  const bool plausible = ratio >= 0.55 && ratio <= 1.6;
  const bool good = plausible && corr >= 0.5;
  if (v->accepted) {
    // Bad windows add one and good ones take one away, so bad, bad, good, bad stands at 2 and
    // keeps acceptance; a count of 3 ends it.
    if (!good && ++v->bad_windows > 2) {
      v->accepted = 0;
      std::snprintf(v->last_msg, sizeof v->last_msg,
                    "shadow/canon correlation %.2f, level ratio %.2f (driver variant or unsupported feature)", corr,
                    ratio);
      v->good_windows = 0;
      v->bad_windows = 0;
      // Each loss makes acceptance harder to regain: 1, 2, 4, 8, then 16 good windows.
      v->required_good = v->required_good * 2 > 16 ? 16 : v->required_good * 2;
      v->degrade_count++;
    } else if (good && v->bad_windows) {
      v->bad_windows--;
    }
  } else if (good) {
    if (++v->good_windows >= v->required_good) {
      v->accepted = 1;
      v->bad_windows = 0;
    }
  } else {
    // The good windows have to come in a row.
    v->good_windows = 0;
  }
  v->low_corr = corr < 0.5 && plausible && !good;
  return good ? 1 : 2;
}

// Takes one stereo sample of both mixes. Their smoothed magnitudes, not the waveforms, are
// compared: every 64th call stores one entry, and a full history is judged and then started
// afresh, so windows never overlap.
int spu_shadow_verifier_judge(ShadowVerifier *v, float canon_l, float canon_r, float hq_l, float hq_r) {
  v->canon_env_l += (std::fabs(canon_l) - v->canon_env_l) * 0.0075f;
  v->canon_env_r += (std::fabs(canon_r) - v->canon_env_r) * 0.0075f;
  v->hq_env_l += (std::fabs(hq_l) - v->hq_env_l) * 0.0075f;
  v->hq_env_r += (std::fabs(hq_r) - v->hq_env_r) * 0.0075f;
  if (++v->decim > 63) {
    v->decim = 0;
    v->canon_hist[v->hist_count][0] = v->canon_env_l;
    v->canon_hist[v->hist_count][1] = v->canon_env_r;
    v->hq_hist[v->hist_count][0] = v->hq_env_l;
    v->hq_hist[v->hist_count][1] = v->hq_env_r;
    v->hist_count++;
  }
  if (v->hist_count < SHADOW_HISTORY) return 0;
  v->hist_count = 0;
  return decide_window(v);
}

// ---- the float mix

static float catmull_rom(const SpuShadowTapVoice &v) {
  // The curve passes through the samples themselves: t = 0 gives p1, and t near 1 approaches p2.
  const float p0 = v.p0 / 32768.0f, p1 = v.p1 / 32768.0f, p2 = v.p2 / 32768.0f, p3 = v.p3 / 32768.0f, t = v.t;
  return p1 + t * (0.5f * (p2 - p0) +
                   t * ((p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3) + t * (1.5f * p1 - 0.5f * p0 - 1.5f * p2 + 0.5f * p3)));
}

void spu_shadow_process(int16_t *batch, int n) {
  if (!spu_shadow_enabled() || n < 1 || !s_shadow_tap_frame) return;
  const int m = (int)s_shadow_tap_frame < n ? (int)s_shadow_tap_frame : n;
  static float shadow_l[SPU_SHADOW_TAP_FRAMES], shadow_r[SPU_SHADOW_TAP_FRAMES];
  // Read once, so a gain calibrated while judging this batch takes effect from the next one.
  const float gain = s_verifier.gain;
  for (int i = 0; i < m; i++) {
    const SpuShadowTapFrame &f = s_shadow_tap[i];
    float left = 0.0f, right = 0.0f;
    if (f.spu_enabled) {
      for (const SpuShadowTapVoice &v : f.voices) {
        if (!v.valid) continue;
        const float mv = catmull_rom(v) * v.level / 32768.0f;
        left += mv * v.half_vol_l / 16384.0f;
        right += mv * v.half_vol_r / 16384.0f;
      }
      left *= f.half_main_l / 16384.0f;
      right *= f.half_main_r / 16384.0f;
    }
    shadow_l[i] = gain * left;
    shadow_r[i] = gain * right;
  }
  // The whole batch is judged against the exact output before any of it is replaced; overwriting
  // earlier would make the verifier compare the float mix with itself.
  const bool was_accepting = s_verifier.accepted;
  for (int i = 0; i < m; i++)
    spu_shadow_verifier_judge(&s_verifier, batch[2 * i] / 32768.0f, batch[2 * i + 1] / 32768.0f, shadow_l[i], shadow_r[i]);
  s_info.processed = 1;
  s_info.accepted = s_verifier.accepted;
  s_info.degrade_count = s_verifier.degrade_count;
  s_info.last_corr = s_verifier.last_corr;
  s_info.last_ratio = s_verifier.last_ratio;
  s_info.gain = s_verifier.gain;
  if (was_accepting && !s_verifier.accepted && s_verifier.last_msg[0]) {
    std::memcpy(s_info.last_msg, s_verifier.last_msg, sizeof s_info.last_msg);
    std::fprintf(stderr, "[spu_shadow] DEGRADED: reverting to canon SPU mix \xE2\x80\x94 %s\n", s_verifier.last_msg);
    s_verifier.last_msg[0] = 0;
  }
  // Judging goes on without acceptance, which is how the mix can win it back; until then the exact
  // samples stay in `batch`.
  if (!s_verifier.accepted) return;
  for (int i = 0; i < m; i++) {
    const float hq[2] = {shadow_l[i], shadow_r[i]};
    for (int c = 0; c < 2; c++) {
      const float s = hq[c] * 32768.0f;
      // Clamped before the cast because 1.0 scales to 32768, one more than 16 bits hold. Frames
      // from m on keep the exact mix.
      batch[2 * i + c] = (int16_t)(s < -32768.0f ? -32768.0f : (s > 32767.0f ? 32767.0f : s));
    }
  }
}

void spu_shadow_get_info(SpuShadowInfo *out) { *out = s_info; }
