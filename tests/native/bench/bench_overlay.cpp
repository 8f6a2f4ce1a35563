// The sample game's panel overlay, one call (one frame's grid) per iteration: interpreted
// through the dirty-RAM path, and natively from a module built at start from the same
// bytes by the generator and the system compiler, with its guest cycles per call. And the
// loader's dispatch with 10 and with 10,000 registered functions: one that finds its
// function and one that finds none, each per iteration.
#include <filesystem>
#include <vector>

#include "runtime/core/dirty_ram_dispatch.h"
#include "runtime/core/icache.h"
#include "runtime/core/machine.h"
#include "runtime/core/memory.h"
#include "runtime/core/timing.h"
#include "runtime/native/overlay_internal.h"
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

// n registered functions of two instructions each (jr ra; nop), 16 bytes apart from
// 0x80140000, every one with a native function that returns at once.
constexpr uint32_t kFunctions = 0x80140000u, kMissAt = 0x80190000u;

void returns(CPUState *cpu) { cpu->pc = cpu->gpr[31]; }

struct Registry {
  TempDir dir;
  CPUState cpu{};
  std::string error;
  int n;

  explicit Registry(int count) : n(count) {
    std::vector<uint8_t> rom(0x80000);
    if (!plat_write_file_atomic(dir.file("bios.bin"), rom.data(), rom.size(), &error)) return;
    memory_init(dir.file("bios.bin").c_str());
    psx_machine_reset();
    guest_cpu_reset(cpu);
    overlay_loader_shutdown();
    overlay_loader_init(dir.path().c_str(), "BENCH_000.00", 0);
    for (int i = 0; i < n; i++) {
      const uint32_t at = entry(i);
      psx_host_write_word(at, 0x03E00008u);  // jr ra
      psx_host_write_word(at + 4, 0);
    }
    for (int i = 0; i < n; i++) {
      PsxOverlayManifestFunction rec;
      rec.entry = entry(i);
      rec.valid = 1;
      rec.range_count = 1;
      rec.range_addr[0] = entry(i);
      rec.range_len[0] = 8;
      bool inside = false;
      rec.expected_crc = ovl::ranges_crc(rec.range_addr, rec.range_len, 1, &inside);
      if (!ovl::cand_register(rec.entry, returns, rec, -1, 0)) {
        error = "a function was not registered";
        return;
      }
    }
  }
  ~Registry() { overlay_loader_shutdown(); }
  static uint32_t entry(int i) { return kFunctions + 16u * (uint32_t)i; }
  // The ten functions the runs dispatch, spread over all of them, and ten addresses that
  // are no function's (the same for every count).
  uint32_t hit(int k) const { return entry(k * n / 10); }
  static uint32_t miss(int k) { return kMissAt + 0x40u * (uint32_t)k; }
  bool dispatch(uint32_t pc) {
    cpu.pc = 0;
    cpu.gpr[31] = 0x80101000u;
    return overlay_loader_dispatch(&cpu, pc) != 0;
  }
};

void run_dispatch(benchmark::State &state, int n, bool hit) {
  Registry r(n);
  if (!r.error.empty()) {
    state.SkipWithError(r.error.c_str());
    return;
  }
  for (int k = 0; k < 10; k++) {  // every address seen once: validated, or a miss on record
    if (r.dispatch(hit ? r.hit(k) : Registry::miss(k)) != hit) {
      state.SkipWithError(hit ? "a registered function did not run" : "an address that is no function's ran");
      return;
    }
  }
  int k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(r.dispatch(hit ? r.hit(k) : Registry::miss(k)));
    k = k == 9 ? 0 : k + 1;
  }
  state.SetItemsProcessed((int64_t)state.iterations());
}

void BM_DispatchHit10(benchmark::State &state) { run_dispatch(state, 10, true); }
void BM_DispatchHit10000(benchmark::State &state) { run_dispatch(state, 10000, true); }
void BM_DispatchMiss10(benchmark::State &state) { run_dispatch(state, 10, false); }
void BM_DispatchMiss10000(benchmark::State &state) { run_dispatch(state, 10000, false); }

}  // namespace

int main(int argc, char **argv) {
  return psx_bench_main(argc, argv,
                        {{"BM_PanelInterpreted", BM_PanelInterpreted, benchmark::kMicrosecond},
                         {"BM_PanelNative", BM_PanelNative, benchmark::kMicrosecond},
                         {"BM_DispatchHit10", BM_DispatchHit10, benchmark::kNanosecond},
                         {"BM_DispatchHit10000", BM_DispatchHit10000, benchmark::kNanosecond},
                         {"BM_DispatchMiss10", BM_DispatchMiss10, benchmark::kNanosecond},
                         {"BM_DispatchMiss10000", BM_DispatchMiss10000, benchmark::kNanosecond}});
}
