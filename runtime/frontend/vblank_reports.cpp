// The VBlank callback's diagnostics (see vblank_reports.h). Owns the load-transition and
// stack-profile rings and the state of the three reports; every switch is read once, so
// with the reports off a VBlank costs the two rings and two comparisons.
#include "runtime/frontend/vblank_reports.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "runtime/audio/host_audio.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/video_timing.h"
#include "runtime/frontend/cadence.h"
#include "runtime/frontend/dynres_session.h"
#include "runtime/frontend/fps_telemetry.h"
#include "runtime/frontend/host_osd.h"
#include "runtime/frontend/host_window.h"
#include "runtime/frontend/settings_entry.h"
#include "runtime/platform/plat_clock.h"
#include "runtime/platform/plat_thread.h"
#include "runtime/platform/sdl/plat_sdl_window.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/render_gl/rt_ring.h"
#include "runtime/state/netplay.h"
#include "runtime/support/ring.h"
#include "runtime/support/psx_switch.h"

// Timestamps and interval checks in these reports go through this pointer, so replacing the clock
// moves them together; passing null puts the monotonic clock back.
static uint64_t (*s_now_ns)() = plat_monotonic_ns;

void vblank_reports_set_clock(uint64_t (*now_ns)()) { s_now_ns = now_ns ? now_ns : plat_monotonic_ns; }

// ---- Load-transition log ----

static PsxRing<LoadTransition, 512> s_load_transitions;
// The flags as last logged, in the order data read, loading, turbo. They start at zero, so a run
// that begins with nothing loading adds no entry until one of them rises.
static uint8_t s_load_prev[3] = {0, 0, 0};

// Logs edges, not frames: an entry is added when at least one of the three flags differs from the
// last call. A change of `run` alone adds nothing, so `run` in an entry is its value at the moment
// a flag flipped.
void vblank_reports_load_transition(uint32_t frame, bool data_read, bool loading, bool turbo, uint32_t run) {
  const uint8_t now[3] = {(uint8_t)data_read, (uint8_t)loading, (uint8_t)turbo};
  if (now[0] == s_load_prev[0] && now[1] == s_load_prev[1] && now[2] == s_load_prev[2]) return;
  s_load_prev[0] = now[0], s_load_prev[1] = now[1], s_load_prev[2] = now[2];
  s_load_transitions.append([&](LoadTransition &t, uint64_t) {
    // The time is milliseconds cut to 32 bits, which wraps after about 49.7 days. The run length
    // saturates instead of wrapping: 70,000 is stored as 65,535.
    t = {frame, (uint32_t)(s_now_ns() / 1000000), (uint16_t)std::min<uint32_t>(run, 65535), now[0], now[1], now[2]};
  });
}

uint64_t load_transition_total() { return s_load_transitions.total(); }

int load_transition_get(uint64_t seq, LoadTransition *out) { return out && s_load_transitions.get(seq, out) ? 1 : 0; }

// ---- Stack profile ----

uint32_t g_stack_frame_now = 0;
uint32_t g_stack_used_now_kb = 0;
// The highest of the once-per-VBlank samples since the last reset. Deeper calls made between two
// samples are not seen.
uint32_t g_stack_used_max_kb = 0;
static PsxRing<StackProfileEntry, 512> s_stack_prof;

// Estimates the depth from the address of a local: the stack grows down, so base minus address is
// what the callers above have in use, rounded down to whole KB. The figures are plain globals so
// that stack_profile_json can read them without a call that might allocate.
void vblank_reports_stack_note(uint32_t frame) {
  volatile char here = 0;
  const uintptr_t base = plat_thread_stack_base();
  const uintptr_t at = (uintptr_t)&here;
  g_stack_frame_now = frame;
  // A base that is zero or not above the local gives 0; the unsigned subtraction would otherwise
  // wrap to a huge size.
  g_stack_used_now_kb = base > at ? (uint32_t)((base - at) / 1024) : 0;
  g_stack_used_max_kb = std::max(g_stack_used_max_kb, g_stack_used_now_kb);
  // One sample per 128 frames, so the 512 entries reach back 65,536 frames, about 18 minutes at
  // 59.94 Hz. The "stride" written by stack_profile_json repeats this 128 and has to change with
  // the mask.
  if ((frame & 127) == 0) s_stack_prof.push() = {frame, g_stack_used_now_kb};
}

