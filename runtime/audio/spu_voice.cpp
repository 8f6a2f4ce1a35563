// SPU voice rendering: ADPCM block fetch and decode, loop and end flags, Gaussian
// interpolation (or the noise generator), the ADSR envelope, the volume sweeps, the
// pitch counter and the sum of the voices into one output sample. Owns the envelope
// rate rule shared by ADSR and sweeps.
#include <algorithm>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "runtime/audio/spu_diag.h"
#include "runtime/audio/spu_gauss_table.h"
#include "runtime/audio/spu_shadow.h"
#include "runtime/audio/spu_state.h"

#define ADPCM_FLAG_END 0x01
#define ADPCM_FLAG_REPEAT 0x02
#define ADPCM_FLAG_LOOP_START 0x04

// Decodes one 16-byte block into 28 samples; the filter history carries across blocks.
static void decode_block(SpuVoice &v, const uint8_t *block) {
  static const int f0[5] = {0, 60, 115, 98, 122};
  static const int f1[5] = {0, 0, -52, -55, -60};
  int shift = block[0] & 0x0F;
  if (shift > 12) shift = 12;
  int filter = block[0] >> 4;
  if (filter > 4) filter = 0;
  const int32_t c0 = f0[filter], c1 = f1[filter];
  int32_t h1 = v.hist1, h2 = v.hist2;
  int16_t *out = &v.samples[3];
  for (int i = 0; i < 28; i += 2) {
    const uint8_t byte = block[2 + i / 2];
    // Each nibble in the top bits, sign-extended down to nibble << 12, then >> shift.
    const int32_t t0 = (int32_t)((uint32_t)byte << 28) >> (16 + shift);
    const int32_t s0 = spu_clamp16(t0 + ((c0 * h1 + c1 * h2 + 32) >> 6));
    const int32_t t1 = (int32_t)((uint32_t)(byte >> 4) << 28) >> (16 + shift);
    const int32_t s1 = spu_clamp16(t1 + ((c0 * s0 + c1 * h1 + 32) >> 6));
    out[i] = (int16_t)s0;
    out[i + 1] = (int16_t)s1;
    h2 = s0;
    h1 = s1;
  }
  v.hist1 = (int16_t)h1;
  v.hist2 = (int16_t)h2;
}

// The 16 bytes a voice plays next: sound RAM (taking part in the IRQ rule) or its mod
// bank, where unreadable data becomes a block that ends the voice at once.
static const uint8_t *fetch_block(const SpuVoice &v, uint32_t address) {
  static const uint8_t silent_end[16] = {0x00, ADPCM_FLAG_END};
  if (v.bank == 0) {
    spu_irq_check(address, address + 15);
    return g_spu.ram + address;
  }
  if (v.bank >= SPU_SAMPLE_BANKS) return silent_end;
  uint32_t length = 0;
  const uint8_t *data = spu_mod_bank_data(v.bank, &length);
  if (!data || length < 16 || address > length - 16) return silent_end;
  return data + address;
}

// Byte address of the block a voice fetches next: the loop address after an end flag,
// else the following block; past the last whole block it wraps to 0.
static uint32_t next_block_address(const SpuVoice &v) {
  const uint32_t address = (v.block_flags & ADPCM_FLAG_END) ? v.loop_addr & 0x7FFFF : (uint32_t)v.cur_addr & 0x7FFFF;
  return address > 0x7FFF0 ? 0 : address;
}

static void next_block(int record, SpuVoice &v) {
  const uint32_t address = next_block_address(v);
  if (v.block_flags & ADPCM_FLAG_END) {
    const bool repeat = v.block_flags & ADPCM_FLAG_REPEAT;
    spu_event_log(repeat ? SPU_EVENT_END_LOOP : SPU_EVENT_END_STOP, (uint8_t)record, 0, v.loop_addr, 0, 0, 0, 0);
    if (!repeat) {
      v.env_phase = SPU_ENV_RELEASE;
      v.env_counter = 0;
      v.env_level = 0;
    }
  }
  const uint8_t *block = fetch_block(v, address);
  std::memcpy(v.samples, &v.samples[28], 3 * sizeof v.samples[0]);
  decode_block(v, block);
  const uint8_t flags = block[1];
  const bool guest = record < SPU_GUEST_VOICES;
  if (flags & ADPCM_FLAG_LOOP_START) {
    v.loop_addr = address;
    if (guest) g_spu.regs[record * 8 + SPU_VR_REPEAT] = (uint16_t)(address / 8);
  }
  v.block_flags = flags;
  v.sample_index = 0;
  v.cur_addr = (int32_t)((address + 16) & 0x7FFFF);
  if (guest && (flags & ADPCM_FLAG_END)) g_spu.endx_latch |= 1u << record;
}

