// SPU diagnostics: the SPU's event ring (key-on, key-off, voice ends, interrupts).
#pragma once
#include <cstdint>

enum SpuEventKind { SPU_EVENT_KEYON = 1, SPU_EVENT_KEYOFF, SPU_EVENT_END_STOP, SPU_EVENT_END_LOOP, SPU_EVENT_IRQ };

// Records one event; voice 0xFF and zero register fields for IRQ events.
void spu_event_log(uint8_t kind, uint8_t voice, uint16_t pitch, uint32_t address, uint16_t adsr_lo,
                   uint16_t adsr_hi, uint16_t vol_l, uint16_t vol_r);
// Empties the ring and zeroes its counters.
void spu_event_reset();
