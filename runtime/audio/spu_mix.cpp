// SPU mixing and output: the lazy catch-up at 768 guest cycles per 44.1 kHz stereo
// sample, the per-sample order of voices, CD audio, capture buffers, noise, reverb and
// main volume, the CD-audio input ring and the 16,384-frame output ring.
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

// The ring from frame i on, as bytes (copies run over several frames).
static unsigned char *out_slot(uint32_t i) { return reinterpret_cast<unsigned char *>(s_out) + i * sizeof s_out[0]; }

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

// The capture buffers' 16-bit store, under the IRQ rule while an IRQ can still be raised
// (once one is, none can be again until the guest acknowledges it).
static inline void capture_write(uint32_t address, int32_t sample, bool irq) {
  if (irq) spu_irq_check(address, address + 1);
  const int16_t v = (int16_t)sample;
  __builtin_memcpy(g_spu.ram + address, &v, sizeof v);
}

static int32_t final_sample(int32_t dry, int32_t reverb, int32_t main_volume) {
  const int32_t s = (spu_clamp16(dry + reverb) * main_volume) >> 15;
  return s > 0x7FFF ? 0x7FFF : s;
}

// What the samples of a stretch carry from one to the next.
struct StretchRun {
  uint32_t cd_pos, cd_count;
  uint64_t cd_underflow;
  uint8_t phase;
  int32_t hold_l, hold_r, rev_out_l, rev_out_r;
  bool irq;
  uint32_t p;  // capture position
  uint32_t silent_steps;
};
// And what stays fixed over it.
struct StretchFixed {
  bool cd_on, cd_reverb, cd_underflows, silent_reverb;
  int32_t cd_vol_l, cd_vol_r;
  int reverb_enabled;
  const int32_t *main_l, *main_r;
};

// Samples [from, to). `Quiet` is the common stretch, fixed at its start: no CD frames
// waiting, reverb silent and no IRQ to raise; those samples take the same steps without
// their tests.
template <bool Quiet>
static void mix_samples(StretchRun &r, const StretchFixed &f, const SpuBatchSums &s, int from, int to, int16_t *out,
                        int16_t *voice_sums) {
  SpuCdRing &cd = g_spu_cd;
  for (int k = from; k < to; k++) {
    int32_t rev_l = s.reverb[k][0], rev_r = s.reverb[k][1];
    int32_t dry_l = rev_l + s.dry[k][0], dry_r = rev_r + s.dry[k][1];
    voice_sums[2 * k] = (int16_t)spu_clamp16(dry_l);
    voice_sums[2 * k + 1] = (int16_t)spu_clamp16(dry_r);

    int32_t cl = 0, cr = 0;
    if (!Quiet && r.cd_count) {
      cl = cd.frames[r.cd_pos][0];
      cr = cd.frames[r.cd_pos][1];
      r.cd_pos = r.cd_pos + 1 == SPU_CD_RING_FRAMES ? 0 : r.cd_pos + 1;
      r.cd_count--;
    } else if (f.cd_underflows) {
      r.cd_underflow++;
    }
    if (!Quiet && f.cd_on) {  // with no frame the CD adds nothing
      const int32_t l = (cl * f.cd_vol_l) >> 15, rr = (cr * f.cd_vol_r) >> 15;
      dry_l += l;
      dry_r += rr;
      if (f.cd_reverb) {
        rev_l += l;
        rev_r += rr;
      }
    }

    const bool irq = !Quiet && r.irq;
    capture_write(r.p, cl, irq);
    capture_write(0x400 + r.p, cr, irq);
    capture_write(0x800 + r.p, s.capture1[k], irq);
    capture_write(0xC00 + r.p, s.capture3[k], irq);
    r.p = (r.p + 2) & 0x3FF;

    int32_t out_l, out_r;
    if (r.phase == 0) {
      r.hold_l = rev_l;
      r.hold_r = rev_r;
      out_l = r.rev_out_l;
      out_r = r.rev_out_r;
      r.phase = 1;
    } else {
      const int32_t prev_l = r.rev_out_l, prev_r = r.rev_out_r;
      if (Quiet || f.silent_reverb) {
        r.rev_out_l = r.rev_out_r = 0;
        r.silent_steps++;
      } else {
        spu_reverb_step(spu_clamp16((rev_l + r.hold_l) >> 1), spu_clamp16((rev_r + r.hold_r) >> 1), f.reverb_enabled);
        r.rev_out_l = g_spu.rev_out_l;
        r.rev_out_r = g_spu.rev_out_r;
      }
      out_l = (prev_l + r.rev_out_l) >> 1;
      out_r = (prev_r + r.rev_out_r) >> 1;
      r.phase = 0;
    }
    if (!Quiet && r.irq) r.irq = !g_spu.irq_flag;
    out[2 * k] = (int16_t)final_sample(dry_l, out_l, f.main_l[k - from]);
    out[2 * k + 1] = (int16_t)final_sample(dry_r, out_r, f.main_r[k - from]);
  }
}

