// The serial port core: byte and ACK timing, STAT and CTRL behaviour, device choice.

#include "runtime/core/device.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/timing.h"
#include "runtime/devices/sio.h"
#include "runtime/devices/sio_pad.h"
#include "tests/sio/sio_test_util.h"
#include "tests/support/test_support.h"

// Guest time moves only when a test runs it, so events can be checked to the cycle. Most checks
// peek at STAT, because a real read uses up one of the two reads for which the acknowledge bit
// stays visible.
class SioPort : public ::testing::Test {
 protected:
  void SetUp() override {
    sio_test_reset();
    sio_set_pad_state_slot(0, 0xFFF7);
  }
};

TEST_F(SioPort, StartState) {
  // Bits 0 and 2: ready for a byte, and nothing left to send.
  EXPECT_EQ(sio_read(SIO_STAT), 5u);
  EXPECT_EQ(sio_read(SIO_RXTX), 0xFFu);
  EXPECT_EQ(sio_read(SIO_CTRL), 0u);
  // 0xFFFFFFFF stands for no event to come, even with all interrupts enabled.
  EXPECT_EQ(sio_cycles_to_irq(0xFFFFFFFF), 0xFFFFFFFFu);
  EXPECT_EQ(sio_card_protocol_active(), 0);
}

TEST_F(SioPort, ByteTakes1088CyclesAndAckFollows170Later) {
  sio_write(SIO_CTRL, sio_test_select_ctrl(0));
  // The address byte has to go first, or 0x42 would itself be taken as an address and get no
  // answer.
  ASSERT_TRUE(sio_test_xfer(0x01).ack);
  uint64_t t = psx_cycle_count;
  sio_write(SIO_RXTX, 0x42);
  EXPECT_EQ(sio_peek_stat() & 0x1, 0) << "TX not ready while the byte is on the wire";
  // One cycle short of the end; together with the single cycle run below this pins the duration to
  // exactly 1088.
  sio_test_run(1087);
  EXPECT_EQ(sio_peek_stat() & 0x1, 0);
  EXPECT_EQ(sio_peek_rx_data(), 0xFF) << "the answer is not there before the byte completes";
  sio_test_run(1);
  EXPECT_EQ(psx_cycle_count, t + 1088);
  // Ready for a byte, an answer waiting, and sending finished, all from the same cycle.
  EXPECT_EQ(sio_peek_stat() & 0x7, 0x7);
  EXPECT_EQ(sio_peek_rx_data(), 0x41);
  EXPECT_EQ(sio_peek_stat() & 0x80, 0) << "the ACK bit waits for the ACK";
  sio_test_run(169);
  EXPECT_EQ(i_stat & 0x80, 0u);
  EXPECT_EQ(sio_peek_stat() & 0x80, 0);
  sio_test_run(1);
  // 1088 for the byte and 170 for the acknowledge make 1258.
  EXPECT_EQ(psx_cycle_count, t + 1258);
  // Bit 7 is the acknowledge and bit 9 the interrupt flag; both rise in the same cycle as IRQ 7 in
  // I_STAT.
  EXPECT_EQ(sio_peek_stat() & 0x280, 0x280);
  EXPECT_EQ(i_stat & 0x80, 0x80u);
}

TEST_F(SioPort, SchedulerSeesTheNextEventOnlyWithIrq7Enabled) {
  sio_write(SIO_CTRL, sio_test_select_ctrl(0));
  sio_write(SIO_RXTX, 0x01);
  // The argument is an interrupt mask, and without bit 7 the port has nothing that could
  // interrupt.
  EXPECT_EQ(sio_cycles_to_irq(0), 0xFFFFFFFFu);
  EXPECT_EQ(sio_cycles_to_irq(0x80), 1088u);
  sio_test_run(1000);
  EXPECT_EQ(sio_cycles_to_irq(0x80), 88u);
  sio_test_run(88);
  // Once the byte is through, the next event is its acknowledge, so the distance goes up again
  // from 0 to 170.
  EXPECT_EQ(sio_cycles_to_irq(0x80), 170u);
  sio_test_run(170);
  EXPECT_EQ(sio_cycles_to_irq(0x80), 0xFFFFFFFFu);
}

