// Charge traces of the instruction step and the timed loads: the load scoreboard's credit,
// the wait states of each region, the inline RAM path against the out-of-line one, the
// load switches, and the MULT/DIV and GTE interlocks.
#include <cstring>
#include <functional>
#include <vector>

#include "runtime/core/cyc_load.h"
#include "runtime/core/machine.h"
#include "runtime/core/memory.h"
#include "runtime/core/timing.h"
#include "tests/core_time/time_fakes.h"

namespace {

enum : uint32_t { t0 = 8, t1 = 9, t2 = 10 };

class LoadTiming : public TimeTest {
 protected:
  void SetUp() override {
    TimeTest::SetUp();
    psx_write_word(0x80001000, 0x11223344);
    psx_write_word(0x80001004, 0x55667788);
    psx_devices_service_to_now();  // the deadline is far: charges only batch or add
    g_psx_cyc_bb_defer = 1;        // as inside a generated function
    step(0);                       // the previous instruction was not a load
  }
  void TearDown() override {
    g_psx_cyc_bb_defer = 0;
    TimeTest::TearDown();
  }
  // Guest cycles charged by `f`, batch included.
  static uint64_t cost(const std::function<void()> &f) {
    const uint64_t before = psx_get_cycle_count();
    f();
    return psx_get_cycle_count() - before;
  }
  uint64_t step(uint32_t mask) {
    return cost([&] { psx_cyc_step(&cpu, mask); });
  }
  uint64_t load_word(uint32_t address, uint32_t rt, uint32_t mask = 0, uint32_t *value = nullptr) {
    return cost([&] {
      uint32_t v = psx_cyc_load_word(&cpu, address, rt, mask);
      if (value) *value = v;
    });
  }
};

}  // namespace

TEST_F(LoadTiming, TwoRamLoadsInARow) {
  uint32_t a = 0, b = 0;
  EXPECT_EQ(load_word(0x80001000, t0, 0, &a), 1u + 7);  // 2 + 3 of wait, 2 more after a non-load
  EXPECT_EQ(load_word(0x80001004, t1, 0, &b), 1u + 5);
  EXPECT_EQ(a, 0x11223344u);
  EXPECT_EQ(b, 0x55667788u);
  EXPECT_EQ(cpu.load_slack[t0], 0);  // the first load's credit is dropped
  EXPECT_EQ(cpu.load_pending_reg, t1);
  EXPECT_EQ(cpu.load_pending_latency, 5u);
}

TEST_F(LoadTiming, IndependentInstructionsHideALoadUntilItsRegisterIsUsed) {
  ASSERT_EQ(load_word(0x80001000, t0), 8u);
  std::vector<uint64_t> trace;
  for (int i = 0; i < 4; i++) trace.push_back(step(1u << t1));
  trace.push_back(step(1u << t0));  // the use: free, but its credit is gone
  trace.push_back(step(1u << t1));
  EXPECT_EQ(trace, (std::vector<uint64_t>{1, 0, 0, 0, 0, 1}));
  EXPECT_EQ(cpu.load_slack[t0], 0);
}

TEST_F(LoadTiming, ALoadIntoThePendingRegisterRetiresNoCredit) {
  load_word(0x80001000, t0);
  EXPECT_EQ(load_word(0x80001004, t0, 1u << t0), 1u + 5);
  EXPECT_EQ(cpu.load_last_reg, 0);
  EXPECT_EQ(cpu.load_slack[t0], 0);
}

TEST_F(LoadTiming, ScratchpadLoadsChargeOnlyTheirStep) {
  psx_write_word(0x1F800010, 0xCAFE);
  uint32_t v = 0;
  EXPECT_EQ(load_word(0x1F800010, t0, 0, &v), 1u);
  EXPECT_EQ(v, 0xCAFEu);
  EXPECT_EQ(cpu.load_pending_latency, 0u);
  EXPECT_EQ(step(0), 1u);  // no credit to hide the next instruction
}

