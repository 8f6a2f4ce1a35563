// Whole-machine state speed on the sample machine 60 frames into its boot: the image as
// slot files write it (compressed) and as rewind, the undo image and the self-check keep
// it (raw), written and loaded. Reports each image's size. And one rewind capture (raw
// image, picture, ring store), with the memory a minute of history takes and the cost a
// capture adds to each frame at the default interval.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/core/memory.h"
#include "runtime/frontend/headless_boot.h"
#include "runtime/state/boot_state.h"
#include "runtime/state/rewind.h"
#include "tests/support/sample_session.h"
#include "tests/support/test_support.h"

static CPUState s_cpu;

static void boot_once() {
  static bool booted = false;
  if (booted) return;
  psx_test_boot_sample(&s_cpu, psx_test_sample_disc());
  headless_run_frames(&s_cpu, 60);
  booted = true;
}

static std::vector<uint8_t> save(bool raw) {
  uint8_t *data = nullptr;
  size_t len = 0;
  const uint32_t bios = memory_get_bios_checksum();
  if (!(raw ? boot_state_save_buffer_raw(&s_cpu, bios, 0x80010000, &data, &len)
            : boot_state_save_buffer(&s_cpu, bios, 0x80010000, &data, &len)))
    std::abort();
  std::vector<uint8_t> image(data, data + len);
  std::free(data);
  return image;
}

static void BM_StateSave(benchmark::State &state) {
  boot_once();
  const bool raw = state.range(0) != 0;
  const uint32_t bios = memory_get_bios_checksum();
  size_t bytes = 0;
  for (auto _ : state) {
    uint8_t *data = nullptr;
    if (!(raw ? boot_state_save_buffer_raw(&s_cpu, bios, 0x80010000, &data, &bytes)
              : boot_state_save_buffer(&s_cpu, bios, 0x80010000, &data, &bytes)))
      std::abort();
    std::free(data);
  }
  state.SetLabel(raw ? "raw" : "compressed");
  state.counters["image_bytes"] = (double)bytes;
}
BENCHMARK(BM_StateSave)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

static void BM_StateLoad(benchmark::State &state) {
  boot_once();
  const bool raw = state.range(0) != 0;
  const std::vector<uint8_t> image = save(raw);
  const uint32_t bios = memory_get_bios_checksum();
  for (auto _ : state)
    if (!boot_state_load_buffer(image.data(), image.size(), bios, 0x80010000, &s_cpu)) std::abort();
  state.SetLabel(raw ? "raw" : "compressed");
  state.counters["image_bytes"] = (double)image.size();
}
BENCHMARK(BM_StateLoad)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

static void BM_RewindCapture(benchmark::State &state) {
  boot_once();
  psx_rewind_shutdown();
  psx_rewind_set_enabled(1);
  psx_rewind_set_interval(1);
  psx_rewind_set_depth(200);
  psx_rewind_configure(memory_get_bios_checksum(), 0x80010000);
  const std::vector<uint8_t> image = save(true);
  for (auto _ : state) {
    psx_rewind_note_frame();
    psx_rewind_poll(&s_cpu, s_cpu.pc);
  }
  if (psx_rewind_snap_count() == 0) std::abort();  // no capture happened: nothing measured
  // At the default interval (15 frames) and 60 frames a second: 240 captures a minute.
  state.counters["image_bytes"] = (double)image.size();
  state.counters["bytes_per_minute_at_15"] = (double)image.size() * 240;
  state.counters["capture_s_per_frame_at_15"] =
      benchmark::Counter((double)state.iterations() * 15.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  psx_rewind_shutdown();
}
BENCHMARK(BM_RewindCapture)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
