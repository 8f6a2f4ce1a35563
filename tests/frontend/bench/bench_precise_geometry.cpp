// What precise geometry costs the running sample game: the headless run (no presentation,
// no pacing, waits skipped as the game's configuration asks) of 600 frames after the
// boot's first 60, with geometry correction off and on. One iteration is the 600 frames,
// so under callgrind with --iterations=1 the two counts compare directly.
#include "runtime/core/idle_skip.h"
#include "runtime/frontend/headless_boot.h"
#include "runtime/frontend/host_window.h"
#include "runtime/frontend/session.h"
#include "runtime/frontend/session_run.h"
#include "runtime/platform/launch_state.h"
#include "tests/support/bench_main.h"
#include "tests/support/sample_session.h"
#include "tests/support/test_support.h"

static void headless_run(benchmark::State &state, bool precise) {
  CPUState cpu{};
  launch_set_headless(true);
  g_idle_skip.enabled = 1;
  psx_test_boot_sample_with(&cpu, psx_test_sample_disc(),
                            [precise](SessionSetup &setup) { setup.video.geometry_correction = precise; });
  host_set_up(HostSetup());
  headless_run_frames(&cpu, 60);
  for (auto _ : state) headless_run_frames(&cpu, 600);
  state.SetItemsProcessed(state.iterations() * 600);
  state.counters["fps"] = benchmark::Counter((double)(state.iterations() * 600), benchmark::Counter::kIsRate);
  session_release_cpu();
  launch_set_headless(false);
  g_idle_skip.enabled = -1;
}

static void BM_HeadlessRun(benchmark::State &state) { headless_run(state, false); }
static void BM_HeadlessRunPreciseGeometry(benchmark::State &state) { headless_run(state, true); }

int main(int argc, char **argv) {
  return psx_bench_main(argc, argv,
                        {{"BM_HeadlessRun", BM_HeadlessRun, benchmark::kMillisecond},
                         {"BM_HeadlessRunPreciseGeometry", BM_HeadlessRunPreciseGeometry, benchmark::kMillisecond}});
}
