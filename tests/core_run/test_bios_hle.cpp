// BIOS high-level emulation: the plan, the configuration against the image's anchors, the
// B0h event functions on a RAM layout of the event control block table (directly and
// through the dispatcher), the BIOS-call ring, and the one-time shell skip at boot.
#include "runtime/core/bios_hle.h"
#include "runtime/core/bios_registry.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/segment_ledger.h"
#include "runtime/core/memory.h"
#include "runtime/core/timing.h"
#include "tests/core_run/unit/run_support.h"

namespace {

enum : uint32_t { v0 = 2, a0 = 4, a1 = 5, a2 = 6, a3 = 7, t1 = 9, s0 = 16, s1 = 17, s3 = 19, s4 = 20, ra = 31 };
constexpr uint32_t kTable = 0x80008000, kEvents = 4, kEvcb = 28;
enum : uint32_t { kFree = 0, kDisabled = 0x1000, kEnabled = 0x2000, kDelivered = 0x4000 };

class BiosHle : public RunTest {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    psx_write_word(0xA0000120, kTable);
    psx_write_word(0xA0000124, kEvents * kEvcb);
    psx_bios_hle_configure(1, 0);
  }
  static uint32_t status(uint32_t i) { return psx_read_word(kTable + kEvcb * i + 4); }
  // A B0h call: function f with a0-a3; returns whether it was served, its v0 and cycles.
  struct Call {
    int served;
    uint32_t v0;
    uint64_t cycles;
  };
  Call b0(uint32_t f, uint32_t x0 = 0, uint32_t x1 = 0, uint32_t x2 = 0, uint32_t x3 = 0) {
    cpu.gpr[t1] = f;
    cpu.gpr[a0] = x0;
    cpu.gpr[a1] = x1;
    cpu.gpr[a2] = x2;
    cpu.gpr[a3] = x3;
    cpu.gpr[v0] = 0xEEEE;
    const uint64_t before = psx_get_cycle_count();
    const int served = bios_hle_dispatch(&cpu, 0xB0);
    return {served, cpu.gpr[v0], psx_get_cycle_count() - before};
  }
  static const PsxHleRecord &newest() { return *bios_hle_ring_entry(bios_hle_ring_seq() - 1); }
};

}  // namespace

TEST(BiosHlePlan, Decisions) {
  // Input: call requested, keep intro, boot skip requested, DeliverEvent anchor, shell
  // anchor, allowed. Plan: call on, boot skip on, call unavailable, boot skip unavailable.
  const struct {
    BiosHlePlanInput in;
    BiosHlePlan want;
  } cases[] = {
      {{1, 0, 0, 1, 1, 1}, {1, 1, 0, 0}},  // the kernel-call tier brings boot skip along
      {{1, 1, 0, 1, 1, 1}, {1, 0, 0, 0}},  // unless the intro is kept
      {{0, 1, 0, 1, 1, 1}, {0, 0, 0, 0}},
      {{1, 0, 0, 0, 1, 1}, {0, 1, 1, 0}},  // an image without the DeliverEvent anchor
      {{0, 0, 1, 1, 0, 1}, {0, 0, 0, 1}},  // boot skip without a shell anchor
      {{0, 0, 1, 1, 1, 0}, {0, 0, 0, 0}},  // not allowed: nothing said
      {{1, 1, 1, 1, 1, 1}, {1, 1, 0, 0}},
  };
  for (const auto &c : cases) {
    BiosHlePlan plan{9, 9, 9, 9};
    psx_bios_hle_plan(&plan, &c.in);
    EXPECT_EQ(plan.call_on, c.want.call_on);
    EXPECT_EQ(plan.boot_skip_on, c.want.boot_skip_on);
    EXPECT_EQ(plan.call_unavailable, c.want.call_unavailable);
    EXPECT_EQ(plan.boot_skip_unavailable, c.want.boot_skip_unavailable);
  }
}