// The quiet samples [from, to) of mix_samples<true> with main volumes `main_l`/`main_r`
// for them (from on), the same results.
static void mix_quiet_scalar(StretchRun &r, StretchFixed f, const SpuBatchSums &s, int from, int to, int16_t *out,
                             int16_t *voice_sums, const int32_t *main_l, const int32_t *main_r) {
  f.main_l = main_l;
  f.main_r = main_r;
  mix_samples<true>(r, f, s, from, to, out, voice_sums);
}

// A quiet stretch (see mix_samples): once the reverb output has fallen to 0 (after at
// most two samples) every sample's output is its clamped dry sum times the main volume,
// which goes four samples at a time (main volumes are 16-bit levels, as SweepRun makes
// them); the capture writes, the reverb phase and holds and the silent steps follow from
// the count.
static void mix_quiet(StretchRun &r, const StretchFixed &f, const SpuBatchSums &s, int from, int to, int16_t *out,
                      int16_t *voice_sums) {
  int k = from;
  for (; k < to && (r.rev_out_l | r.rev_out_r); k++)
    mix_quiet_scalar(r, f, s, k, k + 1, out, voice_sums, f.main_l + (k - from), f.main_r + (k - from));
#ifdef __SSE2__
  const int m = (to - k) & ~3;
  const int32_t *main_l = f.main_l + (k - from), *main_r = f.main_r + (k - from);
  if (m > 0) {
    for (int j = 0; j < m; j += 4) {
      const int i = k + j;
      const __m128i dry01 = _mm_add_epi32(_mm_loadu_si128((const __m128i *)s.reverb[i]),
                                          _mm_loadu_si128((const __m128i *)s.dry[i]));
      const __m128i dry23 = _mm_add_epi32(_mm_loadu_si128((const __m128i *)s.reverb[i + 2]),
                                          _mm_loadu_si128((const __m128i *)s.dry[i + 2]));
      const __m128i dry = _mm_packs_epi32(dry01, dry23);  // clamped: L R L R ...
      _mm_storeu_si128((__m128i *)(voice_sums + 2 * i), dry);
      const __m128i vl = _mm_loadu_si128((const __m128i *)(main_l + j));
      const __m128i vr = _mm_loadu_si128((const __m128i *)(main_r + j));
      const __m128i vol = _mm_unpacklo_epi16(_mm_packs_epi32(vl, vl), _mm_packs_epi32(vr, vr));
      const __m128i lo = _mm_mullo_epi16(dry, vol), hi = _mm_mulhi_epi16(dry, vol);
      const __m128i p01 = _mm_srai_epi32(_mm_unpacklo_epi16(lo, hi), 15);
      const __m128i p23 = _mm_srai_epi32(_mm_unpackhi_epi16(lo, hi), 15);
      // A product of two 16-bit values shifted by 15 is at least -0x8000: packing clamps
      // only the top, as final_sample does.
      _mm_storeu_si128((__m128i *)(out + 2 * i), _mm_packs_epi32(p01, p23));
    }
    for (int j = 0; j < m; j++) {
      const uint32_t p = (r.p + 2 * (uint32_t)j) & 0x3FF;
      const int16_t zero = 0, c1 = (int16_t)s.capture1[k + j], c3 = (int16_t)s.capture3[k + j];
      __builtin_memcpy(g_spu.ram + p, &zero, 2);
      __builtin_memcpy(g_spu.ram + 0x400 + p, &zero, 2);
      __builtin_memcpy(g_spu.ram + 0x800 + p, &c1, 2);
      __builtin_memcpy(g_spu.ram + 0xC00 + p, &c3, 2);
    }
    // Samples at phase 0 hold their reverb input; those at phase 1 are silent steps.
    const int last_hold = k + m - 1 - (r.phase + m - 1) % 2;
    r.hold_l = s.reverb[last_hold][0];
    r.hold_r = s.reverb[last_hold][1];
    r.silent_steps += (uint32_t)(m / 2);
    r.p = (r.p + 2 * (uint32_t)m) & 0x3FF;
    if (f.cd_underflows) r.cd_underflow += (uint64_t)m;
    k += m;
  }
#endif
  if (k < to) mix_quiet_scalar(r, f, s, k, to, out, voice_sums, f.main_l + (k - from), f.main_r + (k - from));
}

