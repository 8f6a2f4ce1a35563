// The resampling ring's cost: one second of 44.1 kHz stereo pushed in VBlank bursts and
// pulled by a 48 kHz device in 1,024-frame buffers. The goal is under 2 % of one core,
// so one iteration (one second of audio) must take well under 20 ms; the instruction
// count under callgrind is the firm figure.
#include <benchmark/benchmark.h>

#include <vector>

#include "runtime/audio/rab.h"

static void BM_RabOneSecond(benchmark::State &state) {
  RabConfig c;
  rab_config_defaults(&c);
  c.input_rate = 44100.0;
  c.output_rate = 48000.0;
  Rab r;
  if (rab_init(&r, &c) != 0) {
    state.SkipWithError("rab_init failed");
    return;
  }
  std::vector<int16_t> in(2 * 735), out(2 * 1024);
  for (size_t i = 0; i < in.size(); i++) in[i] = (int16_t)(i * 37);
  for (auto _ : state) {
    // 60 bursts of 735 frames and 47 device buffers (48,128 frames) make one second.
    for (int k = 0; k < 60; k++) {
      rab_push(&r, in.data(), 735);
      if (k < 47) rab_pull(&r, out.data(), 1024);
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * 44100);
  rab_free(&r);
}
BENCHMARK(BM_RabOneSecond)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
