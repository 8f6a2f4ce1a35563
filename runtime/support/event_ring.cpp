// Guest event ring (not recorded yet: events go only to the listener, if any). Owns the
// listener.
#include "runtime/support/event_ring.h"

static void (*s_listener)(uint16_t kind, uint8_t detail, uint32_t value) = nullptr;

void event_ring_set_listener(void (*listener)(uint16_t, uint8_t, uint32_t)) { s_listener = listener; }

void event_ring_record_aux(uint16_t kind, uint8_t detail, uint32_t value) {
  if (s_listener) s_listener(kind, detail, value);
}
void event_ring_record(uint16_t kind, uint8_t detail) { event_ring_record_aux(kind, detail, 0); }
