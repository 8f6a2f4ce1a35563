// Rate-adaptive resampling ring between the sound processor's 44.1 kHz output and the
// host device. Owns nothing but what rab_init allocates into the caller's record; every
// allocation happens there, so push and pull never allocate or compute trigonometry.
#include "runtime/audio/rab.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// Input frames are stored as floats at wpos, and output frames are filtered around the fractional
// position rpos; both count frames on one running scale and are reduced modulo the capacity only
// to address the ring. rab_init has to succeed before a push, pull or fill query. Each rab_pull
// first lets steer compare the fill with the target and set a new step, then moves rpos by that
// step for each frame it can render. A push into a full ring moves rpos as well, so both sides
// write the read position.
void rab_config_defaults(RabConfig *c) {
  if (!c) return;
  c->channels = 2;
  c->input_rate = 48000.0;
  c->output_rate = 48000.0;
  c->taps = 32;
  c->phases = 32;
  c->target_ms = 180.0;
  c->min_ring_ms = 280.0;
  c->kp = 0.02;
  c->ki = 0.0;
  c->corr_limit = 0.005;
  c->err_smooth_ms = 75.0;
  c->slew_pct_per_s = 0.75;
  c->deadband_ms = 1.0;
}

// Blackman-windowed sinc, one row of taps per sub-sample phase, each row normalised to
// unity gain so the level does not ripple with the phase.
static void build_filter(Rab *s) {
  const RabConfig &c = s->cfg;
  const double half = s->half;
  // The cutoff is a fraction of the input's Nyquist frequency and drops when the output rate is
  // the lower one, to hold back aliasing: 48000 in and 44100 out give 0.92 * 0.91875 = 0.845.
  const double fc = 0.92 * std::fmin(1.0, c.output_rate / c.input_rate);
  for (int p = 0; p < c.phases; p++) {
    float *row = s->filt + (size_t)p * (size_t)c.taps;
    double sum = 0.0;
    for (int k = 0; k < c.taps; k++) {
      // Distance of tap k from the read position, in input frames. With 32 taps and phase 0, tap
      // 15 gives 0, so tap half - 1 sits on frame floor(rpos), the layout rab_pull relies on.
      const double x = k - half + 1.0 - (double)p / c.phases;
      double w = 0.0;
      if (std::fabs(x / half) < 1.0)
        w = 0.42 - 0.5 * std::cos(M_PI * (x / half + 1.0)) + 0.08 * std::cos(2.0 * M_PI * (x / half + 1.0));
      const double a = M_PI * x * fc;
      const double sinc = std::fabs(x * fc) < 1e-9 ? 1.0 : std::sin(a) / a;
      const double coef = w * sinc * fc;
      row[k] = (float)coef;
      sum += coef;
    }
    if (sum > 1e-12)
      for (int k = 0; k < c.taps; k++) row[k] = (float)(row[k] / sum);
  }
}

int rab_init(Rab *s, const RabConfig *c) {
  if (!s || !c) return 1;
  // Clearing comes before the checks, so a refused config leaves null buffers that rab_free
  // accepts. Buffers the record already held are forgotten here, so free them first.
  std::memset(s, 0, sizeof *s);
  if (c->channels != 1 && c->channels != 2) return 2;
  if (c->taps < 4 || (c->taps & 1)) return 3;
  if (c->phases < 16) return 4;
  // The negated comparisons refuse a NaN rate too.
  if (!(c->input_rate > 0.0) || !(c->output_rate > 0.0)) return 5;
  s->cfg = *c;
  s->half = c->taps / 2;
  s->filt = (float *)std::calloc((size_t)c->phases * (size_t)c->taps, sizeof(float));
  if (!s->filt) return 6;
  const double ring_ms = std::fmax(c->target_ms + 40.0, c->min_ring_ms);
  s->capacity = (int64_t)std::floor(ring_ms * c->input_rate / 1000.0) + c->taps + 2;
  s->ring = (float *)std::calloc((size_t)s->capacity * (size_t)c->channels, sizeof(float));
  if (!s->ring) {
    std::free(s->filt);
    s->filt = nullptr;
    return 7;
  }
  build_filter(s);
  // The first filter window then starts at frame 0; a smaller start would make b - half + 1 in
  // rab_pull negative.
  s->rpos = s->half - 1;
  s->step = c->input_rate / c->output_rate;
  return 0;
}

void rab_free(Rab *s) {
  if (!s) return;
  std::free(s->filt);
  std::free(s->ring);
  s->filt = nullptr;
  s->ring = nullptr;
}

double rab_fill_ms(const Rab *s) {
  const double fill = (double)s->wpos - s->rpos;
  return fill > 0.0 ? fill * 1000.0 / s->cfg.input_rate : 0.0;
}

