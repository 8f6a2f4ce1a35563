// Serial port SIO0: its registers, the pacing of bytes on the wire, the delayed ACK and
// its interrupt (IRQ 7), and the choice of the device (pad or memory card) that gets
// each byte. Owns the port record `sio_st`; the pad and card protocols answer through
// sio_device_answer.
#include "runtime/devices/sio.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "runtime/core/device.h"
#include "runtime/core/hooks.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/timing.h"
#include "runtime/devices/sio_debug.h"
#include "runtime/devices/sio_internal.h"
#include "runtime/support/event_ring.h"
#include "runtime/support/psx_switch.h"

// The ACK's interrupt as the guest event ring names its source (the timers are 24-26).
constexpr uint8_t kSioAckEventSource = 28;

// The installed hook records, read on hot paths: the references are fetched once.
static const PsxDebugHooks &s_debug_hooks = psx_hooks_debug();

SioState sio_st;

// The count of register accesses that paces the debug server's poll (not part of the
// port's snapshot).
static uint32_t s_accesses = 0;

// Every 1,024th register access is a safe point for the debug server.
static void poll_debug_server() {
  if ((++s_accesses & 1023) == 0 && s_debug_hooks.poll) s_debug_hooks.poll();
}

static const int32_t SIO_BYTE_CYCLES = 1088;  // one byte on the wire
static const int32_t SIO_ACK_DELAY = 170;     // device ACK after the byte completes
// Ten frames of 564,480 cycles: how long card traffic may hold presentation back.
static const uint64_t SIO_CARD_HOLD_CYCLES = 5644800;

int sio_device_answer(uint8_t rx, int ack) {
  sio_st.rx_data = rx;
  sio_st.stat |= SIO_STAT_TX_READY | SIO_STAT_RX_FULL | SIO_STAT_TX_DONE;
  if (ack) sio_st.stat |= SIO_STAT_ACK;
  return ack;
}

static int sio_ctrl_port() { return (sio_st.ctrl & SIO_CTRL_PORT) ? 1 : 0; }

// ---- Card transactions parked per slot ----

// Closes a transaction but keeps its sector buffer and FLAG.
static void mc_txn_close(McTxn *t) {
  t->state = 0;
  t->cmd = 0;
  t->sector = 0;
  t->sector_msb = 0;
  t->sector_lsb = 0;
  t->data_idx = 0;
  t->checksum = 0;
}

// The selected slot's parked transaction becomes the live one (the FLAG with it).
static void mc_unpark(int slot) {
  sio_st.mc = sio_st.mc_slots[slot];
  sio_st.mc_slots[slot].state = 0;
}

// The card stops being the addressed device; its FLAG stays with its slot.
static void mc_end_turn() {
  sio_st.mc_slots[sio_st.mc_slot].flag = sio_st.mc.flag;
  sio_st.active_device = SIO_DEV_NONE;
}

// ---- Device routing of a completed byte ----

static int sio_route_byte(uint8_t b) {
  SioState &s = sio_st;
  const uint8_t card_before = (uint8_t)s.mc.state, device_before = (uint8_t)s.active_device;
  int ack;
  if (s.active_device == SIO_DEV_CARD) {
    if (s.mc.state != 0 || b == 0x81) {
      ack = sio_card_process_byte(b);
    } else {
      mc_end_turn();
      s.selected_slot = sio_ctrl_port();
      if (b == 0x01) {
        s.active_device = SIO_DEV_PAD;
        ack = sio_pad_process_byte(b);
      } else {
        ack = sio_device_answer(0xFF, 0);
      }
    }
  } else if (s.active_device == SIO_DEV_PAD) {
    ack = sio_pad_process_byte(b);
  } else {
    int slot = s.selected_slot = sio_ctrl_port();
    if (b == 0x81) {
      // A new address byte drops whatever this slot had parked.
      mc_unpark(slot);
      if (s.mc.state != 0) sio_diag_txn_drop(SIO_TXN_NEW_ADDRESS);
      s.mc.state = 0;
      s.active_device = SIO_DEV_CARD;
      s.mc_slot = slot;
      ack = sio_card_process_byte(b);
    } else if (b == 0x01) {
      if (s.mc.state != 0) {
        s.mc_slots[s.mc_slot] = s.mc;
        s.mc.state = 0;
      }
      s.active_device = SIO_DEV_PAD;
      ack = sio_pad_process_byte(b);
    } else {
      mc_unpark(slot);
      if (s.mc.state != 0 && slot == s.mc_slot) {
        s.active_device = SIO_DEV_CARD;
        ack = sio_card_process_byte(b);
      } else {
        if (s.mc.state != 0) sio_diag_txn_drop(SIO_TXN_OTHER_SLOT);
        s.mc.state = 0;
        ack = sio_device_answer(0xFF, 0);
      }
    }
  }
  s.trace_seq++;
  sio_diag_byte(b, card_before, device_before, ack);
  return ack;
}

