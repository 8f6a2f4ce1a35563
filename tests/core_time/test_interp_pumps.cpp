// Interrupts delivered while the interpreter runs dirty RAM: the dispatch's entry poll
// takes a pending interrupt before the first instruction, the handler runs nested and
// RFE brings execution back to the interpreted code, which goes on to the guard yield.
#include <algorithm>
#include <vector>

#include "runtime/core/bios_registry.h"
#include "runtime/core/dirty_ram_dispatch.h"
#include "runtime/core/idle_skip.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/timing.h"
#include "tests/core/fixtures/guest_loader.h"
#include "tests/core_time/irq_unit.h"
#include "tests/core_time/time_fakes.h"

namespace {

class InterpPumps : public TimeTest {
 protected:
  void SetUp() override {
    TimeTest::SetUp();
    ASSERT_EQ(psx_bios_activate(&IrqUnit_psx_bios_backend), 1);
    g_handler = HandlerControl{};
    cpu.cop0[PSX_COP0_SR] = 0x401;  // IEc and IM2, BEV clear
    psx_write_word(0x80000080, 0x3C1A8001);  // the RAM vector's jump, as the delivery tests use
    psx_write_word(0x80000084, 0x275AEDCC);
    psx_devices_service_to_now();
    i_mask = 1u << PSX_IRQ_CDROM;
  }
  void TearDown() override {
    g_handler = HandlerControl{};
    TimeTest::TearDown();
  }
};

TEST_F(InterpPumps, PendingInterruptTakenAtTheEntryThenTheLoopGoesOn) {
  GuestExe g = guest_load_exe(cpu, "interp_bench_loop");
  ASSERT_NE(g.entry, 0u);
  g_handler.ack = 1u << PSX_IRQ_CDROM;
  interrupts_irq_raise(PSX_IRQ_CDROM, 0);
  uint64_t yields = dirty_ram_dispatch_counts().guard_yields;
  EXPECT_EQ(dirty_ram_dispatch(&cpu, g.entry, 0), 1);
  EXPECT_EQ(g_handler.runs, 1);
  EXPECT_EQ(g_handler.epc, g.entry) << "taken before the first instruction";
  EXPECT_EQ(i_stat & i_mask, 0u);
  EXPECT_EQ(dirty_ram_dispatch_counts().guard_yields, yields + 1) << "the interpreted loop ran on after the handler";
  EXPECT_EQ(dirty_ram_safe_resume_pc(), 0u);
  EXPECT_EQ(dirty_ram_pump_site(), 0);
  EXPECT_EQ(dirty_ram_interp_is_active(), 0);
}

// "PSX_DIRTY_ENTRY_POLL" off (read at the machine reset): the interrupt waits for a
// pump inside the interpreted code.
TEST_F(InterpPumps, WithoutTheEntryPollAPumpInsideTakesTheInterrupt) {
  MachineSwitch no_entry_poll(PSX_SW_DIRTY_ENTRY_POLL, "0");
  psx_devices_service_to_now();
  i_mask = 1u << PSX_IRQ_CDROM;
  GuestExe g = guest_load_exe(cpu, "interp_bench_loop");
  ASSERT_NE(g.entry, 0u);
  g_handler.ack = 1u << PSX_IRQ_CDROM;
  interrupts_irq_raise(PSX_IRQ_CDROM, 0);
  EXPECT_EQ(dirty_ram_dispatch(&cpu, g.entry, 0), 1);
  EXPECT_EQ(g_handler.runs, 1);
  EXPECT_NE(g_handler.epc, g.entry) << "not before the first instruction";
  EXPECT_EQ(i_stat & i_mask, 0u);
}

// The entry poll looks at every 64th entry counted from the machine reset: two runs of
// the same entries, each after a reset, make their full checks at the same entries,
// whatever the run before left of the count. (A full check with nothing pending counts
// itself among the fast checks but not among the quiet ones.)
TEST_F(InterpPumps, TheEntryPollsCountStartsAfreshAtTheMachineReset) {
  const auto polled_entries = [this] {
    g_idle_skip.wait_loops = 0;  // the detector would answer the polls' checks as quiet ones
    psx_write_word(0x80131000, 0x03E00008);  // jr ra: a function that returns at once
    psx_write_word(0x80131004, 0);
    std::vector<int> polled;
    for (int i = 0; i < 100; i++) {
      const uint64_t full = g_psx_irq_fast_checks - g_psx_irq_quiet_checks;
      cpu.gpr[31] = 0x80001000;
      EXPECT_EQ(dirty_ram_dispatch(&cpu, 0x80131000, 0), 1);
      EXPECT_EQ(cpu.pc, 0x80001000u);
      if (g_psx_irq_fast_checks - g_psx_irq_quiet_checks != full) polled.push_back(i);
    }
    g_idle_skip.wait_loops = -1;
    return polled;
  };
  const std::vector<int> first = polled_entries();
  EXPECT_NE(std::find(first.begin(), first.end(), 63), first.end()) << "the 64th entry polls";
  TearDown();
  SetUp();
  EXPECT_EQ(polled_entries(), first);
}

}  // namespace