// Formatted in place without allocating: the crash report calls it from a fault handler.
// Samples are added only while the text stays 48 bytes short of the buffer's end, so
// the object always closes; the length written.
int stack_profile_json(char *buf, size_t size) {
  if (!buf || size < 2) return 0;
  size_t n = 0;
  // snprintf returns the length the text would have had, not what it wrote, so `n` is held at size
  // - 1. It therefore always indexes inside the buffer, on the terminating zero, and a later call
  // cannot write past the end.
  auto put = [&](const char *format, auto... values) {
    if (n >= size) return;
    const int k = std::snprintf(buf + n, size - n, format, values...);
    if (k > 0) n = std::min(size - 1, n + (size_t)k);
  };
  // The number of samples the ring holds, at most 512. With a small buffer the array below can
  // list fewer than this.
  const uint32_t count = (uint32_t)std::min<uint64_t>(s_stack_prof.total(), s_stack_prof.kCapacity);
  put("{\"now\":{\"f\":%u,\"kb\":%u},\"max_kb\":%u,\"stride\":%u,\"count\":%u,\"samples\":[", g_stack_frame_now,
      g_stack_used_now_kb, g_stack_used_max_kb, 128u, count);
  const uint64_t first = s_stack_prof.first_of_newest(s_stack_prof.kCapacity);
  // A sample takes at most 33 characters (comma, braces, keys and two ten-digit numbers); with the
  // closing two and the terminator that is 36, inside the 48 kept free. Once one sample does not
  // fit, `n` stops growing and the later ones are left out too, so the entry without a comma is
  // still the first one written.
  s_stack_prof.for_newest(s_stack_prof.kCapacity, [&](uint64_t i, const StackProfileEntry &e) {
    if (n + 48 < size) put("%s{\"f\":%u,\"kb\":%u}", i == first ? "" : ",", e.frame, e.used_kb);
  });
  put("%s", "]}");
  return (int)n;
}

// ---- Shared figures ----

static struct {
  // A running total in nanoseconds despite its name. The present body adds its normal pacing wait
  // after each such wait, and the reports subtract an earlier reading from it, so it must not go
  // back except in vblank_reports_reset, which clears those readings too.
  uint64_t frame_report_wait_ticks = 0;
} s_vblank_reports;

uint64_t vblank_reports_frame_report_wait_ticks() { return s_vblank_reports.frame_report_wait_ticks; }
void vblank_reports_set_frame_report_wait_ticks(uint64_t v) { s_vblank_reports.frame_report_wait_ticks = v; }

static double secs(uint64_t ns) { return (double)ns / 1e9; }

// The emulation thread's waits on the render thread and the render thread's busy time.
struct RenderThreadTimes {
  uint64_t wait_ns = 0, busy_ns = 0;
};
// Both figures are running totals; frame_report turns them into shares of a window by subtracting
// the values kept from its last report.
static RenderThreadTimes render_thread_times() {
  RtStats st = {};
  rt_get_stats(&st);
  return {st.frame_wait_ns + st.full_wait_ns + st.acquire_wait_ns, st.busy_ns};
}

// ---- Frame report ----

struct FrameReport {
  // The first_ fields stay fixed from the first call and serve the average over the run; frames,
  // counter, wait_ticks and the rest move on at each report and serve the figures of the last
  // window.
  int64_t interval_ms = -1;  // -1: not read yet, 0: off
  bool started = false;
  uint64_t first_ms = 0, last_ms = 0;
  uint64_t first_frames = 0, frames = 0, counter = 0, wait_ticks = 0;
  uint64_t generated = 0, real = 0;  // frame generation's presents at the last report
  RenderThreadTimes rt;
};
static FrameReport s_frame_report;

