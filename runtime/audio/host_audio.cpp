// Host audio output: the device and its resampling ring, the pump from the SPU output
// ring, the fade-in, the host volume and the frontend's gate. Owns the device id, the
// ring (shared with SDL's audio thread under the stream lock) and the pump's memory.
#include "runtime/audio/host_audio.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "runtime/audio/audio_trace.h"
#include "runtime/audio/spu.h"
#include "runtime/core/interrupts.h"
#include "runtime/platform/sdl/sdl_audio.h"

static uint32_t sdl_audio_device;
static Rab s_drc;
static bool s_drc_ready;
static int32_t g_audio_host_rate;
static int s_audio_gate;
static int sdl_audio_fadein_left;
static bool g_audio_cycle_resync;
static bool g_audio_unmute_resync;
static int16_t sdl_audio_buf[HOST_AUDIO_PUMP_FRAMES * 2];
static uint64_t g_legacy_underruns;
static uint64_t g_turbo_audio_sink_frames;
static bool s_had_audio;          // push mode: something was queued since the device opened
static uint64_t s_prev_underruns;  // pull mode: the ring's underruns already reported
static int (*s_volume)();
static bool s_subsystem;  // SDL's audio subsystem was started here
// The ring's underruns and fill as of its last push or pull, for the pump's unlocked
// look (a value one callback old is good enough there).
static std::atomic<uint64_t> s_seen_underruns;
static std::atomic<uint32_t> s_seen_fill_ms;

// Under the stream lock, after the ring moved.
static void note_ring() {
  s_seen_underruns.store(s_drc.underruns, std::memory_order_relaxed);
  s_seen_fill_ms.store((uint32_t)rab_fill_ms(&s_drc), std::memory_order_relaxed);
}

// Push mode refuses to queue past this many bytes (200 ms of 44.1 kHz stereo).
#define LEGACY_QUEUE_LIMIT 35280u

bool host_audio_legacy_mode() {
  static const bool legacy = [] {
    const char *v = std::getenv("PSXVARN_AUDIO_LEGACY");
    return v && v[0] && v[0] != '0';
  }();
  return legacy;
}

void host_audio_drc_callback(void *, uint8_t *buffer, int bytes) {
  if (!s_drc_ready) {
    std::memset(buffer, 0, (size_t)bytes);
    return;
  }
  int16_t *frames = (int16_t *)buffer;
  rab_pull(&s_drc, frames, bytes / 4);
  note_ring();
  std::memset(buffer + (bytes & ~3), 0, (size_t)(bytes & 3));  // a partial frame stays silent
  audio_trace_pcm(AUDIO_TAP_HOST, frames, bytes / 4);
}

void host_audio_deliver(const int16_t *frames, int n) {
  if (!sdl_audio_device || n <= 0) return;
  if (host_audio_legacy_mode()) {
    audio_trace_pcm(AUDIO_TAP_HOST, frames, n);
    psx_sdl_audio_queue(sdl_audio_device, frames, (uint32_t)n * 4u);
    s_had_audio = true;
  } else if (s_drc_ready) {
    psx_sdl_audio_lock(sdl_audio_device);
    rab_push(&s_drc, frames, n);
    note_ring();
    psx_sdl_audio_unlock(sdl_audio_device);
  }
}

// The armed fade-in over the first frames: a gain rising linearly toward where the
// remaining fade leaves it, truncating toward zero.
static void apply_fadein(int16_t *f, int n) {
  const int d = sdl_audio_fadein_left;
  if (d <= 0 || n <= 0) return;
  const int k = d < n ? d : n;
  const double g0 = 1.0 - (double)d / HOST_AUDIO_FADE_FRAMES;
  const double inc = ((1.0 - (double)(d - k) / HOST_AUDIO_FADE_FRAMES) - g0) / k;
  for (int i = 0; i < k; i++) {
    const double g = g0 + inc * i;
    f[2 * i] = (int16_t)(f[2 * i] * g);
    f[2 * i + 1] = (int16_t)(f[2 * i + 1] * g);
  }
  sdl_audio_fadein_left = d - k;
}

static void apply_volume(int16_t *f, int n) {
  int v = s_volume ? s_volume() : 100;
  if (v >= 100) return;
  if (v < 0) v = 0;
  for (int i = 0; i < 2 * n; i++) f[i] = (int16_t)(f[i] * v / 100);
}

void host_audio_shape(int16_t *frames, int n) {
  apply_fadein(frames, n);
  apply_volume(frames, n);
}

// The host side before a pump: whether this pump may hand frames on, and the queue level
// it reports (bytes queued, or the ring's fill in whole ms).
static bool host_side_ready(uint32_t *level) {
  *level = 0;
  if (!sdl_audio_device) return false;
  if (host_audio_legacy_mode()) {
    const uint32_t q = psx_sdl_audio_queued_size();
    *level = q;
    if (q == 0 && s_had_audio) {
      g_legacy_underruns++;
      audio_trace_event(AUDIO_TRACE_UNDERRUN, 0, 0);
      return true;
    }
    if (q > LEGACY_QUEUE_LIMIT) {
      audio_trace_event(AUDIO_TRACE_SKIP, q, 0);
      return false;
    }
    return true;
  }
  if (!s_drc_ready) return false;
  // The audio thread moves the ring: its figures come through the atomic copies.
  const uint64_t u = s_seen_underruns.load(std::memory_order_relaxed);
  *level = s_seen_fill_ms.load(std::memory_order_relaxed);
  if (g_audio_unmute_resync) {
    s_prev_underruns = u;
    g_audio_unmute_resync = false;
  } else if (u > s_prev_underruns) {
    audio_trace_event(AUDIO_TRACE_UNDERRUN, (uint32_t)(u - s_prev_underruns), 1);
    s_prev_underruns = u;
  }
  return true;
}

