// Harness of the run-loop tests: the BIOS-shaped unit active on a booted bus, and the
// fatal stops with their crash file, which end a child process.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "tests/core/fixtures/core_fixture.h"
#include "tests/core_run/unit/run_unit.h"

class RunTest : public CoreTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Runs the loop from the reset vector; the reset function calls `scenario` and thread 1
  // starts at `thread1`.
  void boot(uint32_t scenario, uint32_t thread1 = 0x8000A200);
  // The process table and the two TCBs as the reset function builds them, without running
  // it: TCB0 current, both in use, TCB1 starting at `thread1`.
  void make_thread_tables(uint32_t thread1 = 0x8000A200);
  // The end of kRunScenarioThreads booted with SR 0x00400001, the same in both modes.
  void expect_thread_scenario_outcome();
  static uint32_t word(uint32_t address);
  static uint32_t tcb_gpr(uint32_t tcb, uint32_t r);
};

// Runs `body` in a child process inside a fresh working folder; the child must stop with
// status 1. Returns the text it left in psx_crash.txt there.
std::string crash_text(const std::function<void()> &body);
// The same, expecting exactly `line` and a newline in the crash file.
void expect_crash(const std::function<void()> &body, const std::string &line);