static void frame_report(uint64_t frames, uint64_t now) {
  FrameReport &r = s_frame_report;
  if (r.interval_ms < 0) {
    // A negative setting becomes 0, which means off. Left negative it would look like "not read
    // yet" and the switch would be read again at every VBlank.
    r.interval_ms = std::max<int64_t>(psx_switch_int(PSX_SW_FRAME_REPORT_MS), 0);
    if (r.interval_ms) std::printf("psxvarn: frame report every %d ms\n", (int)r.interval_ms);
  }
  if (!r.interval_ms) return;
  const uint64_t ms = now / 1000000;
  const RenderThreadTimes rt = render_thread_times();
  // Past this check at least one millisecond has gone by since the last report, as the interval is
  // at least 1, so the divisions by `wall` below never meet zero.
  if (r.started && ms - r.last_ms < (uint64_t)r.interval_ms) return;
  GlFgStats fg = {};
  gl_renderer_fg_stats(&fg);
  if (r.started) {
    const double wall = secs(now - r.counter);
    const double elapsed = (double)(ms - r.first_ms) / 1000.0;
    // Time the emulation thread spent waiting, on the render thread or on the pacer; the rest of
    // the window counts as busy. With 0.6 s of waits in a 1 s window, emu_busy prints 40%.
    const double waits = secs(rt.wait_ns - r.rt.wait_ns) + secs(s_vblank_reports.frame_report_wait_ticks - r.wait_ticks);
    const double render_busy = rt_running() ? 100.0 * secs(rt.busy_ns - r.rt.busy_ns) / wall : 0.0;
    int level = 0;
    psx_dynres_summary(nullptr, &level, nullptr, nullptr);
    // Presents per second while frame generation is on: in-between pictures and real frames.
    std::printf(
        "psxvarn: frames=%llu elapsed_ms=%llu fps=%.1f avg_fps=%.1f emu_busy=%.1f%% render_busy=%.1f%% dynres=%d "
        "load=%.2f gen_fps=%.1f real_fps=%.1f\n",
        (unsigned long long)frames, (unsigned long long)(ms - r.first_ms), (double)(frames - r.frames) / wall,
        elapsed > 0 ? (double)(frames - r.first_frames) / elapsed : 0.0, 100.0 * (1.0 - waits / wall), render_busy,
        level, dynres_current_load(), (double)(fg.generated_presents - r.generated) / wall,
        (double)(fg.real_presents - r.real) / wall);
    std::fflush(stdout);
  } else {
    // The first call prints nothing: it has no earlier reading to subtract and just stores the
    // starting point.
    r.started = true;
    r.first_ms = ms, r.first_frames = frames;
  }
  r.last_ms = ms, r.frames = frames, r.counter = now, r.wait_ticks = s_vblank_reports.frame_report_wait_ticks, r.rt = rt;
  r.generated = fg.generated_presents, r.real = fg.real_presents;
}

// ---- Runtime performance accounting ----

// The counters the cadence line and the bench window report as deltas.
struct PerfCounters {
  // A snapshot of running totals. Two of them subtracted give the work of the window between them,
  // which lets the cadence line and the bench line use overlapping windows without disturbing each
  // other.
  uint64_t counter = 0, callbacks = 0;
  uint64_t guest_ns = 0, pacer_ns = 0;
  uint64_t spu_frames = 0, underruns = 0, overflows = 0;
  GlRuntimeUploadDiag upload = {};
  uint64_t dirty_insns = 0;
};

struct RuntimePerf {
  bool read = false, enabled = false;
  uint32_t interval_ms = 5000;
  uint64_t callback_end = 0;  // 0: no callback ended yet
  uint64_t callbacks = 0, guest_ns = 0;
  bool bench_set = false, bench_started = false, bench_done = false;
  uint64_t bench_start = 0, bench_end = 0;
  PerfCounters bench_base;
  bool started = false, have_baseline = false;  // the first interval only takes the baseline
  PerfCounters prev;
};
static RuntimePerf g_runtime_perf;

