// GPU timeline ring: not kept yet; events are accepted and dropped.
#include "runtime/debug/gpu_timeline.h"

void gpu_timeline_note(uint8_t kind, uint32_t a, uint32_t b) {
  (void)kind;
  (void)a;
  (void)b;
}
