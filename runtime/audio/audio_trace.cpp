// Audio trace: owns the PCM tap statistics and the audio event ring (512 Ki events) with
// the host pump's counters. The taps and events are fed by the SPU, the CD-ROM's audio
// path, the DMA and the frontend's audio pump; the debug tools read them.
#include "runtime/audio/audio_trace.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "runtime/support/diag_stamp.h"
#include "runtime/support/ring.h"

constexpr uint32_t kDefaultRate = 44100;

struct Tap {
  uint64_t frames, nonzero, audible;
  int32_t peak;
};

static Tap s_taps[4];
// Rates of the four taps; slot 4 holds the host queue's low-water mark (all ones: unset).
static uint32_t s_tap_rate[5] = {kDefaultRate, kDefaultRate, kDefaultRate, kDefaultRate, 0xFFFFFFFFu};
static PsxRing<AudioTraceEvent, AUDIO_TRACE_EVENT_ENTRIES> s_events;
static uint64_t s_pump_calls, s_pump_skips, s_underruns, s_mute_events, s_unmute_events;
static uint32_t s_queue_hiwater, s_noted_frame;

static_assert(sizeof(AudioTraceEvent) == 32, "an audio trace event is 32 bytes");

static bool tap_ok(int tap) { return tap >= 0 && tap < 4; }

void audio_trace_init() {
  for (Tap &t : s_taps) t = {};
  s_events.forget();
  s_noted_frame = 0;
  s_pump_calls = s_pump_skips = s_underruns = s_mute_events = s_unmute_events = 0;
  s_queue_hiwater = 0;
  s_tap_rate[4] = 0xFFFFFFFFu;
}

void audio_trace_set_tap_rate(int tap, uint32_t rate) {
  if (tap_ok(tap) && rate) s_tap_rate[tap] = rate;
}

uint32_t audio_trace_tap_rate(int tap) { return tap_ok(tap) ? s_tap_rate[tap] : kDefaultRate; }

void audio_trace_note_frame(uint32_t frame) { s_noted_frame = frame; }

// The larger channel magnitude of one interleaved stereo frame.
static int32_t frame_magnitude(const int16_t *frame) {
  const int32_t l = frame[0], r = frame[1];
  const int32_t ml = l < 0 ? -l : l, mr = r < 0 ? -r : r;
  return ml > mr ? ml : mr;
}

#ifdef __SSE2__
// Four frames at a time in 16-bit lanes: a lane's magnitude is |x| as an unsigned number
// (32768 for -32768), kept offset by 0x8000 so that signed compares and maxima order it;
// each lane then takes the larger of its frame's two, so every frame counts twice.
// The lane counts are moved out before they could wrap.
static void scan_frames(Tap &t, const int16_t *frames, int n) {
  const __m128i bias = _mm_set1_epi16((int16_t)0x8000);
  const __m128i zero_mag = bias, audible_floor = _mm_set1_epi16((int16_t)(256 ^ 0x8000));
  __m128i peak = bias;
  uint64_t nonzero = 0, audible = 0;
  int i = 0;
  while (i + 4 <= n) {
    const int groups = (n - i) / 4 < 8192 ? (n - i) / 4 : 8192;
    __m128i silent = _mm_setzero_si128(), loud = _mm_setzero_si128();
    for (int g = 0; g < groups; g++, i += 4) {
      const __m128i x = _mm_loadu_si128((const __m128i *)(frames + 2 * i));
      const __m128i sign = _mm_srai_epi16(x, 15);
      const __m128i mag = _mm_xor_si128(_mm_sub_epi16(_mm_xor_si128(x, sign), sign), bias);
      const __m128i swapped = _mm_shufflehi_epi16(_mm_shufflelo_epi16(mag, 0xB1), 0xB1);
      const __m128i m = _mm_max_epi16(mag, swapped);
      silent = _mm_sub_epi16(silent, _mm_cmpeq_epi16(m, zero_mag));
      loud = _mm_sub_epi16(loud, _mm_cmpgt_epi16(m, audible_floor));
      peak = _mm_max_epi16(peak, m);
    }
    alignas(16) uint16_t s16[8], l16[8];
    _mm_store_si128((__m128i *)s16, silent);
    _mm_store_si128((__m128i *)l16, loud);
    uint64_t silent_lanes = 0;
    for (int k = 0; k < 8; k++) silent_lanes += s16[k], audible += l16[k];
    nonzero += (uint64_t)groups * 8 - silent_lanes;
  }
  alignas(16) int16_t p16[8];
  _mm_store_si128((__m128i *)p16, peak);
  int32_t top = 0;
  for (int k = 0; k < 8; k++) {
    const int32_t m = (uint16_t)p16[k] ^ 0x8000;
    top = m > top ? m : top;
  }
  t.nonzero += nonzero / 2;
  t.audible += audible / 2;
  if (top > t.peak) t.peak = top;
  for (; i < n; i++) {
    const int32_t m = frame_magnitude(frames + 2 * i);
    if (m) t.nonzero++;
    if (m > 256) t.audible++;
    if (m > t.peak) t.peak = m;
  }
}
#else
// Frame by frame where there are no vector instructions to count with.
static void scan_frames(Tap &t, const int16_t *frames, int n) {
  for (int i = 0; i < n; i++) {
    const int32_t m = frame_magnitude(frames + 2 * i);
    if (m) t.nonzero++;
    if (m > 256) t.audible++;
    if (m > t.peak) t.peak = m;
  }
}
#endif