// ---- Byte pacing ----

static void sio_shift_start(uint8_t b, int32_t ack_irq_en) {
  sio_st.shift_active = 1;
  sio_st.shift_byte = b;
  sio_st.shift_remaining = SIO_BYTE_CYCLES;
  sio_st.shift_ack_irq_en = ack_irq_en;
  sio_st.timing_active = 1;
}

static void sio_schedule_ack(int32_t delay, int32_t irq_en) {
  SioState &s = sio_st;
  s.pending_ack = 1;
  s.ack_remaining = delay;
  s.pending_ack_irq_en = irq_en;
  s.timing_active = 1;
  s.irq_pending_source = s.active_device == SIO_DEV_CARD ? 1 : 2;
  s.irq_pending_slot = (uint8_t)(s.active_device == SIO_DEV_CARD ? s.mc_slot : s.selected_slot);
  s.irq_pending_delay = (uint8_t)SIO_ACK_DELAY;
  s.irq_pending_mc_state = (uint8_t)s.mc.state;
  s.irq_pending_byte_seq = s.trace_seq;
}

// A new selection starts counting its bytes and finds its device again.
static void sio_bus_release() {
  sio_st.bus_owner = 0;
  sio_st.bus_byte_index = 0;
}

static void sio_drop_pacing() {
  sio_st.shift_active = 0;
  sio_st.tx_buffered = 0;
  sio_st.pending_ack = 0;
  sio_st.timing_active = 0;
}

static void sio_ack_event() {
  SioState &s = sio_st;
  s.pending_ack = 0;
  s.stat |= SIO_STAT_ACK;
  s.ack_visible_reads = 2;
  if (s.pending_ack_irq_en || (s.ctrl & SIO_CTRL_ACK_IRQ_EN)) {
    s.stat |= SIO_STAT_IRQ;
    const uint32_t istat_before = i_stat;
    interrupts_irq_raise(PSX_IRQ_SIO, 0);
    event_ring_record(PSX_EV_DEQ, kSioAckEventSource);
    sio_diag_irq(istat_before);
  }
}

static void sio_byte_complete() {
  SioState &s = sio_st;
  int ack = sio_route_byte(s.shift_byte);
  s.shift_active = 0;
  // The device's ACK shows in STAT only when the ACK itself arrives.
  if (ack) sio_schedule_ack(SIO_ACK_DELAY, s.shift_ack_irq_en);
  s.stat &= ~SIO_STAT_ACK;
  if (s.tx_buffered) {
    s.tx_buffered = 0;
    sio_diag_tx_promoted();
    sio_shift_start(s.tx_buffer, s.tx_buffer_ack_irq_en);
    s.stat |= SIO_STAT_RX_FULL | SIO_STAT_TX_DONE;
  } else {
    s.stat |= SIO_STAT_TX_READY | SIO_STAT_RX_FULL | SIO_STAT_TX_DONE;
  }
}

// Walks the byte and ACK events due within `budget` cycles; an ACK due on the same cycle
// as a byte completion comes first.
static void sio_pace_walk(int64_t budget) {
  SioState &s = sio_st;
  for (;;) {
    if (!s.pending_ack && !s.shift_active) {
      s.timing_active = 0;
      return;
    }
    int32_t next = INT32_MAX;
    if (s.pending_ack) next = s.ack_remaining;
    if (s.shift_active && s.shift_remaining < next) next = s.shift_remaining;
    int32_t step = next > budget ? (int32_t)budget : next;
    if (s.pending_ack) s.ack_remaining -= step;
    if (s.shift_active) s.shift_remaining -= step;
    budget -= step;
    if (step < next) return;
    if (s.pending_ack && s.ack_remaining <= 0)
      sio_ack_event();
    else
      sio_byte_complete();
  }
}

