// GPU timeline ring (not recorded yet: notes are dropped; nothing depends on them).
#include "runtime/support/gpu_timeline.h"

void gpu_timeline_note(int kind, uint32_t a, uint32_t b) {
  (void)kind;
  (void)a;
  (void)b;
}
