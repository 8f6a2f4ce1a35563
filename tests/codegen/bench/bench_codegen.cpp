// The same CPU-bound guest loop translated by the code generator and interpreted through
// the dirty-RAM path; the ratio of the two is the speed-up of translation. Counters give
// guest cycles per second of host time, and the guest cycles and interpreted
// instructions of one iteration (one run of the program), by which callgrind's
// instruction count of TranslatedTest::run divides.
#include "cg_loop_decls.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/timing.h"
#include "tests/codegen/codegen_fixture.h"
#include "tests/support/bench_main.h"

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
  uint64_t cycles = 0, insns = 0;
  for (auto _ : state) {
    const uint64_t before = psx_get_cycle_count(), run_before = interp_insns_run();
    h.go(p, unit);
    cycles += psx_get_cycle_count() - before;
    insns += interp_insns_run() - run_before;
  }
  state.counters["guest_cycles_per_s"] = benchmark::Counter((double)cycles, benchmark::Counter::kIsRate);
  state.counters["guest_cycles_per_iter"] = benchmark::Counter((double)cycles, benchmark::Counter::kAvgIterations);
  if (!translated)
    state.counters["guest_insns_per_iter"] = benchmark::Counter((double)insns, benchmark::Counter::kAvgIterations);
}

void BM_LoopTranslated(benchmark::State &state) { run_loop(state, true); }
void BM_LoopInterpreted(benchmark::State &state) { run_loop(state, false); }

}  // namespace

int main(int argc, char **argv) {
  return psx_bench_main(argc, argv, {{"BM_LoopTranslated", BM_LoopTranslated, benchmark::kMillisecond},
                                     {"BM_LoopInterpreted", BM_LoopInterpreted, benchmark::kMillisecond}});
}
