// Serial-port diagnostics: owns the byte trace, the interrupt ring, the card transaction
// records, the hand-off ring, the answered-at-once audit and the counters, fed by the port
// and the card protocol so that stalls of pad input and card saves can be diagnosed after
// the fact. The rings are fixed arrays (about 100 MiB of address space, touched only as
// they fill); recording costs a few stores per byte, and none of it reaches the guest.
#include <cstring>

#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/timing.h"
#include "runtime/devices/sio.h"
#include "runtime/devices/sio_debug.h"
#include "runtime/devices/sio_internal.h"
#include "runtime/support/diag_stamp.h"
#include "runtime/support/ring.h"

// Collects what the port and card protocol report while a byte is processed. A card transaction
// grows in a single working record and is copied into its ring only when it closes; a protocol end
// is held back until sio_diag_byte has counted the final byte. Ring records are written only while
// diag_armed() holds, whereas the counters and the working record are kept regardless. The readers
// at the end expose the live rings and running totals without changing them.
static PsxRing<SioTraceEntry, SIO_TRACE_ENTRIES> s_trace;
static PsxRing<SioIrqEntry, SIO_IRQ_ENTRIES> s_irqs;
static PsxRing<SioCardTxn, SIO_TXN_ENTRIES> s_txns;
static PsxRing<SioCardHandoff, SIO_HANDOFF_ENTRIES> s_handoff;

// The open transaction; the end the protocol reached during the byte being routed (it
// closes once that byte is recorded); a drop during that byte.
static SioCardTxn s_txn_cur;
static int s_txn_open;
// Holds a SioTxnEnd reason; 0 can mean "none" because the reasons start at 1.
static uint8_t s_txn_end_pending;
static uint8_t s_dropped_this_byte;
// Latched by a card address byte sent with the select line on, or by a read that ended early.
// Nothing here clears it, so recording continues from then on.
static int s_handoff_armed;

// Indexed by SioAuditDevice (card, pad, none), which is a different order from the trace's device
// codes (0 none, 1 pad, 2 card).
static SioCardArmAudit s_audit[3];

static struct {
  uint64_t probes, acks, cmds, reads, reads_done, aborts;
  uint32_t last_caller, abort_state, abort_ctrl, max_state;
  uint64_t tx_writes, tx_gated;
  uint32_t last_ctrl_on_tx;
  uint64_t advance_called, advance_with_work;
  uint64_t tx_buffered, tx_dropped, promoted, promoted_card, pad_address_in_card_data;
} s_n;

static uint8_t ram_7514() { return memory_get_ram_ptr()[0x7514]; }

// ---- the hand-off ring

static void handoff(uint8_t kind, uint8_t byte) {
  if (!s_handoff_armed || !diag_armed()) return;
  // The values are positional: they must follow the field order of SioCardHandoff.
  s_handoff.push() = {kind,          byte, (uint16_t)(i_mask & 0x7FF), g_debug_last_store_pc, memory_current_function(),
                      sio_st.ctrl,   sio_st.stat, (uint32_t)sio_st.mc.state, psx_get_cycle_count()};
}

void sio_card_handoff_on_imask(uint32_t old_mask, uint32_t new_mask) {
  // XOR keeps only the changed bits, so rewriting the mask with IRQ 7 unchanged records nothing.
  // Going from 0x0C to 0x8C leaves 0x80, whose bit 7 is set, and records an unmasking.
  if (((old_mask ^ new_mask) >> PSX_IRQ_SIO) & 1)
    handoff((new_mask >> PSX_IRQ_SIO) & 1 ? SIO_HANDOFF_IRQ7_UNMASKED : SIO_HANDOFF_IRQ7_MASKED, 0);
}

// ---- card transactions

static void txn_close(uint8_t reason) {
  // Makes a second close harmless: each transaction is recorded and counted at most once.
  if (!s_txn_open) return;
  SioCardTxn &t = s_txn_cur;
  t.func_end = memory_current_function();
  t.end_state = (uint8_t)sio_st.mc.state;
  t.end_reason = reason;
  // With diagnostics unarmed the transaction still closes and still counts as an abort below; only
  // its ring record is skipped.
  if (diag_armed()) {
    uint64_t seq;
    SioCardTxn &slot = s_txns.push(&seq);
    t.seq = (uint32_t)seq;
    slot = t;
  }
  s_txn_open = 0;
  if (reason != SIO_TXN_COMPLETED && reason != SIO_TXN_UNANSWERED) {
    ++s_n.aborts;
    s_n.abort_state = t.end_state;
    s_n.abort_ctrl = sio_st.ctrl;
  }
  // A read that stopped right after its command byte: the card was addressed and the
  // game gave up, a moment worth watching closely.
  if (t.cmd == 'R' && t.bytes == 2) {
    // The latch has to be set before the call, because handoff() drops everything while it is 0.
    s_handoff_armed = 1;
    handoff(SIO_HANDOFF_READ_ENDED_EARLY, 0x52);
  }
}

