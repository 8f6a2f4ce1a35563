// Guest traps: the system calls served directly and those raised as guest exceptions,
// ChangeThread's fallbacks, the fatal traps with their one-line crash file and status 1,
// unknown dispatch (sentinel, jump stubs, the misaligned report, fail-fast and survival),
// the bail ledger and the return-address tripwire.
#include <cstdlib>

#include "runtime/core/dispatch.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/scheduler.h"
#include "runtime/core/traps.h"
#include "tests/core_run/unit/run_support.h"

namespace {

// Plain enumerators convert to integers, so they index cpu.gpr directly and scale to a register's
// place in a TCB, as in 4 * s4.
enum : uint32_t { v0 = 2, a0 = 4, a1 = 5, t1 = 9, s0 = 16, s4 = 20, s6 = 22, k0 = 26, sp = 29, ra = 31 };
constexpr uint32_t kStub = 0x80020000;

class Traps : public RunTest {
 protected:
  // The pair builds the handler address in k0: 0x80010000 - 0x5000 = 0x8000B000. Tests that need
  // the RAM vector must call this before they raise a system call.
  void install_vector() {
    psx_write_word(0x80000080, 0x3C1A8001);  // lui k0, 0x8001
    psx_write_word(0x80000084, 0x275AB000);  // addiu k0, k0, -0x5000
  }
  // Writes consecutive words from kStub and clears nothing after them, so a shorter stub leaves
  // the tail of an earlier one in memory.
  void put_code(std::initializer_list<uint32_t> words) {
    uint32_t a = kStub;
    for (uint32_t w : words) psx_write_word(a, w), a += 4;
  }
  // Passes the function number in a0 and its argument in a1. In the tests below a result of 0 goes
  // with cpu.pc cleared, and 1 means that control was moved elsewhere.
  uint32_t syscall(uint32_t function, uint32_t arg = 0) {
    cpu.gpr[a0] = function;
    cpu.gpr[a1] = arg;
    return (uint32_t)psx_syscall(&cpu, 0);
  }
};

// What a hook inside the handler saw of a ChangeThread it made.
struct InHandler {
  // Stays 0 if the system call never comes back to the hook. One hook writes -1 after the call,
  // the other stores the call's own result.
  int result;
  uint32_t pc, sr, epc;
} g_in_handler;

}  // namespace

TEST_F(Traps, CriticalSectionsAreServedDirectly) {
  cpu.cop0[PSX_COP0_SR] = 0x00000401;
  cpu.pc = 0x80001000;
  // Function 1 clears bit 0 of SR and reports in v0 whether interrupts had been enabled: 0x401
  // gives 1 and leaves 0x400, so the second call gives 0.
  EXPECT_EQ(syscall(1), 0u);
  EXPECT_EQ(cpu.gpr[v0], 1u);
  EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x00000400u);
  EXPECT_EQ(cpu.pc, 0u);
  EXPECT_EQ(g_sched.pc0_reason, 3);
  EXPECT_EQ(syscall(1), 0u);
  EXPECT_EQ(cpu.gpr[v0], 0u);
  cpu.cop0[PSX_COP0_SR] = 0x40000000;
  EXPECT_EQ(syscall(2), 0u);
  // Function 2 sets bits 0 and 10 and keeps the rest: 0x40000000 | 0x401.
  EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x40000401u);
}

TEST_F(Traps, OtherSystemCallsRaiseTheGuestException) {
  install_vector();
  cpu.cop0[PSX_COP0_SR] = 0x401;
  psx_dispatch(&cpu, kRunScenarioSyscall);  // SYSCALL 0x10 at 8000C104, then s6 += 1
  EXPECT_EQ(word(kRunHandlerRuns), 1u);
  EXPECT_EQ(word(kRunLastEpc), (uint32_t)kRunSyscallSite);  // the SYSCALL's own address
  // Mask 0x7C selects the exception code in bits 2 to 6 of CAUSE; 8 is the code for SYSCALL, so
  // the field reads 0x20.
  EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE] & 0x7C, 8u << 2);
  EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x401u);  // pushed by the exception, popped by the handler's rfe
  EXPECT_EQ(cpu.gpr[s6], 1u);                // the code after the SYSCALL ran once
  EXPECT_EQ(cpu.pc, 0u);
  EXPECT_EQ(g_psx_dispatch.depth, 0);
}