// Samples [from, to) with the SPU enabled, their voices already in the sums, in order:
// main volume, the voice-only sums (to voice_sums), CD audio (popped whatever the control
// bits say), the capture buffers, reverb and the output. Reverb runs every second sample
// on the average of two inputs; in between the output is the previous one, and after a
// step the mean of the previous and the new one. Registers stay fixed over a catch-up, so
// the main volumes go first for the whole stretch, and a stretch whose reverb steps would
// all be silent only counts them.
static void mix_stretch(uint16_t ctrl, const SpuBatchSums &s, int from, int to, int16_t *out, int16_t *voice_sums,
                        bool tap) {
  const int m = to - from;
  int32_t main_l[SPU_MIX_STRETCH], main_r[SPU_MIX_STRETCH];
  spu_sweep_levels(&g_spu.main_env[0], g_spu.regs[SPU_R_MAIN_VOL_L], main_l, m);
  spu_sweep_levels(&g_spu.main_env[1], g_spu.regs[SPU_R_MAIN_VOL_R], main_r, m);
  if (tap)
    for (int j = 0; j < m; j++) spu_shadow_tap_main(from + j, main_l[j], main_r[j]);

  SpuCdRing &cd = g_spu_cd;
  StretchFixed f;
  f.cd_on = ctrl & SPU_CTRL_CD_ENABLE;
  f.cd_reverb = ctrl & SPU_CTRL_CD_REVERB;
  f.cd_underflows = f.cd_on && cd.push_frames;
  f.cd_vol_l = (int16_t)g_spu.regs[SPU_R_CD_VOL_L];
  f.cd_vol_r = (int16_t)g_spu.regs[SPU_R_CD_VOL_R];
  f.silent_reverb = spu_reverb_silent();
  f.reverb_enabled = (ctrl & SPU_CTRL_REVERB_ENABLE) != 0;
  f.main_l = main_l;
  f.main_r = main_r;
  StretchRun r = {cd.read_pos,       cd.frame_count,    cd.underflow_frames, g_spu.rev_phase,
                  g_spu.rev_in_hold_l, g_spu.rev_in_hold_r, g_spu.rev_out_l,     g_spu.rev_out_r,
                  (ctrl & SPU_CTRL_IRQ_ENABLE) && !g_spu.irq_flag, g_spu.capture_pos, 0};
  if (!r.cd_count && f.silent_reverb && !r.irq)
    mix_quiet(r, f, s, from, to, out, voice_sums);
  else
    mix_samples<false>(r, f, s, from, to, out, voice_sums);
  cd.read_pos = r.cd_pos;
  cd.frame_count = r.cd_count;
  cd.underflow_frames = r.cd_underflow;
  g_spu.capture_pos = r.p;
  g_spu.rev_phase = r.phase;
  g_spu.rev_in_hold_l = r.hold_l;
  g_spu.rev_in_hold_r = r.hold_r;
  g_spu.rev_out_l = r.rev_out_l;
  g_spu.rev_out_r = r.rev_out_r;
  spu_reverb_skip(r.silent_steps);
}

// A batch with no voice to render, no CD frame waiting, reverb steps that would be silent
// (which rules out an IRQ to raise) with their last output faded to 0: every sum, capture
// sample and output of it is 0. The capture position must be even, as only a loaded
// state can leave it otherwise.
static bool batch_silent(const SpuBatchVoices &b) {
  return !b.voice_path && !g_spu_cd.frame_count && !(g_spu.rev_out_l | g_spu.rev_out_r) && spu_reverb_silent() &&
         !(g_spu.capture_pos & 1);
}