// The four kernel weights of each interpolation phase side by side.
struct GaussRows {
  int16_t w[256][4];
  constexpr GaussRows() : w() {
    for (int i = 0; i < 256; i++) {
      w[i][0] = spu_gauss_table[255 - i];
      w[i][1] = spu_gauss_table[511 - i];
      w[i][2] = spu_gauss_table[256 + i];
      w[i][3] = spu_gauss_table[i];
    }
  }
};
static constexpr GaussRows kGauss;

static inline int32_t interpolate(const int16_t *samples, int32_t index, uint32_t pitch_counter) {
  const int16_t *w = kGauss.w[(pitch_counter >> 4) & 0xFF];
  const int16_t *s = &samples[index];  // s(n-3) .. s(n)
#ifdef __SSE2__
  // Two pairwise multiply-adds; no pair can overflow with these weights.
  const __m128i p = _mm_madd_epi16(_mm_loadl_epi64((const __m128i *)w), _mm_loadl_epi64((const __m128i *)s));
  return (int16_t)((_mm_cvtsi128_si32(p) + _mm_cvtsi128_si32(_mm_srli_si128(p, 4))) >> 15);
#else
  return (int16_t)((w[0] * s[0] + w[1] * s[1] + w[2] * s[2] + w[3] * s[3]) >> 15);
#endif
}

// The envelope rate rule for a 7-bit rate r: the level step (from the base step of an
// increase or a decrease) and the counter increment, which never comes out 0; only the
// slowest setting of each kind stands still, which the caller decides.
struct EnvRate {
  int32_t step;
  int32_t inc;
};

static constexpr EnvRate env_rate(int r, bool decrease) {
  const int32_t base = decrease ? -8 + (r & 3) : 7 - (r & 3);
  const int32_t step = r < 44 ? base * (1 << (11 - (r >> 2))) : base;
  const int32_t inc = r < 48 ? 0x8000 : 0x8000 >> ((r >> 2) - 11);
  return {step, inc ? inc : 1};
}

struct EnvRateTable {
  EnvRate rate[2][128];
  constexpr EnvRateTable() : rate() {
    for (int r = 0; r < 128; r++) {
      rate[0][r] = env_rate(r, false);
      rate[1][r] = env_rate(r, true);
    }
  }
};

static constexpr EnvRateTable kEnvRates;

// The envelope rule shared by the ADSR phases and the volume sweeps, for the current
// level: the counter advances by `inc` each sample and, when it reaches 0x8000, restarts
// while the level moves by `step`. Exponential decreases scale with the level and
// exponential increases slow down above 0x6000.
static inline EnvRate env_rate_at(int32_t level, int r, bool decrease, bool exponential, bool slowest) {
  const EnvRate &rate = kEnvRates.rate[decrease][r];
  int32_t step = rate.step;
  int32_t inc = slowest ? 0 : rate.inc;
  if (exponential) {
    if (decrease) {
      step = (level * step) >> 15;
    } else if (level >= 0x6000) {
      if (r < 40) {
        step >>= 2;
      } else if (r < 44) {
        step >>= 1;
        inc = 0x4000;
      } else if (inc) {
        inc = (inc >> 2) ? inc >> 2 : 1;
      }
    }
  }
  return {step, inc};
}

// Counter steps of `inc` from `counter` (below 0x8000) until it reaches 0x8000 and the
// envelope ticks; more than `limit` when that is past `limit` (or never).
static inline int32_t env_steps_to_tick(int32_t counter, int32_t inc, int32_t limit) {
  if (inc <= 0) return limit + 1;
  return (0x8000 - counter + inc - 1) / inc;
}

