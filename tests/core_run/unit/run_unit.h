// A BIOS-shaped unit written by hand in the generated form for the run-loop tests: a
// reset function in ROM that sets up the process table, two thread control blocks and
// the exception vector and then calls the scenario whose address the test left in RAM;
// a ChangeThread routine (SYSCALL with a0 = 3), a second thread, an exception handler, a
// shell, an idle loop and the small scenarios of the escapes.
#pragma once
#include <cstdint>

#include "psx_dispatch.h"

// What the tests plug into the unit's host-side hooks.
struct RunUnitControl {
  void (*hook)(CPUState *cpu) = nullptr;          // called by the function at 8000A300
  void (*handler_hook)(CPUState *cpu) = nullptr;  // first thing in the exception handler
};
extern RunUnitControl g_run_unit;

extern PsxBiosBackend RunUnit_psx_bios_backend;

// Guest addresses the unit and the tests share.
constexpr uint32_t kRunBootTarget = 0x80007000;    // the scenario the reset function calls
constexpr uint32_t kRunThread1Entry = 0x80007004;  // where thread 1 starts
constexpr uint32_t kRunFlag = 0x80007100;          // set to 1 by the exception handler
constexpr uint32_t kRunHandlerRuns = 0x80007104;
constexpr uint32_t kRunMarker = 0x80007108;   // counted up by thread 1
constexpr uint32_t kRunLastEpc = 0x8000710C;  // EPC as the handler read it
constexpr uint32_t kRunMainS0 = 0x80007110;   // the branch scenario's s0 and marker after it resumed
constexpr uint32_t kRunMainMarker = 0x80007114;
// The thread tables lie past the unit's kernel window [0x500, 0x4BA0), which the BIOS fills
// from ROM at boot: a TCB there would start with code words for its registers and SR.
constexpr uint32_t kRunKernelEnd = 0x4BA0;
constexpr uint32_t kRunProcessTable = 0x80004C00;
constexpr uint32_t kRunTcb0 = 0x80004D00;
constexpr uint32_t kRunTcb1 = 0x80004DC0;
constexpr uint32_t kRunThread1Stack = 0x801E0000;
constexpr uint32_t kRunThread1Sp = kRunTcb1 + 0x08 + 4 * 29;
constexpr uint32_t kRunDeliverEventRet = 0x8000AFF0;  // the image's DeliverEvent return anchor
constexpr uint32_t kRunShellEntry = 0x80030000;

// Scenarios (the reset function calls the one at kRunBootTarget with jalr).
// Two ChangeThread calls to thread 1, which counts kRunMarker up, switches back once and
// returns from its thread function on its second run; s0 / s1 hold the marker after
// each switch, s2 the k0 the main thread was resumed with.
constexpr uint32_t kRunScenarioThreads = 0x8000A000;
// s5 = 1; calls the hook; s5 += 0x10 only if the hook returned.
constexpr uint32_t kRunScenarioHook = 0x8000A400;
constexpr uint32_t kRunResumeTarget = 0x8000A500;  // s6 = 0x66 and the guest ends
// Calls the shell twice: s0 / s1 hold its two answers (0x5E11 when it ran; s3 counts runs).
constexpr uint32_t kRunScenarioShell = 0x8000A600;
// s0 = 0x11, SR = 0x401, an interrupt check at a branch to 8000A714; then stores s0 and
// the marker at kRunMainS0 / kRunMainMarker.
constexpr uint32_t kRunScenarioBranch = 0x8000A700;
constexpr uint32_t kRunBranchResume = 0x8000A714;
// ChangeThread to the TCB after the current one, forever (thread 1 and every later one).
constexpr uint32_t kRunScenarioChain = 0x8000A800;
// Spins at 8000C004 until the handler sets kRunFlag; then s2 = the handler runs.
constexpr uint32_t kRunScenarioIdle = 0x8000C000;
constexpr uint32_t kRunIdleCheck = 0x8000C004;
// SYSCALL 0x10 at 8000C104, then s6 += 1.
constexpr uint32_t kRunScenarioSyscall = 0x8000C100;
constexpr uint32_t kRunSyscallSite = 0x8000C104;
constexpr uint32_t kRunEventHandler = 0x8000C200;  // s4 += 1, returns to ra
// s0 = 0x11, an interrupt check at a branch to 80012010, returns to ra.
constexpr uint32_t kRunNestedCall = 0x80012000;
