// The widescreen layer's frame history as a save state carries it.
#include "runtime/core/machine.h"
#include "runtime/widescreen/widescreen.h"
#include "tests/fuzz/fuzz_snapshot.h"

static int frame_validate(const uint8_t *data, uint32_t size) {
  return widescreen_frame_snapshot_problem(data, size) == nullptr;
}

// Going on from a restored state: frames pass, and the stamps age with them.
static void run_frames() { psx_machine_frame_set(psx_machine_frame() + 2); }

static const FuzzSnapshotReader kFrame = {widescreen_frame_snapshot_bytes, widescreen_frame_snapshot_write,
                                          frame_validate, widescreen_frame_snapshot_read, run_frames};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_snapshot_input(kFrame, data, size);
  return 0;
}