TEST_F(Traps, WithBevSetTheRomVectorTakesTheSystemCall) {
  install_vector();
  // Bit 22 of SR is BEV, which moves the exception vectors from RAM to the boot ROM.
  cpu.cop0[PSX_COP0_SR] = 0x00400000;
  // EPC is taken from cpu.pc, and no dispatch has run to set it, so the test places it on the
  // SYSCALL by hand.
  cpu.pc = kRunSyscallSite;
  EXPECT_EQ(syscall(0x20), 1u);  // the handler returned to EPC + 4 and the guest went on from there
  EXPECT_EQ(word(kRunHandlerRuns), 1u);
  EXPECT_EQ(word(kRunLastEpc), (uint32_t)kRunSyscallSite);
  EXPECT_EQ(cpu.gpr[s6], 1u);
}

TEST_F(Traps, SystemCallWithoutAHandlerStops) {
  // install_vector is left out on purpose: the call finds no handler, and the crash line names
  // this PC.
  cpu.pc = 0x80001234;
  expect_crash([&] { syscall(0); }, "SYSCALL 0 with no handler @ PC=0x80001234");
}

// Three kinds of bad target are tried: one byte off a TCB boundary, past the end of the array, and
// an aligned entry in the array that is marked free. Each falls back to reloading the current
// thread from TCB0.
TEST_F(Traps, ChangeThreadWithoutAValidTargetResumesTheCurrentThread) {
  make_thread_tables();
  psx_write_word(kRunTcb0 + PSX_TCB_PC, 0x80004440);
  psx_write_word(kRunTcb0 + PSX_TCB_GPR + 4 * s4, 0x1234);
  psx_write_word(kRunTcb0 + PSX_TCB_GPR + 4 * k0, 0x5678);
  // Restoring pops the mode stack: bit 2 moves down to bit 0, so 0x404 becomes the 0x401 expected
  // below.
  psx_write_word(kRunTcb0 + PSX_TCB_SR, 0x404);
  psx_write_word(kRunTcb0 + 2 * PSX_TCB_BYTES, PSX_TCB_FREE);
  for (uint32_t target : {(uint32_t)kRunTcb1 + 1, (uint32_t)kRunTcb0 + 8 * PSX_TCB_BYTES,
                          (uint32_t)kRunTcb0 + 2 * PSX_TCB_BYTES}) {
    // Cleared on each pass, so that 0x1234 can only come from a fresh reload of the TCB.
    cpu.gpr[s4] = 0;
    cpu.pc = 0x8000A104;
    EXPECT_EQ(syscall(3, target), 1u) << std::hex << target;
    EXPECT_EQ(cpu.pc, 0x80004440u);
    EXPECT_EQ(cpu.gpr[s4], 0x1234u);
    EXPECT_EQ(cpu.gpr[k0], 0x5678u);  // all of r1-r31, k0 included
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x401u);
  }
  // To the running thread: nothing to switch.
  const uint64_t saves = g_sched.thread_ctx_ring.total();
  cpu.pc = 0x8000A104;
  EXPECT_EQ(syscall(3, kRunTcb0), 0u);
  EXPECT_EQ(cpu.pc, 0u);
  // An unchanged ring total shows that the context was neither saved nor restored.
  EXPECT_EQ(g_sched.thread_ctx_ring.total(), saves);
  // Without a process table: back to EPC as an RFE would.
  psx_write_word(0x108, 0);
  cpu.cop0[PSX_COP0_EPC] = 0x80005550;
  // The pop copies bits 2 to 5 into bits 0 to 3 and leaves bits 4 and 5 as they were: 0x3C becomes
  // 0x3F.
  cpu.cop0[PSX_COP0_SR] = 0x3C;
  EXPECT_EQ(syscall(3, kRunTcb1), 1u);
  EXPECT_EQ(cpu.pc, 0x80005550u);
  EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x3Fu);
}