// The counter after n steps of `inc` with every tick restarting it at 0 (the level held).
static inline int32_t env_counter_after(int32_t counter, int32_t inc, int32_t n) {
  const int32_t first = env_steps_to_tick(counter, inc, n);
  if (n < first) return counter + n * inc;
  return ((n - first) % env_steps_to_tick(0, inc, 0)) * inc;
}

static inline int16_t env_clamp(int32_t level) { return (int16_t)(level < 0 ? 0 : (level > 0x7FFF ? 0x7FFF : level)); }

// The rate of an ADSR phase at a level.
__attribute__((noinline)) static EnvRate adsr_rate(uint8_t phase, int32_t level, uint16_t lo, uint16_t hi) {
  int r;
  switch (phase) {
    case SPU_ENV_ATTACK: r = (lo >> 8) & 0x7F; return env_rate_at(level, r, false, lo & 0x8000, r == 0x7F);
    case SPU_ENV_DECAY: return env_rate_at(level, ((lo >> 4) & 0xF) * 4, true, true, false);
    case SPU_ENV_SUSTAIN: r = (hi >> 6) & 0x7F; return env_rate_at(level, r, hi & 0x4000, hi & 0x8000, r == 0x7F);
    default: r = (hi & 0x1F) * 4; return env_rate_at(level, r, true, hi & 0x20, r == 0x7C);
  }
}

// A voice's ADSR envelope over a run of samples. The rate of the current phase and level
// is worked out only when either changes, so a sample costs one counter step.
struct AdsrRun {
  uint16_t lo, hi;
  uint8_t phase;
  int16_t level;
  int32_t counter;
  EnvRate rate;
  bool decay_next;  // attack at the top: the next step enters the decay phase first
  bool done;        // released to silence: the voice ends after this sample

  AdsrRun(const SpuVoice &v, uint16_t lo_, uint16_t hi_)
      : lo(lo_), hi(hi_), phase(v.env_phase), level(v.env_level), counter(v.env_counter) {
    prepare();
  }
  void store(SpuVoice &v) const {
    v.env_phase = phase;
    v.env_level = level;
    v.env_counter = counter;
  }
  void prepare() {
    done = phase == SPU_ENV_RELEASE && level == 0;
    decay_next = phase == SPU_ENV_ATTACK && level == 0x7FFF;
    // Attack at the top reaches the slow path at once, which undoes the count.
    rate = decay_next ? EnvRate{0, 0x8000} : adsr_rate(phase, level, lo, hi);
  }
  void step() {
    counter += rate.inc;
    if (__builtin_expect(counter & 0x8000, 0)) tick();
  }
  // The level each of up to m samples plays at (before that sample's step), stepping the
  // envelope between ticks in one go; returns the samples played, fewer than m when the
  // voice ends.
  int levels(int32_t *out, int m) {
    if (done) {  // released to silence already: this sample is the last
      out[0] = level;
      step();
      return 1;
    }
    int j = 0;
    while (j < m) {
      const int32_t t = env_steps_to_tick(counter, rate.inc, m - j);
      const int n = t <= m - j ? (int)t : m - j;
      for (int i = 0; i < n; i++) out[j + i] = level;
      j += n;
      if (t > n) {
        counter += n * rate.inc;
        break;
      }
      counter += (n - 1) * rate.inc;
      step();  // the tick
      if (done) return j;
    }
    return m;
  }
  void tick() {
    if (decay_next) {
      counter -= rate.inc;
      phase = SPU_ENV_DECAY;
      prepare();
      counter += rate.inc;
      if (!(counter & 0x8000)) return;
    }
    counter = 0;
    const int16_t l = env_clamp(level + rate.step);
    if (l == level && phase != SPU_ENV_DECAY) return;  // held at a limit: same rate
    level = l;
    if (phase == SPU_ENV_DECAY && level < ((lo & 0xF) + 1) * 0x800) phase = SPU_ENV_SUSTAIN;
    prepare();
  }
};