TEST_F(SioPort, BackToBackBytesAndALostThird) {
  sio_write(SIO_CTRL, sio_test_select_ctrl(0));
  uint32_t seq = sio_get_seq();
  sio_write(SIO_RXTX, 0x01);
  sio_write(SIO_RXTX, 0x42);
  EXPECT_EQ(sio_peek_stat() & 0x4, 0) << "a buffered byte clears TX finished";
  sio_write(SIO_RXTX, 0x00);  // nowhere to go: lost
  // One cycle less than two bytes of 1088. The second starts as the first ends and does not wait
  // for the first's acknowledge.
  sio_test_run(2175);
  EXPECT_EQ(sio_get_seq(), seq + 1);
  EXPECT_EQ(sio_cycles_to_irq(0x80), 1u) << "the second byte is still on the wire";
  sio_test_run(1);
  EXPECT_EQ(sio_get_seq(), seq + 2);
  EXPECT_EQ(sio_peek_rx_data(), 0x41) << "the second byte was the pad's command";
  EXPECT_EQ(sio_peek_stat() & 0x1, 0x1);
  sio_test_run(10000);
  EXPECT_EQ(sio_get_seq(), seq + 2) << "the third byte never reached the pad";
}

TEST_F(SioPort, AckWithoutInterruptEnableRaisesNoIrq) {
  // Transmit enable and select, but without bit 12, which turns the acknowledge interrupt on.
  sio_write(SIO_CTRL, 0x0003);
  sio_write(SIO_RXTX, 0x01);
  sio_test_run(1258);
  EXPECT_EQ(sio_peek_stat() & 0x80, 0x80);
  EXPECT_EQ(sio_peek_stat() & 0x200, 0);
  EXPECT_EQ(i_stat, 0u);
}

TEST_F(SioPort, CtrlBit12AtTheAckAlsoRaisesTheIrq) {
  sio_write(SIO_CTRL, 0x0003);
  sio_write(SIO_RXTX, 0x01);
  sio_test_run(1100);
  // Written after the byte ended at 1088 and before its acknowledge at 1258, so the enable bit
  // counts as it stands when the acknowledge arrives, not when the byte was written.
  sio_write(SIO_CTRL, 0x1003);
  sio_test_run(158);
  EXPECT_EQ(i_stat & 0x80, 0x80u);
}

TEST_F(SioPort, AckBitSeenByTwoStatReads) {
  sio_write(SIO_CTRL, 0x0003);
  sio_write(SIO_RXTX, 0x01);
  sio_test_run(1258);
  EXPECT_EQ(sio_read(SIO_STAT) & 0x80, 0x80u);
  EXPECT_EQ(sio_read(SIO_STAT) & 0x80, 0x80u);
  // The acknowledge bit has no other cause to go here: the third read finds it cleared by the
  // first two.
  EXPECT_EQ(sio_read(SIO_STAT) & 0x80, 0u);
}

TEST_F(SioPort, AcknowledgeClearsAckAndInterruptBits) {
  sio_write(SIO_CTRL, sio_test_select_ctrl(0));
  sio_write(SIO_RXTX, 0x01);
  sio_test_run(1258);
  ASSERT_EQ(sio_peek_stat() & 0x280, 0x280);
  // Bit 4 acknowledges the interrupt, and also ends the count of reads that may still see the bit.
  sio_write(SIO_CTRL, sio_test_select_ctrl(0) | 0x10);
  EXPECT_EQ(sio_peek_stat() & 0x280, 0);
  EXPECT_EQ(sio_peek_ack_visible_reads(), 0);
}

TEST_F(SioPort, TxDisableDropsTheByteOnTheWire) {
  sio_write(SIO_CTRL, sio_test_select_ctrl(0));
  uint32_t seq = sio_get_seq();
  sio_write(SIO_RXTX, 0x01);
  sio_test_run(500);
  // Only transmit enable is dropped; select and the acknowledge interrupt stay on, so what stops
  // the byte is the enable bit alone.
  sio_write(SIO_CTRL, 0x1002);
  EXPECT_EQ(sio_read(SIO_STAT) & 0x5, 0x5u);
  sio_test_run(5000);
  EXPECT_EQ(sio_get_seq(), seq);
  EXPECT_EQ(i_stat, 0u);
  EXPECT_EQ(sio_cycles_to_irq(0xFFFFFFFF), 0xFFFFFFFFu);
}

TEST_F(SioPort, BytesWrittenWithTxDisabledGoNowhere) {
  sio_write(SIO_CTRL, 0x1002);
  sio_write(SIO_RXTX, 0x01);
  sio_test_run(5000);
  // The reset put the count of bytes at 0, so an absolute value can be checked.
  EXPECT_EQ(sio_get_seq(), 0u);
  EXPECT_EQ(sio_read(SIO_STAT) & 0x1, 0x1u);
}

TEST_F(SioPort, OnlySlot0HasAPad) {
  // The address goes unacknowledged on the other slot, so the exchange stops after one answer.
  EXPECT_EQ(sio_test_hex(sio_test_exchange(1, {0x01, 0x42})), "FF");
  EXPECT_EQ(sio_test_hex(sio_test_exchange(0, {0x01, 0x42, 0x00, 0x00, 0x00})), "FF 41 5A F7 FF");
}

