// The interrupt controller: I_STAT / I_MASK and CAUSE.IP2, the VBlank event with its
// hold inside handlers and behind memory-card transfers, and the next-event query.
#include <vector>

#include "runtime/core/bios_registry.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/mmio.h"
#include "runtime/core/timing.h"
#include "runtime/support/event_ring.h"
#include "runtime/core/video_timing.h"
#include "tests/core_time/irq_unit.h"
#include "tests/core_time/time_fakes.h"

namespace {

// Each test starts with the devices caught up and a service deadline already computed, so a test
// that shortens the VBlank period afterwards must service or sync before the new period takes
// effect.
class Controller : public TimeTest {
 protected:
  void SetUp() override {
    TimeTest::SetUp();
    psx_devices_service_to_now();
  }
};

}  // namespace

TEST_F(Controller, RaisedLinesDriveCauseBit10ThroughTheMask) {
  uint32_t &cause = cpu.cop0[PSX_COP0_CAUSE];
  interrupts_irq_raise(PSX_IRQ_TIMER1, 1);
  EXPECT_EQ(i_stat, 0x20u);
  EXPECT_EQ(cause & 0x400, 0u);
  // Writing I_MASK re-evaluates the interrupt line at once: timer 1 is bit 5 (0x20), already
  // pending, so CAUSE bit 10 rises without another raise.
  mmio_write16(0x1F801074, 0x20);
  EXPECT_EQ(cause & 0x400, 0x400u);
  interrupts_irq_raise(11, 0);  // no such line
  interrupts_irq_raise(-1, 0);
  EXPECT_EQ(i_stat, 0x20u);
  // An I_STAT write acknowledges: bits written as 0 are cleared and bits written as 1 stay, so
  // ~0x20 drops only timer 1.
  mmio_write32(0x1F801070, ~0x20u);
  EXPECT_EQ(cause & 0x400, 0u);
  interrupts_set_cause_ptr(nullptr);
  interrupts_irq_raise(PSX_IRQ_TIMER1, 1);  // without a CPU only I_STAT changes
  EXPECT_EQ(cause & 0x400, 0u);
  interrupts_set_cause_ptr(&cause);  // attaching refreshes the line
  EXPECT_EQ(cause & 0x400, 0x400u);
}

TEST_F(Controller, ElapsedPeriodsRaiseOneVBlankEach) {
  g_psx_video_timing.vblank_cycles = 1000;
  const uint64_t raised = exception_delivery_counts().vblank_raises;
  g_fakes.ring.clear();
  // 2500 cycles cross the period's end at 1000 and 2000, which leaves 500 cycles elapsed and 500
  // to go.
  interrupts_advance_cycles(2500);
  EXPECT_EQ(g_fakes.vblank_ticks, 2u);
  EXPECT_EQ(exception_delivery_counts().vblank_raises, raised + 2);
  EXPECT_EQ(interrupts_get_cycles_since_vblank(), 500u);
  EXPECT_EQ(interrupts_cycles_to_vblank(), 500u);
  EXPECT_EQ(i_stat & 1, 1u);
  // Both VBlanks set the same I_STAT bit, so only the event ring and the counters can show that
  // there were two.
  int dequeues = 0, raises = 0;
  for (const RingEvent &e : g_fakes.ring) {
    dequeues += e.kind == PSX_EV_DEQ;
    raises += e.kind == PSX_EV_ISTAT_RAISE;
  }
  EXPECT_EQ(dequeues, 2);
  EXPECT_EQ(raises, 2);
}

TEST_F(Controller, TheSchedulerRaisesVBlankOnItsCycle) {
  g_psx_video_timing.vblank_cycles = 1000;
  // Recomputes the deadline, which the set-up derived from the earlier period.
  psx_devices_service_to_now();
  EXPECT_EQ(psx_next_service_cycle, 1000u);
  g_fakes.record = true;
  psx_advance_cycles(1000);
  // The VBlank is raised inside the catch-up's last cycle, by the interrupt controller's
  // step: after the devices, before the SPU's step.
  std::vector<TimeCall> want = chunk_calls(999, 999);
  for (const char *fn : {"sio", "cdrom", "dma", "timers"}) want.push_back({fn, 1, 1000});
  want.push_back({"vblank_tick", 0, 1000});
  want.push_back({"spu", 0, 1000});
  EXPECT_EQ(g_fakes.calls, want);
  // The query ignores a source whose I_MASK bit is clear. Once unmasked, the VBlank is a full
  // period away, because the clock restarted at cycle 1000.
  EXPECT_EQ(interrupts_cycles_to_next_event(), 0xFFFFFFFFu);  // I_MASK bit 0 clear
  i_mask = 1;
  EXPECT_EQ(interrupts_cycles_to_next_event(), 1000u);
}

