// GTE throughput: RTPT and NCDT commands per second through the timed entry point.
#include <benchmark/benchmark.h>

#include <cstring>

#include "runtime/core/gte.h"

namespace {

// Builds the register state each benchmark starts from: fixed matrices, vectors and colours,
// written through the register write functions.
CPUState bench_cpu() {
  CPUState cpu;
  // Registers missing from the two lists below would otherwise hold indeterminate values.
  std::memset(&cpu, 0, sizeof cpu);
  // Pairs of register number and value. Registers 24 and 25 are screen offsets with 16 fraction
  // bits, so 160 << 16 is 160 pixels.
  const uint32_t ctrl[][2] = {{0, 0x00000F80}, {1, 0x00200010}, {2, 0x00100F90}, {3, 0xFFE00030}, {4, 0x0FA0},
                              {5, 0x10},       {6, 0xFFFFFFE0}, {7, 0x1200},     {8, 0x0FC00100}, {10, 0x0E00},
                              {12, 0x0F00},    {13, 0x100},     {14, 0x80},      {15, 0x40},      {16, 0x0C00},
                              {18, 0x0D00},    {20, 0x0E00},    {21, 0x400},     {22, 0x300},     {23, 0x200},
                              {24, 160 << 16}, {25, 120 << 16}, {26, 0x200},     {27, 0xFFF0},    {28, 0x01400000}};
  for (const auto &c : ctrl) gte_write_ctrl(&cpu, c[0], c[1]);
  const uint32_t data[][2] = {{0, 0x00400FC0}, {1, 0x0100}, {2, 0xFF80FFA0}, {3, 0x0180}, {4, 0x00C00030},
                              {5, 0x0200},     {6, 0x30804060}, {8, 0x0800}};
  for (const auto &d : data) gte_write_data(&cpu, d[0], d[1]);
  return cpu;
}

void run(benchmark::State &state, uint32_t command) {
  CPUState cpu = bench_cpu();
  const CPUState start = cpu;
  int64_t n = 0;
  for (auto _ : state) {
    gte_execute(&cpu, command);
    // Makes the data registers count as used, so the command's work cannot be optimised away.
    benchmark::DoNotOptimize(cpu.gte_data);
    // Keep the inputs from drifting into one saturated corner.
    if ((++n & 1023) == 0) std::memcpy(cpu.gte_data, start.gte_data, sizeof cpu.gte_data);
  }
  // One item is one command, so an RTPT counts once although it transforms three vertices.
  state.SetItemsProcessed(state.iterations());
}

void BM_RTPT(benchmark::State &state) { run(state, 0x00080030); }
// The low six bits, 0x16, pick the command; bit 19 asks for the shift by 12 and bit 10 limits IR
// to non-negative values.
void BM_NCDT(benchmark::State &state) { run(state, 0x00080416); }

}  // namespace

BENCHMARK(BM_RTPT);
BENCHMARK(BM_NCDT);
BENCHMARK_MAIN();
