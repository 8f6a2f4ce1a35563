// SPU voice rendering: ADPCM block fetch and decode, loop and end flags, Gaussian
// interpolation (or the noise generator), the ADSR envelope, the volume sweeps, the
// pitch counter and the sum of the voices into one output sample. Owns the envelope
// rate rule shared by ADSR and sweeps.
#include <cstring>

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
  for (int i = 0; i < 28; i++) {
    // The nibble in the top bits, sign-extended down to nibble << 12, then >> shift.
    const uint32_t top = (uint32_t)(block[2 + i / 2] >> ((i & 1) * 4)) << 28;
    const int32_t t = (int32_t)top >> (16 + shift);
    const int32_t s = spu_clamp16(t + ((c0 * h1 + c1 * h2 + 32) >> 6));
    out[i] = (int16_t)s;
    h2 = h1;
    h1 = s;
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

static void next_block(int record, SpuVoice &v) {
  uint32_t address;
  if (v.block_flags & ADPCM_FLAG_END) {
    const bool repeat = v.block_flags & ADPCM_FLAG_REPEAT;
    spu_event_log(repeat ? SPU_EVENT_END_LOOP : SPU_EVENT_END_STOP, (uint8_t)record, 0, v.loop_addr, 0, 0, 0, 0);
    address = v.loop_addr & 0x7FFFF;
    if (!repeat) {
      v.env_phase = SPU_ENV_RELEASE;
      v.env_counter = 0;
      v.env_level = 0;
    }
  } else {
    address = (uint32_t)v.cur_addr & 0x7FFFF;
  }
  if (address > 0x7FFF0) address = 0;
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

static int32_t interpolate(const SpuVoice &v) {
  const int i = (int)((v.pitch_counter >> 4) & 0xFF);
  const int16_t *s = &v.samples[v.sample_index];  // s(n-3) .. s(n)
  const int32_t sum = spu_gauss_table[255 - i] * s[0] + spu_gauss_table[511 - i] * s[1] +
                      spu_gauss_table[256 + i] * s[2] + spu_gauss_table[i] * s[3];
  return (int16_t)(sum >> 15);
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

// One envelope tick, shared by the ADSR phases and the volume sweeps: the counter paces
// the level changes; exponential decreases scale with the level and exponential
// increases slow down above 0x6000. Returns 1 when the level changed.
static inline int env_tick(int16_t &level, int32_t &counter, int r, bool decrease, bool exponential,
                           bool slowest) {
  const EnvRate &rate = kEnvRates.rate[decrease][r];
  int32_t step = rate.step;
  int32_t inc = slowest ? 0 : rate.inc;
  const int32_t l = level;
  if (exponential) {
    if (decrease) {
      step = (l * step) >> 15;
    } else if (l >= 0x6000) {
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
  counter += inc;
  if (!(counter & 0x8000)) return 0;
  counter = 0;
  const int32_t nl = l + step;
  level = (int16_t)(nl < 0 ? 0 : (nl > 0x7FFF ? 0x7FFF : nl));
  return 1;
}

static void adsr_step(uint8_t &phase, int16_t &level, int32_t &counter, uint16_t lo, uint16_t hi) {
  if (phase == SPU_ENV_ATTACK) {
    if (level != 0x7FFF) {
      const int r = (lo >> 8) & 0x7F;
      env_tick(level, counter, r, false, lo & 0x8000, r == 0x7F);
      return;
    }
    phase = SPU_ENV_DECAY;
  }
  switch (phase) {
    case SPU_ENV_DECAY:
      if (env_tick(level, counter, ((lo >> 4) & 0xF) * 4, true, true, false) && level < ((lo & 0xF) + 1) * 0x800)
        phase = SPU_ENV_SUSTAIN;
      break;
    case SPU_ENV_SUSTAIN: {
      const int r = (hi >> 6) & 0x7F;
      env_tick(level, counter, r, hi & 0x4000, hi & 0x8000, r == 0x7F);
      break;
    }
    default: {
      const int r = (hi & 0x1F) * 4;
      env_tick(level, counter, r, true, hi & 0x20, r == 0x7C);
      break;
    }
  }
}

static inline void sweep_step(SpuVolumeEnvelope &env, uint16_t reg) {
  if (!(reg & 0x8000)) return;
  const bool inverted = reg & 0x1000;
  const int32_t v = inverted ? -env.level : env.level;
  int16_t level = (int16_t)(v < 0 ? 0 : (v > 0x7FFF ? 0x7FFF : v));
  const int r = reg & 0x7F;
  if (!env_tick(level, env.counter, r, reg & 0x2000, reg & 0x4000, r == 0x7F)) return;
  env.level = inverted ? (int16_t)-level : level;
}

void sweep_env_step(SpuVolumeEnvelope *env, uint16_t reg) { sweep_step(*env, reg); }

// One output sample of an active voice; returns the voice output before volume.
static int32_t voice_step(int record, const uint16_t *regs, bool noise) {
  // Registers first: the voice's own stores below may alias them.
  const uint16_t adsr_lo = regs[SPU_VR_ADSR_LO], adsr_hi = regs[SPU_VR_ADSR_HI];
  const uint32_t pitch = regs[SPU_VR_PITCH] & 0x3FFF;
  SpuVoice &v = g_spu.voices[record];
  if (v.sample_index > 27) next_block(record, v);
  const int32_t raw = noise ? (int16_t)g_spu.noise_lfsr : interpolate(v);
  int16_t level = v.env_level;
  int32_t counter = v.env_counter;
  uint8_t phase = v.env_phase;
  const int32_t out = spu_clamp16((raw * level) >> 15);
  adsr_step(phase, level, counter, adsr_lo, adsr_hi);
  v.env_level = level;
  v.env_counter = counter;
  v.env_phase = phase;
  if (phase == SPU_ENV_RELEASE && level == 0) v.active = 0;
  // Whole samples leave the counter until the block is used up; the rest carries over.
  const int32_t index = v.sample_index;
  uint32_t pc = v.pitch_counter + pitch;
  uint32_t whole = pc >> 12;
  if (whole > (uint32_t)(28 - index)) whole = (uint32_t)(28 - index);
  v.pitch_counter = pc - (whole << 12);
  v.sample_index = index + (int32_t)whole;
  return out;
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

void spu_mix_voices(const SpuBatchVoices &b, SpuSampleSums &s) {
  for (int r = 0; r < b.records; r++) {
    sweep_step(g_spu.voice_env[r][0], b.regs[r][SPU_VR_VOL_L]);
    sweep_step(g_spu.voice_env[r][1], b.regs[r][SPU_VR_VOL_R]);
  }
  for (int r = 0; r < b.records; r++) {
    if (!g_spu.voices[r].active) continue;
    const int32_t e = voice_step(r, b.regs[r], (b.noise_mask >> r) & 1);
    if (r == 1) s.capture1 = e;
    if (r == 3) s.capture3 = e;
    if (!e) continue;
    const int32_t l = (spu_current_volume(b.regs[r][SPU_VR_VOL_L], g_spu.voice_env[r][0]) * e) >> 15;
    const int32_t rr = (spu_current_volume(b.regs[r][SPU_VR_VOL_R], g_spu.voice_env[r][1]) * e) >> 15;
    s.dry_l += l;
    s.dry_r += rr;
    if ((b.reverb_mask >> r) & 1) {
      s.rev_l += l;
      s.rev_r += rr;
    }
  }
}

void spu_noise_step(uint16_t ctrl) {
  g_spu.noise_timer -= 4 + ((ctrl >> 8) & 3);
  if (g_spu.noise_timer >= 0) return;
  const uint16_t l = g_spu.noise_lfsr;
  const uint16_t bit = ((l >> 15) ^ (l >> 12) ^ (l >> 11) ^ (l >> 10) ^ 1) & 1;
  g_spu.noise_lfsr = (uint16_t)((l << 1) | bit);
  const int32_t period = 0x20000 >> ((ctrl >> 10) & 0xF);
  g_spu.noise_timer += period;
  if (g_spu.noise_timer < 0) g_spu.noise_timer += period;
}