void sio_diag_txn_open() {
  // Must come before the working record is cleared, or a transaction left open would be lost
  // without a ring record or abort count.
  txn_close(SIO_TXN_NEW_ADDRESS);
  SioCardTxn &t = s_txn_cur;
  t = {};
  t.start_byte_seq = t.last_byte_seq = sio_st.trace_seq;
  t.func_start = memory_current_function();
  // The protocol has to assign mc_slot before it reports the opening.
  t.slot = (uint8_t)sio_st.mc_slot;
  // 0 is a valid sector, so "not known yet" needs a value of its own.
  t.sector = -1;
  s_txn_open = 1;
}

void sio_diag_txn_drop(uint8_t reason) {
  if (!s_txn_open) return;
  // Marks the trace entry of the byte being routed. The transaction closes at once here, so that
  // byte is not counted in it, unlike an end reported through sio_diag_txn_end.
  s_dropped_this_byte = 1;
  txn_close(reason);
}

void sio_diag_txn_end(int state_before) {
  if (!s_txn_open) return;
  // 12, 18 and 22 are the last steps of a read, a write and an identification; 1 is the command
  // step, which ends a transaction only for an unknown command.
  s_txn_end_pending = state_before == 12 || state_before == 18 || state_before == 22 ? SIO_TXN_COMPLETED
                      : state_before == 1                                           ? SIO_TXN_UNANSWERED
                                                                                    : SIO_TXN_OTHER_END;
  // Counts reads that ran to their last byte, including those of a sector above 0x3FF, which end
  // with status 0xFF.
  if (state_before == 12) ++s_n.reads_done;
}

void sio_diag_mc_address(int answered) {
  // Counted with or without a card, so probes minus acks gives the address bytes that went
  // unanswered.
  ++s_n.probes;
  s_n.last_caller = memory_current_function();
  if (answered) ++s_n.acks;
}

void sio_diag_mc_command(uint8_t cmd, int accepted) {
  ++s_n.cmds;
  if (cmd == 'R' && accepted) ++s_n.reads;
  // A rejected command is stored too, so the record shows what the card refused.
  if (s_txn_open) s_txn_cur.cmd = cmd;
}

void sio_diag_mc_sector(uint16_t sector) {
  if (s_txn_open) s_txn_cur.sector = (int16_t)sector;
}

// ---- bytes and interrupts

static void trace_byte(uint8_t tx, uint8_t card_before, uint8_t device_before) {
  const SioState &s = sio_st;
  uint64_t seq;
  SioTraceEntry &e = s_trace.push(&seq);
  e.seq = (uint32_t)seq;
  e.tx = tx;
  e.rx = s.rx_data;
  // The earlier states arrive as arguments because sio_st already holds the result of the byte,
  // including its answer in rx_data.
  e.card_state_before = card_before;
  e.card_state_after = (uint8_t)s.mc.state;
  e.device_before = device_before;
  e.device_after = (uint8_t)s.active_device;
  e.ctrl = s.ctrl;
  e.func = memory_current_function();
  e.aborted = s_dropped_this_byte;
  // Clamped rather than cut to eight bits: 300 is stored as 255, where a plain cast would give 44.
  e.countdown = (uint8_t)(s.irq_countdown < 0 ? 0 : s.irq_countdown > 255 ? 255 : s.irq_countdown);
  e.in_exception = (uint8_t)psx_get_in_exception();
  e.ram_7514 = ram_7514();
  e.sr = memory_get_sr();
  e.park_slot0 = (uint8_t)s.mc_slots[0].state;
  e.park_slot1 = (uint8_t)s.mc_slots[1].state;
}

