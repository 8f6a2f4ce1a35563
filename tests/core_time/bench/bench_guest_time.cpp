// Guest time's per-instruction cost: blocks of generated-form code (steps, a RAM load and
// a use of it, the flush and the interrupt check at the block's end) with the console's
// devices behind the scheduler.
#include "runtime/core/interrupts.h"
#include "runtime/core/machine.h"
#include "runtime/core/timing.h"
#include "runtime/devices/device_set.h"
#include "tests/support/bench_main.h"

namespace {

constexpr int kInstructionsPerBlock = 16;

void BM_GeneratedBlock(benchmark::State &state) {
  CPUState cpu{};
  cpu.load_pending_reg = 32;
  psx_device_set_install();
  psx_machine_reset();
  g_psx_cyc_bb_defer = 1;
  uint32_t sum = 0;
  for (auto _ : state) {
    for (int i = 0; i < 6; i++) psx_cyc_step(&cpu, 0x00010004);
    sum += psx_cyc_load_word(&cpu, 0x80001000, 8, 0x20000000);
    for (int i = 0; i < 4; i++) psx_cyc_step(&cpu, 0x00020000);
    sum += psx_cyc_load_half(&cpu, 0x80001004, 9, 0x20000000);
    psx_cyc_step(&cpu, 0x00000300);  // uses both loads
    for (int i = 0; i < 2; i++) psx_cyc_step(&cpu, 0x00040000);
    psx_cyc_step(&cpu, 0x00000001);  // the branch and its delay slot
    psx_cyc_batch_flush();
    psx_check_interrupts_at(&cpu, 0x80001000);
    benchmark::DoNotOptimize(sum);
  }
  g_psx_cyc_bb_defer = 0;
  state.SetItemsProcessed(state.iterations() * kInstructionsPerBlock);
  state.counters["guest_cycles_per_block"] =
      benchmark::Counter((double)psx_get_cycle_count() / (double)state.iterations());
}

}  // namespace

int main(int argc, char **argv) {
  return psx_bench_main(argc, argv, {{"BM_GeneratedBlock", BM_GeneratedBlock, benchmark::kNanosecond}});
}