void sio_tick(int32_t cycles) {
  SioState &s = sio_st;
  if (cycles > 0 && s.timing_active) sio_pace_walk(cycles);
  if (s.irq_pending && s.irq_countdown > 0 && --s.irq_countdown == 0) {
    s.irq_pending = 0;
    s.stat |= SIO_STAT_TX_READY | SIO_STAT_TX_DONE | SIO_STAT_ACK | SIO_STAT_IRQ;
    s.ack_visible_reads = 2;
    const uint32_t istat_before = i_stat;
    interrupts_irq_raise(PSX_IRQ_SIO, 1);
    sio_diag_irq(istat_before);
  }
}

void sio_advance(uint32_t cycles) {
  const int work = cycles != 0 && sio_st.timing_active;
  sio_diag_advance(work);
  if (work) sio_pace_walk(cycles);
}

// A port with no byte or acknowledge under way has nothing to advance.
static int sio_may_lag() { return !sio_st.timing_active; }

uint32_t sio_cycles_to_irq(uint32_t imask) {
  const SioState &s = sio_st;
  if (!(imask & (1u << PSX_IRQ_SIO))) return 0xFFFFFFFF;
  uint32_t best = 0xFFFFFFFF;
  auto consider = [&best](int32_t left) {
    if (left > 0 && (uint32_t)left < best) best = (uint32_t)left;
  };
  if (s.irq_pending) consider(s.irq_countdown);
  if (s.timing_active) {
    if (s.pending_ack) consider(s.ack_remaining);
    if (s.shift_active) consider(s.shift_remaining);
  }
  return best;
}

// ---- Registers ----

// Developer switch: pad bytes answered at once instead of after their time on the wire
// ("PSX_SIO_PAD_SYNC_RX", read at the port's reset).
static int s_pad_sync_rx = 0;

static void sio_deliver_at_once(uint8_t b) {
  SioState &s = sio_st;
  const int device = s.active_device == SIO_DEV_CARD ? SIO_AUDIT_CARD
                     : s.active_device == SIO_DEV_PAD ? SIO_AUDIT_PAD
                                                      : SIO_AUDIT_NONE;
  const uint16_t stat_before = s.stat;
  int ack = sio_route_byte(b);
  const bool irq = ack && (s.ctrl & SIO_CTRL_ACK_IRQ_EN);
  if (irq) {
    // The answer is already in RX and TX free again; only the ACK keeps its timing.
    s.stat &= ~SIO_STAT_ACK;
    sio_schedule_ack(SIO_BYTE_CYCLES + SIO_ACK_DELAY, 1);
  }
  sio_card_arm_audit_record(device, s.ctrl, stat_before, s.stat,
                            !ack ? SIO_AUDIT_NO_ACK : irq ? SIO_AUDIT_ACK_IRQ : SIO_AUDIT_ACK_NO_IRQ, s.irq_countdown);
}

static void sio_write_tx(uint8_t b) {
  SioState &s = sio_st;
  s.tx_data = b;
  sio_diag_tx_write(b, !(s.ctrl & SIO_CTRL_TX_ENABLE));
  if (!(s.ctrl & SIO_CTRL_TX_ENABLE)) return;
  if (s.bus_byte_index == 0) s.bus_owner = b == 0x81 ? 1 : b == 0x01 ? 2 : 3;
  if (s.bus_byte_index < INT32_MAX) s.bus_byte_index++;  // only "first byte or not" matters
  if (s_pad_sync_rx && s.active_device != SIO_DEV_CARD &&
      (b == 0x01 || s.active_device == SIO_DEV_PAD || s.bus_owner == 2)) {
    sio_deliver_at_once(b);
    return;
  }
  int32_t irq_en = (s.ctrl & SIO_CTRL_ACK_IRQ_EN) ? 1 : 0;
  if (s.shift_active) {
    // One byte may wait behind the one on the wire; a third is lost.
    sio_diag_tx_buffered(s.tx_buffered);
    if (s.tx_buffered) return;
    s.tx_buffered = 1;
    s.tx_buffer = b;
    s.tx_buffer_ack_irq_en = irq_en;
    s.stat &= ~SIO_STAT_TX_DONE;
    return;
  }
  sio_shift_start(b, irq_en);
  s.stat &= ~(SIO_STAT_TX_READY | SIO_STAT_TX_DONE);
}

