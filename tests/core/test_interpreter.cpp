// The MIPS interpreter run on guest programs of our own: instruction semantics, the
// kernel-area load delay, address-error exceptions, unsupported encodings and traps.
#include <cstring>

#include "runtime/core/interpreter.h"
#include "runtime/core/memory.h"
#include "runtime/core/timing.h"
#include "runtime/devices/timers.h"
#include "tests/core/fixtures/core_fixture.h"
#include "tests/core/fixtures/guest_loader.h"

// Runs guest programs in the interpreter up to their BREAK and compares the result words they
// leave in RAM from 0x100000 with tables; the later tests call the fetch, single-step, load-delay
// and register-mask functions directly. A load that fails gives entry 0 and a run that reaches no
// BREAK returns 0, so both are asserted before results are read. The record of the last
// unsupported encoding and the pending delayed load are kept outside cpu and have their own calls
// to read, clear, save or restore them.
class Interpreter : public CoreTest {};

// The index counts words from the base of the results: result 36 is read from base + 144.
struct Expect {
  uint32_t index, value;
  const char *what;
};

// Uses EXPECT rather than ASSERT, so one wrong result does not hide those after it. Indexes may
// have gaps, as the exception table's do.
static void check_results(const Expect *cases, size_t n, uint32_t base) {
  for (size_t i = 0; i < n; i++)
    EXPECT_EQ(guest_ram_word(base + cases[i].index * 4), cases[i].value)
        << "result " << cases[i].index << ": " << cases[i].what;
}

TEST_F(Interpreter, InstructionSemantics) {
  // Some values worked through: the LWR/LWL pair reads from one byte into 0x80FF7F01, which gives
  // the low bytes 80FF7F, and takes the top byte 44 from the next word, 0x11223344. SWR/SWL
  // spreads 0xAABBCCDD over two words in the same way, as 0xBBCCDD00 and 0x000000AA. The products
  // are those of 7 and 0xFFFFFFFD: signed, -21 fills hi with ones; unsigned, hi is 6 and lo is the
  // same 0xFFFFFFEB.
  static const Expect kCases[] = {
      {0, 0x80000000, "ADD wraps without trapping"},
      {1, 0x80000000, "ADDI wraps without trapping"},
      {2, 0x7FFFFFFF, "SUB wraps without trapping"},
      {3, 0xFFFFFFFF, "SUBU"},
      {4, 0xFFFFFFFB, "ADDIU sign-extends"},
      {5, 1, "SLT signed"},
      {6, 0, "SLTU unsigned"},
      {7, 1, "SLTI"},
      {8, 1, "SLTIU compares with the sign-extended immediate unsigned"},
      {9, 0x12345678, "LUI/ORI"},
      {10, 0x5608, "ANDI zero-extends"},
      {11, 0x1234A987, "XORI"},
      {12, 0xEDCBA987, "NOR"},
      {13, 0x12345678, "AND"},
      {14, 0xFFFFFFFB, "OR"},
      {15, 0, "XOR"},
      {16, 0, "writes to r0 are dropped"},
      {17, 0x23456780, "SLL"},
      {18, 0xF, "SRL"},
      {19, 0xFFFFFFFD, "SRA"},
      {20, 2, "SLLV uses rs & 31"},
      {21, 0x7FFFFFFD, "SRLV"},
      {22, 0xFFFFFFFD, "SRAV"},
      {23, 1, "BEQ taken runs its delay slot"},
      {24, 7, "BNE not taken runs the slot and the fall-through"},
      {25, 9, "BLTZAL taken"},
      {26, 0, "BLTZAL links pc + 8"},
      {27, 12, "BGEZ not taken"},
      {28, 13, "BLEZ and BGTZ taken"},
      {29, 42, "JAL to a leaf, its slot wrote last"},
      {30, 43, "JALR with rd t5"},
      {31, 0xFFFFFF80, "LB sign-extends"},
      {32, 0x80, "LBU"},
      {33, 0xFFFF80FF, "LH sign-extends"},
      {34, 0x80FF, "LHU"},
      {35, 0x80FF7F01, "LW"},
      {36, 0x11223344, "game code sees a load at once"},
      {37, 0x4480FF7F, "LWR/LWL unaligned pair"},
      {38, 0xBBCCDD00, "SWR/SWL low word"},
      {39, 0x000000AA, "SWR/SWL high word"},
      {40, 0xFFFFFFFF, "MULT hi"},
      {41, 0xFFFFFFEB, "MULT lo"},
      {42, 6, "MULTU hi"},
      {43, 0xFFFFFFEB, "MULTU lo"},
      {44, 0xFFFFFFFE, "DIV quotient"},
      {45, 1, "DIV remainder"},
      {46, 0, "DIVU quotient"},
      {47, 7, "DIVU remainder"},
      {48, 0xFFFFFFFF, "DIV by zero, dividend >= 0: lo -1"},
      {49, 7, "DIV by zero: hi = dividend"},
      {50, 1, "DIV by zero, dividend < 0: lo 1"},
      {51, 0xFFFFFFFD, "DIV by zero: hi = dividend"},
      {52, 0xFFFFFFFF, "DIVU by zero"},
      {53, 7, "DIVU by zero: hi = dividend"},
      {54, 0x80000000, "0x80000000 / -1: lo"},
      {55, 0, "0x80000000 / -1: hi"},
      {56, 7, "MTHI"},
      {57, 0xFFFFFFFD, "MTLO"},
      {58, 0x3F, "RFE pops the mode stack and keeps bits 5-4"},
      {59, 0x12345678, "MTC0/MFC0 EPC"},
      {60, 0x300, "only CAUSE bits 9-8 are writable"},
      {61, 2, "self-modified instruction runs as rewritten"},
      {62, 0x42, "code in the device registers runs as they read"},
  };
  GuestExe g = guest_load_exe(cpu, "interp_cases");
  ASSERT_NE(g.entry, 0u);
  // With SR at 0 interrupts are disabled and the cache is not isolated, so the program's stores
  // reach RAM.
  cpu.cop0[PSX_COP0_SR] = 0;
  uint32_t brk = guest_run_until_break(cpu, g.entry, 100000);
  // A return of 0 has two causes, an encoding the interpreter refused or a spent budget of 100000;
  // the message tells them apart.
  ASSERT_NE(brk, 0u) << (interp_unsupported_seen() ? interp_unsupported().reason : "budget exhausted");
  // Results 0 to 62 make 63. A program that ended early would be caught here even if stale RAM
  // happened to match.
  EXPECT_EQ(cpu.gpr[2], 63u);  // main's result: the number of results
  check_results(kCases, sizeof kCases / sizeof kCases[0], 0x100000);
  EXPECT_EQ(cpu.gpr[0], 0u);
}

