// Serial-port diagnostics: the byte trace and interrupt rings as a card read runs (and
// the byte trace's wrap), one record per card transaction with the reason it ended, the
// hand-off ring once armed, the answered-at-once audit and the counters.
#include <vector>

#include "runtime/core/interrupts.h"
#include "runtime/devices/memcard.h"
#include "runtime/devices/sio.h"
#include "runtime/devices/sio_debug.h"
#include "tests/sio/sio_test_util.h"
#include "tests/support/test_support.h"

namespace {

// Builds the 140 bytes of a whole sector read: 10 of command and address, 128 that clock the data
// out, and 2 for the checksum and the end status. The sector number goes high byte first, so
// sector 3 puts 0x00 and 0x03 at positions 4 and 5.
std::vector<uint8_t> read_request(uint16_t sector) {
  std::vector<uint8_t> b = {0x81, 'R', 0, 0, (uint8_t)(sector >> 8), (uint8_t)sector, 0, 0, 0, 0};
  b.resize(b.size() + 128 + 2, 0);
  return b;
}

// Transmit counters survive a port reset and earlier tests may have filled the rings, so exact
// checks of totals compare with a value taken just before the action. The card in the first slot
// lives in a temporary directory, which exists before SetUp runs because it is a member.
class SioDiag : public ::testing::Test {
 protected:
  TempDir dir;
  void SetUp() override {
    sio_test_reset();
    memcard_init_slots(dir.path().c_str(), nullptr);
  }
  // The call returns a running total, not a fill level, so the newest record sits at (n - 1)
  // modulo the ring size. At least one transaction must have been recorded: with n at 0 the
  // unsigned subtraction would wrap.
  static const SioCardTxn &last_txn() {
    const SioCardTxn *ring = nullptr;
    const uint32_t n = sio_get_card_txns(&ring, nullptr, nullptr);
    return ring[(n - 1) % SIO_TXN_ENTRIES];
  }
};

}  // namespace

TEST_F(SioDiag, ACardReadLeavesItsTraceInterruptsAndTransaction) {
  const SioTraceEntry *trace = nullptr;
  // The total before the read is also the sequence number of the first new byte, which is how its
  // ring slot is found below.
  const uint32_t bytes_before = sio_get_trace(&trace, nullptr);
  const uint32_t irqs_before = sio_get_irq_ring(nullptr, nullptr);
  const uint32_t txns_before = sio_get_card_txns(nullptr, nullptr, nullptr);
  const uint64_t reads = sio_get_mc_read_count(), done = sio_get_mc_read_done(), probes = sio_get_mc_probe_count();
  const std::vector<uint8_t> got = sio_test_exchange(0, read_request(3));
  ASSERT_EQ(got.size(), 140u);

  uint32_t next = 0;
  ASSERT_EQ(sio_get_trace(&trace, &next), bytes_before + 140);
  // The second result is the slot the next byte will take, one past the newest entry.
  EXPECT_EQ(next, (bytes_before + 140) % SIO_TRACE_ENTRIES);
  const SioTraceEntry &address = trace[bytes_before % SIO_TRACE_ENTRIES];
  EXPECT_EQ(address.seq, bytes_before);
  EXPECT_EQ(address.tx, 0x81);
  EXPECT_EQ(address.rx, 0xFF);
  // The address byte alone moves the card from state 0 to 1, and the end status brings it back to
  // 0.
  EXPECT_EQ(address.card_state_before, 0);
  EXPECT_EQ(address.card_state_after, 1);
  EXPECT_EQ(address.device_after, 2) << "the card";
  const SioTraceEntry &last = trace[(bytes_before + 139) % SIO_TRACE_ENTRIES];
  EXPECT_EQ(last.rx, 0x47) << "the end status";
  EXPECT_EQ(last.card_state_after, 0);

  const SioIrqEntry *irqs = nullptr;
  // A read of 140 bytes gives 139 acknowledges, since the card leaves the last byte
  // unacknowledged.
  EXPECT_EQ(sio_get_irq_ring(&irqs, nullptr), irqs_before + 139) << "every acknowledged byte raised IRQ 7";
  const SioIrqEntry &irq = irqs[irqs_before % SIO_IRQ_ENTRIES];
  EXPECT_EQ(irq.source, 1);
  EXPECT_EQ(irq.istat_after & (1u << PSX_IRQ_SIO), 1u << PSX_IRQ_SIO);

  // Starts at 1 so that the 0 expected below can only have come from the call.
  int open = 1;
  ASSERT_EQ(sio_get_card_txns(nullptr, nullptr, &open), txns_before + 1);
  EXPECT_EQ(open, 0);
  EXPECT_EQ(sio_get_card_txn_live(), nullptr);
  const SioCardTxn &t = last_txn();
  EXPECT_EQ(t.seq, txns_before);
  EXPECT_EQ(t.cmd, 'R');
  EXPECT_EQ(t.sector, 3);
  EXPECT_EQ(t.bytes, 140);
  EXPECT_EQ(t.acked, 139u);
  EXPECT_EQ(t.end_reason, SIO_TXN_COMPLETED);
  EXPECT_EQ(t.end_state, 0);
  // The record keeps its own copy of the answers, which has to match byte for byte what the guest
  // received.
  EXPECT_EQ(std::vector<uint8_t>(t.answered, t.answered + 140), got);
  EXPECT_EQ(sio_get_mc_read_count(), reads + 1);
  EXPECT_EQ(sio_get_mc_read_done(), done + 1);
  EXPECT_EQ(sio_get_mc_probe_count(), probes + 1);
  EXPECT_GE(sio_get_mc_max_state(), 12u);
}

