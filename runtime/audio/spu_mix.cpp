// SPU mixing and output: the lazy catch-up at 768 guest cycles per 44.1 kHz stereo
// sample, the per-sample order of voices, CD audio, capture buffers, noise, reverb and
// main volume, the CD-audio input ring and the 16,384-frame output ring.
#include <cstring>

#include "runtime/audio/spu_shadow.h"
#include "runtime/audio/spu_state.h"
#include "runtime/core/timing.h"
#include "runtime/audio/audio_trace.h"

SpuCdRing g_spu_cd;

static uint64_t s_clock;  // guest cycle of the last sample boundary mixed
static uint8_t s_clock_valid;
static uint8_t s_catching_up;
static int (*s_output_suppressed)();

static int16_t s_out[SPU_OUTPUT_RING_FRAMES][2];
static uint32_t s_out_head;
static uint32_t s_out_count;
static uint64_t s_out_drops;

#define OUT_MASK (SPU_OUTPUT_RING_FRAMES - 1)

void spu_mix_reset() {
  s_clock = 0;
  s_clock_valid = 0;
  s_catching_up = 0;
  s_out_head = 0;
  s_out_count = 0;
  s_out_drops = 0;
}

void spu_set_output_gate(int (*gate)()) { s_output_suppressed = gate; }

uint32_t spu_mix_phase() {
  const uint64_t now = psx_get_cycle_count();
  return s_clock_valid && now >= s_clock ? (uint32_t)((now - s_clock) % SPU_CYCLES_PER_SAMPLE) : 0;
}

void spu_mix_restore_phase(uint32_t phase) {
  const uint64_t now = psx_get_cycle_count();
  s_clock = now < phase ? now : now - phase;
  s_clock_valid = 1;
  s_out_head = 0;
  s_out_count = 0;
}

static void capture_write(uint32_t address, int32_t sample) {
  spu_irq_check(address, address + 1);
  g_spu.ram[address] = (uint8_t)sample;
  g_spu.ram[address + 1] = (uint8_t)((uint32_t)sample >> 8);
}

// Pops the next CD frame (whatever the control bits say) and mixes it when CD audio is on.
static void mix_cd(uint16_t ctrl, int32_t *dry_l, int32_t *dry_r, int32_t *rev_l, int32_t *rev_r, int32_t *cl,
                   int32_t *cr) {
  SpuCdRing &cd = g_spu_cd;
  *cl = *cr = 0;
  if (cd.frame_count) {
    *cl = cd.frames[cd.read_pos][0];
    *cr = cd.frames[cd.read_pos][1];
    cd.read_pos = cd.read_pos + 1 == SPU_CD_RING_FRAMES ? 0 : cd.read_pos + 1;
    cd.frame_count--;
  } else if ((ctrl & SPU_CTRL_CD_ENABLE) && cd.push_frames) {
    cd.underflow_frames++;
  }
  if (!(ctrl & SPU_CTRL_CD_ENABLE)) return;
  const int32_t l = (*cl * (int16_t)g_spu.regs[SPU_R_CD_VOL_L]) >> 15;
  const int32_t r = (*cr * (int16_t)g_spu.regs[SPU_R_CD_VOL_R]) >> 15;
  *dry_l += l;
  *dry_r += r;
  if (ctrl & SPU_CTRL_CD_REVERB) {
    *rev_l += l;
    *rev_r += r;
  }
}

// Reverb runs every second sample on the average of two inputs; in between the output
// is the previous one, and after a step the mean of the previous and the new one.
static void mix_reverb(uint16_t ctrl, int32_t in_l, int32_t in_r, int32_t *out_l, int32_t *out_r) {
  if (g_spu.rev_phase == 0) {
    g_spu.rev_in_hold_l = in_l;
    g_spu.rev_in_hold_r = in_r;
    *out_l = g_spu.rev_out_l;
    *out_r = g_spu.rev_out_r;
    g_spu.rev_phase = 1;
    return;
  }
  const int32_t prev_l = g_spu.rev_out_l, prev_r = g_spu.rev_out_r;
  reverb_step(spu_clamp16((in_l + g_spu.rev_in_hold_l) >> 1), spu_clamp16((in_r + g_spu.rev_in_hold_r) >> 1),
              (ctrl & SPU_CTRL_REVERB_ENABLE) != 0);
  *out_l = (prev_l + g_spu.rev_out_l) >> 1;
  *out_r = (prev_r + g_spu.rev_out_r) >> 1;
  g_spu.rev_phase = 0;
}

static int32_t final_sample(int32_t dry, int32_t reverb, int32_t main_volume) {
  const int32_t s = (spu_clamp16(dry + reverb) * main_volume) >> 15;
  return s > 0x7FFF ? 0x7FFF : s;
}