TEST_F(BiosHle, ConfigurationFollowsTheImagesAnchors) {
  EXPECT_EQ(psx_bios_hle_enabled(), 1);
  EXPECT_EQ(psx_bios_hle_boot_skip_enabled(), 0);
  EXPECT_EQ(*psx_bios_hle_hook_slot(), bios_hle_dispatch);
  EXPECT_STREQ(psx_bios_hle_backend_name(), "HLE (LLE fallback)");
  // The test BIOS image has a shell anchor but no DeliverEvent anchor.
  ASSERT_EQ(psx_bios_activate(&TestBIOS_psx_bios_backend), 1);
  EXPECT_EQ(*psx_bios_hle_hook_slot(), nullptr);  // activation turns both tiers off
  psx_bios_hle_configure(1, 0);
  EXPECT_EQ(psx_bios_hle_enabled(), 0);
  EXPECT_EQ(*psx_bios_hle_hook_slot(), nullptr);
  EXPECT_STREQ(psx_bios_hle_backend_name(), "LLE (varniled BIOS)");
  psx_bios_hle_configure(1, 1);
  EXPECT_EQ(psx_bios_hle_boot_skip_enabled(), 1);
  EXPECT_EQ(*psx_bios_hle_hook_slot(), bios_hle_dispatch);  // for boot skip only
  EXPECT_EQ(b0(8).served, 0);
}

TEST_F(BiosHle, OpenEventFillsTheFirstFreeBlock) {
  for (uint32_t i = 0; i < kEvents; i++) {
    const Call c = b0(8, 0xF0000001 + i, 0x20, 0x2000, 0);
    EXPECT_EQ(c.served, 1);
    EXPECT_EQ(c.v0, 0xF1000000u + i);
    EXPECT_EQ(c.cycles, 6u * (i + 1) + 40);
    EXPECT_EQ(status(i), (uint32_t)kDisabled);
  }
  EXPECT_EQ(psx_read_word(kTable + kEvcb * 2), 0xF0000003u);  // class, spec, mode, handler
  EXPECT_EQ(psx_read_word(kTable + kEvcb * 2 + 8), 0x20u);
  EXPECT_EQ(psx_read_word(kTable + kEvcb * 2 + 12), 0x2000u);
  const Call full = b0(8, 0xF0000009, 0x20, 0x2000, 0);
  EXPECT_EQ(full.v0, 0xFFFFFFFFu);
  EXPECT_EQ(full.cycles, 6u * kEvents + 40);
  EXPECT_EQ(b0(9, 0xF1000001).v0, 1u);  // CloseEvent frees it
  EXPECT_EQ(status(1), (uint32_t)kFree);
  EXPECT_EQ(b0(8, 0xF000000A, 0x20, 0x2000, 0).v0, 0xF1000001u);
}

TEST_F(BiosHle, EnableDeliverTestAndDisable) {
  b0(8, 0xF0000010, 0x4, 0x2000, 0);  // marks delivered
  b0(8, 0xF0000010, 0x8, 0x2000, 0);  // same class, other spec
  EXPECT_EQ(b0(12, 0xF1000000).cycles, 40u);
  EXPECT_EQ(status(0), (uint32_t)kEnabled);
  const Call d = b0(7, 0xF0000010, 0x4);  // DeliverEvent(class, spec)
  EXPECT_EQ(d.served, 1);
  EXPECT_EQ(d.v0, 0u);
  EXPECT_EQ(d.cycles, 12u * kEvents + 36);
  EXPECT_EQ(status(0), (uint32_t)kDelivered);
  EXPECT_EQ(status(1), (uint32_t)kDisabled);  // not enabled: untouched
  EXPECT_EQ(b0(11, 0xF1000000).v0, 1u);       // TestEvent re-arms a delivered event
  EXPECT_EQ(status(0), (uint32_t)kEnabled);
  EXPECT_EQ(b0(11, 0xF1000000).v0, 0u);
  EXPECT_EQ(b0(13, 0xF1000000).v0, 1u);  // DisableEvent
  EXPECT_EQ(status(0), (uint32_t)kDisabled);
  EXPECT_EQ(b0(12, 0xF1000003).v0, 1u);  // a free block stays free
  EXPECT_EQ(status(3), (uint32_t)kFree);
}

TEST_F(BiosHle, DeliverEventCallsTheHandlerAndComesBack) {
  b0(8, 0xF0000020, 0x1, 0x1000, kRunEventHandler);
  b0(12, 0xF1000000);
  cpu.gpr[ra] = 0x80001110;
  cpu.gpr[29] = 0x801FFF00;
  cpu.gpr[s4] = 0;
  const Call d = b0(7, 0xF0000020, 0x1);
  EXPECT_EQ(d.served, 1);
  EXPECT_EQ(cpu.gpr[s4], 1u);  // the handler ran once
  EXPECT_EQ(cpu.gpr[ra], 0x80001110u);
  EXPECT_EQ(status(0), (uint32_t)kEnabled);
  EXPECT_GT(d.cycles, 12u * kEvents + 36);  // the handler's own instructions as well
  EXPECT_EQ(g_psx_dispatch.depth, 0);
}

