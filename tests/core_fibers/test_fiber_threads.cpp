// The thread scheduler's fiber mode through the BIOS-shaped unit: ChangeThread on host
// fibers with the same guest-visible result as the HLE mode, a second run on rebuilt
// fibers, the escape into the run loop from a thread's fiber, the table of host threads
// and the fiber stack size switch.
#include <cstdlib>

#include "runtime/core/dispatch.h"
#include "runtime/core/interp_calls.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/scheduler.h"
#include "runtime/platform/plat_fiber.h"
#include "tests/core_run/unit/run_support.h"

#if defined(__SANITIZE_ADDRESS__)
// A process that ends on a guest thread's fiber (a fatal stop there) hides the emulation
// thread's own stack from the leak check, which then reports everything only that stack
// refers to. Leak checks of the fiber layer itself run in the platform tests.
extern "C" const char *__asan_default_options() { return "detect_leaks=0"; }
#endif

namespace {

// Fibers for this whole program: the default, with no switch to beat it.
const int s_fiber_mode = (psx_switch_override(PSX_SW_HLE_SCHEDULER, nullptr), scheduler_hle_set_default(0), 0);

enum : uint32_t { a0 = 4, a1 = 5, s7 = 23, sp = 29 };

class FiberThreads : public RunTest {};

// Where the hook ran: its fiber and that fiber's stack.
struct HookSeen {
  void *fiber;
  uintptr_t stack_lo, stack_hi, local;
} g_hook_seen;

void note_fiber_and_leave(CPUState *) {
  int local = 0;
  g_hook_seen = {psx_fiber_current(), 0, 0, (uintptr_t)&local};
  plat_fiber_stack((PlatFiber *)g_hook_seen.fiber, &g_hook_seen.stack_lo, &g_hook_seen.stack_hi);
  scheduler_request_return_to_lobby();
}

// What an interpreted call into translated game code did on a thread's fiber.
struct NativeCallSeen {
  int ran, bail;
  uint32_t s7;
} g_native_seen;

void call_native_game_code_and_leave(CPUState *c) {
  c->gpr[s7] = 0;
  g_native_seen.ran = interp_enter_compiled(c, 0x80016100);  // sets s7 = 7 and returns
  g_native_seen.bail = psx_dispatch_call_bail();
  g_native_seen.s7 = c->gpr[s7];
  c->pc = 0;
  scheduler_request_return_to_lobby();
}

}  // namespace

TEST_F(FiberThreads, TheModeIsHostFibers) {
  EXPECT_EQ(s_fiber_mode, 0);
  EXPECT_EQ(psx_hle_scheduler_enabled(), 0);
  EXPECT_STREQ(psx_scheduler_hle_label(), "LLE (host fibers)");
}

TEST_F(FiberThreads, ChangeThreadSwitchesTcbsOnFibers) {
  cpu.cop0[PSX_COP0_SR] = 0x00400001;
  for (int run = 0; run < 2; run++) {  // the second run builds its fibers anew
    SCOPED_TRACE(run);
    if (run) SetUp(), cpu.cop0[PSX_COP0_SR] = 0x00400001;
    const uint64_t switches = g_sched.escape_ring_seq;
    boot(kRunScenarioThreads);
    expect_thread_scenario_outcome();  // what the guest sees with the HLE scheduler
    EXPECT_EQ(g_sched.pc0_reason, 2);  // the main thread's fiber came back
    // Three ChangeThread switches; thread 1's end goes back on its return fiber.
    EXPECT_EQ(g_sched.escape_ring_seq - switches, 3u);
    EXPECT_NE(psx_fiber_current(), nullptr);  // the emulation thread is a fiber now
  }
}

