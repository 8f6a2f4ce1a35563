// The render thread's ring: commands per second through it (the producer records
// triangle-sized commands while the render thread runs an empty executor), and the
// latency a frame's hand-off adds.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "runtime/render_gl/rt_ring.h"

static void exec_nothing(void *, const RtCmd *, const void *payload) { benchmark::DoNotOptimize(payload); }
static void ctx_nothing(void *, int) {}

static bool start(int frames_ahead) {
  const RtConfig cfg = {32u << 20, frames_ahead, exec_nothing, ctx_nothing, nullptr, nullptr};
  return rt_start(&cfg) == 1;
}

// One frame of `n` flat-triangle commands (28-byte payload), ended.
static void record_frame(int n) {
  static const uint32_t words[7] = {1, 2, 3, 4, 5, 6, 0x7FFF};
  for (int i = 0; i < n; i++) {
    void *p = rt_cmd_begin(9, 0, sizeof words);
    std::memcpy(p, words, sizeof words);
    rt_cmd_commit();
  }
  rt_frame_end();
}

// Flat triangles (28-byte payload) in frames of 2,000 commands, two frames ahead at most.
static void BM_RingCommandsPerSecond(benchmark::State &state) {
  if (!start(2)) return state.SkipWithError("ring did not start");
  int64_t commands = 0;
  for (auto _ : state) {
    record_frame(2000);
    commands += 2000;
  }
  rt_drain();
  rt_stop();
  state.SetItemsProcessed(commands);
}
BENCHMARK(BM_RingCommandsPerSecond)->UseRealTime();

// The latency a frame's hand-off adds: from the end of a recorded 200-command frame until
// the render thread has executed it, the thread having gone to sleep between frames.
static void BM_FrameHandOffLatency(benchmark::State &state) {
  if (!start(1)) return state.SkipWithError("ring did not start");
  for (auto _ : state) {
    while (!rt_render_sleeping()) std::this_thread::yield();
    record_frame(200);
    const auto t0 = std::chrono::steady_clock::now();
    rt_drain();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  rt_stop();
}
BENCHMARK(BM_FrameHandOffLatency)->UseManualTime();

BENCHMARK_MAIN();