TEST_F(SioDiag, TransactionsEndForTheirReasons) {
  const uint64_t aborts = sio_get_mc_abort_count();
  // The card has no command 'X', so the transaction ends at the command byte with its own reason
  // and is not an abort.
  sio_test_exchange(0, {0x81, 'X', 0});
  EXPECT_EQ(last_txn().end_reason, SIO_TXN_UNANSWERED);
  // The select line falls in the middle of a read.
  sio_test_exchange(0, {0x81, 'R', 0, 0, 0, 1, 0});
  EXPECT_EQ(last_txn().end_reason, SIO_TXN_OTHER_END);
  // The card moves on one state per byte here, so the seven bytes sent leave it in state 7. The
  // abort counter's state must agree with the record.
  EXPECT_EQ(last_txn().end_state, 7);
  EXPECT_EQ(sio_get_mc_abort_count(), aborts + 1);
  EXPECT_EQ(sio_get_mc_abort_state(), 7u);
  // A port reset while a transaction is open.
  sio_write(SIO_CTRL, sio_test_select_ctrl(0));
  // Unlike sio_test_exchange, this helper leaves the select line on, which keeps the transaction
  // open for the live view.
  sio_test_exchange_selected({0x81, 'S', 0});
  ASSERT_NE(sio_get_card_txn_live(), nullptr);
  EXPECT_EQ(sio_get_card_txn_live()->bytes, 3);
  // The reset closes the open transaction: its record becomes the newest in the ring and the live
  // pointer goes back to null.
  sio_write(SIO_CTRL, 0x40);
  EXPECT_EQ(last_txn().end_reason, SIO_TXN_PORT_RESET);
  EXPECT_EQ(sio_get_card_txn_live(), nullptr);
}

TEST_F(SioDiag, ReadStoppedAfterItsCommandArmsTheHandOffRing) {
  uint64_t count = 0;
  sio_get_card_handoff(nullptr, &count);
  // The address byte written with the select line on arms the ring.
  sio_test_exchange(0, {0x81, 'R'});
  EXPECT_EQ(sio_card_handoff_armed(), 1);
  EXPECT_EQ(sio_card_handoff_cap(), 256u);
  uint64_t now = 0;
  uint32_t next = 0;
  const SioCardHandoff *ring = sio_get_card_handoff(&next, &now);
  // A lower bound, because kinds of entry other than the three looked for may be recorded too.
  ASSERT_GE(now, count + 3);
  EXPECT_EQ(next, now % 256);
  bool ended_early = false, card_byte = false, card_irq = false;
  // Walks only the entries added since the baseline and accepts them in any order. This holds
  // while fewer than 257 were added, as older ones would have been overwritten.
  for (uint64_t s = count; s < now; s++) {
    // 0x52 is 'R', the command after which the read stopped.
    ended_early |= ring[s % 256].kind == SIO_HANDOFF_READ_ENDED_EARLY && ring[s % 256].byte == 0x52;
    card_byte |= ring[s % 256].kind == SIO_HANDOFF_CARD_BYTE;
    card_irq |= ring[s % 256].kind == SIO_HANDOFF_CARD_ACK_IRQ;
  }
  EXPECT_TRUE(ended_early);
  EXPECT_TRUE(card_byte);
  EXPECT_TRUE(card_irq);
  // I_MASK changes of IRQ 7 are recorded while armed.
  sio_get_card_handoff(nullptr, &count);
  // The arguments are the old and the new mask. Setting bit 7 records an unmask and clearing it
  // records a mask, while the change from 1 to 3 leaves bit 7 alone and records nothing, hence two
  // entries.
  sio_card_handoff_on_imask(0, 1u << PSX_IRQ_SIO);
  sio_card_handoff_on_imask(1u << PSX_IRQ_SIO, 1);
  sio_card_handoff_on_imask(1, 3);
  ring = sio_get_card_handoff(nullptr, &now);
  ASSERT_EQ(now, count + 2);
  EXPECT_EQ(ring[count % 256].kind, SIO_HANDOFF_IRQ7_UNMASKED);
  EXPECT_EQ(ring[(count + 1) % 256].kind, SIO_HANDOFF_IRQ7_MASKED);
}