// Sample k with the SPU enabled, its voices already in the sums: main volume, CD audio,
// capture buffers and reverb. The voice-only sums go to *voice_sum.
static void mix_sample(uint16_t ctrl, SpuBatchSums &s, int k, int16_t *out, int16_t *voice_sum, bool tap) {
  const int32_t main_l = spu_current_volume(g_spu.regs[SPU_R_MAIN_VOL_L], g_spu.main_env[0]);
  const int32_t main_r = spu_current_volume(g_spu.regs[SPU_R_MAIN_VOL_R], g_spu.main_env[1]);
  sweep_env_step(&g_spu.main_env[0], g_spu.regs[SPU_R_MAIN_VOL_L]);
  sweep_env_step(&g_spu.main_env[1], g_spu.regs[SPU_R_MAIN_VOL_R]);
  if (tap) spu_shadow_tap_main(k, main_l, main_r);

  int32_t rev_l = s.reverb[k][0], rev_r = s.reverb[k][1];
  int32_t dry_l = rev_l + s.dry[k][0], dry_r = rev_r + s.dry[k][1];
  voice_sum[0] = (int16_t)spu_clamp16(dry_l);
  voice_sum[1] = (int16_t)spu_clamp16(dry_r);

  int32_t cl, cr;
  mix_cd(ctrl, &dry_l, &dry_r, &rev_l, &rev_r, &cl, &cr);

  const uint32_t p = g_spu.capture_pos;
  capture_write(p, cl);
  capture_write(0x400 + p, cr);
  capture_write(0x800 + p, s.capture1[k]);
  capture_write(0xC00 + p, s.capture3[k]);
  g_spu.capture_pos = (p + 2) & 0x3FF;

  int32_t out_l, out_r;
  mix_reverb(ctrl, rev_l, rev_r, &out_l, &out_r);
  out[0] = (int16_t)final_sample(dry_l, out_l, main_l);
  out[1] = (int16_t)final_sample(dry_r, out_r, main_r);
}

// n samples with the SPU enabled. Voices are rendered one at a time over a stretch of
// samples small enough for the sums to stay in cache, then the rest of the mix follows
// sample by sample; a voice that is about to fetch sound RAM the mix still writes waits
// until the mix has caught up with it.
static void mix_enabled(uint16_t ctrl, int16_t *out, int16_t *voice_sums, int n) {
  static SpuBatchSums s;
  SpuBatchVoices b;
  spu_batch_voices(b);
  std::memset(s.reverb, 0, (size_t)n * sizeof s.reverb[0]);
  std::memset(s.dry, 0, (size_t)n * sizeof s.dry[0]);
  std::memset(s.capture1, 0, (size_t)n * sizeof s.capture1[0]);
  std::memset(s.capture3, 0, (size_t)n * sizeof s.capture3[0]);
  for (int k = 0; k < n; k++) {
    s.noise[k] = (int16_t)g_spu.noise_lfsr;
    spu_noise_step(ctrl);
  }
  int mixed = 0;
  const bool tap = spu_shadow_tapping();
  if (b.voice_path) spu_voices_begin();
  while (mixed < n) {
    const int end = mixed + SPU_MIX_STRETCH < n ? mixed + SPU_MIX_STRETCH : n;
    const int ready = b.voice_path ? spu_voices_render(b, s, end, mixed) : end;
    for (; mixed < ready; mixed++) mix_sample(ctrl, s, mixed, out + 2 * mixed, voice_sums + 2 * mixed, tap);
  }
}

static void mix_batch(int16_t *out, int n) {
  static int16_t voice_sums[SPU_BATCH_FRAMES * 2];
  const uint16_t ctrl = g_spu.regs[SPU_R_CTRL];
  const int enabled_frames = (ctrl & SPU_CTRL_ENABLE) ? n : 0;
  spu_shadow_tap_begin(n, enabled_frames != 0);
  if (enabled_frames)
    mix_enabled(ctrl, out, voice_sums, n);
  else
    std::memset(out, 0, (size_t)n * 2 * sizeof out[0]);
  int32_t batch_peak = 0;
  for (int k = 0; k < n; k++) {
    const int16_t *f = out + 2 * k;
    if (f[0] || f[1]) g_spu.nonzero_frames++;
    const int32_t ml = f[0] < 0 ? -f[0] : f[0], mr = f[1] < 0 ? -f[1] : f[1];
    if (ml > batch_peak) batch_peak = ml;
    if (mr > batch_peak) batch_peak = mr;
  }
  audio_trace_pcm(AUDIO_TAP_VOICE_SUM, voice_sums, enabled_frames);
  g_spu.render_frames += (uint64_t)n;
  g_spu.last_peak = batch_peak;
  if (batch_peak > g_spu.peak) g_spu.peak = batch_peak;
  spu_shadow_process(out, n);
  audio_trace_pcm(AUDIO_TAP_SPU_OUT, out, n);
}