// The palette cache as an interpreted program sees it through the GPU's ports: a palette
// rewritten in VRAM under the same names is not seen until GP0(01h), another palette or
// another texture page reloads it. Six sprites at (100 + i, 100), two pixels a word.
TEST_F(Interpreter, GpuPaletteCacheAsAProgramSeesIt) {
  GuestExe g = guest_load_exe(cpu, "interp_gpu_palette");
  ASSERT_NE(g.entry, 0u);
  cpu.cop0[PSX_COP0_SR] = 0;
  ASSERT_NE(guest_run_until_break(cpu, g.entry, 100000), 0u)
      << (interp_unsupported_seen() ? interp_unsupported().reason : "budget exhausted");
  EXPECT_EQ(cpu.gpr[2], 3u);
  // The left pixel is in the low half of each word. In 0x44442222 the third sprite drew 0x2222 and
  // the fourth 0x4444, so one word holds the results of two steps.
  static const Expect kPixels[] = {
      {0, 0x11111111, "the palette loaded, then rewritten under the same names: still cached"},
      {1, 0x44442222, "after GP0(01h) read afresh; then another palette"},
      {2, 0x55553333, "back to the first palette, then another page: both reload"},
  };
  check_results(kPixels, sizeof kPixels / sizeof kPixels[0], 0x100000);
}

TEST_F(Interpreter, KernelAreaLoadDelay) {
  GuestExe g = guest_load_exe(cpu, "interp_kernel_delay");
  ASSERT_NE(g.entry, 0u);
  ASSERT_NE(guest_run_until_break(cpu, g.entry, 100000), 0u);
  // This is the opposite of result 36 in the semantics table, where a load is seen at once. In the
  // LWL case 0xCCDD3344 keeps the low half of the loaded 0x11223344, which proves the merge used
  // the pending value and not the register's older content.
  static const Expect kCases[] = {
      {0, 5, "the next instruction sees the old value"},
      {1, 0x11223344, "the one after sees the loaded value"},
      {2, 0xCCDD3344, "LWL after a load of the same register merges with the loaded value"},
      {3, 0xAABBCCDD, "an older pending load arrives when the next load completes"},
      {4, 6, "the newer load is still delayed"},
      {5, 0x11223344, "and arrives one instruction later"},
  };
  check_results(kCases, sizeof kCases / sizeof kCases[0], 0x100000);
}

