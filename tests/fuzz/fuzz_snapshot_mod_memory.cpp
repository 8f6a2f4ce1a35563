// The mod memory arenas' snapshot section, with both arenas holding allocations.
#include "runtime/core/mod_memory.h"
#include "tests/fuzz/fuzz_snapshot.h"

static void run_arenas() {
  psx_mod_memory_alloc(16, 4);
  psx_mod_gpu_dma_memory_alloc(64, 16);
}

static const FuzzSnapshotReader kArenas = {psx_mod_memory_snapshot_bytes, psx_mod_memory_snapshot_write,
                                           psx_mod_memory_snapshot_validate, psx_mod_memory_snapshot_read,
                                           run_arenas};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (psx_mod_memory_snapshot_bytes() < 4096) run_arenas();
  fuzz_snapshot_input(kArenas, data, size);
  return 0;
}