static void sio_port_reset() {
  SioState &s = sio_st;
  sio_diag_txn_drop(SIO_TXN_PORT_RESET);
  s.stat = SIO_STAT_TX_READY | SIO_STAT_TX_DONE;
  s.mode = 0;
  s.ctrl = 0;
  s.baud = 0;
  sio_pad_reset_protocol();
  s.mc.state = 0;
  s.mc_slots[0].state = 0;
  s.mc_slots[1].state = 0;
  s.active_device = SIO_DEV_NONE;
  s.irq_pending = 0;
  s.irq_countdown = 0;
  sio_drop_pacing();
  s.shift_remaining = 0;
  s.ack_remaining = 0;
  s.ack_visible_reads = 0;
  sio_bus_release();
}

// The select line fell: every exchange of this selection ends.
static void sio_selection_end() {
  SioState &s = sio_st;
  sio_diag_txn_drop(SIO_TXN_OTHER_END);
  if (s.active_device == SIO_DEV_CARD) s.mc_slots[s.mc_slot].flag = s.mc.flag;
  mc_txn_close(&s.mc);
  mc_txn_close(&s.mc_slots[0]);
  mc_txn_close(&s.mc_slots[1]);
  sio_pad_reset_protocol();
  s.active_device = SIO_DEV_NONE;
  sio_drop_pacing();
  sio_bus_release();
  s.stat |= SIO_STAT_TX_READY | SIO_STAT_TX_DONE;
}

static void sio_write_ctrl(uint16_t value) {
  SioState &s = sio_st;
  uint16_t old = s.ctrl;
  s.ctrl = value;
  if (value & SIO_CTRL_ACKNOWLEDGE) {
    s.stat &= ~(SIO_STAT_ACK | SIO_STAT_IRQ);
    s.ack_visible_reads = 0;
  }
  if (value & SIO_CTRL_RESET) sio_port_reset();
  uint16_t now = s.ctrl;
  if (!(old & SIO_CTRL_SELECT) && (now & SIO_CTRL_SELECT)) {
    sio_bus_release();
  }
  if ((old & SIO_CTRL_TX_ENABLE) && !(now & SIO_CTRL_TX_ENABLE) &&
      (s.shift_active || s.tx_buffered || s.pending_ack)) {
    sio_drop_pacing();
    s.stat |= SIO_STAT_TX_READY | SIO_STAT_TX_DONE;
    if (!(now & SIO_CTRL_SELECT)) {
      sio_bus_release();
    }
  }
  if ((old & SIO_CTRL_SELECT) && !(now & SIO_CTRL_SELECT)) sio_selection_end();
  sio_tick(0);
}

uint32_t sio_read(uint32_t address) {
  poll_debug_server();
  SioState &s = sio_st;
  sio_tick(0);
  switch (address & 0x1F) {
    case 0x0:
      s.stat &= ~SIO_STAT_RX_FULL;
      // A byte of sector data (or its checksum or end status) on its way to the guest.
      if (s.active_device == SIO_DEV_CARD && s.mc.state >= 10 && s.mc.state <= 12 &&
          s_debug_hooks.card_data_writes_arm)
        s_debug_hooks.card_data_writes_arm(s.rx_data, s.mc.state, (uint8_t)s.mc.data_idx, (uint8_t)s.mc_slot);
      return s.rx_data;
    case 0x4: {
      uint16_t v = s.stat;
      // The ACK bit is seen by at most two STAT reads after it rose.
      if (s.ack_visible_reads > 0 && --s.ack_visible_reads == 0) s.stat &= ~SIO_STAT_ACK;
      return v;
    }
    case 0x8:
      return s.mode;
    case 0xA:
      return s.ctrl;
    case 0xE:
      return s.baud;
    default:
      return 0;
  }
}

void sio_write(uint32_t address, uint32_t value) {
  poll_debug_server();
  switch (address & 0x1F) {
    case 0x0:
      sio_write_tx((uint8_t)value);
      break;
    case 0x8:
      sio_st.mode = (uint16_t)value;
      break;
    case 0xA:
      sio_write_ctrl((uint16_t)value);
      break;
    case 0xE:
      sio_st.baud = (uint16_t)value;
      break;
    default:
      break;
  }
  sio_tick(0);
}