TEST_F(BiosHle, CallsLeftToTheBios) {
  EXPECT_EQ(b0(10, 0xF1000000).served, 0);  // WaitEvent
  EXPECT_EQ(newest().how, PSX_HLE_LEFT_TO_BIOS);
  EXPECT_EQ(newest().function, 10u);
  EXPECT_EQ(b0(0x20).served, 0);
  const struct {
    uint32_t table, size;
  } bad[] = {{0, 28}, {kTable, 27}, {kTable, 0x1C01C}};
  for (const auto &t : bad) {
    psx_write_word(0xA0000120, t.table);
    psx_write_word(0xA0000124, t.size);
    EXPECT_EQ(b0(8, 1, 2, 3, 4).served, 0);
    EXPECT_EQ(newest().vector, 0xB0u);
    EXPECT_EQ(newest().how, PSX_HLE_LEFT_TO_BIOS);
  }
  for (uint32_t vector : {0xA0u, 0xC0u}) {
    cpu.gpr[t1] = 0x3F;
    EXPECT_EQ(bios_hle_dispatch(&cpu, vector), 0);
    EXPECT_EQ(newest().vector, vector);
    EXPECT_EQ(newest().function, 0x3Fu);
    EXPECT_EQ(newest().how, PSX_HLE_LEFT_TO_BIOS);
  }
  EXPECT_EQ(bios_hle_dispatch(&cpu, 0x1234), 0);  // anything else: not even recorded
  EXPECT_EQ(newest().vector, 0xC0u);
}

TEST_F(BiosHle, TheDispatcherContinuesAtTheReturnAddress) {
  cpu.gpr[t1] = 8;
  cpu.gpr[a0] = 0xF0000030;
  cpu.gpr[ra] = 0;  // the served call returns to 0: the dispatch ends
  psx_dispatch(&cpu, 0xB0);
  EXPECT_EQ(cpu.gpr[v0], 0xF1000000u);
  EXPECT_EQ(cpu.pc, 0u);
  EXPECT_EQ(newest().how, PSX_HLE_EMULATED);
  EXPECT_EQ(newest().vector, 0xB0u);
  EXPECT_EQ(newest().result, 0xF1000000u);
}

TEST_F(BiosHle, RepeatedCallsMergeIntoOneRecord) {
  make_thread_tables();
  const uint64_t seq = bios_hle_ring_seq();
  for (int i = 0; i < 3; i++) b0(11, 0xF1000002);
  EXPECT_EQ(bios_hle_ring_seq(), seq + 1);
  EXPECT_EQ(newest().repeats, 3u);
  EXPECT_EQ(newest().tcb, (uint32_t)kRunTcb0);
  EXPECT_EQ(newest().a0, 0xF1000002u);
  b0(11, 0xF1000003);  // other arguments: a record of its own
  EXPECT_EQ(bios_hle_ring_seq(), seq + 2);
  EXPECT_EQ(bios_hle_ring_entry(seq + 2), nullptr);
  EXPECT_EQ(bios_hle_ring_entry(seq)->repeats, 3u);
}

TEST_F(BiosHle, BootSkipReturnsFromTheShellOnce) {
  psx_bios_hle_configure(0, 1);
  EXPECT_EQ(psx_bios_hle_boot_turbo_active(), 1);
  EXPECT_EQ(*psx_bios_hle_watch_slot(), 0x30000u);  // the dispatcher offers the shell's entry
  boot(kRunScenarioShell);
  EXPECT_EQ(*psx_bios_hle_watch_slot(), ~0u);  // and, once skipped, only the call vectors
  EXPECT_EQ(cpu.gpr[s0], 0u);       // the first call was skipped
  EXPECT_EQ(cpu.gpr[s1], 0x5E11u);  // the second ran the real shell
  EXPECT_EQ(cpu.gpr[s3], 1u);
  const PsxHleRecord &skip = *bios_hle_ring_entry(bios_hle_ring_seq() - 1);
  EXPECT_EQ(skip.vector, 0x30000u);
  EXPECT_EQ(skip.how, PSX_HLE_SHELL_SKIPPED);
  // A new configuration skips it once more; once the game has started it never does.
  psx_bios_hle_configure(0, 1);
  EXPECT_EQ(bios_hle_dispatch(&cpu, 0x30000), 1);
  psx_bios_hle_configure(0, 1);
  segment_ledger_restore_game_started(1);
  EXPECT_EQ(psx_bios_hle_boot_turbo_active(), 0);
  EXPECT_EQ(bios_hle_dispatch(&cpu, 0x30000), 0);
}