void host_audio_pump(int turbo) {
  uint32_t level = 0;
  const bool allowed = !turbo && host_side_ready(&level);
  spu_catch_up();
  if (g_audio_cycle_resync) {
    spu_output_flush();
    g_audio_cycle_resync = false;
    if (host_audio_legacy_mode() && sdl_audio_device)
      psx_sdl_audio_clear();
    else
      g_audio_unmute_resync = true;
    return;
  }
  int n = spu_output_available();
  if (n <= 0) return;
  if (n > HOST_AUDIO_PUMP_FRAMES) {
    spu_output_drop(n - HOST_AUDIO_PUMP_FRAMES);
    if (turbo) g_turbo_audio_sink_frames += (uint64_t)(n - HOST_AUDIO_PUMP_FRAMES);
    n = HOST_AUDIO_PUMP_FRAMES;
  }
  audio_trace_event(AUDIO_TRACE_RENDER, (uint32_t)n, level);
  n = spu_output_pop(sdl_audio_buf, n);
  if (turbo) {
    g_turbo_audio_sink_frames += (uint64_t)n;
    audio_trace_event(AUDIO_TRACE_TURBO_SINK, (uint32_t)n, 0);
    return;
  }
  if (!allowed) return;
  host_audio_shape(sdl_audio_buf, n);
  host_audio_deliver(sdl_audio_buf, n);
}

void host_audio_pump_midframe() {
  if (s_audio_gate == HOST_AUDIO_MUTED) return;
  host_audio_pump(s_audio_gate == HOST_AUDIO_SINK);
}

static bool open_device(const HostAudioSetup &setup) {
  s_subsystem = psx_sdl_audio_init_subsystem();
  if (!s_subsystem) return false;
  const bool pull = !host_audio_legacy_mode();
  PsxSdlAudioSpec want = {};
  want.freq = setup.rate;
  want.format = PSX_SDL_AUDIO_S16LSB;
  want.channels = 2;
  want.samples = 1024;
  want.pull_mode = pull;
  want.callback = pull ? host_audio_drc_callback : nullptr;
  PsxSdlAudioSpec have = {};
  sdl_audio_device = psx_sdl_audio_open(&want, &have);
  if (!sdl_audio_device) return false;
  if (pull) {
    RabConfig c;
    rab_config_defaults(&c);
    c.channels = 2;
    c.input_rate = 44100.0;
    c.output_rate = have.freq;
    c.target_ms = setup.buffer_ms;
    s_drc_ready = rab_init(&s_drc, &c) == 0;
    s_seen_underruns.store(0, std::memory_order_relaxed);
    s_seen_fill_ms.store(0, std::memory_order_relaxed);
  }
  g_audio_host_rate = have.freq;
  audio_trace_set_tap_rate(AUDIO_TAP_HOST, (uint32_t)have.freq);
  psx_sdl_audio_resume(sdl_audio_device);
  return true;
}

void host_audio_start(const HostAudioSetup &setup) {
  audio_trace_init();
  s_had_audio = false;
  s_prev_underruns = 0;
  if (setup.open_device) open_device(setup);
  interrupts_set_midframe_audio_pump(host_audio_pump_midframe);
  if (s_audio_gate != HOST_AUDIO_MUTED) host_audio_pump(s_audio_gate == HOST_AUDIO_SINK);
}

void host_audio_stop() {
  if (sdl_audio_device) {
    psx_sdl_audio_clear();
    psx_sdl_audio_close();
  }
  sdl_audio_device = 0;
  s_drc_ready = false;
  rab_free(&s_drc);
  g_audio_host_rate = 0;
  if (s_subsystem) psx_sdl_audio_quit_subsystem();
  s_subsystem = false;
}

void host_audio_set_gate(int gate) { s_audio_gate = gate; }
int host_audio_gate() { return s_audio_gate; }
void host_audio_set_fadein(int frames) { sdl_audio_fadein_left = frames; }
int host_audio_fadein_left() { return sdl_audio_fadein_left; }
void host_audio_request_resync() { g_audio_cycle_resync = true; }
void host_audio_request_unmute_resync() { g_audio_unmute_resync = true; }
void host_audio_set_paused(bool paused) { psx_sdl_audio_set_paused(sdl_audio_device, paused); }
void host_audio_set_volume_source(int (*volume)()) { s_volume = volume; }

void host_audio_stats(HostAudioStats *out) {
  std::memset(out, 0, sizeof *out);
  out->device = sdl_audio_device;
  out->host_rate = g_audio_host_rate;
  out->ring_ready = s_drc_ready;
  out->legacy = host_audio_legacy_mode();
  if (s_drc_ready) {
    psx_sdl_audio_lock(sdl_audio_device);
    rab_get_stats(&s_drc, &out->ring);
    out->target_ms = s_drc.cfg.target_ms;
    psx_sdl_audio_unlock(sdl_audio_device);
  }
  out->legacy_underruns = g_legacy_underruns;
  out->sink_frames = g_turbo_audio_sink_frames;
}