void sio_init() {
  s_pad_sync_rx = psx_switch_on(PSX_SW_SIO_PAD_SYNC_RX);
  SioState &s = sio_st;
  s = SioState{};
  s.rx_data = 0xFF;
  s.stat = SIO_STAT_TX_READY | SIO_STAT_TX_DONE;
  s.mc.flag = 0x08;
  s.mc_slots[0].flag = 0x08;
  s.mc_slots[1].flag = 0x08;
  s.active_device = SIO_DEV_NONE;
  sio_pad_init();
}

// ---- Queries ----

int sio_card_protocol_active() {
  return sio_st.mc.state != 0 || sio_st.mc_slots[0].state != 0 || sio_st.mc_slots[1].state != 0;
}

uint32_t sio_get_seq() { return sio_st.trace_seq; }

int sio_hold_present_for_card() {
  static int noted = 0;
  static uint32_t noted_seq = 0;
  static uint64_t noted_cycle = 0;
  if (!sio_card_protocol_active()) return 0;
  uint64_t now = psx_get_cycle_count();
  if (!noted || noted_seq != sio_st.trace_seq) {
    noted = 1;
    noted_seq = sio_st.trace_seq;
    noted_cycle = now;
    return 1;
  }
  return now - noted_cycle < SIO_CARD_HOLD_CYCLES;
}

uint16_t sio_peek_stat() { return sio_st.stat; }
uint16_t sio_peek_ctrl() { return sio_st.ctrl; }
uint8_t sio_peek_rx_data() { return sio_st.rx_data; }
int32_t sio_peek_ack_visible_reads() { return sio_st.ack_visible_reads; }

// ---- Device record ----

// Bytes are read from the first 16 registers only, at their word's address; narrow
// writes pass their low bits to the register they address (bytes at the word's address).
static int sio_bus_read(uint32_t address, uint32_t width, uint32_t *value) {
  if (width == 1 && address > 0x1F80104F) return 0;
  *value = sio_read(width == 1 ? address & ~3u : address);
  return 1;
}

static int sio_bus_write(uint32_t address, uint32_t value, uint32_t width) {
  if (width == 4) sio_write(address, value);
  else if (width == 2) sio_write(address, value & 0xFFFF);
  else sio_write(address & ~3u, value & 0xFF);
  return 1;
}

// The legacy interrupt countdown runs before the guest reads I_STAT.
static void sio_on_istat_read() { sio_tick(0); }
static int sio_istat_read_quiet() { return !(sio_st.irq_pending && sio_st.irq_countdown > 0); }

static uint32_t sio_cycles_to_event() { return sio_cycles_to_irq(0xFF); }

// A STAT read while nothing it shows can change but at the port's reported events: no
// read-counted interrupt or ACK visibility running down, no byte or ACK due at once.
static int sio_poll_quiet(uint32_t address, uint32_t, int write, uint32_t) {
  const SioState &s = sio_st;
  if (write || (address & 0x1F) != 0x4 || s.irq_pending || s.ack_visible_reads > 0) return 0;
  return !s.timing_active || !((s.pending_ack && s.ack_remaining <= 0) || (s.shift_active && s.shift_remaining <= 0));
}

void sio_device_register() {
  static PsxDevice d = {};
  d.name = "sio";
  d.first = 0x1F801040;
  d.last = 0x1F80105F;
  d.reset = sio_init;
  d.read = sio_bus_read;
  d.write = sio_bus_write;
  d.poll_quiet = sio_poll_quiet;
  d.advance = sio_advance;
  d.may_lag = sio_may_lag;
  d.cycles_to_event = sio_cycles_to_event;
  d.cycles_to_irq = sio_cycles_to_irq;
  d.istat_read = sio_on_istat_read;
  d.istat_read_quiet = sio_istat_read_quiet;
  d.imask_written = sio_card_handoff_on_imask;
  d.vblank_hold_active = sio_card_protocol_active;
  d.vblank_hold_progress = sio_get_seq;
  d.snapshot_bytes = sio_snapshot_bytes;
  d.snapshot_write = sio_snapshot_write;
  d.snapshot_validate = sio_snapshot_validate;
  d.snapshot_read = sio_snapshot_read;
  psx_device_register(&d);
}