TEST_F(Interpreter, ExceptionsTheInstructionsRaise) {
  GuestExe g = guest_load_exe(cpu, "interp_exceptions");
  ASSERT_NE(g.entry, 0u);
  ASSERT_NE(guest_run_until_break(cpu, g.entry, 100000), 0u)
      << (interp_unsupported_seen() ? interp_unsupported().reason : "budget exhausted");
  // Where an EPC entry is 0 the slot holds the distance from the expected address, not the address
  // itself; the fetch cases store the address. CAUSE has the exception code in bits 6-2, the
  // coprocessor number in bits 29-28 and BD in bit 31. So 0x9000002C is BD, coprocessor 1 and code
  // 11 (0x2C >> 2), and 0x10 is code 4.
  static const Expect kCases[] = {
      {0, 0, "LW: EPC is the load"},         {1, 0x10, "LW: AdEL"},
      {2, 0x80100201, "LW: BadVaddr"},       {3, 0, "LW: SR pushed (all clear)"},
      {4, 77, "LW: destination unchanged"},  {5, 0, "SW: EPC"},
      {6, 0x14, "SW: AdES"},                 {7, 0x80100202, "SW: BadVaddr"},
      {9, 0, "LHU: EPC"},                    {10, 0x10, "LHU: AdEL"},
      {11, 0x80100201, "LHU: BadVaddr"},     {13, 0, "JR: EPC is the JR"},
      {14, 0x10, "JR: AdEL"},                {17, 55, "JR: delay slot not run"},
      {18, 0, "slot fault: EPC is the branch"}, {19, 0x80000010, "slot fault: CAUSE.BD set"},
      {20, 0x80100201, "slot fault: BadVaddr"}, {23, 0x10, "AdEL with IEc set"},
      {25, 4, "the mode stack pushed IEc to IEp"}, {26, 1, "RFE popped it back"},
      {27, 0, "COP1: EPC"},                  {28, 0x1000002C, "COP1: CpU, coprocessor 1"},
      {31, 0, "COP3: EPC"},                  {32, 0x3000002C, "COP3: CpU, coprocessor 3"},
      {35, 0, "TLBR: EPC"},                  {36, 0x28, "TLBR: reserved instruction"},
      {39, 0, "LWC1: EPC"},                  {40, 0x1000002C, "LWC1: CpU, coprocessor 1"},
      {43, 0, "COP1 in a slot: EPC is the branch"}, {44, 0x9000002C, "COP1 in a slot: CAUSE.BD set"},
      {47, 0x5A, "COP1 with CU1 set does nothing"},
      {48, 0x1F800000, "scratchpad fetch: EPC is the target"}, {49, 0x18, "scratchpad fetch: IBE"},
      {50, 67, "scratchpad fetch: the jump's slot ran"},
      {51, 0, "MTC2 with CU2 clear: EPC"},   {52, 0x2000002C, "MTC2 with CU2 clear: CpU, coprocessor 2"},
      {55, 0, "RTPS with CU2 clear: EPC"},   {56, 0x2000002C, "RTPS with CU2 clear: CpU, coprocessor 2"},
      {59, 0, "LWC2 with CU2 clear: EPC"},   {60, 0x2000002C, "LWC2 with CU2 clear: CpU, coprocessor 2"},
      {63, 0, "SWC2 in a slot: EPC is the branch"}, {64, 0xA000002C, "SWC2 in a slot: CpU, BD set"},
      {67, 0, "the refused MTC2 and LWC2 left IR1 alone"}, {68, 0x11, "with CU2 set MTC2 moves"},
      {69, 0x5A, "with CU2 set nothing is raised"}, {70, 0x11, "the refused SWC2 stored nothing"},
      {71, 0x1F801074, "I_MASK fetch: EPC is the target"}, {72, 0x18, "I_MASK fetch: IBE"},
      {73, 0xBF801820, "MDEC fetch: EPC is the target"}, {74, 0x18, "MDEC fetch: IBE"},
  };
  check_results(kCases, sizeof kCases / sizeof kCases[0], 0x100000);
  // Result 15 is checked apart from the table because just its low two bits are fixed here: the
  // target is off by 2.
  uint32_t r4 = guest_ram_word(0x100000 + 15 * 4);
  EXPECT_EQ(r4 & 3, 2u) << "JR: BadVaddr is the misaligned target";
}