TEST_F(Controller, VBlankWaitsWhileAMemoryCardTransferProgresses) {
  g_psx_video_timing.vblank_cycles = 1000;
  g_fakes.card_active = 1;
  for (int i = 0; i < 20; i++) {
    // A changed sequence number counts as transfer progress and restarts the ten-frame wait, here
    // every 500 cycles.
    g_fakes.sio_seq++;
    psx_advance_cycles(500);
    timing_devices_mmio_sync();
  }
  EXPECT_EQ(g_fakes.vblank_ticks, 0u);
  EXPECT_EQ(interrupts_get_cycles_since_vblank(), 10000u);
  psx_advance_cycles(9000);  // no progress, but not yet ten frames
  timing_devices_mmio_sync();
  EXPECT_EQ(g_fakes.vblank_ticks, 0u);
  psx_advance_cycles(2000);  // ten frames without progress: the held VBlanks come
  timing_devices_mmio_sync();
  // Held time is kept, not dropped: 10000 + 9000 + 2000 = 21000 cycles, exactly 21 periods with
  // nothing left over.
  EXPECT_EQ(g_fakes.vblank_ticks, 21u);
  EXPECT_EQ(interrupts_get_cycles_since_vblank(), 0u);
  g_fakes.card_active = 0;
}

namespace {
// Inside the handler: guest time passes a VBlank.
void vblank_in_handler_hook(CPUState *) {
  psx_advance_cycles(1500);
  // Forces the catch-up while the handler is still running, since the charge alone may stop short
  // of the deadline.
  timing_devices_mmio_sync();
}
}  // namespace

TEST_F(Controller, VBlankDueInsideAHandlerIsRaisedAfterIt) {
  ASSERT_EQ(psx_bios_activate(&IrqUnit_psx_bios_backend), 1);
  psx_write_word(0x80000080, 0x3C1A8001);
  psx_write_word(0x80000084, 0x275AEDCC);
  g_handler = HandlerControl{};
  g_handler.ack = 1u << PSX_IRQ_CDROM;
  g_handler.hook = vblank_in_handler_hook;
  g_psx_video_timing.vblank_cycles = 1000;
  // Sets the global interrupt enable (bit 0) and the mask bit for CAUSE bit 10; without both, the
  // CD-ROM interrupt is not taken.
  cpu.cop0[PSX_COP0_SR] = 0x401;
  i_mask = 1u << PSX_IRQ_CDROM;
  interrupts_irq_raise(PSX_IRQ_CDROM, 0);
  psx_check_interrupts_at(&cpu, 0x80006010);
  ASSERT_EQ(g_handler.runs, 1);
  EXPECT_EQ(g_fakes.vblank_ticks, 0u);
  // A lower bound, because entering and running the handler may charge cycles beyond the hook's
  // 1500.
  EXPECT_GE(interrupts_get_cycles_since_vblank(), 1500u);
  // A sync on an already caught-up cycle has nothing to run, so one more cycle lets the held
  // VBlank through.
  psx_advance_cycles(1);
  timing_devices_mmio_sync();
  EXPECT_EQ(g_fakes.vblank_ticks, 1u);
  // The handler control is global; clearing it keeps the hook out of later tests.
  g_handler = HandlerControl{};
}

TEST_F(Controller, InitClearsTheControllerAndDeliveryState) {
  interrupts_irq_raise(PSX_IRQ_DMA, 3);
  i_mask = 0x7FF;
  interrupts_set_cycles_since_vblank(1234);
  exception_delivery_arm_compiled_resume_pc(0x80001000);
  EXPECT_EQ(psx_compiled_irq_resume_pc(), 0x80001000u);
  exception_delivery_arm_compiled_resume_pc(0x80001002);  // misaligned: ignored
  EXPECT_EQ(psx_compiled_irq_resume_pc(), 0x80001000u);
  interrupts_resync_after_restore();  // the registers stay; the latches go
  EXPECT_EQ(i_stat, 0x8u);
  EXPECT_EQ(interrupts_get_cycles_since_vblank(), 1234u);
  EXPECT_EQ(psx_compiled_irq_resume_pc(), 0u);
  EXPECT_EQ(psx_last_irq_check_cycle(), ~0ull);
  // Unlike the resync above, this also clears the registers and the VBlank clock.
  interrupts_init();
  EXPECT_EQ(i_stat, 0u);
  EXPECT_EQ(i_mask, 0u);
  EXPECT_EQ(interrupts_get_cycles_since_vblank(), 0u);
  EXPECT_EQ(exception_delivery_counts().irq_deliveries, 0u);
}

TEST_F(Controller, CosimHashCoversTheVBlankClock) {
  const uint64_t seed = 0xCBF29CE484222325ull;
  const uint64_t a = interrupts_cosim_hash(seed);
  interrupts_set_cycles_since_vblank(1);
  EXPECT_NE(interrupts_cosim_hash(seed), a);
  // Restoring the value must restore the hash, so it depends on the present state and not on how
  // it was reached.
  interrupts_set_cycles_since_vblank(0);
  EXPECT_EQ(interrupts_cosim_hash(seed), a);
  // Starting at 9 shows that the zeros below were really written; either output pointer may be
  // null.
  uint32_t since = 9;
  uint8_t in = 9;
  interrupts_cosim_dump(&since, nullptr);
  interrupts_cosim_dump(nullptr, &in);
  EXPECT_EQ(since, 0u);
  EXPECT_EQ(in, 0);
}
