// Whole-session speed on the sample game. The headless run (no presentation, no
// pacing) in guest frames per second of wall-clock time on one core; the goal is at least
// 20 x the console's 60 Hz with the software renderer. The headless boot likewise, from
// the reset vector through the disc loads. And the paced run: 600 frames in
// a hidden window (on a virtual X server) paced to 59.94 Hz (NTSC) and to 50 Hz (PAL),
// with the achieved rate and its error against the target, which should stay within 1%.
// And the OpenGL frame time with HD textures: unpaced frames in a hidden window without a
// pack and with each sample pack, whose draws take the replacement images; and with the
// built-in stereo plugin, whose two render passes a drawn frame are the cost of a pass.
// And frame generation: the unpaced frame time with it off and on (the difference a drawn
// frame is the cost of its in-between picture), and a paced run with it on, whose
// presented rate and gaps between presents show the pacing of real and generated frames;
// each on the direct renderer and with the render thread.
// And the presented frame's cost with each renderer, and a paced OpenGL window's rate and
// the spread of its frame intervals at 1x and 4x.
// And the peak memory of a long headless run.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "runtime/core/idle_skip.h"
#include "runtime/core/video_timing.h"
#include "runtime/frontend/cadence.h"
#include "runtime/frontend/frame_pacer.h"
#include "runtime/frontend/headless_boot.h"
#include "runtime/frontend/host_window.h"
#include "runtime/frontend/session.h"
#include "runtime/frontend/session_run.h"
#include "runtime/mods/mod_plugins.h"
#include "runtime/mods/mod_runtime_state.h"
#include "runtime/platform/launch_state.h"
#include "runtime/platform/sdl/plat_sdl_window.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/render_gl/rt_ring.h"
#include "runtime/render_passes/render_pass.h"
#include "tests/support/sample_session.h"
#include "tests/support/test_support.h"

static CPUState s_cpu;

// Boot to the game's first drawn frames, then time whole frames of the running game.
static void BM_HeadlessRun(benchmark::State &state) {
  launch_set_headless(true);
  g_idle_skip.enabled = (int)state.range(1);
  psx_test_boot_sample(&s_cpu, psx_test_sample_disc());
  host_set_up(HostSetup());
  headless_run_frames(&s_cpu, 60);
  const int64_t frames = state.range(0);
  for (auto _ : state) headless_run_frames(&s_cpu, (uint64_t)frames);
  state.SetItemsProcessed(state.iterations() * frames);
  state.counters["fps"] = benchmark::Counter((double)(state.iterations() * frames), benchmark::Counter::kIsRate);
  state.counters["x_60hz"] =
      benchmark::Counter((double)(state.iterations() * frames) / 60.0, benchmark::Counter::kIsRate);
  session_release_cpu();
  launch_set_headless(false);
  g_idle_skip.enabled = -1;
}
// The second argument: waits skipped (as the sample game's configuration asks) or not.
BENCHMARK(BM_HeadlessRun)->Args({600, 0})->Args({600, 1})->Unit(benchmark::kMillisecond)->UseRealTime();

// Peak memory of a long headless run: the process's peak resident set after booting and
// after 100,000 frames more (27 minutes of guest time), in MiB. Nothing but the debug
// server's clients reads the diagnostic rings, so a plain run keeps none, and the peak
// stays where the boot left it (the goal: under 48 MiB at any length).
static double peak_rss_mib() {
  struct rusage usage {};
  return getrusage(RUSAGE_SELF, &usage) == 0 ? (double)usage.ru_maxrss / 1024.0 : 0.0;
}

