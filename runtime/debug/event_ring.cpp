// Guest event ring: not kept yet; events are accepted and dropped.
#include "runtime/debug/event_ring.h"

void event_ring_record_aux(uint32_t kind, uint32_t value, uint32_t word) {
  (void)kind;
  (void)value;
  (void)word;
}
