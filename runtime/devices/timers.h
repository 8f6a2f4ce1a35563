// Root counters: three 16-bit timers at 0x1F801100-0x1F80112F counting guest cycles, a
// divided clock or horizontal blanks, with target/wrap interrupts (IRQ 4, 5, 6) in pulse
// or toggle form, once or repeatedly.
#pragma once
#include <cstdint>

// Power-on: every counter, mode, target, toggle, accumulator and interrupt count zero.
void timers_init();
// Registers the counters in the core's device table (window 0x1F801100-0x1F80112F).
void timers_device_register();
uint32_t timers_read(uint32_t address);
void timers_write(uint32_t address, uint32_t value);

// Device scheduler: advances event to event; cycles until the earliest target or wrap of a
// counter whose interrupt is enabled and set in `i_mask` (never later than the interrupt).
void timers_advance(uint32_t cycles);
uint32_t timers_cycles_to_irq(uint32_t i_mask);

// The whole model as five arrays, for save states, digests and render-pass checkpoints.
void timers_get_snapshot(uint16_t counters[3], uint32_t modes[3], uint16_t targets[3], uint32_t toggles[3],
                         uint32_t fractions[3]);
void timers_set_snapshot(const uint16_t counters[3], const uint32_t modes[3], const uint16_t targets[3],
                         const uint32_t toggles[3], const uint32_t fractions[3]);

// The same as one 48-byte image (the arrays packed in that order, counters 0, 1, 2 in
// each); validate answers 1 for modes and toggle states the counters can hold.
uint32_t timers_snapshot_bytes();
void timers_snapshot_write(uint8_t *buffer);
int timers_snapshot_validate(const uint8_t *data, uint32_t size);
int timers_snapshot_read(const uint8_t *data, uint32_t size);

// Freeze-watchdog view of counter n (0..2); null outputs are skipped.
void timers_get_debug(uint32_t n, uint16_t *counter, uint16_t *target, uint32_t *mode, uint64_t *irq_events);

// Frame-granular stepping: counter 1 on horizontal blanks advances by a frame's lines, the
// counters on the system clock (and counter 2 on /8) by the cycles.
void timers_tick(uint32_t cycles);