TEST_F(SioDiag, ByteTraceWrapsAndCountersOnlyGrow) {
  const uint32_t before = sio_get_trace(nullptr, nullptr);
  const uint64_t writes = sio_get_tx_writes(), gated = sio_get_tx_gated();
  // Bytes answered by nobody (no device selected) still go through the routing.
  sio_write(SIO_CTRL, 0x0003);
  // Three more than the ring holds, so that it wraps whatever position it started from.
  const uint32_t n = SIO_TRACE_ENTRIES + 3;
  for (uint32_t i = 0; i < n; i++) {
    sio_write(SIO_RXTX, 0x55);
    // A byte takes 1088 cycles, so 1100 lets each one finish before the next write. Written
    // faster, bytes would find the transmit buffer full and be lost from the trace.
    sio_test_run(1100);
  }
  sio_write(SIO_CTRL, 0);
  // This write counts as a write and as gated but adds no trace entry, which is why the trace
  // grows by n and the write counter by n + 1.
  sio_write(SIO_RXTX, 0x55);  // TX disabled
  const SioTraceEntry *trace = nullptr;
  ASSERT_EQ(sio_get_trace(&trace, nullptr), before + n);
  const uint32_t newest = before + n - 1;
  EXPECT_EQ(trace[newest % SIO_TRACE_ENTRIES].seq, newest);
  // The slot after the newest is the next to be overwritten, so it holds the oldest sequence
  // number still kept.
  EXPECT_EQ(trace[(newest + 1) % SIO_TRACE_ENTRIES].seq, newest + 1 - SIO_TRACE_ENTRIES) << "the oldest kept";
  EXPECT_EQ(sio_get_tx_writes(), writes + n + 1);
  EXPECT_EQ(sio_get_tx_gated(), gated + 1);
  // The last data write was made with CTRL at 0, and the value is noted even though the byte was
  // gated.
  EXPECT_EQ(sio_get_last_ctrl_on_tx(), 0u);
  sio_init();
  EXPECT_EQ(sio_get_tx_writes(), writes + n + 1) << "a reset keeps the counters";
  EXPECT_GT(sio_get_advance_with_work(), 0u);
  EXPECT_GE(sio_get_advance_called(), sio_get_advance_with_work());
}

TEST_F(SioDiag, FreezeViewAndPaceState) {
  sio_write(SIO_CTRL, sio_test_select_ctrl(0));
  sio_write(SIO_RXTX, 0x81);
  sio_write(SIO_RXTX, 'S');  // waits behind the byte on the wire
  sio_write(SIO_RXTX, 0);    // lost
  int64_t pace[16];
  sio_get_pace_state(pace);
  EXPECT_EQ(pace[0], 1);
  EXPECT_EQ(pace[1], 64);
  EXPECT_EQ(pace[2], 1) << "a byte on the wire";
  EXPECT_EQ(pace[4], 1) << "one waiting";
  EXPECT_GE(pace[9], 1);
  EXPECT_GE(pace[10], 1);
  // Two bytes take 2176 cycles and the last acknowledge comes 170 later, at 2346, so after 3000 no
  // acknowledge is pending.
  sio_test_run(3000);
  sio_get_pace_state(pace);
  EXPECT_GE(pace[12], 1) << "the waiting byte went out";
  // None of these can be -1 afterwards unless the call left it unwritten.
  int pending = -1, countdown = -1, busy = -1;
  uint16_t stat = 0, ctrl = 0;
  sio_get_freeze_diag(&pending, &countdown, &stat, &ctrl, &busy);
  EXPECT_EQ(busy, 1);
  EXPECT_EQ(ctrl, sio_test_select_ctrl(0));
  EXPECT_EQ(pending, 0);
  // A caller may pass null for results it does not want, and the call must simply skip them.
  sio_get_freeze_diag(nullptr, nullptr, nullptr, nullptr, nullptr);
  sio_write(SIO_CTRL, 0);
}

// Bytes answered at once are audited per device that had the bus (the switch is read
// once per process, hence the child).
TEST(SioDiagSyncRx, BytesAnsweredAtOnceAreAudited) {
  // The threadsafe style starts the test program afresh for the child, so the switch is read there
  // with its new value. A plain fork would inherit whatever the parent had already read.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Failed expectations in the child would not reach the parent, so the outcome travels in the
  // exit code: 0 when every audit figure matched.
  EXPECT_EXIT(
      {
        ScopedSwitch sync_rx(PSX_SW_SIO_PAD_SYNC_RX, "1");
        sio_test_reset();
        SioCardArmAudit before[3];
        sio_get_card_arm_audit(before);
        sio_write(SIO_CTRL, sio_test_select_ctrl(0));
        sio_write(SIO_RXTX, 0x01);  // no device had the bus: answered, ACK interrupt scheduled
        sio_test_run(1300);
        sio_write(SIO_RXTX, 0x42);  // the pad's
        SioCardArmAudit a[3];
        sio_get_card_arm_audit(a);
        const bool ok = a[SIO_AUDIT_NONE].delivered == before[SIO_AUDIT_NONE].delivered + 1 &&
                        a[SIO_AUDIT_NONE].with_irq == before[SIO_AUDIT_NONE].with_irq + 1 &&
                        a[SIO_AUDIT_PAD].delivered == before[SIO_AUDIT_PAD].delivered + 1 &&
                        a[SIO_AUDIT_PAD].last_ctrl == sio_test_select_ctrl(0) &&
                        a[SIO_AUDIT_CARD].delivered == before[SIO_AUDIT_CARD].delivered;
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}