// The callback count and the guest time come from g_runtime_perf, so runtime_perf has to bring
// both up to date before it takes a snapshot.
static PerfCounters perf_counters(uint64_t now) {
  PerfCounters c;
  c.counter = now;
  c.callbacks = g_runtime_perf.callbacks;
  c.guest_ns = g_runtime_perf.guest_ns;
  c.pacer_ns = s_vblank_reports.frame_report_wait_ticks;
  HostAudioStats audio = {};
  host_audio_stats(&audio);
  c.spu_frames = audio.ring.pushed;
  c.underruns = audio.ring.underruns + audio.legacy_underruns;
  c.overflows = audio.ring.overflow_drops;
  gl_renderer_runtime_diag(&c.upload);
  c.dirty_insns = interp_insns_run();
  return c;
}

static void runtime_perf_read() {
  RuntimePerf &p = g_runtime_perf;
  p.read = true;
  p.enabled = psx_switch_on(PSX_SW_RUNTIME_PERF_DIAG);
  if (!p.enabled) return;
  if (const char *ms = psx_switch_given(PSX_SW_RUNTIME_PERF_DIAG_MS)) {
    int64_t v = 0;
    // Out-of-range values are pulled in rather than refused: 100 becomes 250. Text that is not a
    // number keeps the default of 5,000 and prints a warning.
    if (psx_switch_parse_int(ms, &v))
      p.interval_ms = (uint32_t)std::clamp<int64_t>(v, 250, 600000);
    else
      std::fprintf(stderr, "psxvarn: ignoring invalid PSX_RUNTIME_PERF_DIAG_MS='%s'\n", ms);
  }
  if (const char *w = psx_switch_given(PSX_SW_BENCH_WINDOW)) {
    const std::string text = w;
    const size_t colon = text.find(':');
    int64_t a = 0, b = 0;
    if (colon != std::string::npos && psx_switch_parse_int(text.substr(0, colon).c_str(), &a) &&
        psx_switch_parse_int(text.substr(colon + 1).c_str(), &b) && a >= 1 && b > a) {
      // "600:1800" splits at the first colon into start 600 and end 1800, a window of 1,200
      // frames. "0:100" and "50:50" are refused, and the periodic line still runs without a bench
      // window.
      p.bench_set = true;
      p.bench_start = (uint64_t)a, p.bench_end = (uint64_t)b;
    } else {
      std::fprintf(
          stderr, "psxvarn: ignoring invalid PSX_BENCH_WINDOW='%s' (expected start:end, start >= 1, end > start)\n", w);
    }
  }
  std::printf("psxvarn: runtime perf diagnostics enabled: interval=%u ms", p.interval_ms);
  if (p.bench_set) std::printf(", bench=%llu:%llu", (unsigned long long)p.bench_start, (unsigned long long)p.bench_end);
  std::printf("\n");
}

// Divided by a window's seconds this gives milliseconds per second: guest=400.0 means the guest
// ran for 40% of the wall time.
static double ms_of(uint64_t ns) { return (double)ns / 1e6; }