// A volume register's sweep: the magnitude of a stored level (negated in the inverted
// phase) and the level stored after a tick from it.
static int32_t sweep_magnitude(uint16_t reg, int32_t level) { return env_clamp((reg & 0x1000) ? -level : level); }
static int16_t sweep_ticked(uint16_t reg, int32_t level, int32_t step) {
  const int16_t l = env_clamp(sweep_magnitude(reg, level) + step);
  return (reg & 0x1000) ? (int16_t)-l : l;
}

// A sweep's counter increment at a stored level and the level after its next tick.
struct SweepNext {
  int32_t inc;
  int32_t level;
};
__attribute__((noinline)) static SweepNext sweep_next(uint16_t reg, int32_t level) {
  const int r = reg & 0x7F;
  const EnvRate rate = env_rate_at(sweep_magnitude(reg, level), r, reg & 0x2000, reg & 0x4000, r == 0x7F);
  return {rate.inc, sweep_ticked(reg, level, rate.step)};
}

// A volume register over a run of samples: its fixed level, or its sweep envelope with
// the rate and the next level worked out only when the level changes.
struct SweepRun {
  uint16_t reg;
  int32_t volume;  // the level as stored in sweep mode; what the register stands for now
  int32_t counter;
  SweepNext next = {0, 0};

  SweepRun(const SpuVolumeEnvelope &env, uint16_t reg_) : reg(reg_), counter(env.counter) {
    volume = sweeping() ? env.level : (int16_t)(uint16_t)(reg << 1);
    if (sweeping()) next = sweep_next(reg, volume);
  }
  void store(SpuVolumeEnvelope &env) const {
    if (sweeping()) env.level = (int16_t)volume;
    env.counter = counter;
  }
  bool sweeping() const { return reg & 0x8000; }
  void step() {
    if (!sweeping()) return;
    counter += next.inc;
    if (!(counter & 0x8000)) return;
    counter = 0;
    if (next.level == volume) return;  // held at a limit
    volume = next.level;
    next = sweep_next(reg, volume);
  }
  // The volumes of m samples, each after that sample's step, stepping between ticks in
  // one go.
  void volumes(int32_t *out, int m) {
    int j = 0;
    while (j < m) {
      if (!sweeping() || next.level == volume) {  // fixed, or held at a limit
        if (sweeping()) counter = env_counter_after(counter, next.inc, m - j);
        for (; j < m; j++) out[j] = volume;
        return;
      }
      const int32_t t = env_steps_to_tick(counter, next.inc, m - j);
      const int n = t <= m - j ? (int)t - 1 : m - j;  // samples before the tick's
      for (int i = 0; i < n; i++) out[j + i] = volume;
      j += n;
      counter += n * next.inc;
      if (j == m) return;
      step();  // the tick
      out[j++] = volume;
    }
  }
};

void spu_sweep_skip(SpuVolumeEnvelope *env, uint16_t reg, int n) {
  SweepRun run(*env, reg);
  if (!run.sweeping()) return;  // a fixed volume has no envelope to step
  int32_t scratch[SPU_MIX_STRETCH];
  for (int k = 0; k < n; k += SPU_MIX_STRETCH) run.volumes(scratch, n - k < SPU_MIX_STRETCH ? n - k : SPU_MIX_STRETCH);
  run.store(*env);
}

void spu_sweep_levels(SpuVolumeEnvelope *env, uint16_t reg, int32_t *out, int n) {
  if (n <= 0) return;
  SweepRun run(*env, reg);
  out[0] = run.volume;
  run.volumes(out + 1, n - 1);  // sample j plays at the volume left by the step of j - 1
  run.step();
  run.store(*env);
}

// The sound RAM a block fetch may read that the mixer writes later in the batch: the
// capture buffers always, the reverb work area while reverb writes are on.
struct FetchHazard {
  uint32_t reverb_base;  // first byte written by reverb; past the end when it writes none
  bool any(const SpuVoice &v) const {
    if (v.bank != 0) return false;
    const uint32_t a = next_block_address(v);
    return a < 0x1000 || a + 16 > reverb_base;
  }
};

