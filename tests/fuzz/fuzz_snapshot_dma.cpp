// The DMA controller's snapshot reader, with a list walk, a block transfer and RAM holding
// a display list to walk on from whatever state the image restores.
#include <cstring>

#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/timing.h"
#include "runtime/devices/dma.h"
#include "tests/fuzz/fuzz_snapshot.h"

static void run_dma() {
  for (int i = 0; i < 64; i++) {
    uint32_t step = dma_cycles_to_internal_event();
    if (step > 4096) step = 4096;
    psx_cycle_count += step;
    dma_advance(step);
  }
}

static const FuzzSnapshotReader kDma = {dma_snapshot_bytes, dma_snapshot_write, nullptr, dma_snapshot_read, run_dma};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  dma_init();
  i_stat = i_mask = 0;
  psx_cycles_reset_for_boot();
  psx_in_device_service = 1;
  std::memset(memory_get_ram_ptr(), 0xA5, g_psx_ram_size);
  psx_write_word(0x4000, 0x02004100);  // a node of two words, then an empty one that ends
  psx_write_word(0x4100, 0x00FFFFFF);
  dma_write(0x1F8010F0, 0x0FFFFFFF);  // every channel on
  dma_write(0x1F8010A0, 0x80004000);
  dma_write(0x1F8010A8, 0x01000401);  // channel 2: list walk
  if (size & 1) run_dma();
  fuzz_snapshot_input(kDma, data, size);
  psx_in_device_service = 0;
  return 0;
}