TEST_F(Interpreter, UnsupportedEncodings) {
  GuestExe g = guest_load_exe(cpu, "interp_unsupported");
  ASSERT_NE(g.entry, 0u);
  // No BREAK is reached, so the return is 0 and the reason has to be read from the unsupported
  // record.
  EXPECT_EQ(guest_run_until_break(cpu, g.entry, 100), 0u);
  ASSERT_TRUE(interp_unsupported_seen());
  EXPECT_STREQ(interp_unsupported().reason, "control-transfer in delay slot");
  EXPECT_EQ(interp_unsupported().pc, g.entry + 0xC);
  EXPECT_EQ(cpu.pc, g.entry + 0x40) << "the first branch still decides where execution goes";
  EXPECT_EQ(cpu.gpr[8], 1u) << "the reserved SPECIAL function did nothing and execution went on";

  struct Case {
    uint32_t offset;
    const char *reason;
  } const kCases[] = {{0x40, "primary opcode"}, {0x48, "REGIMM rt"}, {0x50, "COP2 op"}};
  // Each encoding is run from its own offset with a budget of one instruction. The abort counter
  // is not reset between cases, so the check is on its increase by 1.
  for (const Case &c : kCases) {
    uint64_t aborts = interp_aborts(), cycles = psx_get_cycle_count();
    EXPECT_EQ(guest_run_until_break(cpu, g.entry + c.offset, 1), 0u);
    EXPECT_TRUE(interp_unsupported_seen()) << c.reason;
    EXPECT_STREQ(interp_unsupported().reason, c.reason);
    EXPECT_EQ(interp_unsupported().pc, g.entry + c.offset);
    EXPECT_EQ(interp_aborts(), aborts + 1);
    // Unchanged time is checked for the primary opcode alone; the other two cases say nothing
    // about cycles.
    if (c.offset == 0x40) {
      EXPECT_EQ(psx_get_cycle_count(), cycles) << "refused before it is charged";
    }
  }
}

TEST_F(Interpreter, FetchReadsThePeekAndTheDeviceRegisters) {
  uint32_t w = 0;
  EXPECT_EQ(interp_fetch(0xBFC00010, &w), 1);
  EXPECT_EQ(w, fixture_rom_word(0x10));
  // The scratchpad is peeked but holds no code.
  psx_write_word(0x1F800010, 0x24420001);
  EXPECT_EQ(fetch_word(0x1F800010), 0x24420001u);
  EXPECT_EQ(interp_fetch(0x1F800010, &w), 0);
  // A RAM address raises nothing and returns 0. 0x9F8003FC is the scratchpad's last word seen
  // through another segment, and EPC keeps the segment bits as given.
  EXPECT_EQ(interp_fetch_fault(&cpu, 0x80010000), 0);
  EXPECT_EQ(interp_fetch_fault(&cpu, 0x9F8003FC), 1);
  EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], 0x9F8003FCu);
  // A device register is fetched as the bus reads it (DMA channel 5's BCR here); the
  // side-effect-free peek has nothing there.
  psx_write_word(0xBF8010D4, 0x24420001);
  // The word was written through 0xBF8010D4 and is fetched through 0x9F8010D4, so the segment
  // makes no difference to which register answers.
  EXPECT_EQ(interp_fetch(0x9F8010D4, &w), 1);
  EXPECT_EQ(w, 0x24420001u);
  EXPECT_EQ(fetch_word(0x1F8010D4), 0u);
  // ... the read's effects included: fetching root counter 2's mode clears its reached bit.
  psx_write_word(0x1F801128, 2);
  // The mode is written after the target because that write restarts the count from 0. Three ticks
  // then carry it past the target of 2.
  psx_write_word(0x1F801124, 0);
  timers_advance(3);
  EXPECT_EQ(interp_fetch(0xBF801124, &w), 1);
  EXPECT_EQ(w, 0xC00u) << "interrupt line high, target reached";
  // The fetch returned 0x400 + 0x800. This second read has lost the 0x800, which shows that the
  // fetch itself cleared the reached bit.
  EXPECT_EQ(psx_read_word(0x1F801124), 0x400u);
  interp_unsupported_clear();
  // The first and last addresses are not word aligned; the others have no instruction to give.
  for (uint32_t bad : {0x1F8010D6u, 0x1F000000u, 0x1F804000u, 0xC0000000u, 0x80010002u}) {
    // Without clearing before each fetch, the record left by the previous address would satisfy
    // the checks for this one.
    interp_unsupported_clear();
    EXPECT_EQ(interp_fetch(bad, &w), 0) << std::hex << bad;
    EXPECT_TRUE(interp_unsupported_seen());
    EXPECT_STREQ(interp_unsupported().reason, "instruction fetch");
    EXPECT_EQ(fetch_word(bad), 0u);
  }
}

