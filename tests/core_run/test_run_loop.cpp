// The guest run loop in its default (HLE) mode through the BIOS-shaped unit: boot from
// the reset vector, ChangeThread through the loop, a handler's thread change, the
// resume-at and return-to-launcher escapes, TCB validity, save and restore, and the fatal
// stops of the loop with their crash file.
#include "runtime/core/dirty_ram_dispatch.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/scheduler.h"
#include "runtime/core/timing.h"
#include "tests/core_run/unit/run_support.h"

namespace {

enum : uint32_t { s0 = 16, s1 = 17, s3 = 19, s5 = 21, s6 = 22, s7 = 23, k0 = 26, k1 = 27, sp = 29, ra = 31 };

class RunLoop : public RunTest {};

const PsxSchedEscapeRecord &escape_record(uint64_t back) {
  return g_sched.escape_ring[(g_sched.escape_ring_seq - back) % PSX_SCHED_RING_SIZE];
}

}  // namespace

TEST_F(RunLoop, TheModeIsTheHleScheduler) {
  EXPECT_EQ(psx_hle_scheduler_enabled(), 1);
  EXPECT_STREQ(psx_scheduler_hle_label(), "HLE (deterministic TCB)");
  // The switch, read at the machine reset, beats the default.
  MachineSwitch fibers(PSX_SW_HLE_SCHEDULER, "0");
  EXPECT_EQ(psx_hle_scheduler_enabled(), 0);
  EXPECT_STREQ(psx_scheduler_hle_label(), "LLE (host fibers)");
}

TEST_F(RunLoop, BootsTheUnitFromTheResetVectorAndFinishes) {
  ASSERT_EQ(word(0x108), 0u);  // no process table yet: the loop starts at pc
  boot(kRunScenarioShell);
  EXPECT_EQ(g_sched.in_run, 0);
  EXPECT_EQ(g_sched.escape.code, (uint32_t)PSX_SCHED_FINISHED);
  EXPECT_EQ(cpu.gpr[s7], 0x77u);  // the reset function went on after its scenario returned
  EXPECT_EQ(cpu.gpr[s3], 2u);     // the shell ran twice
  EXPECT_EQ(cpu.gpr[s0], 0x5E11u);
  EXPECT_EQ(cpu.gpr[s1], 0x5E11u);
  EXPECT_EQ(cpu.gpr[sp], 0x801FFF00u);
  EXPECT_EQ(word(0x108), (uint32_t)kRunProcessTable);
  EXPECT_EQ(psx_sched_current_tcb(&cpu), (uint32_t)kRunTcb0);
  EXPECT_EQ(g_psx_dispatch.depth, 0);
  EXPECT_EQ(g_psx_cyc_bb_defer, 0);
  EXPECT_GT(psx_get_cycle_count(), 0u);
}

TEST_F(RunLoop, ChangeThreadSwitchesTcbsThroughTheLoop) {
  cpu.cop0[PSX_COP0_SR] = 0x00400001;
  const uint64_t switches = g_sched.escape_ring_seq;
  boot(kRunScenarioThreads);
  expect_thread_scenario_outcome();
  EXPECT_EQ(g_sched.return_tcb, 0u);
  // Four switches: main to 1, 1 to main, main to 1, and the loop back to main when thread
  // 1's function returned.
  ASSERT_EQ(g_sched.escape_ring_seq - switches, 4u);
  const uint32_t expected[4][2] = {
      {kRunTcb0, kRunTcb1}, {kRunTcb1, kRunTcb0}, {kRunTcb0, kRunTcb1}, {kRunTcb1, kRunTcb0}};
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(escape_record(4 - i).tcb, expected[i][0]) << i;
    EXPECT_EQ(escape_record(4 - i).target, expected[i][1]) << i;
  }
}

TEST_F(RunLoop, AHandlerThatChangesTheCurrentThreadSwitchesThroughTheLoop) {
  // The BIOS's handler keeps the interrupted thread in its TCB and makes thread 1 current.
  g_run_unit.handler_hook = [](CPUState *c) {
    psx_sched_save_context(c, kRunTcb0, c->cop0[PSX_COP0_EPC]);
    psx_sched_set_current_tcb(c, kRunTcb1);
  };
  i_mask = 1u << PSX_IRQ_CDROM;
  interrupts_irq_raise(PSX_IRQ_CDROM, 0);
  boot(kRunScenarioBranch);
  EXPECT_EQ(word(kRunHandlerRuns), 1u);
  EXPECT_EQ(word(kRunLastEpc), (uint32_t)kRunBranchResume);
  EXPECT_EQ(word(kRunMainS0), 0x11u);    // the main thread came back with its registers
  EXPECT_EQ(word(kRunMainMarker), 1u);   // after thread 1 had run once
  EXPECT_EQ(word(kRunMarker), 2u);       // and thread 1 ran to its end afterwards
  EXPECT_EQ(g_sched.escape.code, (uint32_t)PSX_SCHED_FINISHED);
}