TEST_F(FiberThreads, ChangeThreadToTheRunningThread) {
  make_thread_tables();
  cpu.gpr[a0] = 3;
  cpu.gpr[a1] = kRunTcb0;
  cpu.pc = 0x8000A104;
  EXPECT_EQ(psx_syscall(&cpu, 0), 0);
  EXPECT_EQ(cpu.pc, 0u);
  EXPECT_EQ(g_sched.pc0_reason, 1);
}

TEST_F(FiberThreads, ReturnToTheLauncherFromAThreadsFiber) {
  g_run_unit.hook = note_fiber_and_leave;
  boot(kRunScenarioThreads, kRunScenarioHook);  // thread 1 runs the hook
  EXPECT_EQ(g_sched.escape.code, (uint32_t)PSX_SCHED_LOBBY);
  EXPECT_EQ(g_sched.in_run, 0);
  EXPECT_EQ(psx_return_to_lobby_requested(), 1);
  EXPECT_NE(g_hook_seen.fiber, psx_fiber_current());  // thread 1 ran on a fiber of its own
  EXPECT_EQ(g_hook_seen.stack_hi - g_hook_seen.stack_lo, (uintptr_t)psx_fiber_stack_kb() * 1024);
  EXPECT_GE(g_hook_seen.local, g_hook_seen.stack_lo);
  EXPECT_LT(g_hook_seen.local, g_hook_seen.stack_hi);
  EXPECT_EQ(fiber_find_host_thread(kRunTcb1), nullptr);  // the records went with the loop
}

TEST_F(FiberThreads, TheHostStackWatermarkMeasuresTheThreadsFiber) {
  // A shallow call on a thread's fiber runs natively: the depth is measured on the
  // fiber's own stack, not against the emulation thread's.
  g_native_seen = {-1, -1, 0};
  g_run_unit.hook = call_native_game_code_and_leave;
  boot(kRunScenarioThreads, kRunScenarioHook);
  EXPECT_EQ(psx_sched_current_tcb(&cpu), (uint32_t)kRunTcb1);
  EXPECT_EQ(g_native_seen.ran, 1);
  EXPECT_EQ(g_native_seen.bail, 0);
  EXPECT_EQ(g_native_seen.s7, 7u);
}

TEST_F(FiberThreads, TheHostThreadTableHoldsThirtyTwoThreads) {
  // Every thread from TCB1 on switches to the next one; the 33rd has no record left.
  g_run_unit.hook = [](CPUState *c) {
    psx_write_word(0x114, 40 * PSX_TCB_BYTES);
    for (uint32_t i = 1; i < 40; i++) {
      const uint32_t tcb = kRunTcb0 + i * PSX_TCB_BYTES;
      psx_write_word(tcb, PSX_TCB_IN_USE);
      psx_write_word(tcb + PSX_TCB_PC, kRunScenarioChain);
      psx_write_word(tcb + PSX_TCB_GPR + 4 * sp, 0x80100000 + 0x1000 * i);
    }
    c->gpr[a0] = 3;
    c->gpr[a1] = kRunTcb1;
    psx_syscall(c, 0);
  };
  expect_crash([&] { boot(kRunScenarioHook); }, "BIOS thread fiber table full");
}

TEST(FiberStack, SizeSwitch) {
  const struct {
    int64_t value;
    uint32_t kb;
  } cases[] = {{-5, 256},     {0, 256},       {100, 256},         {256, 256},
               {257, 257},    {300, 300},     {4096, 4096},       {4 << 20, 4u << 20},
               {(4 << 20) + 1, 4u << 20},     {99999999999, 4u << 20}};
  for (const auto &c : cases) EXPECT_EQ(psx_fiber_stack_kb_from(c.value), c.kb) << c.value;
  EXPECT_EQ(psx_fiber_stack_kb(), psx_fiber_stack_kb_from(psx_switch_int(PSX_SW_FIBER_STACK_KB)));
  ScopedSwitch kb(PSX_SW_FIBER_STACK_KB, "300");
  EXPECT_EQ(psx_fiber_stack_kb(), 300u);
}