// The overlay loader, its autocapture and the code provider keep no counters in this
// runtime, so their columns read zero.
static void cadence_line(const PerfCounters &a, const PerfCounters &b) {
  const double wall = secs(b.counter - a.counter);
  // Buffer fill and rate correction are momentary values, not totals, so they are read here at
  // print time and not taken from the two snapshots.
  HostAudioStats audio = {};
  host_audio_stats(&audio);
  const GlRuntimeUploadDiag &u0 = a.upload, &u1 = b.upload;
  // The constant arguments stand in for the columns without counters. Their types match the
  // conversions (0ull for %llu, 0.0 for %f, 0u for %u), and removing one would shift the arguments
  // behind it.
  std::printf(
      "psxvarn: runtime cadence: guest=%.2f Hz, spu=%.1f Hz, audio_fill=%.1f ms, underruns=+%llu, overflows=+%llu, "
      "corr=%+.5f; GL upload=%.1f calls/s %.1f rect/s %.2f Mpix/s, cpu=%.1f tex=%.1f draw=%.1f ms/s; work "
      "guest=%.1f pacer=%.1f autocapture=%.1f provider_poll=%.1f ms/s, dirty=%.0f insn/s %.0f dispatch/s; overlay "
      "native=+%llu interp=+%llu hot_native_owner=0x%08X/activations>=+%llu shadow=+%llu div=+%llu "
      "first_div=0x%08X loads=+%u revalidations=+%u load_wall=%.1f ms max=%.1f last=%.1f ms; capture "
      "triggers=+%u overlays=+%d last_dispatch_delta=%llu\n",
      (double)(b.callbacks - a.callbacks) / wall, (double)(b.spu_frames - a.spu_frames) / wall, audio.ring.last_fill_ms,
      (unsigned long long)(b.underruns - a.underruns), (unsigned long long)(b.overflows - a.overflows),
      audio.ring.last_corr, (double)(u1.flushes - u0.flushes) / wall, (double)(u1.rects - u0.rects) / wall,
      (double)(u1.pixels - u0.pixels) / 1e6 / wall, ms_of(u1.convert_ticks - u0.convert_ticks) / wall,
      ms_of(u1.upload_ticks - u0.upload_ticks) / wall, ms_of(u1.draw_ticks - u0.draw_ticks) / wall,
      ms_of(b.guest_ns - a.guest_ns) / wall, ms_of(b.pacer_ns - a.pacer_ns) / wall, 0.0, 0.0,
      (double)(b.dirty_insns - a.dirty_insns) / wall, 0.0, 0ull, 0ull, 0u, 0ull, 0ull, 0ull, 0u, 0u, 0u, 0.0, 0.0, 0.0,
      0u, 0, 0ull);
  std::fflush(stdout);
}

static void bench_line(const RuntimePerf &p, const PerfCounters &a, const PerfCounters &b) {
  // frames= is the length of the configured window, end minus start, not a count of callbacks; the
  // times and instruction counts are measured.
  std::printf(
      "[BENCH] window=%llu:%llu frames=%llu wall_ms=%.3f guest_work_ms=%.3f pacer_ms=%.3f autocapture_main_ms=%.3f "
      "provider_poll_ms=%.3f dirty_insns=+%llu dirty_dispatches=+%llu overlay_native=+%llu overlay_interp=+%llu "
      "overlay_loads=+%u overlay_invalidations=+%u overlay_unregistered=+%u overlay_stale=+%llu "
      "overlay_revalidations=+%u capture_triggers=+%u capture_overlays=+%d capture_last_dispatch_delta=%llu\n",
      (unsigned long long)p.bench_start, (unsigned long long)p.bench_end,
      (unsigned long long)(p.bench_end - p.bench_start), ms_of(b.counter - a.counter), ms_of(b.guest_ns - a.guest_ns),
      ms_of(b.pacer_ns - a.pacer_ns), 0.0, 0.0, (unsigned long long)(b.dirty_insns - a.dirty_insns), 0ull, 0ull, 0ull,
      0u, 0u, 0u, 0ull, 0u, 0u, 0, 0ull);
  std::fflush(stdout);
}

static void runtime_perf(uint64_t frames, uint64_t now) {
  RuntimePerf &p = g_runtime_perf;
  if (!p.read) runtime_perf_read();
  if (!p.enabled) return;
  p.callbacks++;
  // Guest time runs from the end of the previous callback to this tick. The first enabled call has
  // no previous end and adds nothing. This and the count above come before any snapshot below.
  if (p.callback_end) p.guest_ns += now - p.callback_end;
  // Compared with >= and latched by a flag, so a frame number that jumps past the start still
  // opens the window, and it opens once.
  if (p.bench_set && !p.bench_started && frames >= p.bench_start) {
    p.bench_started = true;
    p.bench_base = perf_counters(now);
  }
  if (p.bench_started && !p.bench_done && frames >= p.bench_end) {
    p.bench_done = true;
    bench_line(p, p.bench_base, perf_counters(now));
  }
  // This sets the clock alone. The first full interval then takes the baseline, so at 5,000 ms the
  // first cadence line appears after about ten seconds.
  if (!p.started) {
    p.started = true;
    p.prev.counter = now;
    return;
  }
  if (now - p.prev.counter < (uint64_t)p.interval_ms * 1000000) return;
  const PerfCounters c = perf_counters(now);
  if (p.have_baseline) cadence_line(p.prev, c);
  p.have_baseline = true;
  p.prev = c;
}