TEST_F(RunLoop, AThreadChangeInsideANestedCallWaitsForTheNextCheck) {
  // The interrupt is taken inside a guest call the host made: the handler's thread change
  // is not made there but at the next check, with that check's PC (the call's return).
  cpu.cop0[PSX_COP0_SR] = 0x401;
  i_mask = 1u << PSX_IRQ_CDROM;
  g_run_unit.handler_hook = [](CPUState *c) { psx_sched_set_current_tcb(c, kRunTcb1); };
  g_run_unit.hook = [](CPUState *c) {
    interrupts_irq_raise(PSX_IRQ_CDROM, 0);
    c->gpr[ra] = kRunResumeTarget;
    psx_dispatch_call(c, kRunNestedCall, kRunResumeTarget);
  };
  boot(kRunScenarioHook);
  EXPECT_EQ(word(kRunHandlerRuns), 1u);
  EXPECT_EQ(word(kRunLastEpc), 0x80012010u);
  EXPECT_EQ(word(kRunTcb0 + PSX_TCB_PC), (uint32_t)kRunResumeTarget);
  EXPECT_EQ(tcb_gpr(kRunTcb0, s0), 0x11u);  // the interrupted registers
  EXPECT_EQ(word(kRunMarker), 2u);           // thread 1 ran, and ran to its end
  EXPECT_EQ(g_sched.escape.code, (uint32_t)PSX_SCHED_FINISHED);
}

TEST_F(RunLoop, ResumeAtRestartsTheGuestThereWithAnInterruptCheckAtEntry) {
  cpu.cop0[PSX_COP0_SR] = 0x401;
  i_mask = 1u << PSX_IRQ_CDROM;
  g_run_unit.hook = [](CPUState *) {
    interrupts_irq_raise(PSX_IRQ_CDROM, 0);
    dirty_ram_interp_active_exchange(1);  // as from inside an interpreter's pump, whose frames go too
    dirty_ram_safe_resume_exchange(0x80001230);
    psx_scheduler_resume_at(kRunResumeTarget);
  };
  boot(kRunScenarioHook);
  EXPECT_EQ(cpu.gpr[s5], 1u);     // the code after the hook never ran
  EXPECT_EQ(cpu.gpr[s6], 0x66u);  // the resume target did
  EXPECT_EQ(word(kRunHandlerRuns), 1u);
  EXPECT_EQ(word(kRunLastEpc), (uint32_t)kRunResumeTarget);  // taken before its first instruction
  EXPECT_EQ(psx_scheduler_top_level_resume_active(), 1);
  EXPECT_EQ(g_sched.restore_edge_check, 0);
  EXPECT_EQ(g_psx_dispatch.depth, 0);
  EXPECT_EQ(g_psx_cyc_bb_defer, 0);
  EXPECT_EQ(psx_in_device_service, 0);
  EXPECT_EQ(dirty_ram_interp_is_active(), 0);
  EXPECT_EQ(dirty_ram_safe_resume_pc(), 0u);
  EXPECT_EQ(g_sched.escape.code, (uint32_t)PSX_SCHED_FINISHED);
  psx_scheduler_top_level_resume_clear();
  EXPECT_EQ(psx_scheduler_top_level_resume_active(), 0);
}

TEST_F(RunLoop, ReturnToTheLauncherLeavesTheLoop) {
  g_run_unit.hook = [](CPUState *) { scheduler_request_return_to_lobby(); };
  boot(kRunScenarioHook);
  EXPECT_EQ(cpu.gpr[s5], 1u);
  EXPECT_EQ(g_sched.escape.code, (uint32_t)PSX_SCHED_LOBBY);
  EXPECT_EQ(g_sched.in_run, 0);
  EXPECT_EQ(psx_return_to_lobby_requested(), 1);
  psx_clear_return_to_lobby();
  EXPECT_EQ(psx_return_to_lobby_requested(), 0);
  // Outside the loop a request only marks itself.
  scheduler_request_return_to_lobby();
  EXPECT_EQ(psx_return_to_lobby_requested(), 1);
}

TEST_F(RunLoop, ReturnToTheLauncherFromAnotherThread) {
  g_run_unit.hook = [](CPUState *) { scheduler_request_return_to_lobby(); };
  boot(kRunScenarioThreads, kRunScenarioHook);  // thread 1 runs the hook
  EXPECT_EQ(g_sched.escape.code, (uint32_t)PSX_SCHED_LOBBY);
  EXPECT_EQ(psx_sched_current_tcb(&cpu), (uint32_t)kRunTcb1);
}

