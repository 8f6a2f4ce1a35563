// Mixing speed: 24 looping ADPCM voices with envelopes, sweeps and reverb, and a quiet
// SPU (on, no voice playing, reverb silent) as a game between sounds leaves it, mixed in
// 2,048-sample catch-ups. Reports output samples per second (44,100 = real time).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "runtime/core/timing.h"
#include "tests/spu/spu_test_util.h"

// 24 voices on looping 8-block samples, reverb on a 64 KiB work area at the top of RAM.
static void setup_scene() {
  spu_test_reset();
  uint32_t seed = 12345;
  std::vector<uint8_t> blocks(24 * 8 * 16);
  for (size_t b = 0; b < blocks.size() / 16; b++) {
    uint8_t *blk = &blocks[b * 16];
    blk[0] = (uint8_t)(((b % 5) << 4) | (2 + b % 8));
    blk[1] = (b % 8 == 0) ? 0x04 : (b % 8 == 7 ? 0x03 : 0x00);
    for (int i = 2; i < 16; i++) {
      seed = seed * 1103515245u + 12345u;
      blk[i] = (uint8_t)(seed >> 16);
    }
  }
  spu_test_w(0x1A6, 0x1000 / 8);
  for (size_t i = 0; i < blocks.size(); i += 2) spu_test_w(0x1A8, blocks[i] | blocks[i + 1] << 8);

  spu_test_w(0x1AA, 0x8000 | 0x80);  // enable, reverb on
  spu_test_w(0x180, 0x3FFF);
  spu_test_w(0x182, 0x3FFF);
  spu_test_w(0x184, 0x2000);
  spu_test_w(0x186, 0x2000);
  spu_test_reverb_room();
  spu_test_w(0x198, 0xFFFF);
  spu_test_w(0x19A, 0x00FF);
  for (int v = 0; v < 24; v++) {
    const uint32_t base = (uint32_t)v * 16;
    spu_test_w(base + 0x0, v & 1 ? 0x1800 : 0x8000 | 0x4000 | 0x20);  // some fixed, some sweeping
    spu_test_w(base + 0x2, 0x1800);
    spu_test_w(base + 0x4, 0x0800 + (uint32_t)v * 0x97);
    spu_test_w(base + 0x6, (0x1000 + (uint32_t)v * 8 * 16) / 8);
    spu_test_w(base + 0x8, 0x0A0F | (v & 2 ? 0x8000 : 0));
    spu_test_w(base + 0xA, 0x5808);
  }
  spu_test_w(0x188, 0xFFFF);
  spu_test_w(0x18A, 0x00FF);
}

// 2,048-sample catch-ups, each output popped.
static void mix_catch_ups(benchmark::State &state) {
  std::vector<int16_t> out(2048 * 2);
  for (auto _ : state) {
    psx_cycle_count += 2048ull * SPU_CYCLES_PER_SAMPLE;
    spu_catch_up();
    benchmark::DoNotOptimize(spu_output_pop(out.data(), 2048));
  }
  state.SetItemsProcessed(state.iterations() * 2048);
  state.counters["x_realtime"] =
      benchmark::Counter((double)state.iterations() * 2048 / 44100.0, benchmark::Counter::kIsRate);
}

static void BM_Spu24VoicesReverb(benchmark::State &state) {
  setup_scene();
  mix_catch_ups(state);
}

// The SPU on with main volume, CD audio on with its ring empty, reverb configured but
// its master enable and output volumes off: only the mix after the voices runs.
static void BM_SpuQuiet(benchmark::State &state) {
  spu_test_reset();
  spu_test_reverb_room();
  spu_test_w(0x184, 0);
  spu_test_w(0x186, 0);
  spu_test_w(0x1AA, 0x8000 | 0x01);
  spu_test_w(0x180, 0x3FFF);
  spu_test_w(0x182, 0x3FFF);
  mix_catch_ups(state);
}

BENCHMARK(BM_Spu24VoicesReverb);
BENCHMARK(BM_SpuQuiet);
// Fixed workloads for instruction counts (callgrind), free of the timing's trial runs.
BENCHMARK(BM_Spu24VoicesReverb)->Iterations(50);
BENCHMARK(BM_SpuQuiet)->Iterations(50);

BENCHMARK_MAIN();
