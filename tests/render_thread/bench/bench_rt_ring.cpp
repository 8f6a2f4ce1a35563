// The render thread's ring: commands per second through the ring (the producer records
// triangle-sized commands while the render thread runs an empty executor), and the time a
// frame spends in the hand-off itself (a frame's end marker until the render thread has
// passed it, with the thread asleep, as between guest frames).
#include <benchmark/benchmark.h>

#include <cstring>

#include "runtime/render_gl/rt_ring.h"

static void exec_nothing(void *, const RtCmd *, const void *payload) { benchmark::DoNotOptimize(payload); }
static void ctx_nothing(void *, int) {}

static bool start(int frames_ahead) {
  const RtConfig cfg = {32u << 20, frames_ahead, exec_nothing, ctx_nothing, nullptr, nullptr};
  return rt_start(&cfg) == 1;
}

// Flat triangles (28-byte payload) in frames of 2,000 commands, two frames ahead at most.
static void BM_RingCommandsPerSecond(benchmark::State &state) {
  if (!start(2)) return state.SkipWithError("ring did not start");
  const uint32_t words[7] = {1, 2, 3, 4, 5, 6, 0x7FFF};
  int64_t commands = 0;
  for (auto _ : state) {
    for (int i = 0; i < 2000; i++) {
      void *p = rt_cmd_begin(9, 0, sizeof words);
      std::memcpy(p, words, sizeof words);
      rt_cmd_commit();
    }
    rt_frame_end();
    commands += 2000;
  }
  rt_drain();
  rt_stop();
  state.SetItemsProcessed(commands);
}
BENCHMARK(BM_RingCommandsPerSecond)->UseRealTime();

// One frame's hand-off: a frame of 200 commands recorded and ended, then waited for; the
// difference with the recording alone (the second benchmark) is the added latency.
static void BM_FrameHandOffLatency(benchmark::State &state) {
  if (!start(1)) return state.SkipWithError("ring did not start");
  const uint32_t words[7] = {};
  for (auto _ : state) {
    for (int i = 0; i < 200; i++) {
      void *p = rt_cmd_begin(9, 0, sizeof words);
      std::memcpy(p, words, sizeof words);
      rt_cmd_commit();
    }
    rt_frame_end();
    rt_drain();
  }
  rt_stop();
}
BENCHMARK(BM_FrameHandOffLatency)->UseRealTime();

static void BM_FrameRecordOnly(benchmark::State &state) {
  static uint8_t sink[32];
  const uint32_t words[7] = {};
  for (auto _ : state) {
    for (int i = 0; i < 200; i++) {
      std::memcpy(sink, words, sizeof words);
      benchmark::ClobberMemory();
    }
  }
}
BENCHMARK(BM_FrameRecordOnly)->UseRealTime();

BENCHMARK_MAIN();
