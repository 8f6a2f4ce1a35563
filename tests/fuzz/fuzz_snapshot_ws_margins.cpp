// The wide surfaces' margins as a save state carries them, put back into the software
// renderer's surfaces: two frame buffers shown side by side, each with a surface of one
// column per margin (so that whole images stay small), going on with a clear of a band.
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gr_backend.h"
#include "runtime/widescreen/ws_margins.h"
#include "tests/fuzz/fuzz_snapshot.h"

static int margins_validate(const uint8_t *data, uint32_t size) {
  return ws_margins_snapshot_problem(data, size) == nullptr;
}

static void run_renderer() { gr_wide_clear_margins(320, 100, 8, 0x801F, 3); }

static const FuzzSnapshotReader kMargins = {ws_margins_snapshot_bytes, ws_margins_snapshot_write, margins_validate,
                                            ws_margins_snapshot_read, run_renderer};

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  gpu_init();
  gr_wide_configure(322, 1);
  gpu_write_gp1(0x05000000);        // display start x = 0
  gpu_write_gp1(0x05000000 | 320);  // then x = 320
  gr_wide_clear(0, 0, 512, 0x7C00);
  gr_wide_clear(320, 0, 512, 0x03E0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_snapshot_input(kMargins, data, size);
  return 0;
}
