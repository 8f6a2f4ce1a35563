// Guest event ring (not recorded yet: events are dropped; nothing depends on them).
#include "runtime/support/event_ring.h"

void event_ring_record_aux(uint16_t kind, uint8_t detail, uint32_t value) {
  (void)kind;
  (void)detail;
  (void)value;
}
void event_ring_record(uint16_t kind, uint8_t detail) { event_ring_record_aux(kind, detail, 0); }
