// Snapshot image of the serial port with the pad and memory-card protocols: one field
// list, walked to count, to write and to read. 549 bytes, little-endian, no padding;
// the older 547-, 545- and 537-byte forms (without the lock and analog-capable type,
// the JogCon values, the rumble map and motors) are read too. An image is decoded into
// a copy of the port record and checked whole before it replaces the live state.
#include <cstring>

#include "runtime/support/log.h"
#include "runtime/devices/sio.h"
#include "runtime/devices/sio_internal.h"
#include "runtime/devices/sio_pad.h"
#include "runtime/support/snap_io.h"

static const uint32_t SIO_SNAP_BYTES = 549;

// The pending type request travels as 16 bits, sign-extended (0xFFFF = none).
static void sext16(SnapCursor &c, const uint8_t &v) { c.put((uint16_t)(int16_t)(int8_t)v, 2); }
static void sext16(SnapReader &r, uint8_t &v) {
  uint64_t x;
  if (r.get(&x, 2)) v = (uint8_t)x;
}

// ---- The field list ----

template <class Io, class S>
static void sio_snap_emit_regs(Io &io, S &s) {
  io.field(s.tx_data);
  io.field(s.rx_data);
  io.field(s.stat);
  io.field(s.mode);
  io.field(s.ctrl);
  io.field(s.baud);
}

template <class Io, class S>
static void sio_snap_emit_pads(Io &io, S &s) {
  io.field(s.pad_analog);
  io.field(s.pad_connected);
  io.field(s.pad_state);
  io.field(s.selected_slot);
  io.bytes(s.pad_response, sizeof s.pad_response);
  io.field(s.pad_response_len);
  io.field(s.pad_response_idx);
  io.field(s.pad_current_cmd);
  io.field(s.pad_in_config);
  sext16(io, s.pad_type_req);
}

// A transaction after its state (and, for the live one, its slot).
template <class Io, class T>
static void sio_snap_txn_body(Io &io, T &t) {
  io.field(t.cmd);
  io.field(t.sector);
  io.field(t.sector_msb);
  io.field(t.sector_lsb);
  io.bytes(t.data, sizeof t.data);
  io.field(t.data_idx);
  io.field(t.checksum);
  io.field(t.flag);
}

// A slot's parking record: 143 bytes.
template <class Io, class T>
static void sio_snap_mcslot(Io &io, T &t) {
  io.field(t.state);
  sio_snap_txn_body(io, t);
}

template <class Io, class S>
static void sio_snap_emit_mc(Io &io, S &s) {
  io.field(s.mc.state);
  io.field(s.mc_slot);
  sio_snap_txn_body(io, s.mc);
  sio_snap_mcslot(io, s.mc_slots[0]);
  sio_snap_mcslot(io, s.mc_slots[1]);
  io.field(s.active_device);
}

template <class Io, class S>
static void sio_snap_emit_fsm_pace(Io &io, S &s) {
  io.field(s.timing_active);
  io.field(s.shift_active);
  io.field(s.shift_byte);
  io.field(s.shift_remaining);
  io.field(s.tx_buffered);
  io.field(s.tx_buffer);
  io.field(s.shift_ack_irq_en);
  io.field(s.tx_buffer_ack_irq_en);
  io.field(s.pending_ack);
  io.field(s.ack_remaining);
  io.field(s.pending_ack_irq_en);
  io.field(s.bus_owner);
  io.field(s.bus_byte_index);
  io.field(s.irq_pending);
  io.field(s.irq_countdown);
  io.field(s.ack_visible_reads);
}

template <class Io, class S>
static void sio_snap_emit_tail(Io &io, S &s) {
  io.field(s.irq_pending_source);
  io.field(s.irq_pending_slot);
  io.field(s.irq_pending_delay);
  io.field(s.irq_pending_mc_state);
  io.field(s.irq_pending_byte_seq);
  io.bytes(s.pad_rumble_map, sizeof s.pad_rumble_map);  // from 537 on
  io.field(s.pad_rumble_small);
  io.field(s.pad_rumble_large);
  io.field(s.pad_jogcon_last_steering);  // from 545 on
  io.field(s.pad_jogcon_motor_command);
  io.field(s.analog_mode_locked);  // from 547 on
  io.field(s.pad_analog_device);
}

template <class Io, class S>
static void sio_snap_emit(Io &io, S &s) {
  sio_snap_emit_regs(io, s);
  sio_snap_emit_pads(io, s);
  sio_snap_emit_mc(io, s);
  sio_snap_emit_fsm_pace(io, s);
  sio_snap_emit_tail(io, s);
}

// ---- Writing ----

uint32_t sio_snapshot_bytes() {
  SnapCursor c;
  sio_snap_emit(c, static_cast<const SioState &>(sio_st));
  return c.count;
}

void sio_snapshot_write(uint8_t *buffer) {
  if (!buffer) return;
  SnapCursor c;
  c.pos = buffer;
  c.end = buffer + sio_snapshot_bytes();
  sio_snap_emit(c, static_cast<const SioState &>(sio_st));
}

