// Serial-port diagnostics for the debug tools and the freeze watchdog: a trace of every
// byte routed to a device, a ring of serial interrupts, one record per memory-card
// transaction, a hand-off ring around card traffic, an audit of bytes answered at once,
// and counters that only ever increase. None of it influences the guest.
#pragma once
#include <cstdint>

constexpr uint32_t SIO_TRACE_ENTRIES = 1048576;
constexpr uint32_t SIO_IRQ_ENTRIES = 1048576;
constexpr uint32_t SIO_TXN_ENTRIES = 65536;
constexpr uint32_t SIO_HANDOFF_ENTRIES = 256;

// One byte routed to a device (after routing).
struct SioTraceEntry {
  uint32_t seq;
  uint8_t tx, rx;
  uint8_t card_state_before, card_state_after;
  uint8_t device_before, device_after;  // 0 none, 1 pad, 2 card
  uint16_t ctrl;
  uint32_t func;         // guest function
  uint8_t aborted;       // a card transaction was dropped by this byte
  uint8_t countdown;     // legacy interrupt countdown, capped at 255
  uint8_t in_exception;  // inside a guest exception handler
  uint8_t ram_7514;      // the guest RAM byte at 0x7514
  uint32_t sr;           // the CPU's status register
  uint8_t park_slot0, park_slot1;  // card state parked per slot
};

// One serial interrupt (an ACK interrupt or the legacy countdown).
struct SioIrqEntry {
  uint32_t seq;
  uint32_t byte_seq;  // byte sequence at which it was scheduled
  uint32_t istat_before, istat_after;
  uint32_t card_state, device, ctrl, func, ram_7514;
  uint8_t source;  // 1 card, 2 pad
  uint8_t slot, delay;
};

// Why a card transaction ended.
enum SioTxnEnd : uint8_t {
  SIO_TXN_COMPLETED = 1,
  SIO_TXN_NEW_ADDRESS = 2,   // dropped by a new card address byte
  SIO_TXN_PORT_RESET = 3,
  SIO_TXN_OTHER_SLOT = 4,    // another slot addressed while it was parked
  SIO_TXN_UNANSWERED = 5,    // a command the card does not know
  SIO_TXN_OTHER_END = 6,     // ended in another state, or the select line fell
};

// One memory-card transaction, from its address byte to its end.
struct SioCardTxn {
  uint32_t seq;
  uint32_t start_byte_seq, last_byte_seq;
  uint32_t func_start, func_end;
  uint8_t slot, cmd;
  int16_t sector;  // -1 until known
  uint32_t acked;  // bytes the card acknowledged
  uint8_t end_state, end_reason;
  uint16_t bytes;  // bytes exchanged (the first 256 are kept)
  uint8_t sent[256], answered[256];
};

// Kinds of hand-off records.
enum SioHandoffKind : uint8_t {
  SIO_HANDOFF_READ_ENDED_EARLY = 1,
  SIO_HANDOFF_IRQ7_UNMASKED = 2,
  SIO_HANDOFF_IRQ7_MASKED = 3,
  SIO_HANDOFF_CARD_BYTE = 4,  // 81h, 52h, 53h or 57h written
  SIO_HANDOFF_CARD_ACK_IRQ = 5,
};

struct SioCardHandoff {
  uint8_t kind, byte;
  uint16_t imask;  // I_MASK AND 7FFh
  uint32_t store_pc, func, ctrl, stat, card_state;
  uint64_t cycle;
};

// Bytes answered at once (PSX_SIO_PAD_SYNC_RX), per device that had the bus.
struct SioCardArmAudit {
  uint64_t delivered, with_irq, without_ack, acked_irq_disabled;
  uint16_t last_ctrl, last_stat_before, last_stat_after;
  int32_t last_countdown;
};
enum SioAuditDevice { SIO_AUDIT_CARD, SIO_AUDIT_PAD, SIO_AUDIT_NONE };
// What an answered-at-once byte led to: no acknowledgement, an ACK interrupt scheduled,
// or an acknowledgement with the interrupt disabled.
enum SioAuditOutcome { SIO_AUDIT_NO_ACK, SIO_AUDIT_ACK_IRQ, SIO_AUDIT_ACK_NO_IRQ };

// The rings: their address, the next slot (and the open flag); the result is the
// running count.
uint32_t sio_get_trace(const SioTraceEntry **ring, uint32_t *index);
uint32_t sio_get_irq_ring(const SioIrqEntry **ring, uint32_t *index);
uint32_t sio_get_card_txns(const SioCardTxn **ring, uint32_t *index, int *open);
// The open transaction, or null.
const SioCardTxn *sio_get_card_txn_live();
const SioCardHandoff *sio_get_card_handoff(uint32_t *index, uint64_t *count);
uint32_t sio_card_handoff_cap();
int sio_card_handoff_armed();

void sio_card_arm_audit_record(int device, uint16_t ctrl, uint16_t stat_before, uint16_t stat_after, int outcome,
                               int32_t countdown);
// The three audit records, card, pad, none.
void sio_get_card_arm_audit(SioCardArmAudit out[3]);
int32_t sio_get_card_arm_countdown_after();

// Counters.
uint64_t sio_get_mc_probe_count();   // card address bytes seen
uint64_t sio_get_mc_ack_count();     // address bytes a card answered
uint64_t sio_get_mc_cmd_count();     // card command bytes
uint64_t sio_get_mc_read_count();    // 'R' commands
uint64_t sio_get_mc_read_done();     // completed reads
uint32_t sio_get_mc_last_caller();   // guest function of the last card address byte
uint64_t sio_get_mc_abort_count();   // dropped transactions
uint32_t sio_get_mc_abort_state();
uint32_t sio_get_mc_abort_ctrl();
uint32_t sio_get_mc_max_state();
uint64_t sio_get_tx_writes();
uint64_t sio_get_tx_gated();         // written with TX disabled
uint32_t sio_get_last_ctrl_on_tx();
uint64_t sio_get_advance_called();
uint64_t sio_get_advance_with_work();

// The legacy countdown's state, STAT, CTRL and whether a card transaction is open (null
// outputs skipped).
void sio_get_freeze_diag(int *irq_pending, int *countdown, uint16_t *stat, uint16_t *ctrl, int *card_busy);
// Sixteen values: pacing on (1), tick quantum (64), byte on the wire, its cycles left,
// byte buffered, ACK pending, its cycles left, bus owner, bytes in the selection, TX
// writes buffered, TX writes dropped, 0, buffered bytes promoted, of those during card
// traffic, pad address bytes during a card data phase, 0.
void sio_get_pace_state(int64_t out[16]);
// 1 while bytes are paced on the wire (a transfer in flight).
int sio_timing_active();