static FetchHazard fetch_hazard() {
  const bool reverb = g_spu.regs[SPU_R_CTRL] & SPU_CTRL_REVERB_ENABLE;
  return {reverb ? ((uint32_t)g_spu.regs[SPU_R_REV_BASE] * 8u) & ~1u : SPU_RAM_BYTES};
}

static int s_rendered[SPU_VOICE_RECORDS];  // per record: samples of the batch rendered

void spu_voices_begin() {
  std::memset(s_rendered, 0, sizeof s_rendered);
}

// Samples [k, end) of voice record r (end - k at most SPU_MIX_STRETCH): volume sweeps,
// then (while the voice is active) its output into the sums. Stops early, before
// sweeping, at a block fetch that must wait for samples from `mixed` on to be mixed.
// Returns where it stopped. Each run of samples within one block goes in passes: sample
// positions, envelope, volumes, then the interpolated and scaled output.
template <bool Noise, bool Reverb, bool Capture>
static int render_voice(int r, const uint16_t *regs, SpuBatchSums &s, int k, int end, int mixed,
                        const FetchHazard &hazard) {
  SpuVoice &v = g_spu.voices[r];
  SweepRun vol_l(g_spu.voice_env[r][0], regs[SPU_VR_VOL_L]), vol_r(g_spu.voice_env[r][1], regs[SPU_VR_VOL_R]);
  AdsrRun env(v, regs[SPU_VR_ADSR_LO], regs[SPU_VR_ADSR_HI]);
  const uint32_t pitch = regs[SPU_VR_PITCH] & 0x3FFF;
  int32_t *capture = r == 1 ? s.capture1 : s.capture3;
  int32_t(*sum)[2] = Reverb ? s.reverb : s.dry;
  int32_t level[SPU_MIX_STRETCH], vl[SPU_MIX_STRETCH], vr[SPU_MIX_STRETCH];  // per sample of a run
  bool active = v.active;
  while (k < end && active) {
    if (v.sample_index > 27) {
      if (k > mixed && hazard.any(v)) break;
      env.store(v);
      next_block(r, v);  // an end without repeat moves the envelope to release
      env = AdsrRun(v, env.lo, env.hi);
    }
    // The samples until the block is used up. Sample j of the run plays from the block
    // index i0 + (pc0 + j x pitch) / 4096 (i0 itself for j = 0: whole samples a counter
    // carried into the block are left at its first step), so the run ends before the
    // first j whose index passes 27.
    const int32_t i0 = v.sample_index;
    const uint32_t pc0 = v.pitch_counter;
    int m = end - k;
    const int64_t room = ((int64_t)(28 - i0) << 12) - pc0;
    if (room <= 0)
      m = 1;
    else if (pitch && 1 + (room - 1) / pitch < m)
      m = (int)(1 + (room - 1) / pitch);
    // The envelope, which may end the voice within the run.
    const int played = env.levels(level, m);
    if (env.done) {
      m = played;
      active = false;
    }
    vol_l.volumes(vl, m);
    vol_r.volumes(vr, m);
    const int16_t *samples = v.samples;
    uint32_t acc = pc0;
    for (int j = 0; j < m; j++, acc += pitch) {
      const int32_t index = j ? i0 + (int32_t)(acc >> 12) : i0;
      const int32_t raw = Noise ? s.noise[k + j] : interpolate(samples, index, acc);
      const int32_t out = (raw * level[j]) >> 15;  // the level is 0..0x7FFF: no clamp needed
      if (Capture) capture[k + j] = out;
      sum[k + j][0] += (vl[j] * out) >> 15;
      sum[k + j][1] += (vr[j] * out) >> 15;
    }
    if (__builtin_expect(spu_shadow_tapping(), 0)) {  // what the float mix replays
      uint32_t a = pc0;
      for (int j = 0; j < m; j++, a += pitch)
        spu_shadow_tap_voice(r, k + j, samples, j ? i0 + (int32_t)(a >> 12) : i0, a, level[j], vl[j], vr[j]);
    }
    // After the run: the counter keeps what a step past the block's end leaves over.
    const uint32_t whole = acc >> 12;
    if (i0 + (int32_t)whole >= 28) {
      v.sample_index = 28;
      v.pitch_counter = acc - ((uint32_t)(28 - i0) << 12);
    } else {
      v.sample_index = i0 + (int32_t)whole;
      v.pitch_counter = acc & 0xFFF;
    }
    k += m;
  }
  env.store(v);
  v.active = active;
  if (!active && (vol_l.sweeping() || vol_r.sweeping()))
    for (; k < end; k++) {
      vol_l.step();
      vol_r.step();
    }
  vol_l.store(g_spu.voice_env[r][0]);
  vol_r.store(g_spu.voice_env[r][1]);
  return active ? k : end;
}