// Runs as vblank_sdl_present returns, after its other steps, because the scope is declared first
// there. It reads the same clock as the tick, which subtracts this value from its own time.
RuntimePerfFrameScope::~RuntimePerfFrameScope() {
  if (g_runtime_perf.enabled) g_runtime_perf.callback_end = s_now_ns();
}

// ---- Frame-rate readout ----

struct FpsTelemetry {
  uint64_t last_time = 0;  // 0: no measurement yet
  uint64_t last_frame = 0;
};
static FpsTelemetry s_fps;

static void fps_telemetry(uint64_t frames, uint64_t now) {
  if (!fps_telemetry_enabled() || psx_netplay_in_load_barrier()) return;
  if (!s_fps.last_time) {
    s_fps.last_time = now, s_fps.last_frame = frames;
    return;
  }
  // The rate is averaged over at least one second, and the title, the status and the log line
  // change no more often than that.
  if (now - s_fps.last_time < 1000000000ull) return;
  const double rate = (double)(frames - s_fps.last_frame) / secs(now - s_fps.last_time);
  // Speed relates the VBlank rate to the video standard's nominal rate: 120 per second is 2.00x at
  // 59.94 Hz, and 25 per second is 0.50x under PAL.
  const double speed = rate / (psx_video_timing_is_pal() ? 50.0 : 59.94);
  s_fps.last_time = now, s_fps.last_frame = frames;
  if (SDL_Window *window = host_window()) {
    // The window's own title is saved before the first readout is added to it. Reading it back
    // later would append a new bracket to the previous one.
    if (fps_telemetry_base_title().empty()) fps_telemetry_set_base_title(plat_sdl_get_window_title(window));
    int interp = 0;
    if (host_window_gl_active()) gl_renderer_interpolation_diag(&interp, nullptr, nullptr, nullptr, nullptr, nullptr);
    // A frame interpolation setting of 0 names no target, so the host display's refresh rate is
    // shown instead.
    const double display = settings_entry_frame_interpolation_fps() ? (double)settings_entry_frame_interpolation_fps() : cadence_host_refresh_hz();
    char title[256], status[96];
    const char *base = fps_telemetry_base_title().c_str();
    if (interp) {
      std::snprintf(title, sizeof title, "%s  [Game %.0f fps %.2fx | Display %.0f fps]", base, rate, speed, display);
      std::snprintf(status, sizeof status, "Game %.0f FPS  %.2fx | Display %.0f FPS", rate, speed, display);
    } else {
      std::snprintf(title, sizeof title, "%s  [Game %.0f fps %.2fx]", base, rate, speed);
      std::snprintf(status, sizeof status, "Game %.0f FPS  %.2fx", rate, speed);
    }
    plat_sdl_set_window_title(window, title);
    host_osd_set_status(status);
  }
  std::fprintf(stderr, "[FPS] game: %.1f fps (%.2fx) | frames: %llu\n", rate, speed, (unsigned long long)frames);
}

// The three reports share one clock reading, so their windows line up. The present body calls this
// before it paces, so the wait total seen here ends with the previous VBlank.
void vblank_reports_tick(uint64_t frames) {
  const uint64_t now = s_now_ns();
  frame_report(frames, now);
  runtime_perf(frames, now);
  fps_telemetry(frames, now);
}

// The wait total and the readings subtracted from it are cleared together; an old reading above a
// zeroed total would wrap the unsigned difference. Clearing the report states also makes the
// switches be read again at the next tick. A clock set through vblank_reports_set_clock stays in
// place.
void vblank_reports_reset() {
  s_load_transitions.forget();
  s_load_prev[0] = s_load_prev[1] = s_load_prev[2] = 0;
  g_stack_frame_now = g_stack_used_now_kb = g_stack_used_max_kb = 0;
  s_stack_prof.forget();
  s_vblank_reports.frame_report_wait_ticks = 0;
  s_frame_report = FrameReport{};
  g_runtime_perf = RuntimePerf{};
  s_fps = FpsTelemetry{};
}