static void BM_HeadlessRunMemory(benchmark::State &state) {
  launch_set_headless(true);
  psx_test_boot_sample(&s_cpu, psx_test_sample_disc());
  host_set_up(HostSetup());
  headless_run_frames(&s_cpu, 60);
  const double booted = peak_rss_mib();
  for (auto _ : state) headless_run_frames(&s_cpu, (uint64_t)state.range(0));
  state.counters["booted_peak_mib"] = booted;
  state.counters["peak_mib"] = peak_rss_mib();
  session_release_cpu();
  launch_set_headless(false);
}
BENCHMARK(BM_HeadlessRunMemory)->Arg(100000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// From the reset vector through the BIOS's and the game's disc loads, headless: the part
// of a run where the guest mostly waits for the drive.
static void BM_HeadlessBoot(benchmark::State &state) {
  launch_set_headless(true);
  g_idle_skip.enabled = (int)state.range(1);
  const int64_t frames = state.range(0);
  for (auto _ : state) {
    psx_test_boot_sample(&s_cpu, psx_test_sample_disc());
    host_set_up(HostSetup());
    headless_run_frames(&s_cpu, (uint64_t)frames);
    session_release_cpu();
  }
  state.counters["x_60hz"] =
      benchmark::Counter((double)(state.iterations() * frames) / 60.0, benchmark::Counter::kIsRate);
  launch_set_headless(false);
  g_idle_skip.enabled = -1;
}
BENCHMARK(BM_HeadlessBoot)->Args({120, 0})->Args({120, 1})->Unit(benchmark::kMillisecond)->UseRealTime();

// 600 paced frames in a hidden window; arg 0 NTSC, 1 PAL.
static void BM_PacedWindow(benchmark::State &state) {
  const bool pal = state.range(0) != 0;
  const double period = pal ? kPalFramePeriodMs : kNtscFramePeriodMs;
  constexpr uint64_t kFrames = 600;
  launch_set_hidden_window(true);
  psx_test_boot_sample(&s_cpu, psx_test_sample_disc());
  if (!host_set_up(HostSetup())) {
    state.SkipWithError("no window");
    return;
  }
  // Unpaced into the running game first: a run resumes where the last one stopped, and
  // the game's loop (unlike the BIOS's boot) is a place it can resume from.
  cadence_set_frame_period_ms(0.0);
  headless_run_frames(&s_cpu, 60);
  double error = 0.0, rate = 0.0;
  for (auto _ : state) {
    // Hold the period the run keeps: the guest's own standard stays what the disc says.
    g_video_timing_generation_seen = psx_video_timing_generation();
    cadence_set_frame_period_ms(period);
    cadence_set_guest_frame_period_ms(period);
    frame_pacer_state() = FramePacer();
    const auto start = std::chrono::steady_clock::now();
    headless_run_frames(&s_cpu, kFrames);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The first frame starts the pacer without waiting: kFrames - 1 periods.
    rate = (double)(kFrames - 1) / seconds;
    error = std::fabs(rate - 1000.0 / period) / (1000.0 / period) * 100.0;
    state.SetIterationTime(seconds);
  }
  state.counters["target_hz"] = 1000.0 / period;
  state.counters["paced_hz"] = rate;
  state.counters["error_pct"] = error;
  session_run_teardown_keep_lobby();
  session_release_cpu();
  plat_sdl_quit();
  launch_set_hidden_window(false);
  cadence_set_frame_period_ms(kNtscFramePeriodMs);
  cadence_set_guest_frame_period_ms(kNtscFramePeriodMs);
}
BENCHMARK(BM_PacedWindow)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Frame time of the OpenGL renderer, unpaced; arg 0 HD textures off, 1 the hash-named
// sample pack, 2 the name-keyed one.
static void BM_GlFrameHdTextures(benchmark::State &state) {
  static const char *const kPacks[] = {"", "indexed", "keyed"};
  const int64_t pack = state.range(0);
  launch_set_hidden_window(true);
  gl_renderer_install();
  psx_test_boot_sample_with(&s_cpu, psx_test_sample_disc(), [&](SessionSetup &setup) {
    setup.renderer = 1;
    setup.video.hd_textures = pack != 0;
    setup.video.hd_texture_pack = psx_test_build_dir() + "/sample-texture-packs/" + kPacks[pack];
  });
  if (!host_set_up(HostSetup()) || !host_window_gl_active()) {
    state.SkipWithError("no OpenGL window");
  } else {
    cadence_set_frame_period_ms(0.0);
    g_video_timing_generation_seen = psx_video_timing_generation();
    headless_run_frames(&s_cpu, 120);  // into the game, the replacements decoded
    // The time of one iteration is the frame time.
    for (auto _ : state) headless_run_frames(&s_cpu, 1);
  }
  session_run_teardown_keep_lobby();
  session_release_cpu();
  plat_sdl_quit();
  launch_set_hidden_window(false);
  cadence_set_guest_frame_period_ms(kNtscFramePeriodMs);
  cadence_set_frame_period_ms(kNtscFramePeriodMs);
}
BENCHMARK(BM_GlFrameHdTextures)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// Frame time of the OpenGL renderer, unpaced, with two render passes (a stereo pair) at
// each drawn frame (arg 1) or none (arg 0); "pairs" counts the pairs an iteration made.
static void BM_GlFrameStereo(benchmark::State &state) {
  launch_set_hidden_window(true);
  gl_renderer_install();
  psx_test_boot_sample_with(&s_cpu, psx_test_sample_disc(), [&](SessionSetup &setup) { setup.renderer = 1; });
  if (!host_set_up(HostSetup()) || !host_window_gl_active()) {
    state.SkipWithError("no OpenGL window");
  } else {
    cadence_set_frame_period_ms(0.0);
    g_video_timing_generation_seen = psx_video_timing_generation();
    PSXVarnV4::RuntimeMods &mods = PSXVarnV4::mod_runtime_state();
    mods.initialized = true;
    mods.plan = PSXVarnV4::ModResolution();
    mods.plan.ok = true;
    if (state.range(0)) {
      PSXVarnV4::ModResolution::Plugin p;
      p.id = "psx.stereo";
      mods.plan.plugins.push_back(p);
      mod_runtime_activate_plugins({"psx.stereo"});
    }
    headless_run_frames(&s_cpu, 120);
    RenderStereoStats before, after;
    render_stereo_get_stats(&before);
    for (auto _ : state) headless_run_frames(&s_cpu, 2);  // one drawn frame
    render_stereo_get_stats(&after);
    state.counters["pairs"] = benchmark::Counter((double)(after.pairs - before.pairs), benchmark::Counter::kAvgIterations);
    mod_runtime_activate_plugins({});
    mods.plan = PSXVarnV4::ModResolution();
    mods.initialized = false;
  }
  session_run_teardown_keep_lobby();
  session_release_cpu();
  plat_sdl_quit();
  launch_set_hidden_window(false);
  cadence_set_guest_frame_period_ms(kNtscFramePeriodMs);
  cadence_set_frame_period_ms(kNtscFramePeriodMs);
}
BENCHMARK(BM_GlFrameStereo)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Frame time of the OpenGL renderer, unpaced, without (first arg 0) and with (1) frame
// generation, directly (second arg 0) or with the render thread (1), by replay (third arg
// 0) or by depth reprojection with Triangle held, so the game's kite circles and each
// reprojected picture draws it again (1); an iteration is one drawn guest frame (two
// VBlanks of the sample game), the render thread's work included; "generated" counts its
// in-between pictures, "generate_ms" their average cost, "objects" the share of them
// that redrew the kite.
static void BM_GlFrameGeneration(benchmark::State &state) {
  const bool kite = state.range(2) != 0;
  if (kite) psx_switch_override(PSX_SW_HOLD_PADS, "EFFF");
  launch_set_hidden_window(true);
  gl_renderer_install();
  psx_test_boot_sample_with(&s_cpu, psx_test_sample_disc(), [&](SessionSetup &setup) {
    setup.renderer = 1;
    setup.video.frame_generation = state.range(0) != 0;
    setup.video.render_thread = state.range(1) != 0;
    setup.video.frame_generation_method = kite ? 1 : 0;
  });
  if (!host_set_up(HostSetup()) || !host_window_gl_active()) {
    state.SkipWithError("no OpenGL window");
  } else {
    cadence_set_frame_period_ms(0.0);
    g_video_timing_generation_seen = psx_video_timing_generation();
    headless_run_frames(&s_cpu, 120);
    GlFgStats before = {}, after = {};
    gl_renderer_fg_stats(&before);
    for (auto _ : state) {
      headless_run_frames(&s_cpu, 2);
      rt_drain();
    }
    gl_renderer_fg_stats(&after);
    const double made = (double)(after.generated - before.generated);
    state.counters["generated"] = benchmark::Counter(made, benchmark::Counter::kAvgIterations);
    state.counters["generate_ms"] = made > 0 ? (double)(after.generate_ns - before.generate_ns) / 1e6 / made : 0.0;
    state.counters["objects"] = made > 0 ? (double)(after.objects_replayed - before.objects_replayed) / made : 0.0;
  }
  session_run_teardown_keep_lobby();
  session_release_cpu();
  plat_sdl_quit();
  launch_set_hidden_window(false);
  cadence_set_guest_frame_period_ms(kNtscFramePeriodMs);
  cadence_set_frame_period_ms(kNtscFramePeriodMs);
  if (kite) psx_switch_restore(PSX_SW_HOLD_PADS);
}
BENCHMARK(BM_GlFrameGeneration)
    ->Args({0, 0, 0})
    ->Args({1, 0, 0})
    ->Args({0, 1, 0})
    ->Args({1, 1, 0})
    ->Args({0, 0, 1})
    ->Args({1, 0, 1})
    ->Args({0, 1, 1})
    ->Args({1, 1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// 300 frames paced to 59.94 Hz with frame generation on, directly (first arg 0) or with
// the render thread (1), on a display said to refresh at the second arg's rate (0: not
// known): presents a second, and the gaps between consecutive presents (average, least,
// most, standard deviation in ms); "held_hz" the real frames the render thread held until
// due, "held_early" of them shown early; "generated_per_frame" the in-between pictures of
// each real frame presented; "generate_ms" a picture's cost.
static void BM_PacedFrameGeneration(benchmark::State &state) {
  constexpr uint64_t kFrames = 300;
  const std::string hz = std::to_string(state.range(1));
  if (state.range(1) > 0) psx_switch_override(PSX_SW_HOST_REFRESH_HZ, hz.c_str());
  launch_set_hidden_window(true);
  gl_renderer_install();
  psx_test_boot_sample_with(&s_cpu, psx_test_sample_disc(), [&](SessionSetup &setup) {
    setup.renderer = 1;
    setup.video.frame_generation = true;
    setup.video.render_thread = state.range(0) != 0;
  });
  if (!host_set_up(HostSetup()) || !host_window_gl_active()) {
    state.SkipWithError("no OpenGL window");
  } else {
    cadence_set_frame_period_ms(0.0);
    g_video_timing_generation_seen = psx_video_timing_generation();
    headless_run_frames(&s_cpu, 60);
    GlFgStats before = {}, after = {};
    uint64_t presents = 0;
    double seconds = 0.0;
    for (auto _ : state) {
      g_video_timing_generation_seen = psx_video_timing_generation();
      cadence_set_frame_period_ms(kNtscFramePeriodMs);
      cadence_set_guest_frame_period_ms(kNtscFramePeriodMs);
      frame_pacer_state() = FramePacer();
      gl_renderer_fg_stats(&before);
      const uint64_t first = gl_renderer_pres_total();
      const auto start = std::chrono::steady_clock::now();
      headless_run_frames(&s_cpu, kFrames);
      rt_drain();
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      presents = gl_renderer_pres_total() - first;
      gl_renderer_fg_stats(&after);
      state.SetIterationTime(seconds);
    }
    const double gaps = (double)(after.gaps - before.gaps);
    const double mean = gaps > 0 ? (double)(after.gap_sum_ns - before.gap_sum_ns) / 1e6 / gaps : 0.0;
    const double sq = gaps > 0 ? (after.gap_sq_ms - before.gap_sq_ms) / gaps : 0.0;
    state.counters["presents_hz"] = (double)presents / seconds;
    state.counters["generated_hz"] = (double)(after.generated_presents - before.generated_presents) / seconds;
    state.counters["gap_ms"] = mean;
    state.counters["gap_max_ms"] = (double)after.gap_max_ns / 1e6;
    state.counters["gap_sd_ms"] = std::sqrt(std::max(0.0, sq - mean * mean));
    state.counters["held_hz"] = (double)(after.held_presents - before.held_presents) / seconds;
    state.counters["held_early"] = (double)(after.held_early - before.held_early);
    const double real = (double)(after.real_presents - before.real_presents);
    const double made = (double)(after.generated - before.generated);
    state.counters["generated_per_frame"] =
        real > 0 ? (double)(after.generated_presents - before.generated_presents) / real : 0.0;
    state.counters["generate_ms"] = made > 0 ? (double)(after.generate_ns - before.generate_ns) / 1e6 / made : 0.0;
  }
  psx_switch_restore(PSX_SW_HOST_REFRESH_HZ);
  session_run_teardown_keep_lobby();
  session_release_cpu();
  plat_sdl_quit();
  launch_set_hidden_window(false);
  cadence_set_guest_frame_period_ms(kNtscFramePeriodMs);
  cadence_set_frame_period_ms(kNtscFramePeriodMs);
}
BENCHMARK(BM_PacedFrameGeneration)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 120})
    ->Args({1, 120})
    ->Args({1, 240})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The process's CPU time (every thread: a software GL's rasterising threads too) in ms.
