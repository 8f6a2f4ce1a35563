// Rate-adaptive resampling ring: 16-bit frames pushed at the emulation's rate, pulled at
// the host device's rate through a polyphase windowed-sinc filter, with a slow
// controller that trims the resampling ratio (at most +-0.5 %) to hold the buffered
// audio near a target latency. Underruns fade out and back in; a full ring drops its
// oldest audio. The state record belongs to the caller; push and pull must not overlap
// (the host audio path runs both under the audio stream lock).
#pragma once
#include <cstdint>

struct RabConfig {
  int32_t channels;        // 1 or 2, interleaved
  double input_rate;       // Hz of pushed frames
  double output_rate;      // Hz of pulled frames
  int32_t taps;            // filter length, even, at least 4
  int32_t phases;          // sub-sample positions of the filter table, at least 16
  double target_ms;        // wanted fill; also the fill at which output starts
  double min_ring_ms;      // ring length lower bound
  double kp;               // proportional gain
  double ki;               // integral gain
  double corr_limit;       // largest ratio correction
  double err_smooth_ms;    // error smoothing time constant
  double slew_pct_per_s;   // largest change of the correction, percent per second
  double deadband_ms;      // around the target, counted as no error
};

struct Rab {
  RabConfig cfg;
  int32_t half;
  float *filt;  // phases x taps
  float *ring;  // capacity x channels
  int64_t capacity;
  uint64_t wpos;  // frames ever written
  double rpos;    // fractional frame index on the same scale
  double step;    // input frames per output frame
  double err_smooth;
  double corr;
  double integ;
  double gain;  // fade level, 0..1
  int32_t started;
  float last[2];
  uint64_t pushed, pulled, underruns, overflow_drops;
  double last_fill_ms;
  double last_corr;
};

struct RabStats {
  uint64_t pushed, pulled, underruns, overflow_drops;
  double last_fill_ms;
  double last_corr;
};

// The defaults: stereo, 48 kHz both ways, 32 taps x 32 phases, 180 ms target.
void rab_config_defaults(RabConfig *config);
// 0 on success; 1 null argument, 2 bad channel count, 3 taps below 4 or odd, 4 phases
// below 16, 5 a rate not above 0, 6 / 7 the filter table / ring could not be allocated.
int rab_init(Rab *state, const RabConfig *config);
// Frees both buffers; safe on null and on a state freed before.
void rab_free(Rab *state);
// Buffered input in ms (never negative).
double rab_fill_ms(const Rab *state);
// Appends n interleaved frames, dropping the oldest when full; returns n.
int rab_push(Rab *state, const int16_t *frames, int n);
// Produces exactly n interleaved output frames.
void rab_pull(Rab *state, int16_t *out, int n);
void rab_get_stats(const Rab *state, RabStats *out);
