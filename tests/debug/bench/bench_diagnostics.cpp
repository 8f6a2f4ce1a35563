// What the diagnostics cost a frame: the sample disc run headless for frames with
// no debug hooks installed (quiet), as the program runs (installed: the always-on rings
// and the cycle profile), and with every recorder armed (function log of every dispatch,
// parity trace with six watched words, device trace, latency marks per frame). The
// counters give each run's time per frame and the events the always-on event ring took
// per frame; the recording's share of a frame is the difference of the runs
// (callgrind's instruction counts over one_frame are the firm figure on a shared
// machine).
#include <benchmark/benchmark.h>

#include "runtime/core/hooks.h"
#include "runtime/core/timing.h"
#include "runtime/debug/debug_install.h"
#include "runtime/debug/debug_server.h"
#include "runtime/debug/device_trace.h"
#include "runtime/debug/fntrace.h"
#include "runtime/debug/parity_trace.h"
#include "runtime/frontend/headless_boot.h"
#include "runtime/gpu/gpu.h"
#include "runtime/support/event_ring.h"
#include "runtime/support/latency_ring.h"
#include "tests/support/sample_session.h"
#include "tests/support/test_support.h"

namespace {

constexpr uint64_t kFramesPerIteration = 10;
constexpr uint64_t kWarmUpFrames = 60;  // past the disc's boot, into the game

CPUState s_cpu;

void boot(benchmark::State &) {
  psx_test_boot_sample(&s_cpu, psx_test_sample_disc());
  headless_run_frames(&s_cpu, kWarmUpFrames);
}

// The frontend's latency marks, as its VBlank body makes them (the frame stamp is made
// by the headless VBlank callback in every run).
void stamp_frame() {
  latency_ring_frame_begin();
  latency_ring_mark(LAT_PACED);
  latency_ring_mark(LAT_SWAP_BEGIN);
  latency_ring_mark(LAT_SWAP_END);
}

// One frame of the run with what the frontend records per frame when armed (the unit
// callgrind measures: --toggle-collect='*one_frame*').
__attribute__((noinline)) uint64_t one_frame(bool armed) {
  const uint64_t shown = headless_run_frames(&s_cpu, 1);
  if (armed) stamp_frame();
  return shown;
}

enum Mode { kQuiet, kInstalled, kArmed };

void run(benchmark::State &state, Mode mode) {
  boot(state);
  const bool armed = mode == kArmed;
  if (armed) {
    const uint32_t watches[6] = {0x801FEB78, 0x8006D9AC, 0x800CD3F8, 0x800CD3FC, 0x800CD404, 0x800200F4};
    parity_trace_config(0, 0, 136, 0, watches, 6);
    parity_trace_arm(1);
    device_trace_arm(1);
    fntrace_arm(-1);
  } else if (mode == kQuiet) {
    psx_hooks_set_debug(nullptr);
    timing_set_sample_hook(0, nullptr);
  }
  const uint64_t events = event_ring_total();
  uint64_t frames = 0;
  for (auto _ : state) {
    for (uint64_t f = 0; f < kFramesPerIteration; f++) frames += one_frame(armed);
  }
  state.counters["time_per_frame"] =
      benchmark::Counter((double)frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["ring_events_per_frame"] = (double)(event_ring_total() - events) / (double)(frames ? frames : 1);
  state.counters["fn_log_per_frame"] = (double)fntrace_total() / (double)(frames ? frames : 1);
  parity_trace_arm(0);
  device_trace_arm(0);
  fntrace_arm(0);
}

void BM_FramesQuiet(benchmark::State &state) { run(state, kQuiet); }
void BM_FramesInstalled(benchmark::State &state) { run(state, kInstalled); }
void BM_FramesArmed(benchmark::State &state) { run(state, kArmed); }

// One event into the always-on ring, stamped from the core's words.
void BM_EventRingRecord(benchmark::State &state) {
  debug_install();
  for (auto _ : state) event_ring_record_aux(PSX_EV_ENQ, 1, 2);
}

}  // namespace

BENCHMARK(BM_FramesQuiet)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_FramesInstalled)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_FramesArmed)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_EventRingRecord);
BENCHMARK_MAIN();
