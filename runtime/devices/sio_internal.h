// Serial port internals shared by the port core, the pad and card protocols and the
// snapshot code. Not for other modules: they use sio.h, sio_pad.h and memcard.h.
#pragma once
#include <cstdint>

#include "runtime/devices/memcard.h"

// STAT bits.
#define SIO_STAT_TX_READY 0x0001u
#define SIO_STAT_RX_FULL 0x0002u
#define SIO_STAT_TX_DONE 0x0004u
#define SIO_STAT_ACK 0x0080u
#define SIO_STAT_IRQ 0x0200u
// CTRL bits.
#define SIO_CTRL_TX_ENABLE 0x0001u
#define SIO_CTRL_SELECT 0x0002u
#define SIO_CTRL_ACKNOWLEDGE 0x0010u
#define SIO_CTRL_RESET 0x0040u
#define SIO_CTRL_ACK_IRQ_EN 0x1000u
#define SIO_CTRL_PORT 0x2000u

enum SioDevice { SIO_DEV_NONE = 0, SIO_DEV_PAD = 1, SIO_DEV_CARD = 2 };

// One memory-card transaction: the live one, and the one parked per slot while a pad
// exchange runs in between. The FLAG byte of a slot lives in its parking record.
struct McTxn {
  int32_t state;
  uint8_t cmd;
  uint16_t sector;
  uint8_t sector_msb;
  uint8_t sector_lsb;
  uint8_t data[MEMCARD_SECTOR_BYTES];
  int32_t data_idx;
  uint8_t checksum;  // during a read the checksum to send; after a write's checksum the end status
  uint8_t flag;
};

// Everything the guest can observe of the port and its protocols, in one record so a
// snapshot can be decoded into a copy, checked, and only then take effect. The field
// widths are the widths of the snapshot image.
struct SioState {
  // Registers.
  uint8_t tx_data;
  uint8_t rx_data;
  uint16_t stat;
  uint16_t mode;
  uint16_t ctrl;
  uint16_t baud;

  // Pad protocol of slot 0.
  uint8_t pad_analog;     // 0 digital, 1 analog, 2 JogCon, 3 NeGcon
  uint8_t pad_connected;  // bit n: a pad in slot n
  int32_t pad_state;      // 0 idle, 1 addressed, 2 replying
  int32_t selected_slot;  // CTRL bit 13 when the selection was made
  uint8_t pad_response[8];
  uint8_t pad_response_len;
  uint8_t pad_response_idx;
  uint8_t pad_current_cmd;
  uint8_t pad_in_config;
  uint8_t pad_type_req;         // 0xFF: no type change waiting
  int32_t pad_active_logical;   // slot being served, -1 none
  uint8_t pad_rumble_map[6];
  uint8_t pad_rumble_small;
  uint8_t pad_rumble_large;
  int8_t pad_jogcon_last_steering;
  uint8_t pad_jogcon_motor_command;
  uint8_t pad_jogcon_motor_strength;  // not in the snapshot image
  uint8_t analog_mode_locked;
  uint8_t pad_analog_device;  // the analog-capable type the mode switch returns to: 1 or 2

  // Memory-card protocol.
  McTxn mc;
  int32_t mc_slot;
  McTxn mc_slots[2];
  int32_t active_device;

  // Byte pacing.
  int32_t timing_active;
  int32_t shift_active;
  uint8_t shift_byte;
  int32_t shift_remaining;
  int32_t tx_buffered;
  uint8_t tx_buffer;
  int32_t shift_ack_irq_en;
  int32_t tx_buffer_ack_irq_en;
  int32_t pending_ack;
  int32_t ack_remaining;
  int32_t pending_ack_irq_en;
  int32_t bus_owner;       // 0 none, 1 memory card, 2 pad, 3 other
  int32_t bus_byte_index;  // bytes written in this selection
  int32_t irq_pending;     // legacy countdown, only ever armed by a snapshot
  int32_t irq_countdown;
  int32_t ack_visible_reads;

  // Description of the last scheduled interrupt.
  uint8_t irq_pending_source;  // 1 card, 2 pad
  uint8_t irq_pending_slot;
  uint8_t irq_pending_delay;
  uint8_t irq_pending_mc_state;
  uint32_t irq_pending_byte_seq;

  uint32_t trace_seq;  // bytes delivered to a device: the port's progress counter
};

extern SioState sio_st;

// Frontend input of slot 0's pad: kept apart because the guest never changes it and a
// snapshot leaves it as it is.
struct PadInput {
  uint16_t buttons;  // active low
  uint8_t stick[4];  // left X, left Y, right X, right Y
  uint8_t negcon[3];
  uint8_t supports_config;
};


// Sets RX to the device's answer and marks the byte handled (STAT bits 0-2), with the
// ACK bit when the device wants the next byte. Returns `ack`.
int sio_device_answer(uint8_t rx, int ack);

// One byte for the pad; returns 1 when the pad acknowledged it.
int sio_pad_process_byte(uint8_t byte);
// Puts the pad record into its start state (the legacy switch is the entry's setting).
void sio_pad_init();
// Ends any exchange: idle, nothing served.
void sio_pad_reset_protocol();

// One byte for the card protocol; returns 1 when the card acknowledged it.
int sio_card_process_byte(uint8_t byte);

// ---- sio_diag.cpp: diagnostics (sio_debug.h); nothing here changes the port.
// A byte routed to a device (after routing): the card state and device it met, and
// whether the device acknowledged it.
void sio_diag_byte(uint8_t tx, uint8_t card_before, uint8_t device_before, int ack);
// A serial interrupt just raised (the I_STAT it found); described by irq_pending_*.
void sio_diag_irq(uint32_t istat_before);
// Card transactions: the card answered its address byte; the protocol ended one (the
// state it ended from); one dropped (SioTxnEnd); its address, command and sector bytes.
void sio_diag_txn_open();
void sio_diag_txn_end(int state_before);
void sio_diag_txn_drop(uint8_t reason);
void sio_diag_mc_address(int answered);
void sio_diag_mc_command(uint8_t cmd, int accepted);
void sio_diag_mc_sector(uint16_t sector);
// TX writes: every one (gated: TX disabled), one waiting behind the byte on the wire or
// lost behind it, a waiting one started; and the scheduler's advance calls.
void sio_diag_tx_write(uint8_t byte, int gated);
void sio_diag_tx_buffered(int dropped);
void sio_diag_tx_promoted();
void sio_diag_advance(int work);
