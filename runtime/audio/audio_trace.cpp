// Audio trace (not recorded yet: events are dropped; nothing depends on them).
#include "runtime/audio/audio_trace.h"

void audio_trace_event(uint16_t kind, uint32_t a, uint32_t b) {
  (void)kind;
  (void)a;
  (void)b;
}