// Zeros in the four capture buffers for n samples from the (even) capture position,
// moving it.
static void capture_silence(int n) {
  const uint32_t p = g_spu.capture_pos;
  const uint32_t bytes = n >= 0x200 ? 0x400 : 2 * (uint32_t)n;
  const uint32_t first = bytes < 0x400 - p ? bytes : 0x400 - p;
  for (uint32_t buffer = 0; buffer < 0x1000; buffer += 0x400) {
    std::memset(g_spu.ram + buffer + p, 0, first);
    std::memset(g_spu.ram + buffer, 0, bytes - first);
  }
  g_spu.capture_pos = (p + 2 * (uint32_t)n) & 0x3FF;
}

// What mix_enabled does to the state over a silent batch (see batch_silent), its output
// all zeros: the main volume sweeps and the noise generator step, the capture buffers take
// zeros, the CD ring counts its underflows, and reverb holds its zero input at the steps
// of phase 0 and counts the silent steps of phase 1.
static void mix_silent(uint16_t ctrl, int16_t *out, int n) {
  std::memset(out, 0, (size_t)n * 2 * sizeof out[0]);
  spu_sweep_skip(&g_spu.main_env[0], g_spu.regs[SPU_R_MAIN_VOL_L], n);
  spu_sweep_skip(&g_spu.main_env[1], g_spu.regs[SPU_R_MAIN_VOL_R], n);
  spu_noise_run(ctrl, nullptr, n);
  capture_silence(n);
  if ((ctrl & SPU_CTRL_CD_ENABLE) && g_spu_cd.push_frames) g_spu_cd.underflow_frames += (uint64_t)n;
  const uint32_t steps = ((uint32_t)n + g_spu.rev_phase) / 2;
  if ((uint32_t)n > steps) g_spu.rev_in_hold_l = g_spu.rev_in_hold_r = 0;
  g_spu.rev_phase = (uint8_t)((g_spu.rev_phase + n) & 1);
  spu_reverb_skip(steps);
}

// n samples with the SPU enabled; true when the batch was silent (its output and voice
// sums all zeros, the voice sums left unwritten). Voices are rendered one at a time over
// a stretch of samples small enough for the sums to stay in cache, then the rest of the
// mix follows for the stretch; a voice that is about to fetch sound RAM the mix still
// writes waits until the mix has caught up with it. The sums are cleared only as far as
// an earlier batch's voices wrote them.
static bool mix_enabled(uint16_t ctrl, int16_t *out, int16_t *voice_sums, int n) {
  static SpuBatchSums s;
  static int s_dirty;  // sums from 0 up to here may hold an earlier batch's voices
  SpuBatchVoices b;
  spu_batch_voices(b);
  if (batch_silent(b)) {
    mix_silent(ctrl, out, n);
    return true;
  }
  const int clear = s_dirty < n ? s_dirty : n;
  std::memset(s.reverb, 0, (size_t)clear * sizeof s.reverb[0]);
  std::memset(s.dry, 0, (size_t)clear * sizeof s.dry[0]);
  std::memset(s.capture1, 0, (size_t)clear * sizeof s.capture1[0]);
  std::memset(s.capture3, 0, (size_t)clear * sizeof s.capture3[0]);
  if (clear == s_dirty) s_dirty = 0;
  if (b.voice_path && n > s_dirty) s_dirty = n;
  spu_noise_run(ctrl, s.noise, n);
  int mixed = 0;
  const bool tap = spu_shadow_tapping();
  if (b.voice_path) spu_voices_begin();
  while (mixed < n) {
    const int end = mixed + SPU_MIX_STRETCH < n ? mixed + SPU_MIX_STRETCH : n;
    const int ready = b.voice_path ? spu_voices_render(b, s, end, mixed) : end;
    mix_stretch(ctrl, s, mixed, ready, out, voice_sums, tap);
    mixed = ready;
  }
  return false;
}

