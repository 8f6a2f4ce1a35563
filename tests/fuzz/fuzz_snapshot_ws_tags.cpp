// The widescreen tag tables' save-state image, with tags of the recent frames live.
#include "runtime/core/machine.h"
#include "runtime/widescreen/ws_tags.h"
#include "tests/fuzz/fuzz_snapshot.h"

static int tags_validate(const uint8_t *data, uint32_t size) { return ws_tags_snapshot_problem(data, size) == nullptr; }

// Going on from a restored state: frames pass, and the tags age with them.
static void run_frames() { psx_machine_frame_set(psx_machine_frame() + 2); }

static const FuzzSnapshotReader kTags = {ws_tags_snapshot_bytes, ws_tags_snapshot_write, tags_validate,
                                         ws_tags_snapshot_read, run_frames};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_snapshot_input(kTags, data, size);
  return 0;
}
