// The same CPU-bound guest loop translated by the code generator and interpreted through
// the dirty-RAM path; the ratio of the two is the speed-up
// of translation. Counters give guest cycles per second of host time.
#include <benchmark/benchmark.h>

#include "cg_loop_decls.h"
#include "runtime/core/timing.h"
#include "tests/codegen/codegen_fixture.h"

namespace {

// The test harness's boot, driven from a benchmark.
class Harness : public TranslatedTest {
 public:
  void boot() { SetUp(); }
  void go(const GuestProgram &p, const PsxGameDispatchUnit *unit) {
    load(p, unit);
    run(p);
  }
  void TestBody() override {}
};

void run_loop(benchmark::State &state, bool translated) {
  Harness h;
  h.boot();
  GuestProgram p = guest_program("cg_loop");
  const PsxGameDispatchUnit *unit = translated ? cg_loop_game_dispatch_unit() : nullptr;
  uint64_t cycles = 0;
  for (auto _ : state) {
    uint64_t before = psx_get_cycle_count();
    h.go(p, unit);
    cycles += psx_get_cycle_count() - before;
  }
  state.counters["guest_cycles_per_s"] = benchmark::Counter((double)cycles, benchmark::Counter::kIsRate);
}

void BM_LoopTranslated(benchmark::State &state) { run_loop(state, true); }
void BM_LoopInterpreted(benchmark::State &state) { run_loop(state, false); }

}  // namespace

BENCHMARK(BM_LoopTranslated)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoopInterpreted)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
