// Guest instructions per second through the dirty-RAM path: a CPU-bound guest loop
// (ALU work, a load and a store per iteration) interpreted on one core. One benchmark
// iteration is one dispatch, which the instruction guard ends after 1,000,000 guest
// instructions. The same loop again with precise geometry following every instruction
// (CPU mode): what turning it on costs.

#include <cstring>
#include <vector>

#include "runtime/core/dirty_ram_tracking.h"
#include "runtime/core/dirty_ram_dispatch.h"
#include "runtime/core/icache.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/machine.h"
#include "runtime/core/memory.h"
#include "runtime/core/timing.h"
#include "runtime/platform/plat_files.h"
#include "runtime/widescreen/pgxp.h"
#include "tests/core/fixtures/guest_loader.h"
#include "tests/support/bench_main.h"
#include "tests/support/test_support.h"

static void guest_loop(benchmark::State &state, bool precise) {
  TempDir dir;
  std::vector<uint8_t> rom(0x80000);
  std::string err, bios = dir.file("bios.bin");
  if (!plat_write_file_atomic(bios, rom.data(), rom.size(), &err)) {
    state.SkipWithError(err.c_str());
    return;
  }
  memory_init(bios.c_str());
  psx_machine_reset();  // as the program's boot: the core's switches are read here
  CPUState cpu;
  guest_cpu_reset(cpu);
  psx_icache_reset();
  GuestExe g = guest_load_exe(cpu, "interp_bench_loop");
  if (!g.entry) {
    state.SkipWithError("interp_bench_loop.exe not built");
    return;
  }
  // The device scheduler always holds a deadline; the neutral one has none, so put it
  // far ahead: the cycle batch then flushes every 64 cycles as it does in a real run.
  psx_next_service_cycle = ~0ull >> 1;
  if (precise) {
    pgxp_install();
    pgxp_set_enabled(1);
    pgxp_set_cpu_mode(1);
  }
  uint32_t pc = g.entry;
  uint64_t insns = 0;
  for (auto _ : state) {
    uint64_t before = interp_insns_run();
    dirty_ram_dispatch(&cpu, pc, 0);
    pc = cpu.pc;
    insns += interp_insns_run() - before;
  }
  memory_set_sr_ptr(nullptr);
  if (precise) pgxp_set_enabled(0);
  state.SetItemsProcessed((int64_t)insns);
  state.counters["guest_insns_per_s"] = benchmark::Counter((double)insns, benchmark::Counter::kIsRate);
  state.counters["guest_insns_per_iter"] = benchmark::Counter((double)insns, benchmark::Counter::kAvgIterations);
}

static void BM_InterpretedGuestLoop(benchmark::State &state) { guest_loop(state, false); }
static void BM_InterpretedGuestLoopPreciseGeometry(benchmark::State &state) { guest_loop(state, true); }

int main(int argc, char **argv) {
  return psx_bench_main(argc, argv,
                        {{"BM_InterpretedGuestLoop", BM_InterpretedGuestLoop, benchmark::kMillisecond},
                         {"BM_InterpretedGuestLoopPreciseGeometry", BM_InterpretedGuestLoopPreciseGeometry,
                          benchmark::kMillisecond}});
}
