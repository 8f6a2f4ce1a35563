// The sample game's panel overlay, one call (one frame's grid) per iteration: interpreted
// through the dirty-RAM path, and natively from a module built at start from the same
// bytes by the generator and the system compiler, with its guest cycles per call.
#include <filesystem>
#include <vector>

#include "runtime/core/dirty_ram_dispatch.h"
#include "runtime/core/icache.h"
#include "runtime/core/machine.h"
#include "runtime/core/memory.h"
#include "runtime/core/timing.h"
#include "runtime/native/overlay_loader.h"
#include "runtime/platform/plat_files.h"
#include "tests/core/fixtures/guest_loader.h"
#include "tests/native/fixtures/module_build.h"
#include "tests/support/bench_main.h"
#include "tests/support/test_support.h"

namespace {

constexpr uint32_t kPanel = 0x80130000u, kShade = 0x80100000u, kReturn = 0x80101000u;

struct Machine {
  TempDir dir;
  CPUState cpu{};
  std::string error;

  explicit Machine(bool native) {
    const TestModules &m = test_modules();
    if (!m.error.empty()) {
      error = m.error;
      return;
    }
    std::vector<uint8_t> rom(0x80000);
    if (!plat_write_file_atomic(dir.file("bios.bin"), rom.data(), rom.size(), &error)) return;
    memory_init(dir.file("bios.bin").c_str());
    psx_machine_reset();
    guest_cpu_reset(cpu);
    psx_icache_reset();
    if (guest_load_exe(cpu, "pellacort_panel").text != kPanel) {
      error = "pellacort_panel.exe not built";
      return;
    }
    psx_next_service_cycle = ~0ull >> 1;
    overlay_loader_shutdown();
    if (!native) return;
    overlay_loader_init(dir.path().c_str(), "PLCT_000.01", 0);
    char tag[1024];
    overlay_cache_tag_dir("gcc", tag, sizeof tag);
    test_module_install(m.good, m.good_ranges, tag, m.stem);
    overlay_loader_rescan();
  }
  ~Machine() {
    overlay_loader_shutdown();
    memory_set_sr_ptr(nullptr);
  }
  void prepare(uint32_t frame) {
    cpu.gpr[4] = kShade;
    cpu.gpr[5] = frame;
    cpu.gpr[31] = kReturn;
    cpu.pc = 0;
  }
};

// One call of the panel per iteration, the way `native` says.
void run_panel(benchmark::State &state, bool native) {
  Machine m(native);
  if (!m.error.empty()) {
    state.SkipWithError(m.error.c_str());
    return;
  }
  uint32_t frame = 0;
  const uint64_t cycles0 = psx_cycle_count + g_psx_cyc_batch;
  for (auto _ : state) {
    m.prepare(frame++ & 255);
    // The RAM dispatcher, as the program's dispatcher calls it: interpreted, one dispatch
    // runs the whole call; natively, the code leaves for every call and return and each
    // address is dispatched again.
    int dispatches = 0;
    for (uint32_t a = kPanel; a != kReturn && dispatches < 64; dispatches++) {
      m.cpu.pc = 0;
      dirty_ram_dispatch(&m.cpu, a, kReturn);
      a = m.cpu.pc;
    }
    if (m.cpu.pc != kReturn || (native && dispatches != 25)) {  // the whole call, or the figure means nothing
      state.SkipWithError(native ? overlay_loader_last_msg() : "the panel did not return");
      return;
    }
  }
  state.SetItemsProcessed((int64_t)state.iterations());
  // Guest cycles per call: host instructions per iteration (callgrind) over this is the
  // cost per guest cycle.
  state.counters["guest_cycles"] = (double)(psx_cycle_count + g_psx_cyc_batch - cycles0) / (double)state.iterations();
}

void BM_PanelInterpreted(benchmark::State &state) { run_panel(state, false); }
void BM_PanelNative(benchmark::State &state) { run_panel(state, true); }

}  // namespace

int main(int argc, char **argv) {
  return psx_bench_main(argc, argv,
                        {{"BM_PanelInterpreted", BM_PanelInterpreted, benchmark::kMicrosecond},
                         {"BM_PanelNative", BM_PanelNative, benchmark::kMicrosecond}});
}