static void output_append(const int16_t *frames, int n) {
  for (int k = 0; k < n; k++) {
    if (s_out_count == SPU_OUTPUT_RING_FRAMES) {
      s_out_head = (s_out_head + 1) & OUT_MASK;
      s_out_count--;
      s_out_drops++;
    }
    int16_t *slot = s_out[(s_out_head + s_out_count) & OUT_MASK];
    slot[0] = frames[2 * k];
    slot[1] = frames[2 * k + 1];
    s_out_count++;
  }
}

void spu_catch_up() {
  const uint64_t now = psx_get_cycle_count();
  if (!s_clock_valid) {
    s_clock = now;
    s_clock_valid = 1;
  }
  if (now < s_clock) {
    s_clock = now;
    return;
  }
  if (now - s_clock < SPU_CYCLES_PER_SAMPLE || s_catching_up) return;
  s_catching_up = 1;
  uint64_t n = (now - s_clock) / SPU_CYCLES_PER_SAMPLE;
  s_clock += n * SPU_CYCLES_PER_SAMPLE;
  const bool suppressed = s_output_suppressed && s_output_suppressed() != 0;
  static int16_t block[SPU_BATCH_FRAMES * 2];
  while (n > 0) {
    const int batch = n < SPU_BATCH_FRAMES ? (int)n : SPU_BATCH_FRAMES;
    mix_batch(block, batch);
    if (!suppressed) output_append(block, batch);
    n -= (uint64_t)batch;
  }
  s_catching_up = 0;
}

int spu_output_available() { return (int)s_out_count; }

int spu_output_pop(int16_t *destination, int frames) {
  if (!destination || frames <= 0) return 0;
  const int n = frames < (int)s_out_count ? frames : (int)s_out_count;
  for (int k = 0; k < n; k++) {
    const int16_t *slot = s_out[(s_out_head + (uint32_t)k) & OUT_MASK];
    destination[2 * k] = slot[0];
    destination[2 * k + 1] = slot[1];
  }
  spu_output_drop(n);
  return n;
}

void spu_output_drop(int frames) {
  if (frames <= 0) return;
  const uint32_t n = (uint32_t)frames < s_out_count ? (uint32_t)frames : s_out_count;
  s_out_head = (s_out_head + n) & OUT_MASK;
  s_out_count -= n;
}

void spu_output_flush() {
  s_out_head = 0;
  s_out_count = 0;
}

uint64_t spu_output_overflow_drops() { return s_out_drops; }

void spu_cd_audio_push(const int16_t *frames, int count) {
  spu_catch_up();
  if (count <= 0 || !frames) return;
  SpuCdRing &cd = g_spu_cd;
  uint32_t n = (uint32_t)count;
  const int16_t *src = frames;
  if (n > SPU_CD_RING_FRAMES) {
    cd.overflow_frames += n - SPU_CD_RING_FRAMES;
    src += 2 * (size_t)(n - SPU_CD_RING_FRAMES);
    n = SPU_CD_RING_FRAMES;
  }
  if (cd.frame_count + n > SPU_CD_RING_FRAMES) {
    const uint32_t drop = cd.frame_count + n - SPU_CD_RING_FRAMES;
    cd.read_pos = (cd.read_pos + drop) % SPU_CD_RING_FRAMES;
    cd.frame_count -= drop;
    cd.overflow_frames += drop;
  }
  uint32_t done = 0;
  while (done < n) {
    const uint32_t room = SPU_CD_RING_FRAMES - cd.write_pos;
    const uint32_t chunk = n - done < room ? n - done : room;
    std::memcpy(cd.frames[cd.write_pos], src + 2 * (size_t)done, chunk * sizeof cd.frames[0]);
    cd.write_pos = (cd.write_pos + chunk) % SPU_CD_RING_FRAMES;
    done += chunk;
  }
  cd.frame_count += n;
  cd.push_frames += (uint64_t)count;
  audio_trace_pcm(AUDIO_TAP_CD_IN, frames, count);
  audio_trace_event(AUDIO_TRACE_CD_PUSH, (uint32_t)psx_get_cycle_count(), cd.frame_count);
}

// The frames stay: only the frame_count frames from read_pos are ever read.
void spu_cd_audio_reset() {
  SpuCdRing &cd = g_spu_cd;
  cd.read_pos = cd.write_pos = cd.frame_count = 0;
  cd.push_frames = cd.overflow_frames = cd.underflow_frames = 0;
}
