// Guest event ring: the always-on recorder of interrupt, DMA and device-queue events.
#pragma once
#include <cstdint>

// Event kinds recorded by the interrupt controller and the devices.
enum PsxEventKind : uint16_t {
  PSX_EV_IRQ_DELIVER = 1, PSX_EV_IRQ_GATE = 2, PSX_EV_ISTAT_RAISE = 3, PSX_EV_ISTAT_CHANGE = 4,
  PSX_EV_DMA_KICK = 5, PSX_EV_DMA_DONE = 6, PSX_EV_DMA_SCHED = 8, PSX_EV_ENQ = 9, PSX_EV_DEQ = 10
};

// Appends an event stamped with the guest cycle, function and interrupt state.
void event_ring_record_aux(uint16_t kind, uint8_t detail, uint32_t value);
void event_ring_record(uint16_t kind, uint8_t detail);
// A listener handed every event as it is recorded (null: none).
void event_ring_set_listener(void (*listener)(uint16_t kind, uint8_t detail, uint32_t value));