// Every mixed block of the run passes here.
void audio_trace_pcm(int tap, const int16_t *frames, int n) {
  if (!tap_ok(tap) || !frames || n <= 0) return;
  Tap &t = s_taps[tap];
  scan_frames(t, frames, n);
  t.frames += (uint64_t)n;
}

void audio_trace_silence(int tap, int n) {
  if (tap_ok(tap) && n > 0) s_taps[tap].frames += (uint64_t)n;
}

void audio_trace_event(int kind, uint32_t a, uint32_t b) {
  if (diag_armed()) {
    uint64_t seq;
    AudioTraceEvent &e = s_events.push(&seq);
    e = {seq, s_taps[AUDIO_TAP_SPU_OUT].frames, s_noted_frame, (uint16_t)kind, 0, a, b};
  }
  switch (kind) {
    case AUDIO_TRACE_RENDER:
      s_pump_calls++;
      if (b > s_queue_hiwater) s_queue_hiwater = b;
      if (b < s_tap_rate[4]) s_tap_rate[4] = b;
      break;
    case AUDIO_TRACE_SKIP: s_pump_skips++; break;
    case AUDIO_TRACE_UNDERRUN: s_underruns++; break;
    case AUDIO_TRACE_MUTE: s_mute_events++; break;
    case AUDIO_TRACE_UNMUTE: s_unmute_events++; break;
    default: break;
  }
}

void audio_trace_get_stats(AudioTraceStats *out) {
  if (!out) return;
  *out = {};
  for (int t = 0; t < 4; t++) {
    out->frames[t] = s_taps[t].frames;
    out->nonzero_frames[t] = s_taps[t].nonzero;
    out->audible_frames[t] = s_taps[t].audible;
    out->peak[t] = s_taps[t].peak;
  }
  out->pump_calls = s_pump_calls;
  out->pump_skips = s_pump_skips;
  out->underruns = s_underruns;
  out->queue_high_water = s_queue_hiwater;
  out->queue_low_water = s_tap_rate[4] == 0xFFFFFFFFu ? 0 : s_tap_rate[4];
  out->mutes = s_mute_events;
  out->unmutes = s_unmute_events;
  out->events = s_events.total();
}

uint64_t audio_trace_tap_total(int tap) { return tap_ok(tap) ? s_taps[tap].frames : 0; }
uint64_t audio_trace_events_total() { return s_events.total(); }

uint32_t audio_trace_events_get(AudioTraceEvent *out, uint32_t n) {
  if (!out || !n) return 0;
  return (uint32_t)s_events.copy_newest(out, n);
}