TEST_F(LoadTiming, WaitStatesByRegionAndWidth) {
  struct Case {
    uint32_t address, width, wait;
  };
  const Case cases[] = {
      {0x80001000, 4, 3},  {0xA0001002, 2, 3},  {0x00001003, 1, 3},   // RAM in every segment
      {0x1F801C00, 4, 36}, {0x1F801C02, 2, 16}, {0x1F801800, 1, 6},   // SPU, CD-ROM
      {0x1F801070, 4, 1},  {0x1F801814, 4, 1},  {0x1F801100, 2, 1},   // interrupts, GPU, timers
      {0x1F801048, 2, 1},  {0x1F8010F0, 4, 1},  {0x1F801824, 4, 1},   // serial, DMA, MDEC
      {0x1F801000, 4, 1},  {0x1F801024, 4, 0},  {0x1F802000, 1, 0},   // memory control; gaps
      {0xBFC00000, 4, 0},  {0x1F000000, 4, 0},                        // BIOS ROM, expansion 1
  };
  for (const Case &c : cases) {
    step(1u << t0);  // uses up the previous load's credit: the next instruction pays its step
    step(1u << t0);
    const uint64_t charged = cost([&] {
      if (c.width == 4) psx_cyc_load_word(&cpu, c.address, t0, 0);
      else if (c.width == 2) psx_cyc_load_half(&cpu, c.address, t0, 0);
      else psx_cyc_load_byte(&cpu, c.address, t0, 0);
    });
    EXPECT_EQ(charged, 1u + 2 + c.wait + 2) << std::hex << c.address << " width " << c.width;
    EXPECT_EQ(cpu.load_pending_latency, 2u + c.wait) << std::hex << c.address;
  }
}

TEST_F(LoadTiming, InlineRamPathMatchesTheOutOfLinePath) {
  CPUState a = cpu, b = cpu;
  const uint32_t addresses[] = {0x80001000, 0x80001004, 0x80001002, 0x80001000};
  const uint32_t regs[] = {t0, t1, t2, t1};
  uint64_t ca = 0, cb = 0;
  for (int i = 0; i < 4; i++) {
    const uint32_t mask = 1u << regs[(i + 3) % 4];
    ca += cost([&] {
      if (i == 2) psx_cyc_load_half(&a, addresses[i], regs[i], mask);
      else psx_cyc_load_word(&a, addresses[i], regs[i], mask);
      psx_cyc_step(&a, mask);
    });
    cb += cost([&] {
      if (i == 2) psx_cyc_load_half_slow(&b, addresses[i], regs[i], mask);
      else psx_cyc_load_word_slow(&b, addresses[i], regs[i], mask);
      psx_cyc_step(&b, mask);
    });
  }
  EXPECT_EQ(ca, cb);
  EXPECT_EQ(std::memcmp(a.load_slack, b.load_slack, sizeof a.load_slack), 0);
  EXPECT_EQ(a.load_slack_reg, b.load_slack_reg);
  EXPECT_EQ(a.load_pending_reg, b.load_pending_reg);
}

TEST_F(LoadTiming, Lwc2ChargesItsWaitAndGrantsNoRegisterCredit) {
  uint32_t v = 0;
  EXPECT_EQ(cost([&] { v = psx_cyc_lwc2_read(&cpu, 0x80001004); }), 1u + 3 + 2);
  EXPECT_EQ(v, 0x55667788u);
  EXPECT_EQ(cpu.load_pending_reg, 32);
  EXPECT_EQ(step(0), 1u);  // no register holds credit
  load_word(0x80001000, t0);
  step(1u << t0);  // retires the load: the next LWC2 follows a load
  EXPECT_EQ(cost([&] { psx_cyc_lwc2_read(&cpu, 0x80001000); }), 1u + 3);
}

TEST_F(LoadTiming, ByteLoadsReadRamDirectlyAndDevicesThroughTheBus) {
  uint32_t v = psx_cyc_load_byte(&cpu, 0x80001001, t0, 0);
  EXPECT_EQ(v, 0x33u);
  v = psx_cyc_load_byte(&cpu, 0xC0001001, t0, 0);  // KSEG2 is not RAM
  EXPECT_EQ(v, 0u);
  EXPECT_EQ(psx_cyc_load_word(&cpu, 0xC0001000, t0, 0), 0u);
}

// Each case gives its switch a value before the set-up, whose machine reset reads it as
// the program's does at start-up, and runs with it.
class LoadSwitches : public LoadTiming {
 protected:
  void SetUp() override {}
  void TearDown() override {}
  void with_switch(PsxSwitch id, const char *value, const std::function<void()> &check) {
    {
      ScopedSwitch given(id, value);
      LoadTiming::SetUp();
      check();
      LoadTiming::TearDown();
    }
    psx_machine_reset();  // the switch's own value again for what runs next
  }
};

TEST_F(LoadSwitches, LoadDelayOffChargesNothing) {
  with_switch(PSX_SW_LOAD_DELAY, "0", [&] {
    EXPECT_EQ(load_word(0x80001000, t0), 0u);
    EXPECT_EQ(cost([&] { psx_cyc_load_byte(&cpu, 0x1F801800, t0, 0); }), 0u);
    EXPECT_EQ(cpu.load_pending_reg, 32);
  });
  EXPECT_EQ(cyc_load_delay_enabled(), 1) << "the default again after the reset";
}

TEST_F(LoadSwitches, MmioWaitOffDropsTheRegisterWindowWait) {
  with_switch(PSX_SW_MMIO_WAIT, "0", [&] {
    EXPECT_EQ(load_word(0x1F801C00, t0), 1u + 2 + 2);
    EXPECT_EQ(load_word(0x80001000, t1), 1u + 5);
  });
}