TEST_F(Traps, ChangeThreadInsideAHandlerEndsItOnTheCurrentThread) {
  // The resume PC and s0 planted in TCB0 differ from the interrupted state, which shows whether
  // the registers were reloaded from the TCB.
  psx_write_word(kRunTcb0 + PSX_TCB_PC, kRunResumeTarget);
  psx_write_word(kRunTcb0 + PSX_TCB_GPR + 4 * s0, 0x77);
  g_run_unit.handler_hook = [](CPUState *c) {
    c->gpr[a0] = 3;
    c->gpr[a1] = kRunTcb1;
    psx_syscall(c, 0);  // does not come back: the handler ends here
    g_in_handler.result = -1;
  };
  // The hook captures nothing and reports through this global, so it has to be reset before the
  // boot.
  g_in_handler = {};
  i_mask = 1u << PSX_IRQ_CDROM;
  interrupts_irq_raise(PSX_IRQ_CDROM, 0);
  boot(kRunScenarioBranch);
  EXPECT_EQ(g_in_handler.result, 0);
  // The handler was left from within its hook, before it counted its run.
  EXPECT_EQ(word(kRunHandlerRuns), 0u);
  EXPECT_EQ(irq_bookkeeping_ring().at(irq_bookkeeping_ring().total() - 1).exit_reason, 2u);
  EXPECT_EQ(word(kRunMainS0), 0x77u);  // the registers came from the current thread's TCB
  EXPECT_EQ(word(kRunMarker), 0u);     // no thread switch
}

TEST_F(Traps, ChangeThreadInsideAHandlerWithoutProcessTableReturnsToEpc) {
  g_run_unit.handler_hook = [](CPUState *c) {
    psx_write_word(0x108, 0);
    c->gpr[a0] = 3;
    c->gpr[a1] = kRunTcb1;
    // Members of a braced list are evaluated left to right, so the system call runs first and pc,
    // SR and EPC are read after it. Another order would record the state before the call.
    g_in_handler = {psx_syscall(c, 0), c->pc, c->cop0[PSX_COP0_SR], c->cop0[PSX_COP0_EPC]};
  };
  i_mask = 1u << PSX_IRQ_CDROM;
  interrupts_irq_raise(PSX_IRQ_CDROM, 0);
  boot(kRunScenarioBranch);
  EXPECT_EQ(g_in_handler.result, 1);
  EXPECT_EQ(g_in_handler.epc, (uint32_t)kRunBranchResume);
  EXPECT_EQ(g_in_handler.pc, (uint32_t)kRunBranchResume);
  EXPECT_EQ(g_in_handler.sr, 0x401u);  // the pushed 0x404 popped
  EXPECT_EQ(word(kRunHandlerRuns), 1u);
}

TEST_F(Traps, FatalTrapsWriteTheirLineAndStop) {
  // The PC is an argument here, while the overflow trap below takes it from cpu.pc. The code is
  // printed with five hex digits, the width of BREAK's 20-bit field.
  expect_crash([&] { psx_break(&cpu, 0x3FF, 0x80012340); }, "BREAK @ PC=0x80012340, code=0x003FF");
  cpu.pc = 0x80001234;
  expect_crash([&] { psx_arith_overflow(&cpu); }, "OVERFLOW @ PC=0x80001234");
}

TEST_F(Traps, MisalignedAccessReport) {
  // Each register holds its own number, so a wrong register in the report shows at once: t9 is 25,
  // printed as 0x19.
  for (uint32_t r = 1; r < 32; r++) cpu.gpr[r] = r;
  // Eleven table words end at 0x800DFF08; the mask word follows directly at 0x800DFF0C.
  for (uint32_t i = 0; i <= 10; i++) psx_write_word(0x800DFEE0 + 4 * i, 0xCB000000 + i);
  psx_write_word(0x800DFF0C, 0xBEEF);
  std::string expected =
      "ADEL: addr=0x80001235 PC=0x80004000 ra=0x0000001F v0=0x00000002 a0=0x00000004 t9=0x00000019 (hit #1)\n"
      "  Callback table at 0x800DFEE0:";
  for (int i = 0; i <= 10; i++) {
    char item[24];
    std::snprintf(item, sizeof item, " [%d]=0x%08X", i, 0xCB000000 + i);
    expected += item;
  }
  expected += "\n  Mask=0x0000BEEF s0=0x00000010 s1=0x00000011 s2=0x00000012";
  expect_crash([&] { psx_unaligned_access(&cpu, 0x80001235, 0x80004000); }, expected);
}