int spu_voices_render(const SpuBatchVoices &b, SpuBatchSums &s, int end, int mixed) {
  const FetchHazard hazard = fetch_hazard();
  int first = end;
  for (int r = 0; r < b.records; r++) {
    int &k = s_rendered[r];
    if (k < end) {
      const bool noise = (b.noise_mask >> r) & 1, reverb = (b.reverb_mask >> r) & 1, capture = r == 1 || r == 3;
      const int code = noise | reverb << 1 | capture << 2;
      switch (code) {
#define SPU_RENDER_CASE(c) \
  case c: k = render_voice<(c & 1) != 0, (c & 2) != 0, (c & 4) != 0>(r, b.regs[r], s, k, end, mixed, hazard); break;
        SPU_RENDER_CASE(0) SPU_RENDER_CASE(1) SPU_RENDER_CASE(2) SPU_RENDER_CASE(3)
        SPU_RENDER_CASE(4) SPU_RENDER_CASE(5) SPU_RENDER_CASE(6) SPU_RENDER_CASE(7)
#undef SPU_RENDER_CASE
      }
    }
    if (k < first) first = k;
  }
  return first;
}

void spu_batch_voices(SpuBatchVoices &b) {
  b.records = spu_mod_private_layer_on() ? SPU_VOICE_RECORDS : SPU_GUEST_VOICES;
  bool any = false;
  for (int r = 0; r < b.records; r++) {
    b.regs[r] = spu_voice_regs(r);
    any |= g_spu.voices[r].active != 0;
  }
  b.voice_path = any || spu_shadow_enabled();
  b.noise_mask = g_spu.regs[SPU_R_NOISE_LO] | (uint64_t)(g_spu.regs[SPU_R_NOISE_HI] & 0xFF) << 16;
  b.reverb_mask = g_spu.regs[SPU_R_REVERB_LO] | (uint64_t)(g_spu.regs[SPU_R_REVERB_HI] & 0xFF) << 16;
  for (int p = 0; p + SPU_GUEST_VOICES < b.records; p++) {
    const uint8_t mode = spu_mod_private_voice_mode(p);
    if (mode & 1) b.noise_mask |= 1ull << (SPU_GUEST_VOICES + p);
    if (mode & 2) b.reverb_mask |= 1ull << (SPU_GUEST_VOICES + p);
  }
}

// From shift change to shift change: the samples whose countdown keeps the timer at 0 or
// above all play the same output, so they go in one step.
void spu_noise_run(uint16_t ctrl, int16_t *out, int n) {
  const int32_t dec = 4 + ((ctrl >> 8) & 3);
  const int32_t period = 0x20000 >> ((ctrl >> 10) & 0xF);
  uint16_t l = g_spu.noise_lfsr;
  int32_t timer = g_spu.noise_timer;
  int k = 0;
  while (k < n) {
    const int32_t still = timer < 0 ? 0 : timer / dec;  // samples before the one that shifts
    if (still >= n - k) {
      if (out) std::fill_n(out + k, n - k, (int16_t)l);
      timer -= (n - k) * dec;
      break;
    }
    if (out) std::fill_n(out + k, still + 1, (int16_t)l);
    k += still + 1;
    timer -= (still + 1) * dec;
    const uint16_t bit = ((l >> 15) ^ (l >> 12) ^ (l >> 11) ^ (l >> 10) ^ 1) & 1;
    l = (uint16_t)((l << 1) | bit);
    timer += period;
    if (timer < 0) timer += period;
  }
  g_spu.noise_lfsr = l;
  g_spu.noise_timer = timer;
}