// Frames of n that are not silent, and the largest magnitude of any sample in them.
static uint64_t output_stats(const int16_t *out, int n, int32_t *peak) {
  uint64_t nonzero = 0;
  int32_t lo = 0, hi = 0;
  int k = 0;
#ifdef __SSE2__
  // Four frames at a time: a frame is silent when its 32 bits are 0.
  __m128i vlo = _mm_setzero_si128(), vhi = _mm_setzero_si128(), silent = _mm_setzero_si128();
  for (; k + 4 <= n; k += 4) {
    const __m128i f = _mm_loadu_si128((const __m128i *)(out + 2 * k));
    vlo = _mm_min_epi16(vlo, f);
    vhi = _mm_max_epi16(vhi, f);
    silent = _mm_sub_epi32(silent, _mm_cmpeq_epi32(f, _mm_setzero_si128()));
  }
  alignas(16) int16_t l16[8], h16[8];
  alignas(16) int32_t s32[4];
  _mm_store_si128((__m128i *)l16, vlo);
  _mm_store_si128((__m128i *)h16, vhi);
  _mm_store_si128((__m128i *)s32, silent);
  for (int i = 0; i < 8; i++) {
    lo = l16[i] < lo ? l16[i] : lo;
    hi = h16[i] > hi ? h16[i] : hi;
  }
  nonzero = (uint64_t)k - (uint64_t)s32[0] - (uint64_t)s32[1] - (uint64_t)s32[2] - (uint64_t)s32[3];
#endif
  for (; k < n; k++) {
    const int32_t l = out[2 * k], r = out[2 * k + 1];
    nonzero += (l | r) != 0;
    lo = l < lo ? l : lo;
    lo = r < lo ? r : lo;
    hi = l > hi ? l : hi;
    hi = r > hi ? r : hi;
  }
  *peak = -lo > hi ? -lo : hi;
  return nonzero;
}

static void mix_batch(int16_t *out, int n) {
  static int16_t voice_sums[SPU_BATCH_FRAMES * 2];
  const uint16_t ctrl = g_spu.regs[SPU_R_CTRL];
  const int enabled_frames = (ctrl & SPU_CTRL_ENABLE) ? n : 0;
  spu_shadow_tap_begin(n, enabled_frames != 0);
  bool silent = true;
  if (enabled_frames)
    silent = mix_enabled(ctrl, out, voice_sums, n);
  else
    std::memset(out, 0, (size_t)n * 2 * sizeof out[0]);
  // Silence needs no scan: no frame counts, the peak is 0.
  int32_t batch_peak = 0;
  if (silent) {
    audio_trace_silence(AUDIO_TAP_VOICE_SUM, enabled_frames);
  } else {
    g_spu.nonzero_frames += output_stats(out, n, &batch_peak);
    audio_trace_pcm(AUDIO_TAP_VOICE_SUM, voice_sums, enabled_frames);
  }
  g_spu.render_frames += (uint64_t)n;
  g_spu.last_peak = batch_peak;
  if (batch_peak > g_spu.peak) g_spu.peak = batch_peak;
  spu_shadow_process(out, n);
  if (silent && !spu_shadow_tapping())  // the float mix may have replaced the output
    audio_trace_silence(AUDIO_TAP_SPU_OUT, n);
  else
    audio_trace_pcm(AUDIO_TAP_SPU_OUT, out, n);
}

// Appends n frames (at most the ring's size); a full ring drops its oldest frames.
static void output_append(const int16_t *frames, int n) {
  const uint32_t count = (uint32_t)n;
  const uint32_t room = SPU_OUTPUT_RING_FRAMES - s_out_count;
  if (count > room) {
    const uint32_t drop = count - room;
    s_out_head = (s_out_head + drop) & OUT_MASK;
    s_out_count -= drop;
    s_out_drops += drop;
  }
  const uint32_t tail = (s_out_head + s_out_count) & OUT_MASK;
  const uint32_t first = count < SPU_OUTPUT_RING_FRAMES - tail ? count : SPU_OUTPUT_RING_FRAMES - tail;
  std::memcpy(out_slot(tail), frames, first * sizeof s_out[0]);
  std::memcpy(out_slot(0), frames + 2 * first, (count - first) * sizeof s_out[0]);
  s_out_count += count;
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
  const uint32_t first = (uint32_t)n < SPU_OUTPUT_RING_FRAMES - s_out_head ? (uint32_t)n : SPU_OUTPUT_RING_FRAMES - s_out_head;
  std::memcpy(destination, out_slot(s_out_head), first * sizeof s_out[0]);
  std::memcpy(destination + 2 * first, out_slot(0), ((uint32_t)n - first) * sizeof s_out[0]);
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
