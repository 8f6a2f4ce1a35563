// The run-loop test harness: set-up of the unit and its hooks, and the child-process checks.
#include "tests/core_run/unit/run_support.h"

#include <unistd.h>

#include "runtime/core/bios_hle.h"
#include "runtime/core/bios_registry.h"
#include "runtime/core/icache.h"
#include "runtime/core/idle_skip.h"
#include "runtime/core/memory.h"
#include "runtime/core/scheduler.h"

void RunTest::SetUp() {
  CoreTest::SetUp();
  ASSERT_EQ(psx_bios_activate(&RunUnit_psx_bios_backend), 1);
  g_run_unit = RunUnitControl{};
  psx_icache_reset();
  psx_idle_skip_reset_watch();
  psx_clear_return_to_lobby();
  psx_scheduler_top_level_resume_clear();
  g_sched_return_tcb = 0;
  g_sched_restore_edge_check = 0;
  g_pc0_reason = 0;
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

void expect_in_child(const std::function<bool()> &check) {
  EXPECT_EXIT(_exit(check() ? 0 : 2), testing::ExitedWithCode(0), "");
}
