// Guest event ring: records of interrupt, queue and device events for diagnostics.
#pragma once
#include <cstdint>

// Appends an event of `kind` carrying `value` and an extra `word`.
void event_ring_record_aux(uint32_t kind, uint32_t value, uint32_t word);
