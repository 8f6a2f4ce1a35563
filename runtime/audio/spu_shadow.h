// High-quality shadow mixer: a floating-point voice mix with Catmull-Rom interpolation
// that runs beside the exact mix, is compared with it window by window, and replaces it
// in the output only while it follows the exact mix in level and shape. The exact mix
// always drives the emulated hardware; only the samples handed to the output ring change.
#pragma once
#include <cstdint>

// Records the user's high-quality option; the next query decides again.
void spu_shadow_set_enabled(int on);
// 0 or 1, decided once: "PSX_AUDIO_SHADOW" when set (on when its first character is one
// of O, T, Y, o, t, y, 1), else the recorded option.
int spu_shadow_enabled();
// Resets the verifier and status (spu_init).
void spu_shadow_reset();

// What the exact mix recorded for one voice at one sample: the four block samples around
// its position, the position within the sample, its envelope level and half volumes.
struct SpuShadowTapVoice {
  int16_t p0, p1, p2, p3;
  float t;
  uint16_t level;
  int16_t half_vol_l, half_vol_r;
  uint8_t valid;
};
struct SpuShadowTapFrame {
  SpuShadowTapVoice voices[48];
  int16_t half_main_l, half_main_r;
  uint32_t spu_enabled;
};
#define SPU_SHADOW_TAP_FRAMES 2048
SpuShadowTapFrame *spu_shadow_tap_buffer();
// Frames recorded in the current batch.
uint32_t spu_shadow_tap_count();

// The mixer's side: whether this batch records taps, the start of a batch of n frames
// (taps cleared), and the records of a run of one voice and of each frame's main volume.
bool spu_shadow_tapping();
void spu_shadow_tap_begin(int n, bool spu_enabled);
void spu_shadow_tap_voice(int record, int frame, const int16_t *block, int32_t index, uint32_t counter, int32_t level,
                          int32_t vol_l, int32_t vol_r);
void spu_shadow_tap_main(int frame, int32_t main_l, int32_t main_r);

// Called after each batch of n exact interleaved stereo frames; may overwrite them.
void spu_shadow_process(int16_t *batch, int n);

struct SpuShadowInfo {
  int32_t processed;
  int32_t accepted;
  uint64_t degrade_count;
  float last_corr;
  float last_ratio;
  float gain;
  char last_msg[160];
};
void spu_shadow_get_info(SpuShadowInfo *out);

// The verifier: level envelopes of both mixes decimated into ~1.49 s windows, judged by
// correlation and level ratio.
#define SHADOW_HISTORY 1024
struct ShadowVerifier {
  float canon_env_l, canon_env_r, hq_env_l, hq_env_r;
  float canon_hist[SHADOW_HISTORY][2];
  float hq_hist[SHADOW_HISTORY][2];
  uint32_t hist_count;
  uint32_t decim;
  uint32_t bad_windows;
  float gain;
  uint8_t calibrated;
  float cal_ratio[3];
  uint32_t cal_count;
  uint8_t accepted;
  uint32_t required_good;
  uint32_t good_windows;
  uint64_t degrade_count;
  char last_msg[160];
  float last_corr;
  float last_ratio;
  uint8_t low_corr;
};
void spu_shadow_verifier_init(ShadowVerifier *v);
// 0 no window decision, 1 a good window, 2 a bad one.
int spu_shadow_verifier_judge(ShadowVerifier *v, float canon_l, float canon_r, float hq_l, float hq_r);