TEST_F(LoadSwitches, PollProofAddsToEveryRamLoad) {
  with_switch(PSX_SW_POLL_PROOF, "4", [&] {
    EXPECT_EQ(load_word(0x80001000, t0), 1u + 7 + 4);
    EXPECT_EQ(load_word(0x1F800000, t1), 1u);
  });
}

// ---- interlocks -----------------------------------------------------------------------

TEST_F(LoadTiming, MultiplyLatencyByOperandMagnitude) {
  struct Case {
    uint32_t operand, s, u;
  };
  const Case cases[] = {{0, 7, 7},           {0x7FF, 7, 7},        {0x800, 10, 10},
                        {0xFFFFF, 10, 10},   {0x100000, 14, 14},   {0xFFFFFFFF, 7, 14},
                        {0xFFFFF800, 7, 14}, {0xFFFFF7FF, 10, 14}, {0x80000000, 14, 14}};
  for (const Case &c : cases) {
    EXPECT_EQ(psx_mult_latency_s(c.operand), c.s) << std::hex << c.operand;
    EXPECT_EQ(psx_mult_latency_u(c.operand), c.u) << std::hex << c.operand;
  }
}

TEST_F(LoadTiming, MfhiWaitsForTheMultiplyOrDivide) {
  psx_mult(&cpu, 0x00100000, 3);  // 14 cycles
  uint64_t steps = 0;
  for (int i = 0; i < 5; i++) steps += step(0);
  EXPECT_EQ(cost([&] { psx_muldiv_stall(&cpu); }), 14u - steps);
  EXPECT_EQ(cost([&] { psx_muldiv_stall(&cpu); }), 0u);  // ready

  psx_div(&cpu, 100, 7);
  EXPECT_EQ(cpu.hilo_ready_cycle, psx_cycle_count + PSX_DIV_LATENCY);
  for (int i = 0; i < 36; i++) step(0);
  EXPECT_EQ(cost([&] { psx_muldiv_stall(&cpu); }), 0u);  // one cycle short: its own cycle covers it
  EXPECT_EQ(cpu.hilo_ready_cycle, psx_cycle_count);
}

TEST_F(LoadTiming, AMultiplyStallEatsLoadCredit) {
  load_word(0x80001000, t0);
  step(0);  // t0 now holds 5 cycles of credit
  psx_cyc_batch_flush();
  ASSERT_EQ(cpu.load_slack[t0], 5);
  cpu.hilo_ready_cycle = psx_cycle_count + 3;
  EXPECT_EQ(cost([&] { psx_muldiv_stall(&cpu); }), 3u);
  EXPECT_EQ(cpu.load_slack[t0], 2);
  cpu.hilo_ready_cycle = psx_cycle_count + 9;
  EXPECT_EQ(cost([&] { psx_muldiv_stall(&cpu); }), 9u);
  EXPECT_EQ(cpu.load_slack[t0], 0);
}

TEST_F(LoadTiming, GteCommandsWaitForTheGteAndKeepItBusy) {
  EXPECT_EQ(psx_gte_cmd_latency(0x4A280030), 22u);  // RTPT
  EXPECT_EQ(psx_gte_cmd_latency(0x16), 43u);
  EXPECT_EQ(psx_gte_cmd_latency(0x02), 0u);
  psx_gte_set(&cpu, 22);
  const uint64_t issued = psx_cycle_count;
  EXPECT_EQ(cpu.gte_ready_cycle, issued + 22);
  for (int i = 0; i < 10; i++) step(0);
  EXPECT_EQ(cost([&] { psx_gte_set(&cpu, 16); }), 12u);  // the next command waits out the first
  EXPECT_EQ(cpu.gte_ready_cycle, issued + 22 + 16);
  EXPECT_EQ(cost([&] { psx_gte_stall(&cpu); }), 16u);
  EXPECT_EQ(cost([&] { psx_gte_stall(&cpu); }), 0u);
}

TEST_F(LoadTiming, GteReadsBehaveLikeLoads) {
  psx_gte_set(&cpu, 7);
  step(0);
  EXPECT_EQ(cost([&] { psx_gte_read(&cpu, t2); }), 6u);
  EXPECT_EQ(cpu.load_pending_reg, t2);
  EXPECT_EQ(cpu.load_pending_latency, 6u);
  EXPECT_EQ(step(0), 1u);  // the MFC2's own step; t2 then has 6 cycles of credit
  EXPECT_EQ(cpu.load_slack[t2], 6);
  EXPECT_EQ(step(0), 0u);
  psx_gte_read(&cpu, t1);  // not busy: no wait, no credit
  EXPECT_EQ(cpu.load_pending_latency, 0u);
}
