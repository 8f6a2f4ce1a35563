// Mixing speed: 24 looping ADPCM voices with envelopes, sweeps and reverb, mixed in
// 2,048-sample catch-ups. Reports output samples per second (44,100 = real time).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "runtime/audio/spu.h"
#include "runtime/core/timing.h"

static void w(uint32_t offset, uint32_t value) { spu_write(0x1F801C00u + offset, value); }

// 24 voices on looping 8-block samples, reverb on a 64 KiB work area at the top of RAM.
static void setup_scene() {
  psx_cycle_count = 0;
  spu_init();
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
  w(0x1A6, 0x1000 / 8);
  for (size_t i = 0; i < blocks.size(); i += 2) w(0x1A8, blocks[i] | blocks[i + 1] << 8);

  w(0x1AA, 0x8000 | 0x80);  // enable, reverb on
  w(0x180, 0x3FFF);
  w(0x182, 0x3FFF);
  w(0x184, 0x2000);
  w(0x186, 0x2000);
  w(0x1A2, 0xE000);  // work area 0x70000-0x7FFFF
  const uint16_t rev[32] = {0x00E0, 0x00A0, 0x7000, 0x5000, 0x4C00, 0xB800, 0xBC00, 0x6000,
                            0x5C00, 0x5800, 0x0F00, 0x0E00, 0x0C80, 0x0B80, 0x0A00, 0x0980,
                            0x0E40, 0x0D40, 0x0C00, 0x0B00, 0x0900, 0x0800, 0x0700, 0x0600,
                            0x0D00, 0x0C20, 0x0500, 0x0400, 0x0200, 0x0100, 0x7000, 0x7000};
  for (int i = 0; i < 32; i++) w(0x1C0 + 2 * (uint32_t)i, rev[i]);
  w(0x198, 0xFFFF);
  w(0x19A, 0x00FF);
  for (int v = 0; v < 24; v++) {
    const uint32_t base = (uint32_t)v * 16;
    w(base + 0x0, v & 1 ? 0x1800 : 0x8000 | 0x4000 | 0x20);  // some fixed, some sweeping
    w(base + 0x2, 0x1800);
    w(base + 0x4, 0x0800 + (uint32_t)v * 0x97);
    w(base + 0x6, (0x1000 + (uint32_t)v * 8 * 16) / 8);
    w(base + 0x8, 0x0A0F | (v & 2 ? 0x8000 : 0));
    w(base + 0xA, 0x5808);
  }
  w(0x188, 0xFFFF);
  w(0x18A, 0x00FF);
}

static void BM_Spu24VoicesReverb(benchmark::State &state) {
  setup_scene();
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
BENCHMARK(BM_Spu24VoicesReverb);
// A fixed workload for instruction counts (callgrind), free of the timing's trial runs.
BENCHMARK(BM_Spu24VoicesReverb)->Iterations(50);

BENCHMARK_MAIN();
