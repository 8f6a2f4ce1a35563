// Serial port SIO0 (0x1F801040-0x1F80104F): the controller and memory-card port.
// Pad input for the frontend is in sio_pad.h, the card files in memcard.h.
#pragma once
#include <cstdint>

// Start state of the port and both protocols (the pad's legacy switch is kept).
void sio_init();
// Registers the port in the core's device table (window 0x1F801040-0x1F80105F): its
// registers, scheduler step, I_STAT read tick, I_MASK hand-off, the memory card's VBlank
// hold and the snapshot.
void sio_device_register();

// Register access from the memory bus: offsets 0 RX/TX, 4 STAT, 8 MODE, 0xA CTRL, 0xE BAUD.
uint32_t sio_read(uint32_t address);
void sio_write(uint32_t address, uint32_t value);
// Runs the byte pacing for `cycles` (when positive) and the legacy interrupt countdown;
// the bus calls it with 0 before every 32-bit read of I_STAT.
void sio_tick(int32_t cycles);
// Scheduler step: brings the byte pacing forward by `cycles`.
void sio_advance(uint32_t cycles);
// Cycles to the next serial event while IRQ 7 is enabled in `imask`; 0xFFFFFFFF for none.
uint32_t sio_cycles_to_irq(uint32_t imask);

// Told of every I_MASK write by the interrupt controller.
void sio_card_handoff_on_imask(uint32_t old_mask, uint32_t new_mask);
// 1 while a memory-card transaction is open (live or parked).
int sio_card_protocol_active();
// Bytes delivered to a device so far: the port's progress counter.
uint32_t sio_get_seq();
// 1 while a card transaction is open and bytes moved within the last ten frames.
int sio_hold_present_for_card();

// Register values without side effects.
uint16_t sio_peek_stat();
uint16_t sio_peek_ctrl();
uint8_t sio_peek_rx_data();
int32_t sio_peek_ack_visible_reads();

// Snapshot image of the port with both protocols: 549 bytes; the older 547-, 545- and
// 537-byte forms are read too.
struct SioSnapshotSections {
  uint32_t end[5];  // registers, pads, memory card, pacing, whole image
};
uint32_t sio_snapshot_bytes();
void sio_snapshot_write(uint8_t *buffer);
int sio_snapshot_validate(const uint8_t *data, uint32_t length);
// 1 when restored; 0 (nothing changed) for a refused image.
int sio_snapshot_read(const uint8_t *data, uint32_t length);
void sio_snapshot_section_ends(SioSnapshotSections *out);