void sio_snapshot_section_ends(SioSnapshotSections *out) {
  if (!out) return;
  const SioState &s = sio_st;
  SnapCursor c;
  sio_snap_emit_regs(c, s);
  out->end[0] = c.count;
  sio_snap_emit_pads(c, s);
  out->end[1] = c.count;
  sio_snap_emit_mc(c, s);
  out->end[2] = c.count;
  sio_snap_emit_fsm_pace(c, s);
  out->end[3] = c.count;
  sio_snap_emit_tail(c, s);
  out->end[4] = c.count;
}

// ---- Reading ----

static int sio_snapshot_length_ok(const uint8_t *data, uint32_t length) {
  return data && (length == SIO_SNAP_BYTES || length == 547 || length == 545 || length == 537);
}

static const char *sio_txn_problem(const McTxn &t) {
  if (t.data_idx < 0 || t.data_idx > (int32_t)MEMCARD_SECTOR_BYTES) return "card data index out of range";
  if ((t.state == 10 || t.state == 14) && t.data_idx >= (int32_t)MEMCARD_SECTOR_BYTES)
    return "card data index past the sector";
  return nullptr;
}

// What in a decoded image the port could not run with, or null.
static const char *sio_state_problem(const SioState &s) {
  if (s.pad_analog > PSX_PAD_NEGCON) return "unknown pad type";
  if (s.pad_state < 0 || s.pad_state > 2) return "unknown pad protocol state";
  if (s.pad_type_req != 0xFF && s.pad_type_req > PSX_PAD_NEGCON) return "unknown requested pad type";
  if (s.mc_slot < 0 || s.mc_slot > 1) return "card slot out of range";
  if (s.active_device < SIO_DEV_NONE || s.active_device > SIO_DEV_CARD) return "unknown active device";
  const char *why = sio_txn_problem(s.mc);
  if (!why) why = sio_txn_problem(s.mc_slots[0]);
  if (!why) why = sio_txn_problem(s.mc_slots[1]);
  if (why) return why;
  if ((s.shift_active && s.shift_remaining < 0) || (s.pending_ack && s.ack_remaining < 0))
    return "negative time left on the wire";
  if (s.bus_owner < 0 || s.bus_owner > 3) return "unknown bus owner";
  if (s.bus_byte_index < 0) return "negative count of bytes on the bus";
  return nullptr;
}

// Decodes an image over a copy of the live record and applies the rules for what the
// image lacks or holds out of range. 1 with `out` ready to become live; 0 with a reason.
static int sio_snapshot_decode(const uint8_t *data, uint32_t length, SioState *out, const char **why) {
  if (!sio_snapshot_length_ok(data, length)) {
    *why = data ? "unknown image size" : "no image";
    return 0;
  }
  SioState s = sio_st;
  SnapReader r(data, length);
  sio_snap_emit(r, s);

  s.pad_active_logical = (s.selected_slot == 0 || s.selected_slot == 1) ? s.selected_slot : -1;
  if (s.pad_response_len > sizeof s.pad_response) {
    s.pad_state = 0;
    std::memset(s.pad_response, 0, sizeof s.pad_response);
    s.pad_response_len = 0;
    s.pad_response_idx = 0;
  }
  s.pad_in_config = s.pad_in_config != 0;
  // The scheduler only looks at the port while timing is on.
  if (s.shift_active || s.pending_ack) s.timing_active = 1;
  s.trace_seq = s.irq_pending_byte_seq;

  if (length == SIO_SNAP_BYTES) {
    s.analog_mode_locked = s.analog_mode_locked != 0;
    s.pad_analog_device = s.pad_analog_device == PSX_PAD_JOGCON ? PSX_PAD_JOGCON : PSX_PAD_ANALOG;
  } else {
    s.analog_mode_locked = 0;
    s.pad_analog_device = s.pad_analog == PSX_PAD_JOGCON ? PSX_PAD_JOGCON : PSX_PAD_ANALOG;
  }
  if (length <= 545) {
    s.pad_jogcon_last_steering = 0;
    s.pad_jogcon_motor_command = 0;
    s.pad_jogcon_motor_strength = 0;
  }
  if (length <= 537) {
    static const uint8_t standard_map[6] = {0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF};
    std::memcpy(s.pad_rumble_map, standard_map, sizeof standard_map);
    s.pad_rumble_small = 0;
    s.pad_rumble_large = 0;
  }
  *why = sio_state_problem(s);
  if (*why) return 0;
  *out = s;
  return 1;
}

int sio_snapshot_validate(const uint8_t *data, uint32_t length) {
  SioState s;
  const char *why;
  return sio_snapshot_decode(data, length, &s, &why);
}

int sio_snapshot_read(const uint8_t *data, uint32_t length) {
  SioState s;
  const char *why;
  if (!sio_snapshot_decode(data, length, &s, &why)) {
    psx_log_err("serial port state refused (%u bytes): %s\n", length, why);
    return 0;
  }
  sio_st = s;
  return 1;
}
