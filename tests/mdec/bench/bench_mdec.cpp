// Decoding speed: a 320x240 movie frame (300 macroblocks) fed to the MDEC as DMA input
// runs and drained as DMA output, at 15 and 24 bits: a coded picture, and as the hard case
// random blocks of up to 24 coefficients spread over the whole block. Reports
// macroblocks per second and the multiple of the console's rate, which its output channel
// bounds: 14 guest cycles a word, so 1,792 cycles for a 15-bit macroblock (18,900 a
// second) and 2,688 for a 24-bit one (12,600 a second).
#include <benchmark/benchmark.h>

#include <vector>

#include "runtime/devices/mdec.h"
#include "tests/mdec/mdec_reference.h"

static constexpr double kGuestHz = 33868800.0;
static constexpr uint32_t kMacroblocks = 300;

static void feed(const std::vector<uint32_t> &words) {
  uint32_t at = 0;
  while (at < words.size()) at += mdec_dma_write_words(words.data() + at, (uint32_t)words.size() - at);
}

static void BM_MdecFrame(benchmark::State &state) {
  const int depth = (int)state.range(0);
  const bool dense = state.range(1);
  const uint32_t mb_words = depth == 2 ? 192 : 128;
  mdec_init();
  const RefTables t = ref_standard_tables();
  feed(ref_quant_command(t, true));
  feed(ref_scale_command(t));
  const std::vector<uint16_t> stream = dense ? ref_random_stream(7, 6 * kMacroblocks) : ref_picture_stream(t, 20, 15, 10);
  const std::vector<uint32_t> frame = ref_decode_command(stream, depth, false, true);
  state.counters["halfwords_per_mb"] = (double)stream.size() / kMacroblocks;
  std::vector<uint32_t> out(kMacroblocks * mb_words);
  for (auto _ : state) {
    feed(frame);
    benchmark::DoNotOptimize(mdec_dma_read_words(out.data(), (uint32_t)out.size()));
  }
  const double macroblocks = (double)state.iterations() * kMacroblocks;
  state.SetItemsProcessed((int64_t)macroblocks);
  const double console_per_second = kGuestHz / (mb_words * 14.0);
  state.counters["x_console"] = benchmark::Counter(macroblocks / console_per_second, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MdecFrame)->ArgsProduct({{3, 2}, {0, 1}})->ArgNames({"depth", "dense"});

BENCHMARK_MAIN();