static double process_cpu_ms() {
  struct rusage usage {};
  if (getrusage(RUSAGE_SELF, &usage) != 0) return 0.0;
  return (double)(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
         (double)(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// Frame cost of the presentation, unpaced, in a hidden window: the software renderer
// (first arg 0) or the OpenGL one (1) at the internal scale of the second arg; an
// iteration is one drawn guest frame (two VBlanks of the sample game) with its presents.
// "process_cpu_ms" is the CPU time of every thread per iteration, the firmer figure on a
// loaded machine.
static void BM_PresentedFrame(benchmark::State &state) {
  const bool gl = state.range(0) != 0;
  launch_set_hidden_window(true);
  if (gl) gl_renderer_install();
  psx_test_boot_sample_with(&s_cpu, psx_test_sample_disc(), [&](SessionSetup &setup) {
    setup.renderer = gl ? 1 : 0;
    setup.video.scale = (int32_t)state.range(1);
  });
  if (!host_set_up(HostSetup()) || (gl && !host_window_gl_active())) {
    state.SkipWithError("no window");
  } else {
    cadence_set_frame_period_ms(0.0);
    g_video_timing_generation_seen = psx_video_timing_generation();
    headless_run_frames(&s_cpu, 120);
    const double cpu_start = process_cpu_ms();
    for (auto _ : state) headless_run_frames(&s_cpu, 2);
    state.counters["process_cpu_ms"] = (process_cpu_ms() - cpu_start) / (double)std::max<int64_t>(state.iterations(), 1);
  }
  session_run_teardown_keep_lobby();
  session_release_cpu();
  plat_sdl_quit();
  launch_set_hidden_window(false);
  cadence_set_guest_frame_period_ms(kNtscFramePeriodMs);
  cadence_set_frame_period_ms(kNtscFramePeriodMs);
}
BENCHMARK(BM_PresentedFrame)->Args({0, 1})->Args({1, 1})->Args({1, 4})->Unit(benchmark::kMillisecond)->UseRealTime();

// 600 VBlanks paced to 59.94 Hz through the OpenGL renderer at the arg's internal scale in
// a hidden window: the paced rate and the spread of the intervals between VBlanks
// (standard deviation, least and most, in ms).
static void BM_PacedGlWindow(benchmark::State &state) {
  constexpr int kFrames = 600;
  launch_set_hidden_window(true);
  gl_renderer_install();
  psx_test_boot_sample_with(&s_cpu, psx_test_sample_disc(), [&](SessionSetup &setup) {
    setup.renderer = 1;
    setup.video.scale = (int32_t)state.range(0);
  });
  if (!host_set_up(HostSetup()) || !host_window_gl_active()) {
    state.SkipWithError("no OpenGL window");
  } else {
    cadence_set_frame_period_ms(0.0);
    headless_run_frames(&s_cpu, 60);
    double rate = 0.0, sd = 0.0, least = 0.0, most = 0.0;
    for (auto _ : state) {
      g_video_timing_generation_seen = psx_video_timing_generation();
      cadence_set_frame_period_ms(kNtscFramePeriodMs);
      cadence_set_guest_frame_period_ms(kNtscFramePeriodMs);
      frame_pacer_state() = FramePacer();
      std::vector<double> gaps;
      auto last = std::chrono::steady_clock::now();
      const auto start = last;
      for (int i = 0; i < kFrames; i++) {
        headless_run_frames(&s_cpu, 1);
        const auto now = std::chrono::steady_clock::now();
        if (i > 0) gaps.push_back(std::chrono::duration<double, std::milli>(now - last).count());
        last = now;
      }
      const double seconds = std::chrono::duration<double>(last - start).count();
      rate = (double)(kFrames - 1) / seconds;
      double sum = 0.0, sq = 0.0;
      for (double g : gaps) sum += g, sq += g * g;
      const double mean = sum / (double)gaps.size();
      sd = std::sqrt(std::max(0.0, sq / (double)gaps.size() - mean * mean));
      least = *std::min_element(gaps.begin(), gaps.end());
      most = *std::max_element(gaps.begin(), gaps.end());
      state.SetIterationTime(seconds);
    }
    state.counters["paced_hz"] = rate;
    state.counters["gap_sd_ms"] = sd;
    state.counters["gap_min_ms"] = least;
    state.counters["gap_max_ms"] = most;
  }
  session_run_teardown_keep_lobby();
  session_release_cpu();
  plat_sdl_quit();
  launch_set_hidden_window(false);
  cadence_set_guest_frame_period_ms(kNtscFramePeriodMs);
  cadence_set_frame_period_ms(kNtscFramePeriodMs);
}
BENCHMARK(BM_PacedGlWindow)->Arg(1)->Arg(4)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
