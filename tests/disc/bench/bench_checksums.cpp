// Throughput of CRC-32 (whole disc images at launch) and SHA-256.
#include <benchmark/benchmark.h>

#include <vector>

#include "runtime/support/crc32.h"
#include "runtime/support/sha256.h"

static std::vector<uint8_t> payload() {
  std::vector<uint8_t> v(8 << 20);
  // The product is formed before the shift, so a byte is bits 13 to 20 of it: v[1] is 187. The
  // data varies but repeats from run to run.
  for (size_t i = 0; i < v.size(); i++) v[i] = (uint8_t)(i * 2654435761u >> 13);
  return v;
}

static void BM_Crc32(benchmark::State &state) {
  auto v = payload();
  for (auto _ : state) benchmark::DoNotOptimize(crc32_compute(v.data(), v.size()));
  // Called after the timed loop; the buffer was built before it, so only checksum work counts
  // towards bytes per second.
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)v.size());
}
BENCHMARK(BM_Crc32);

static void BM_Sha256(benchmark::State &state) {
  auto v = payload();
  uint8_t d[32];
  for (auto _ : state) {
    psx_sha256_compute(v.data(), v.size(), d);
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)v.size());
}
BENCHMARK(BM_Sha256);

BENCHMARK_MAIN();