void sio_diag_byte(uint8_t tx, uint8_t card_before, uint8_t device_before, int ack) {
  const SioState &s = sio_st;
  if (diag_armed()) trace_byte(tx, card_before, device_before);
  // Cleared only after the trace has read it, and also when tracing is off, so that a drop never
  // marks a later byte.
  s_dropped_this_byte = 0;
  if ((uint32_t)s.mc.state > s_n.max_state) s_n.max_state = (uint32_t)s.mc.state;

  // Checking the device on both sides of the byte keeps the bytes that select or release the card
  // in the transaction.
  if (s_txn_open && (device_before == SIO_DEV_CARD || s.active_device == SIO_DEV_CARD)) {
    SioCardTxn &t = s_txn_cur;
    // The count goes on past the kept bytes and stops at 65535 instead of wrapping. A full read
    // fits: 10 bytes up to the sector echo, 128 of data, then checksum and status make 140.
    if (t.bytes < 256) {
      t.sent[t.bytes] = tx;
      t.answered[t.bytes] = s.rx_data;
    }
    if (t.bytes < 0xFFFF) ++t.bytes;
    if (ack) ++t.acked;
    t.last_byte_seq = s.trace_seq;
  }
  // A pad addressed while a card transaction waits parked in its data phase.
  if (tx == 0x01 && s.active_device == SIO_DEV_PAD && device_before == SIO_DEV_NONE) {
    const int parked = s.mc_slots[s.mc_slot].state;
    // State 10 sends read data, 11 and 12 its checksum and status, 13 and 14 receive write data.
    if (parked >= 10 && parked <= 14) ++s_n.pad_address_in_card_data;
  }
  // Last on purpose: the closing record then includes the final byte. If the transaction was
  // already dropped, txn_close returns without effect.
  if (s_txn_end_pending) {
    const uint8_t reason = s_txn_end_pending;
    s_txn_end_pending = 0;
    txn_close(reason);
  }
}

void sio_diag_irq(uint32_t istat_before) {
  const SioState &s = sio_st;
  if (s.irq_pending_source == 1) handoff(SIO_HANDOFF_CARD_ACK_IRQ, 0);
  if (!diag_armed()) return;
  uint64_t seq;
  SioIrqEntry &e = s_irqs.push(&seq);
  // i_stat is read here as the "after" value, so the caller must raise the interrupt first and
  // pass the earlier value in.
  e = {(uint32_t)seq,
       s.irq_pending_byte_seq,
       istat_before,
       i_stat,
       (uint32_t)s.mc.state,
       (uint32_t)s.active_device,
       s.ctrl,
       memory_current_function(),
       ram_7514(),
       s.irq_pending_source,
       s.irq_pending_slot,
       s.irq_pending_delay};
}

void sio_diag_tx_write(uint8_t byte, int gated) {
  ++s_n.tx_writes;
  if (gated) ++s_n.tx_gated;
  s_n.last_ctrl_on_tx = sio_st.ctrl;
  // Latching before the hand-off call below lets the address byte itself become the first record.
  if (byte == 0x81 && (sio_st.ctrl & SIO_CTRL_SELECT)) s_handoff_armed = 1;
  // Matched by value alone, so a data byte that happens to be 0x52 is recorded as well once the
  // latch is set.
  if (byte == 0x81 || byte == 0x52 || byte == 0x53 || byte == 0x57) handoff(SIO_HANDOFF_CARD_BYTE, byte);
}

void sio_diag_tx_buffered(int dropped) { ++(dropped ? s_n.tx_dropped : s_n.tx_buffered); }

void sio_diag_tx_promoted() {
  ++s_n.promoted;
  if (sio_st.active_device == SIO_DEV_CARD) ++s_n.promoted_card;
}

void sio_diag_advance(int work) {
  ++s_n.advance_called;
  if (work) ++s_n.advance_with_work;
}

// ---- the answered-at-once audit

void sio_card_arm_audit_record(int device, uint16_t ctrl, uint16_t stat_before, uint16_t stat_after, int outcome,
                               int32_t countdown) {
  if (device < SIO_AUDIT_CARD || device > SIO_AUDIT_NONE) return;
  SioCardArmAudit &a = s_audit[device];
  // Counts every outcome; the three counters below split this total.
  ++a.delivered;
  if (outcome == SIO_AUDIT_ACK_IRQ) ++a.with_irq;
  if (outcome == SIO_AUDIT_NO_ACK) ++a.without_ack;
  if (outcome == SIO_AUDIT_ACK_NO_IRQ) ++a.acked_irq_disabled;
  a.last_ctrl = ctrl;
  a.last_stat_before = stat_before;
  a.last_stat_after = stat_after;
  a.last_countdown = countdown;
}

void sio_get_card_arm_audit(SioCardArmAudit out[3]) {
  if (out) std::memcpy(out, s_audit, sizeof s_audit);
}