TEST_F(SioPort, AnUnknownAddressIsNotAnswered) {
  SioXfer x;
  sio_write(SIO_CTRL, sio_test_select_ctrl(0));
  x = sio_test_xfer(0x99);
  EXPECT_EQ(x.rx, 0xFF);
  EXPECT_FALSE(x.ack);
}

TEST_F(SioPort, ModeAndBaudReadBack) {
  sio_write(SIO_MODE, 0x000D);
  sio_write(SIO_BAUD, 0x0088);
  EXPECT_EQ(sio_read(SIO_MODE), 0x000Du);
  EXPECT_EQ(sio_read(SIO_BAUD), 0x0088u);
  EXPECT_EQ(sio_read(0x1F801050), 0u) << "the second port is not decoded";
}

TEST_F(SioPort, ResetReturnsToTheStartState) {
  sio_write(SIO_MODE, 0x000D);
  sio_write(SIO_CTRL, sio_test_select_ctrl(0));
  sio_test_xfer(0x01);
  // Left on the wire on purpose, so that the reset has a byte and an exchange under way to
  // discard.
  sio_write(SIO_RXTX, 0x42);
  sio_write(SIO_CTRL, 0x0040);
  EXPECT_EQ(sio_read(SIO_STAT), 5u);
  EXPECT_EQ(sio_read(SIO_CTRL), 0u);
  EXPECT_EQ(sio_read(SIO_MODE), 0u);
  EXPECT_EQ(sio_cycles_to_irq(0xFFFFFFFF), 0xFFFFFFFFu);
  // The pad starts a fresh exchange.
  EXPECT_EQ(sio_test_hex(sio_test_exchange(0, {0x01, 0x42, 0x00, 0x00, 0x00})), "FF 41 5A F7 FF");
}

TEST_F(SioPort, SelectFallingEndsTheExchange) {
  sio_write(SIO_CTRL, sio_test_select_ctrl(0));
  sio_test_xfer(0x01);
  sio_write(SIO_RXTX, 0x42);
  // Dropping select also drops the byte on the wire: STAT is idle at once, not after 1088 cycles.
  sio_write(SIO_CTRL, 0);
  EXPECT_EQ(sio_read(SIO_STAT) & 0x5, 0x5u);
  sio_test_run(5000);
  // A command byte now is not part of an exchange.
  EXPECT_EQ(sio_test_hex(sio_test_exchange(0, {0x42})), "FF");
}

TEST(SioPortSyncRx, PadBytesAnsweredAtOnceWithTheAckStillTimed) {
  MachineSwitch sync_rx(PSX_SW_SIO_PAD_SYNC_RX, "1");
  sio_test_reset();
  sio_write(SIO_CTRL, sio_test_select_ctrl(0));
  sio_write(SIO_RXTX, 0x01);
  // The byte counts as done within the write itself, with no cycle run.
  EXPECT_EQ(sio_get_seq(), 1u);
  EXPECT_EQ(sio_peek_stat() & 0x81, 0x01);
  // Only the answer comes early. The acknowledge keeps its usual time of 1258 cycles after the
  // write, so interrupt timing is unchanged.
  sio_test_run(1257);
  EXPECT_EQ(i_stat, 0u);
  sio_test_run(1);
  EXPECT_TRUE(i_stat & 0x80);
  EXPECT_TRUE(sio_peek_stat() & 0x80);
  sio_write(SIO_CTRL, sio_test_select_ctrl(0) | 0x10);
  sio_write(SIO_RXTX, 0x42);
  EXPECT_EQ(sio_peek_rx_data(), 0x41);
}

// The port may stay behind guest time only with no byte or acknowledge under way.
TEST_F(SioPort, MayLagBehindGuestTimeOnlyWhenNothingIsOnTheWire) {
  const PsxDevice *sio = psx_device_find("sio");
  // The assertion ends the test before the pointer or the callback is used if either is missing.
  ASSERT_TRUE(sio && sio->may_lag);
  EXPECT_EQ(sio->may_lag(), 1);
  sio_write(SIO_CTRL, sio_test_select_ctrl(0));
  ASSERT_TRUE(sio_test_xfer(0x01).ack);
  sio_write(SIO_RXTX, 0x42);
  EXPECT_EQ(sio->may_lag(), 0) << "a byte on the wire";
  sio_test_run(1088);
  EXPECT_EQ(sio->may_lag(), 0) << "its acknowledge to come";
  // Past the acknowledge the port is idle again, so it may lag.
  sio_test_run(170);
  sio_write(SIO_CTRL, 0);
  EXPECT_EQ(sio->may_lag(), 1);
}