TEST_F(Traps, UnknownDispatchRecoversJumpStubs) {
  // Each row pairs a stub with the PC its decoding must give. For the j, field 0xD000 shifted left
  // by 2 gives 0x34000, joined to the top address bits. addiu sign-extends its immediate
  // (0x80050000 - 0x10), while ori does not (0x80058234).
  const struct {
    const char *name;
    std::initializer_list<uint32_t> code;
    uint32_t pc;
  } cases[] = {
      {"jr t1", {0x01200008}, 0x80031234},
      {"j", {0x0800D000}, 0x80034000},
      {"li v0 / jr v0 / li a0", {0x24021234, 0x00400008, 0x2404FFFE}, 0x1234},
      {"lui / addiu / jr", {0x3C088005, 0x25081234, 0x01000008}, 0x80051234},
      {"lui / addiu negative / jr", {0x3C088005, 0x2508FFF0, 0x01000008}, 0x8004FFF0},
      {"lui / ori / jr", {0x3C088005, 0x35088234, 0x01000008}, 0x80058234},
      {"jump table", {0x3C028005, 0x2442FFF0, 0x00041880, 0x00431021, 0x8C420000, 0, 0x00400008}, 0x80061000},
      {"jump table without nop", {0x3C028005, 0x2442FFF0, 0x00041880, 0x00431021, 0x8C420000, 0x00400008},
       0x80061000},
  };
  // The jump table stubs form base 0x80050000 - 0x10 and add a0 * 4; with a0 = 3 they load this
  // entry at 0x8004FFFC.
  psx_write_word(0x8004FFF0 + 4 * 3, 0x80061000);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    put_code(c.code);
    cpu.gpr[t1] = 0x80031234;
    cpu.gpr[a0] = 3;
    cpu.pc = 0xDEAD;
    psx_unknown_dispatch(&cpu, kStub, kStub & 0x1FFFFFFF);
    EXPECT_EQ(cpu.pc, c.pc);
  }
  // a0 is set again on each pass, so this speaks for the last stub, which has no li a0 to apply.
  EXPECT_EQ(cpu.gpr[a0], 3u);
  put_code({0x24021234, 0x00400008, 0x2404FFFE});
  psx_unknown_dispatch(&cpu, kStub, kStub & 0x1FFFFFFF);
  EXPECT_EQ(cpu.gpr[a0], 0xFFFFFFFEu);  // the delay slot's li
}

TEST_F(Traps, UnknownDispatchOfNothingEndsTheDispatch) {
  cpu.pc = 0x1234;
  psx_unknown_dispatch(&cpu, 0, 0);
  EXPECT_EQ(cpu.pc, 0u);
  EXPECT_EQ(g_sched.pc0_reason, 4);
  // Reset so that the next call can show that a kernel address clears the PC without recording a
  // reason.
  g_sched.pc0_reason = 0;
  cpu.pc = 0x1234;
  psx_unknown_dispatch(&cpu, 0x80000E10, 0xE10);  // inside the kernel's RAM copy
  EXPECT_EQ(cpu.pc, 0u);
  EXPECT_EQ(g_sched.pc0_reason, 0);
}

TEST_F(Traps, UnknownDispatchFailsFastWithTheWholeMessage) {
  put_code({0x24021234, 0x00400009});  // li v0 then something that is not jr v0
  cpu.gpr[ra] = 0x80010010;
  cpu.gpr[a0] = 7;
  cpu.gpr[a1] = 8;
  const std::string text = crash_text([&] {
    // With no value given the dispatch stops; the next test passes "0" and survives.
    MachineSwitch fail_fast(PSX_SW_FAIL_FAST_UNKNOWN_DISPATCH, nullptr);
    psx_unknown_dispatch(&cpu, kStub, kStub & 0x1FFFFFFF);
  });
  const std::string expected =
      "FAIL-FAST unknown dispatch: addr=0x80020000 phys=0x00020000 ra=0x80010010 a0=0x00000007 a1=0x00000008 "
      "\xE2\x80\x94 see psx_last_run_report.json\n(varniler discovery gap: if addr is BIOS ROM, seed it \xE2\x80\x94 "
      "varniler/seeds/ \xE2\x80\x94 and regen; PSX_FAIL_FAST_UNKNOWN_DISPATCH=0 to survive-and-log instead)\n";
  // Guards the comparison below: the message must be longer than 256 bytes for it to show that
  // long text arrives uncut.
  EXPECT_GT(expected.size(), 256u);
  EXPECT_EQ(text, expected + "\n");
}

