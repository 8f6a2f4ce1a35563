// Precise geometry's live shadows as a save state carries them, read into an engine that
// is on (an engine that is off passes every image over).
#include "runtime/widescreen/pgxp.h"
#include "tests/fuzz/fuzz_snapshot.h"

static int shadows_validate(const uint8_t *data, uint32_t size) { return pgxp_snapshot_problem(data, size) == nullptr; }

// Going on from a restored state: a word of RAM loses its shadow.
static void run_on() { pgxp_invalidate_word(0x80000100); }

static const FuzzSnapshotReader kShadows = {pgxp_snapshot_bytes, pgxp_snapshot_write, shadows_validate,
                                            pgxp_snapshot_read, run_on};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const bool on = (pgxp_set_enabled(1), true);
  (void)on;
  fuzz_snapshot_input(kShadows, data, size);
  return 0;
}