TEST_F(RunLoop, TcbValidity) {
  make_thread_tables();
  const struct {
    uint32_t tcb;
    int valid;
  } cases[] = {{kRunTcb0, 1},     {kRunTcb1, 1},         {kRunTcb0 + 3 * 0xC0, 1}, {kRunTcb0 + 4 * 0xC0, 0},
               {kRunTcb1 + 1, 0}, {kRunTcb1 - 1, 0},     {kRunTcb0 - 0xC0, 0},     {0, 0}};
  for (const auto &c : cases) EXPECT_EQ(psx_scheduler_tcb_valid(&cpu, c.tcb), c.valid) << std::hex << c.tcb;
  EXPECT_EQ(scheduler_tcb_state(&cpu, kRunTcb1), (uint32_t)PSX_TCB_IN_USE);
  EXPECT_EQ(scheduler_tcb_state(&cpu, kRunTcb1 + 1), 0u);
  psx_write_word(0x114, 0);  // no array size: nothing is a TCB
  EXPECT_EQ(psx_scheduler_tcb_valid(&cpu, kRunTcb0), 0);
}

TEST_F(RunLoop, SaveAndRestoreOfAThreadContext) {
  make_thread_tables();
  for (uint32_t r = 1; r < 32; r++) cpu.gpr[r] = 0x100 + r;
  cpu.hi = 0xAAAA;
  cpu.lo = 0xBBBB;
  cpu.cop0[PSX_COP0_SR] = 0x40000403;  // mode stack: current 3
  cpu.cop0[PSX_COP0_CAUSE] = 0x00000020;
  const uint64_t records = g_sched.thread_ctx_ring.total();
  scheduler_save_context_to_tcb(&cpu, kRunTcb1, 0x80012340);
  EXPECT_EQ(word(kRunTcb1 + PSX_TCB_PC), 0x80012340u);
  EXPECT_EQ(tcb_gpr(kRunTcb1, 1), 0x101u);
  EXPECT_EQ(tcb_gpr(kRunTcb1, k0), 0u);  // k0 is not saved
  EXPECT_EQ(tcb_gpr(kRunTcb1, k1), 0x100u + k1);
  EXPECT_EQ(word(kRunTcb1 + PSX_TCB_HI), 0xAAAAu);
  EXPECT_EQ(word(kRunTcb1 + PSX_TCB_LO), 0xBBBBu);
  EXPECT_EQ(word(kRunTcb1 + PSX_TCB_SR), 0x4000040Cu);  // pushed
  EXPECT_EQ(word(kRunTcb1 + PSX_TCB_CAUSE), 0x20u);
  for (uint32_t r = 1; r < 32; r++) cpu.gpr[r] = 0;
  i_stat = i_mask = 1u << PSX_IRQ_VBLANK;  // CAUSE.IP2 follows the controller after a restore
  EXPECT_EQ(scheduler_restore_context_from_tcb(&cpu, kRunTcb1), 0x80012340u);
  EXPECT_EQ(cpu.gpr[1], 0x101u);
  EXPECT_EQ(cpu.gpr[31], 0x11Fu);
  EXPECT_EQ(cpu.gpr[k0], 0x80012340u);
  EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x40000403u);
  EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE], 0x420u);
  EXPECT_EQ(g_sched.thread_ctx_ring.total() - records, 2u);
  const PsxThreadCtxRecord &restore = g_sched.thread_ctx_ring.at(g_sched.thread_ctx_ring.total() - 1);
  EXPECT_EQ(restore.kind, 1);
  EXPECT_EQ(restore.tcb, (uint32_t)kRunTcb1);
  EXPECT_EQ(restore.resume_pc, 0x80012340u);
}

TEST_F(RunLoop, TheSentinelAsAResumePcStops) {
  make_thread_tables();
  expect_crash([&] { scheduler_save_context_to_tcb(&cpu, kRunTcb1, PSX_EXCEPTION_SENTINEL); },
               "fatal: exception sentinel 0x80000048 persisted in TCB 0x80004DC0 resume PC (save_context_to_tcb)");
  psx_write_word(kRunTcb1 + PSX_TCB_PC, PSX_EXCEPTION_SENTINEL);
  expect_crash([&] { scheduler_restore_context_from_tcb(&cpu, kRunTcb1); },
               "fatal: exception sentinel 0x80000048 persisted in TCB 0x80004DC0 resume PC "
               "(restore_context_from_tcb)");
}

TEST_F(RunLoop, FatalStopsOfTheLoop) {
  make_thread_tables();  // TCB0 is current, with resume PC 0
  expect_crash([&] { psx_scheduler_run(&cpu); },
               "scheduler: TCB 0x80004D00 has non-dispatchable resume PC 0x00000000");
  for (uint32_t pc : {0u, PSX_EXCEPTION_SENTINEL}) {
    char line[80];
    std::snprintf(line, sizeof line, "savestate restore: non-dispatchable resume PC 0x%08X", pc);
    expect_crash([&] { psx_scheduler_resume_at(pc); }, line);
  }
  psx_write_word(0x108, 0);  // boots from the reset vector again
  g_run_unit.hook = [](CPUState *) { psx_scheduler_escape(PSX_SCHED_FATAL, 0, 0); };
  expect_crash([&] { boot(kRunScenarioHook); }, "scheduler: structured FATAL escape");
  expect_crash([&] { psx_scheduler_escape(PSX_SCHED_THREAD_SWITCH, kRunTcb1, 0); },
               "scheduler escape 1 (TCB 0x80004DC0, PC 0x00000000) without a run loop");
}