TEST_F(Interpreter, SyscallAndBreakReachTheTraps) {
  GuestExe g = guest_load_exe(cpu, "interp_cases");
  ASSERT_NE(g.entry, 0u);
  // This run serves to find the address of the BREAK, where guest_run_until_break stops; the
  // instruction is then executed on its own.
  uint32_t brk = guest_run_until_break(cpu, g.entry, 100000);
  ASSERT_NE(brk, 0u);
  uint32_t next;
  // The exit happens in a child process, so the SYSCALL check below starts from the same state as
  // this one.
  EXPECT_EXIT(exec_one_fetched(&cpu, brk, fetch_word(brk), &next), testing::ExitedWithCode(1), "BREAK @ PC=0x");
  // SYSCALL with no handler installed at 0x80000080 is fatal too.
  EXPECT_EXIT(exec_one_fetched(&cpu, brk, 0x0000000C, &next), testing::ExitedWithCode(1), "SYSCALL");
}

TEST_F(Interpreter, LoadDelaySnapshotAndFlush) {
  // The first word is the register and the second the value, as the flush below shows by putting
  // 0x1234 into gpr[5].
  uint32_t rec[4] = {5, 0x1234, 0, 1};
  dirty_ram_ld_delay_restore(rec);
  EXPECT_EQ(dirty_ram_ld_delay_pending(), 1);
  uint32_t out[4] = {};
  dirty_ram_ld_delay_save(out);
  EXPECT_EQ(std::memcmp(out, rec, sizeof rec), 0);
  // A null destination is accepted and leaves the pending load in place, since the flush after it
  // still delivers the value.
  dirty_ram_ld_delay_save(nullptr);
  dirty_ram_ld_delay_flush(&cpu);
  EXPECT_EQ(cpu.gpr[5], 0x1234u);
  EXPECT_EQ(dirty_ram_ld_delay_pending(), 0);
  dirty_ram_ld_delay_restore(rec);
  // After a discard the flush has nothing to deliver. The register is zeroed in between so that
  // the 0x1234 from the first flush cannot be taken for a new write.
  dirty_ram_ld_delay_discard();
  cpu.gpr[5] = 0;
  dirty_ram_ld_delay_flush(&cpu);
  EXPECT_EQ(cpu.gpr[5], 0u);
}

// Bit n of the mask stands for register n. SUBU v0, v0, v1 names registers 2 and 3, which gives
// 0x4 + 0x8 = 0xC, and r0 never sets bit 0 in these cases. The loaded register of LW is left out,
// so a1 does not appear in its mask.
TEST_F(Interpreter, RoleMasks) {
  EXPECT_EQ(psx_cyc_dep_res_mask(0x0C000000), 0x80000000u);  // JAL
  EXPECT_EQ(psx_cyc_dep_res_mask(0x03E00008), 0x80000000u);  // JR ra
  EXPECT_EQ(psx_cyc_dep_res_mask(0x3C050000), 0x20u);        // LUI a1
  EXPECT_EQ(psx_cyc_dep_res_mask(0x00431023), 0xCu);         // SUBU v0, v0, v1
  EXPECT_EQ(psx_cyc_dep_res_mask(0x04110000), 0x80000000u);  // BGEZAL zero: r31, r0 dropped
  EXPECT_EQ(psx_cyc_dep_res_mask(0x8C850000), 0x10u);        // LW a1, 0(a0): rs only
}