TEST_F(Traps, UnknownDispatchSurvivesWhenFailFastIsOff) {
  // A lone nop is no jump stub, so nothing can be recovered and the miss path is taken.
  put_code({0});
  MachineSwitch fail_fast(PSX_SW_FAIL_FAST_UNKNOWN_DISPATCH, "0");
  cpu.pc = 0x1234;
  psx_unknown_dispatch(&cpu, kStub, kStub & 0x1FFFFFFF);
  EXPECT_EQ(cpu.pc, 0u);
  EXPECT_EQ(g_sched.pc0_reason, 4);
  // The sentinel outside a handler is counted, then treated as any other miss.
  const uint64_t reached = traps_sentinel_reaches();
  cpu.pc = 0x1234;
  psx_unknown_dispatch(&cpu, PSX_EXCEPTION_SENTINEL, PSX_EXCEPTION_SENTINEL & 0x1FFFFFFF);
  EXPECT_EQ(cpu.pc, 0u);
  EXPECT_EQ(traps_sentinel_reaches(), reached + 1);
}

TEST_F(Traps, MisalignedDispatchTargetReport) {
  psx_write_word(0x80005000, 0x80012346);
  psx_write_word(0x80005010, 0x80012344);
  cpu.pc = 0x80000111;
  const std::string text = crash_text([&] { psx_unknown_dispatch(&cpu, 0x80012346, 0x00012346); });
  // rfind with position 0 can match only at the start, so a result of 0 means that the text begins
  // with this header.
  EXPECT_EQ(text.rfind("DISPATCH FATAL: misaligned target 0x80012346\n  aligned form: 0x80012344\n"
                       "  physical:     0x00012346\n  cpu->pc:      0x80000111\n",
                       0),
            0u);
  EXPECT_NE(text.find("\n  dispatch_tail (last 0 of 0):\n"), std::string::npos);
  EXPECT_NE(text.find("\n  RAM scan for 0x80012346:\n    RAM[0x80005000] = 0x80012346\n"), std::string::npos);
  EXPECT_NE(text.find("\n  RAM scan for 0x80012344:\n    RAM[0x80005010] = 0x80012344\n"), std::string::npos);
}

TEST_F(Traps, BailLedgerAndTripwire) {
  // 17 keys with one home slot: the first 16 fill the probe window, the 17th counts at home.
  for (uint32_t k = 0; k < 17; k++) traps_bail_record(0x80010000, 0x801FFE00, 0x80020000 + 1024 * k, 0x801FFD00);
  uint32_t site = 0, wild = 0, unique = 0;
  uint64_t count = 0;
  psx_bail_ledger_top(&site, &wild, nullptr, nullptr, &count, &unique);
  EXPECT_EQ(site, 0x80010000u);
  EXPECT_EQ(wild, 0x80020000u);
  // The first key's own bail plus the 17th, which found no free slot. The slot keeps the first
  // key's addresses, and the unique count stays at 16.
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(unique, 16u);
  // A repeated bail (another home slot) counts in its own slot.
  for (int i = 0; i < 3; i++) traps_bail_record(0x80030004, 0x801FFE00, 0x80040008, 0x801FFD00);
  uint32_t site_sp = 0, guest_sp = 0;
  psx_bail_ledger_top(&site, &wild, &site_sp, &guest_sp, &count, &unique);
  EXPECT_EQ(site, 0x80030004u);
  EXPECT_EQ(wild, 0x80040008u);
  EXPECT_EQ(site_sp, 0x801FFE00u);
  EXPECT_EQ(guest_sp, 0x801FFD00u);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(unique, 17u);
  EXPECT_EQ(traps_bail_first()->latched, 1);
  EXPECT_EQ(traps_bail_first()->wild_pc, 0x80020000u);

  cpu.gpr[ra] = 1;
  traps_ra_tripwire(&cpu, 1, 0x80001000, 7);  // ra was 1 already: nothing
  EXPECT_EQ(traps_ra_tripwire_latch()->latched, 0);
  cpu.gpr[sp] = 0x801FFF00;
  // ra is still 1 while the previous value was 0x80002000, so this change trips the latch and
  // records site 7; the call after it must not overwrite that.
  traps_ra_tripwire(&cpu, 0x80002000, 0x80001000, 7);
  traps_ra_tripwire(&cpu, 0x80003000, 0x80001004, 8);  // latched once
  EXPECT_EQ(traps_ra_tripwire_latch()->latched, 1);
  EXPECT_EQ(traps_ra_tripwire_latch()->site, 7u);
  EXPECT_EQ(traps_ra_tripwire_latch()->previous_ra, 0x80002000u);
  EXPECT_EQ(traps_ra_tripwire_latch()->sp, 0x801FFF00u);
  EXPECT_EQ(traps_parity_rw(&cpu, kRunTcb0), psx_read_word(kRunTcb0));
}