int rab_push(Rab *s, const int16_t *frames, int n) {
  const int ch = s->cfg.channels;
  for (int i = 0; i < n; i++) {
    if ((double)s->wpos - s->rpos >= (double)(s->capacity - 1)) {
      // Skipping one whole frame keeps the fraction of rpos, so the filter phase does not jump.
      s->rpos += 1.0;
      s->overflow_drops++;
    }
    float *slot = s->ring + (size_t)(s->wpos % (uint64_t)s->capacity) * (size_t)ch;
    for (int c = 0; c < ch; c++) slot[c] = (float)frames[i * ch + c] * (1.0f / 32768.0f);
    s->wpos++;
  }
  s->pushed += (uint64_t)n;
  return n;
}

static inline double clampd(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The controller: a smoothed, dead-banded fill error drives the ratio correction, which
// moves toward its goal no faster than the slew limit.
static void steer(Rab *s, int n) {
  const RabConfig &c = s->cfg;
  const double fill = rab_fill_ms(s);
  s->last_fill_ms = fill;
  if (!s->started && fill >= c.target_ms) s->started = 1;
  const double dt = clampd(n * 1000.0 / c.output_rate, 0.1, 100.0);
  // The error is relative: 198 ms against a target of 180 gives 0.1, which with kp 0.02 settles at
  // a correction of 0.002, so input is read slightly faster.
  const double err =
      (fill > c.target_ms - c.deadband_ms && fill < c.target_ms + c.deadband_ms) ? 0.0 : (fill - c.target_ms) / c.target_ms;
  s->err_smooth += (err - s->err_smooth) * dt / (c.err_smooth_ms + dt);
  const double p = c.kp * s->err_smooth + s->integ;
  // The integral stands still while the output is past its limit and the error pushes further the
  // same way; otherwise it would have to unwind before the correction could turn back.
  const bool windup = (p > c.corr_limit && s->err_smooth >= 0.0) || (p < -c.corr_limit && s->err_smooth <= 0.0);
  if (!windup) s->integ = clampd(s->integ + s->err_smooth * c.ki * dt / 1000.0, -c.corr_limit, c.corr_limit);
  const double desired = clampd(p, -c.corr_limit, c.corr_limit);
  // At 0.75 % per second, a pull worth 10 ms may move the correction by at most 0.000075.
  const double slew = c.slew_pct_per_s / 100.0 * dt / 1000.0;
  s->corr += clampd(desired - s->corr, -slew, slew);
  s->step = (1.0 + s->corr) * c.input_rate / c.output_rate;
  s->last_corr = s->corr;
}

static inline int16_t to_s16(double v) {
  return (int16_t)std::nearbyint(clampd(v * 32768.0, -32768.0, 32767.0));
}

void rab_pull(Rab *s, int16_t *out, int n) {
  steer(s, n);
  const RabConfig &c = s->cfg;
  const int ch = c.channels, taps = c.taps;
  const double fade = 1.0 / (c.output_rate * 0.003);
  const uint64_t cap = (uint64_t)s->capacity;
  for (int i = 0; i < n; i++) {
    const int64_t b = (int64_t)std::floor(s->rpos);
    // The newest tap reads frame b + half, so that frame must already have been pushed.
    if (s->started && (uint64_t)(b + s->half) < s->wpos) {
      int phase = (int)(c.phases * (s->rpos - (double)b));
      // Guards the row index against the product rounding up to the phase count.
      if (phase > c.phases - 1) phase = c.phases - 1;
      const float *row = s->filt + (size_t)phase * (size_t)taps;
      const uint64_t first = (uint64_t)(b - s->half + 1) % cap;
      float acc[2] = {0.0f, 0.0f};
      if (first + (uint64_t)taps <= cap) {  // the window does not wrap: one straight run
        const float *src = s->ring + first * (size_t)ch;
        if (ch == 2)
          for (int k = 0; k < taps; k++) {
            acc[0] += row[k] * src[2 * k];
            acc[1] += row[k] * src[2 * k + 1];
          }
        else
          for (int k = 0; k < taps; k++) acc[0] += row[k] * src[k];
      } else {
        for (int k = 0; k < taps; k++) {
          const float *src = s->ring + ((first + (uint64_t)k) % cap) * (size_t)ch;
          for (int j = 0; j < ch; j++) acc[j] += row[k] * src[j];
        }
      }
      // Kept for an underrun, which repeats this frame under a falling gain instead of cutting to
      // silence.
      for (int j = 0; j < ch; j++) s->last[j] = acc[j];
      s->rpos += s->step;
      s->gain = s->gain + fade < 1.0 ? s->gain + fade : 1.0;
    } else {
      if (s->started) s->underruns++;
      s->gain = s->gain - fade > 0.0 ? s->gain - fade : 0.0;
    }
    for (int j = 0; j < ch; j++) out[i * ch + j] = to_s16((double)s->last[j] * s->gain);
  }
  s->pulled += (uint64_t)n;
}

void rab_get_stats(const Rab *s, RabStats *out) {
  out->pushed = s->pushed;
  out->pulled = s->pulled;
  out->underruns = s->underruns;
  out->overflow_drops = s->overflow_drops;
  out->last_fill_ms = s->last_fill_ms;
  out->last_corr = s->last_corr;
}
