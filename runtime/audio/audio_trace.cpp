// Audio trace: owns the PCM tap statistics and the audio event ring (512 Ki events) with
// the host pump's counters. The taps and events are fed by the SPU, the CD-ROM's audio
// path, the DMA and the frontend's audio pump; the debug tools read them.
#include "runtime/audio/audio_trace.h"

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

// Every mixed block of the run passes here, so the frames are taken in groups of
// kLanes, each lane keeping its own counts in fixed slots: a loop the compiler turns
// into vector code.
constexpr int kLanes = 8;

void audio_trace_pcm(int tap, const int16_t *frames, int n) {
  if (!tap_ok(tap) || !frames || n <= 0) return;
  Tap &t = s_taps[tap];
  int32_t nonzero[kLanes] = {}, audible[kLanes] = {}, peak[kLanes] = {};
  int i = 0;
  for (; i + kLanes <= n; i += kLanes) {
    for (int k = 0; k < kLanes; k++) {
      const int32_t m = frame_magnitude(frames + 2 * (i + k));
      nonzero[k] += m != 0;
      audible[k] += m > 256;
      peak[k] = m > peak[k] ? m : peak[k];
    }
  }
  for (int k = 0; k < kLanes; k++) {
    t.nonzero += (uint64_t)nonzero[k];
    t.audible += (uint64_t)audible[k];
    if (peak[k] > t.peak) t.peak = peak[k];
  }
  for (; i < n; i++) {
    const int32_t m = frame_magnitude(frames + 2 * i);
    if (m) t.nonzero++;
    if (m > 256) t.audible++;
    if (m > t.peak) t.peak = m;
  }
  t.frames += (uint64_t)n;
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
