// The run-loop test harness: set-up of the unit and its hooks, and the fatal stops run in a
// child process.
#include "tests/core_run/unit/run_support.h"

#include <unistd.h>

#include "runtime/core/bios_hle.h"
#include "runtime/core/bios_registry.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/icache.h"
#include "runtime/core/memory.h"
#include "runtime/core/scheduler.h"

void RunTest::SetUp() {
  CoreTest::SetUp();
  ASSERT_EQ(psx_bios_activate(&RunUnit_psx_bios_backend), 1);
  g_run_unit = RunUnitControl{};
  psx_icache_reset();  // the cache model as its switch says
}

void RunTest::TearDown() {
  g_run_unit = RunUnitControl{};
  CoreTest::TearDown();
}

void RunTest::boot(uint32_t scenario, uint32_t thread1) {
  psx_write_word(kRunBootTarget, scenario);
  psx_write_word(kRunThread1Entry, thread1);
  psx_scheduler_run(&cpu);
}

void RunTest::make_thread_tables(uint32_t thread1) {
  psx_write_word(0x108, kRunProcessTable);
  psx_write_word(0x110, kRunTcb0);
  psx_write_word(0x114, 4 * PSX_TCB_BYTES);
  psx_write_word(kRunProcessTable, kRunTcb0);
  psx_write_word(kRunTcb0, PSX_TCB_IN_USE);
  psx_write_word(kRunTcb1, PSX_TCB_IN_USE);
  psx_write_word(kRunTcb1 + PSX_TCB_PC, thread1);
  psx_write_word(kRunThread1Sp, kRunThread1Stack);
}

void RunTest::expect_thread_scenario_outcome() {
  enum : uint32_t { s0 = 16, s1 = 17, s2 = 18, s7 = 23, k0 = 26, sp = 29, ra = 31 };
  EXPECT_EQ(g_sched.escape.code, (uint32_t)PSX_SCHED_FINISHED);
  EXPECT_EQ(word(kRunMarker), 2u);      // thread 1 ran twice
  EXPECT_EQ(cpu.gpr[s0], 1u);           // main saw its first run
  EXPECT_EQ(cpu.gpr[s1], 2u);           // and its second
  EXPECT_EQ(cpu.gpr[s2], 0x8000A014u);  // k0 = the resume PC, as the BIOS's return path leaves it
  EXPECT_EQ(cpu.gpr[s7], 0x77u);        // the reset function went on
  EXPECT_EQ(cpu.gpr[sp], 0x801FFF00u);
  EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x00400001u);  // pushed into the TCB, popped back out
  EXPECT_EQ(psx_sched_current_tcb(&cpu), kRunTcb0);
  // The main thread resumes after its ChangeThread call; k0 is not kept in the TCB.
  EXPECT_EQ(word(kRunTcb0 + PSX_TCB_PC), 0x8000A02Cu);
  EXPECT_EQ(tcb_gpr(kRunTcb0, ra), 0x8000A02Cu);
  EXPECT_EQ(tcb_gpr(kRunTcb0, k0), 0u);
  EXPECT_EQ(word(kRunTcb0 + PSX_TCB_SR), 0x00400004u);
  EXPECT_EQ(word(kRunTcb1 + PSX_TCB_PC), 0x8000A228u);
  EXPECT_EQ(tcb_gpr(kRunTcb1, sp), kRunThread1Stack);
  EXPECT_EQ(g_psx_dispatch.depth, 0);
  EXPECT_EQ(g_psx_cyc_bb_defer, 0);
}

uint32_t RunTest::word(uint32_t address) { return psx_read_word(address); }

uint32_t RunTest::tcb_gpr(uint32_t tcb, uint32_t r) { return psx_read_word(tcb + PSX_TCB_GPR + 4 * r); }

std::string crash_text(const std::function<void()> &body) {
  TempDir dir;
  EXPECT_EXIT(
      {
        if (chdir(dir.path().c_str()) != 0) _exit(3);
        body();
        _exit(4);  // it was meant to stop
      },
      testing::ExitedWithCode(1), "");
  const std::vector<uint8_t> bytes = psx_test_read_file(dir.file("psx_crash.txt"));
  return std::string(bytes.begin(), bytes.end());
}

void expect_crash(const std::function<void()> &body, const std::string &line) {
  EXPECT_EQ(crash_text(body), line + "\n");
}
