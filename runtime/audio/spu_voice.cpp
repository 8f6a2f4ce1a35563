// SPU voice rendering: ADPCM block fetch and decode, loop and end flags, Gaussian
// interpolation (or the noise generator), the ADSR envelope, the volume sweeps and the
// pitch counter. Owns the envelope rate rule shared by ADSR and sweeps.
#include <cstring>

#include "runtime/audio/spu_gauss_table.h"
#include "runtime/audio/spu_state.h"
#include "runtime/debug/spu_diag.h"
#include "runtime/mods/spu_banks.h"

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
  int32_t h1 = v.hist1, h2 = v.hist2;
  for (int i = 0; i < 28; i++) {
    const int nibble = (block[2 + i / 2] >> ((i & 1) * 4)) & 0x0F;
    const int32_t t = (int32_t)(int16_t)(uint16_t)(nibble << 12) >> shift;
    const int32_t p = (f0[filter] * h1 + f1[filter] * h2 + 32) >> 6;
    const int32_t s = spu_clamp16(t + p);
    v.samples[3 + i] = (int16_t)s;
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
  const uint8_t *data = spu_bank_data(v.bank, &length);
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

// One envelope tick for a 7-bit rate r. Decrease and increase steps, the exponential
// curves and the counter that paces level changes are common to ADSR and sweeps. A
// setting that is the slowest of its kind never moves. Returns 1 when the level changed.
static inline int env_tick(int16_t *level, int32_t *counter, int r, bool decrease, bool exponential, bool slowest) {
  const int32_t base = decrease ? -8 + (r & 3) : 7 - (r & 3);
  int32_t step = r < 44 ? base * (1 << (11 - (r >> 2))) : base;
  int32_t inc = r < 48 ? 0x8000 : 0x8000 >> ((r >> 2) - 11);
  if (inc == 0 && !slowest) inc = 1;
  const int32_t l = *level;
  if (exponential) {
    if (decrease) {
      step = (l * step) >> 15;
    } else if (l >= 0x6000) {
      if (r < 40) {
        step >>= 2;
      } else if (r < 44) {
        step >>= 1;
        inc = 0x4000;
      } else {
        inc >>= 2;
        if (inc == 0 && !slowest) inc = 1;
      }
    }
  }
  *counter += inc;
  if (!(*counter & 0x8000)) return 0;
  *counter = 0;
  const int32_t nl = l + step;
  *level = (int16_t)(nl < 0 ? 0 : (nl > 0x7FFF ? 0x7FFF : nl));
  return 1;
}

static void adsr_step(SpuVoice &v, uint16_t lo, uint16_t hi) {
  if (v.env_phase == SPU_ENV_ATTACK) {
    if (v.env_level != 0x7FFF) {
      const int r = (lo >> 8) & 0x7F;
      env_tick(&v.env_level, &v.env_counter, r, false, lo & 0x8000, r == 0x7F);
      return;
    }
    v.env_phase = SPU_ENV_DECAY;
  }
  switch (v.env_phase) {
    case SPU_ENV_DECAY:
      if (env_tick(&v.env_level, &v.env_counter, ((lo >> 4) & 0xF) * 4, true, true, false) &&
          v.env_level < ((lo & 0xF) + 1) * 0x800)
        v.env_phase = SPU_ENV_SUSTAIN;
      break;
    case SPU_ENV_SUSTAIN: {
      const int r = (hi >> 6) & 0x7F;
      env_tick(&v.env_level, &v.env_counter, r, hi & 0x4000, hi & 0x8000, r == 0x7F);
      break;
    }
    default: {
      const int r = (hi & 0x1F) * 4;
      env_tick(&v.env_level, &v.env_counter, r, true, hi & 0x20, r == 0x7C);
      break;
    }
  }
}

void sweep_env_step(SpuVolumeEnvelope *env, uint16_t reg) {
  if (!(reg & 0x8000)) return;
  const bool inverted = reg & 0x1000;
  int32_t v = inverted ? -env->level : env->level;
  int16_t level = (int16_t)(v < 0 ? 0 : (v > 0x7FFF ? 0x7FFF : v));
  const int r = reg & 0x7F;
  if (!env_tick(&level, &env->counter, r, reg & 0x2000, reg & 0x4000, r == 0x7F)) return;
  env->level = inverted ? (int16_t)-level : level;
}

int32_t spu_voice_step(int record, const uint16_t *regs, bool noise) {
  SpuVoice &v = g_spu.voices[record];
  if (v.sample_index > 27) next_block(record, v);
  const int32_t raw = noise ? (int16_t)g_spu.noise_lfsr : interpolate(v);
  const int32_t out = spu_clamp16((raw * v.env_level) >> 15);
  adsr_step(v, regs[SPU_VR_ADSR_LO], regs[SPU_VR_ADSR_HI]);
  if (v.env_phase == SPU_ENV_RELEASE && v.env_level == 0) v.active = 0;
  // Whole samples leave the counter until the block is used up; the rest carries over.
  v.pitch_counter += regs[SPU_VR_PITCH] & 0x3FFF;
  uint32_t whole = v.pitch_counter >> 12;
  if (whole > (uint32_t)(28 - v.sample_index)) whole = (uint32_t)(28 - v.sample_index);
  v.pitch_counter -= whole << 12;
  v.sample_index += (int32_t)whole;
  return out;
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