int32_t sio_get_card_arm_countdown_after() { return s_audit[SIO_AUDIT_CARD].last_countdown; }

// ---- readers

uint32_t sio_get_trace(const SioTraceEntry **ring, uint32_t *index) {
  if (ring) *ring = s_trace.slots;
  // The next slot to be written, which is also the oldest record once the ring has filled. The
  // returned count is cut to 32 bits and can wrap.
  if (index) *index = (uint32_t)s_trace.slot_of(s_trace.total());
  return (uint32_t)s_trace.total();
}

uint32_t sio_get_irq_ring(const SioIrqEntry **ring, uint32_t *index) {
  if (ring) *ring = s_irqs.slots;
  if (index) *index = (uint32_t)s_irqs.slot_of(s_irqs.total());
  return (uint32_t)s_irqs.total();
}

uint32_t sio_get_card_txns(const SioCardTxn **ring, uint32_t *index, int *open) {
  if (ring) *ring = s_txns.slots;
  if (index) *index = (uint32_t)s_txns.slot_of(s_txns.total());
  // An open transaction is not in the ring yet; sio_get_card_txn_live gives access to it.
  if (open) *open = s_txn_open;
  return (uint32_t)s_txns.total();
}

// Points at the working record itself, which changes with each card byte and is cleared when the
// next transaction opens.
const SioCardTxn *sio_get_card_txn_live() { return s_txn_open ? &s_txn_cur : nullptr; }

const SioCardHandoff *sio_get_card_handoff(uint32_t *index, uint64_t *count) {
  if (index) *index = (uint32_t)s_handoff.slot_of(s_handoff.total());
  if (count) *count = s_handoff.total();
  return s_handoff.slots;
}

uint32_t sio_card_handoff_cap() { return SIO_HANDOFF_ENTRIES; }
int sio_card_handoff_armed() { return s_handoff_armed; }

uint64_t sio_get_mc_probe_count() { return s_n.probes; }
uint64_t sio_get_mc_ack_count() { return s_n.acks; }
uint64_t sio_get_mc_cmd_count() { return s_n.cmds; }
uint64_t sio_get_mc_read_count() { return s_n.reads; }
uint64_t sio_get_mc_read_done() { return s_n.reads_done; }
uint32_t sio_get_mc_last_caller() { return s_n.last_caller; }
uint64_t sio_get_mc_abort_count() { return s_n.aborts; }
uint32_t sio_get_mc_abort_state() { return s_n.abort_state; }
uint32_t sio_get_mc_abort_ctrl() { return s_n.abort_ctrl; }
uint32_t sio_get_mc_max_state() { return s_n.max_state; }
uint64_t sio_get_tx_writes() { return s_n.tx_writes; }
uint64_t sio_get_tx_gated() { return s_n.tx_gated; }
uint32_t sio_get_last_ctrl_on_tx() { return s_n.last_ctrl_on_tx; }
uint64_t sio_get_advance_called() { return s_n.advance_called; }
uint64_t sio_get_advance_with_work() { return s_n.advance_with_work; }

void sio_get_freeze_diag(int *irq_pending, int *countdown, uint16_t *stat, uint16_t *ctrl, int *card_busy) {
  if (irq_pending) *irq_pending = sio_st.irq_pending;
  if (countdown) *countdown = sio_st.irq_countdown;
  if (stat) *stat = sio_st.stat;
  if (ctrl) *ctrl = sio_st.ctrl;
  // Follows the diagnostic record rather than the protocol state, so it stays 1 until the final
  // byte has been recorded.
  if (card_busy) *card_busy = s_txn_open;
}

int sio_timing_active() { return sio_st.timing_active; }

void sio_get_pace_state(int64_t out[16]) {
  if (!out) return;
  const SioState &s = sio_st;
  // Readers identify these values by position, so the order must match the list in sio_debug.h;
  // the constant entries hold their places.
  const int64_t v[16] = {1,
                         64,
                         s.shift_active,
                         s.shift_remaining,
                         s.tx_buffered,
                         s.pending_ack,
                         s.ack_remaining,
                         s.bus_owner,
                         s.bus_byte_index,
                         (int64_t)s_n.tx_buffered,
                         (int64_t)s_n.tx_dropped,
                         0,
                         (int64_t)s_n.promoted,
                         (int64_t)s_n.promoted_card,
                         (int64_t)s_n.pad_address_in_card_data,
                         0};
  std::memcpy(out, v, sizeof v);
}
