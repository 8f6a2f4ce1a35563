// The sample BIOS's kernel as translated code: what its start-up leaves in low RAM, the
// services behind the call vectors, and an interrupt served by its exception handler.
#include "guest/lib/psx_bios_calls.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/timing.h"
#include "runtime/gpu/gpu.h"
#include "tests/boot/boot_fixture.h"

static const uint32_t kData = 0x80100000;  // scratch guest memory for arguments
static const uint32_t kCode = 0x80180000;  // guest routines of the tests

// Guest routines: count calls in the word at kData + 0x800.
static const std::initializer_list<uint32_t> kCountCalls = {
    0x3C088010,  // lui t0, 0x8010
    0x8D090800,  // lw t1, 0x800(t0)
    0x00000000,  // nop
    0x25290001,  // addiu t1, t1, 1
    0x03E00008,  // jr ra
    0xAD090800,  // sw t1, 0x800(t0)
};
static const uint32_t kVBlankClass = 0xF2000003, kInterruptSpec = 2;
static const uint32_t kMarkMode = 0x2000, kCallMode = 0x1000;

TEST_F(KernelTest, StartUpLeavesVectorsAndTablesInLowRam) {
  uint32_t handler = boot_bios_function("kernel_exception_entry");
  EXPECT_EQ(word(0x80), 0x3C1A0000u | ((handler + 0x8000) >> 16));  // lui k0
  EXPECT_EQ(word(0x84), 0x275A0000u | (handler & 0xFFFF));          // addiu k0, k0
  EXPECT_EQ(word(0x88), 0x03400008u);                                // jr k0
  const struct {
    uint32_t vector;
    const char *dispatcher;
  } vectors[] = {{0xA0, "kernel_a0_dispatch"}, {0xB0, "kernel_b0_dispatch"}, {0xC0, "kernel_c0_dispatch"}};
  for (const auto &v : vectors) {
    uint32_t target = boot_bios_function(v.dispatcher);
    EXPECT_EQ(word(v.vector), 0x3C080000u | ((target + 0x8000) >> 16)) << std::hex << v.vector;
    EXPECT_EQ(word(v.vector + 4), 0x25080000u | (target & 0xFFFF)) << std::hex << v.vector;
    EXPECT_EQ(word(v.vector + 8), 0x01000008u);
    EXPECT_EQ(word(v.vector + 12), 0u);
  }
  // The process table's first word is the current TCB: the first of the TCB array, in use.
  uint32_t tcbs = word(0x110);
  EXPECT_EQ(word(word(0x108)), tcbs);
  EXPECT_EQ(word(0x114), 4u * 192u);
  EXPECT_EQ(word(tcbs), 0x4000u);
  for (uint32_t i = 1; i < 4; i++) EXPECT_EQ(word(tcbs + 192 * i), 0x1000u);
  EXPECT_EQ(word(0x124), 16u * 28u);
  EXPECT_NE(word(0x120), 0u);
  EXPECT_EQ(i_mask, 1u);  // the vertical blank
  // The call tables where the console keeps them, read at every call: the A0 table in low
  // RAM from 0x200, the C0 and B0 tables in the kernel window at 0x674 and 0x874 (where
  // GetC0Table and GetB0Table point).
  const uint32_t puts = boot_bios_function("k_puts");
  EXPECT_EQ(word(0x200 + 4 * A0_PUTS), puts);
  EXPECT_EQ(bios(0xB0, B0_GET_C0_TABLE), 0x674u);
  EXPECT_EQ(bios(0xB0, B0_GET_B0_TABLE), 0x874u);
  EXPECT_EQ(word(0x874 + 4 * B0_PUTS), puts);
  EXPECT_EQ(word(0x674 + 4 * C0_SYS_ENQ_INT_RP), boot_bios_function("k_sys_enq_int_rp"));
}

TEST_F(KernelTest, StringAndMemoryCalls) {
  put_string(kData, "pella");
  put_string(kData + 0x100, "pellacort");
  EXPECT_EQ(bios(0xA0, A0_STRLEN, {kData + 0x100}), 9u);
  EXPECT_EQ((int32_t)bios(0xA0, A0_STRCMP, {kData, kData + 0x100}), -'c');
  EXPECT_EQ(bios(0xA0, A0_STRNCMP, {kData, kData + 0x100, 5}), 0u);
  EXPECT_EQ(bios(0xA0, A0_STRCHR, {kData + 0x100, 'c'}), kData + 0x105);
  EXPECT_EQ(bios(0xA0, A0_STRCHR, {kData + 0x100, 'z'}), 0u);
  EXPECT_EQ(bios(0xA0, A0_STRCAT, {kData, kData + 0x105}), kData);
  EXPECT_EQ(string_at(kData), "pellacort");
  EXPECT_EQ(bios(0xA0, A0_TOUPPER, {'q'}), (uint32_t)'Q');
  EXPECT_EQ(bios(0xA0, A0_TOLOWER, {'Q'}), (uint32_t)'q');
  // strncpy pads with zeros and leaves a long source unterminated.
  put_string(kData + 0x200, "xxxxxxxx");
  bios(0xA0, A0_STRNCPY, {kData + 0x200, kData + 0x100, 4});
  EXPECT_EQ(string_at(kData + 0x200), "pellxxxx");
  bios(0xA0, A0_STRNCPY, {kData + 0x200, kData + 0x106, 6});
  EXPECT_EQ(string_at(kData + 0x200), "ort");
  EXPECT_EQ(word(kData + 0x204) & 0xFFFF, 0u);
  // Overlapping moves in both directions; memset and memcmp.
  put_string(kData + 0x300, "abcdefgh");
  bios(0xA0, A0_MEMMOVE, {kData + 0x302, kData + 0x300, 4});
  EXPECT_EQ(string_at(kData + 0x300), "ababcdgh");
  bios(0xA0, A0_MEMMOVE, {kData + 0x300, kData + 0x302, 4});
  EXPECT_EQ(string_at(kData + 0x300), "abcdcdgh");
  bios(0xA0, A0_MEMSET, {kData + 0x300, '-', 3});
  EXPECT_EQ(string_at(kData + 0x300), "---dcdgh");
  EXPECT_EQ(bios(0xA0, A0_MEMCMP, {kData + 0x300, kData + 0x300, 8}), 0u);
  EXPECT_LT((int32_t)bios(0xA0, A0_MEMCMP, {kData + 0x300, kData + 0x100, 1}), 0);
  bios(0xA0, A0_BZERO, {kData + 0x300, 8});
  EXPECT_EQ(word(kData + 0x300) | word(kData + 0x304), 0u);
}

TEST_F(KernelTest, RandIsRepeatableFromItsSeed) {
  bios(0xA0, A0_SRAND, {7});
  uint32_t first[3];
  for (uint32_t &r : first) r = bios(0xA0, A0_RAND);
  bios(0xA0, A0_SRAND, {7});
  for (uint32_t r : first) EXPECT_EQ(bios(0xA0, A0_RAND), r);
  EXPECT_LE(first[0], 0x7FFFu);
  EXPECT_NE(first[0], first[1]);
}

TEST_F(KernelTest, TtyOutput) {
  put_string(kData, "scene");
  bios(0xA0, A0_PUTCHAR, {'!'});
  bios(0xB0, B0_PUTCHAR, {'?'});
  bios(0xA0, A0_PUTS, {kData});
  bios(0xB0, B0_PUTS, {kData});
  EXPECT_EQ(tty(), "!?scene\nscene\n");
  const struct {
    const char *format;
    std::initializer_list<uint32_t> args;
    const char *want;
  } cases[] = {
      {"%d %i %u", {(uint32_t)-42, 7, 0xFFFFFFFF}, "-42 7 4294967295"},
      {"%x %X %p", {0xBEEF, 0xBEEF, 0x80010000}, "beef BEEF 80010000"},
      {"[%5d|%-5d|%05d]", {42, 42, 42}, "[   42|42   |00042]"},
      {"%05d", {(uint32_t)-42}, "-0042"},
      {"%c%c %% %q", {'o', 'k'}, "ok % %q"},
      {"%08X", {0x1234}, "00001234"},
      {"100%", {}, "100"},
  };
  for (const auto &c : cases) {
    put_string(kData, c.format);
    uint32_t a[3] = {};  // a1-a3
    size_t i = 0;
    for (uint32_t v : c.args) a[i++] = v;
    uint32_t n = bios(0xA0, A0_PRINTF, {kData, a[0], a[1], a[2]});
    EXPECT_EQ(tty(), c.want) << c.format;
    EXPECT_EQ(n, std::string(c.want).size()) << c.format;
  }
  put_string(kData + 0x100, "%s|%8s|%-4s|");
  put_string(kData, "ab");
  bios(0xA0, A0_PRINTF, {kData + 0x100, kData, kData, kData});
  EXPECT_EQ(tty(), "ab|      ab|ab  |");
}

TEST_F(KernelTest, EventsAreOpenedEnabledDeliveredAndTested) {
  uint32_t ev = bios(0xB0, B0_OPEN_EVENT, {kVBlankClass, kInterruptSpec, kMarkMode, 0});
  EXPECT_EQ(ev, 0xF1000000u);
  uint32_t block = word(0x120);
  EXPECT_EQ(word(block), kVBlankClass);
  EXPECT_EQ(word(block + 4), 0x1000u);  // opened disabled
  // A disabled event is neither delivered nor awaited.
  bios(0xB0, B0_DELIVER_EVENT, {kVBlankClass, kInterruptSpec});
  EXPECT_EQ(bios(0xB0, B0_TEST_EVENT, {ev}), 0u);
  EXPECT_EQ(bios(0xB0, B0_WAIT_EVENT, {ev}), 0u);
  EXPECT_EQ(bios(0xB0, B0_ENABLE_EVENT, {ev}), 1u);
  EXPECT_EQ(word(block + 4), 0x2000u);
  bios(0xB0, B0_DELIVER_EVENT, {kVBlankClass, kInterruptSpec + 1});  // another spec
  EXPECT_EQ(bios(0xB0, B0_TEST_EVENT, {ev}), 0u);
  bios(0xB0, B0_DELIVER_EVENT, {kVBlankClass, kInterruptSpec});
  EXPECT_EQ(word(block + 4), 0x4000u);
  EXPECT_EQ(bios(0xB0, B0_TEST_EVENT, {ev}), 1u);  // and re-armed
  EXPECT_EQ(bios(0xB0, B0_TEST_EVENT, {ev}), 0u);
  bios(0xB0, B0_DELIVER_EVENT, {kVBlankClass, kInterruptSpec});
  EXPECT_EQ(bios(0xB0, B0_WAIT_EVENT, {ev}), 1u);  // already delivered: returns at once
  EXPECT_EQ(word(block + 4), 0x2000u);
  EXPECT_EQ(bios(0xB0, B0_DISABLE_EVENT, {ev}), 1u);
  EXPECT_EQ(word(block + 4), 0x1000u);
  // Handles that name no event are refused.
  EXPECT_EQ(bios(0xB0, B0_TEST_EVENT, {0xF1000010}), 0u);
  EXPECT_EQ(bios(0xB0, B0_ENABLE_EVENT, {0x12340000}), 0u);
}

TEST_F(KernelTest, EventTableFillsUpAndFreesOnClose) {
  for (uint32_t i = 0; i < 16; i++)
    EXPECT_EQ(bios(0xB0, B0_OPEN_EVENT, {0xF0000001, i, kCallMode, 0}), 0xF1000000u | i);
  EXPECT_EQ(bios(0xB0, B0_OPEN_EVENT, {0xF0000001, 99, kCallMode, 0}), 0xFFFFFFFFu);
  EXPECT_EQ(bios(0xB0, B0_CLOSE_EVENT, {0xF1000005}), 1u);
  EXPECT_EQ(bios(0xB0, B0_OPEN_EVENT, {0xF0000001, 99, kCallMode, 0}), 0xF1000005u);
}

TEST_F(KernelTest, ThreadsAreOpenedWithTheirContextAndClosed) {
  uint32_t tcbs = word(0x110);
  uint32_t handles[3];
  for (uint32_t i = 0; i < 3; i++) {
    handles[i] = bios(0xB0, B0_OPEN_THREAD, {0x80020000 + i, 0x801F0000, 0x80018000});
    EXPECT_EQ(handles[i], 0xFF000001u + i);
  }
  EXPECT_EQ(bios(0xB0, B0_OPEN_THREAD, {0x80020000, 0x801F0000, 0}), 0xFFFFFFFFu);  // all four in use
  uint32_t t = tcbs + 192;
  EXPECT_EQ(word(t), 0x4000u);
  EXPECT_EQ(word(t + 0x88), 0x80020000u);          // resume PC
  EXPECT_EQ(word(t + 0x08 + 4 * 29), 0x801F0000u);  // sp
  EXPECT_EQ(word(t + 0x08 + 4 * 30), 0x801F0000u);  // fp
  EXPECT_EQ(word(t + 0x08 + 4 * 28), 0x80018000u);  // gp
  EXPECT_EQ(word(t + 0x94), 0x40000404u);           // RFE leaves IEc and IM2 set; the GTE usable
  EXPECT_EQ(bios(0xB0, B0_CLOSE_THREAD, {handles[0]}), 1u);
  EXPECT_EQ(word(t), 0x1000u);
  EXPECT_EQ(bios(0xB0, B0_CLOSE_THREAD, {0xFF000000}), 0u);  // the running thread
  EXPECT_EQ(bios(0xB0, B0_OPEN_THREAD, {0x80030000, 0x801E0000, 0}), 0xFF000001u);
}

TEST_F(KernelTest, DeliveredEventCallsItsHandler) {
  put_code(kCode, kCountCalls);
  uint32_t ev = bios(0xB0, B0_OPEN_EVENT, {0xF0000010, 0x20, kCallMode, kCode});
  bios(0xB0, B0_DELIVER_EVENT, {0xF0000010, 0x20});
  EXPECT_EQ(word(kData + 0x800), 0u);  // not enabled yet
  bios(0xB0, B0_ENABLE_EVENT, {ev});
  bios(0xB0, B0_DELIVER_EVENT, {0xF0000010, 0x20});
  bios(0xB0, B0_DELIVER_EVENT, {0xF0000010, 0x20});
  EXPECT_EQ(word(kData + 0x800), 2u);
  EXPECT_EQ(bios(0xB0, B0_TEST_EVENT, {ev}), 0u);  // a handler event is not marked
}

TEST_F(KernelTest, InterruptChainsAreEnqueuedAndDequeued) {
  uint32_t a = kData, b = kData + 0x10, chains = word(0x100);
  EXPECT_EQ(word(0x104), 4u * 8u);
  EXPECT_EQ(bios(0xC0, C0_SYS_ENQ_INT_RP, {1, a}), 1u);
  EXPECT_EQ(bios(0xC0, C0_SYS_ENQ_INT_RP, {1, b}), 1u);
  EXPECT_EQ(word(chains + 8), b);  // the newest first
  EXPECT_EQ(word(b), a);
  EXPECT_EQ(bios(0xC0, C0_SYS_DEQ_INT_RP, {1, a}), 1u);
  EXPECT_EQ(word(b), 0u);
  EXPECT_EQ(bios(0xC0, C0_SYS_DEQ_INT_RP, {1, a}), 0u);
  EXPECT_EQ(bios(0xC0, C0_SYS_ENQ_INT_RP, {4, a}), 0u);  // no such priority
}

// The vertical blank taken as an exception: the handler saves the context into the
// current TCB, delivers the event, acknowledges the line and returns with RFE.
TEST_F(KernelTest, VerticalBlankInterruptDeliversItsEvent) {
  uint32_t ev = bios(0xB0, B0_OPEN_EVENT, {kVBlankClass, kInterruptSpec, kMarkMode, 0});
  bios(0xB0, B0_ENABLE_EVENT, {ev});
  cpu.cop0[PSX_COP0_SR] = 0x401;
  cpu.gpr[16] = 0x1234;
  interrupts_irq_raise(PSX_IRQ_VBLANK, 0);
  uint64_t delivered = exception_delivery_counts().irq_deliveries;
  psx_check_interrupts_at(&cpu, 0x80010040);
  EXPECT_EQ(exception_delivery_counts().irq_deliveries, delivered + 1);
  EXPECT_EQ(i_stat & 1, 0u);
  EXPECT_EQ(bios(0xB0, B0_TEST_EVENT, {ev}), 1u);
  uint32_t tcb = word(0x110);
  EXPECT_EQ(word(tcb + 0x88), 0x80010040u);            // EPC
  EXPECT_EQ(word(tcb + 0x08 + 4 * 16), 0x1234u);       // s0 as interrupted
  EXPECT_EQ(word(tcb + 0x94) & 0x3F, 0x04u);           // SR with the mode stack pushed
  EXPECT_EQ(cpu.gpr[16], 0x1234u);
  EXPECT_EQ(cpu.cop0[PSX_COP0_SR] & 0x3F, 0x01u);      // RFE popped it
}

// Interrupt chains run at every interrupt, before the acknowledgement: a verifier that
// answers 0 is all that runs of its entry; a non-zero answer goes to the entry's handler.
TEST_F(KernelTest, InterruptChainsRunTheirVerifiersAndHandlers) {
  put_code(kCode, {
                      0x3C088010,  // lui t0, 0x8010
                      0x8D090800,  // lw t1, 0x800(t0)
                      0x00000000,  // nop
                      0x25290001,  // addiu t1, t1, 1
                      0xAD090800,  // sw t1, 0x800(t0)
                      0x3C091F80,  // lui t1, 0x1F80
                      0x8D291070,  // lw t1, 0x1070(t1): I_STAT
                      0x00000000,  // nop
                      0xAD090808,  // sw t1, 0x808(t0)
                      0x03E00008,  // jr ra
                      0x00001021,  // move v0, zero
                  });
  put_code(kCode + 0x100, {0x03E00008, 0x24020007});              // jr ra; li v0, 7
  put_code(kCode + 0x200, {0x3C088010, 0x03E00008, 0xAD040804});  // lui t0; jr ra; sw a0, 0x804(t0)
  // Entries: {next, handler, verify, 0}.
  put_code(kData, {0, 0, kCode, 0});
  put_code(kData + 0x10, {0, kCode + 0x200, kCode + 0x100, 0});
  bios(0xC0, C0_SYS_ENQ_INT_RP, {0, kData});
  bios(0xC0, C0_SYS_ENQ_INT_RP, {3, kData + 0x10});
  cpu.cop0[PSX_COP0_SR] = 0x401;
  interrupts_irq_raise(PSX_IRQ_VBLANK, 0);
  psx_check_interrupts_at(&cpu, 0x80010040);
  EXPECT_EQ(word(kData + 0x800), 1u);
  EXPECT_EQ(word(kData + 0x808) & 1, 1u);  // still pending while the chains run
  EXPECT_EQ(word(kData + 0x804), 7u);
  EXPECT_EQ(i_stat & 1, 0u);
}

// WaitEvent spins in the kernel with interrupts on until the vertical blank's handler
// marks the event.
TEST_F(KernelTest, WaitEventReturnsAtTheNextVerticalBlank) {
  uint32_t ev = bios(0xB0, B0_OPEN_EVENT, {kVBlankClass, kInterruptSpec, kMarkMode, 0});
  bios(0xB0, B0_ENABLE_EVENT, {ev});
  cpu.cop0[PSX_COP0_SR] = 0x401;
  uint64_t start = psx_get_cycle_count(), raised = exception_delivery_counts().vblank_raises;
  EXPECT_EQ(bios(0xB0, B0_WAIT_EVENT, {ev}), 1u);
  EXPECT_EQ(exception_delivery_counts().vblank_raises, raised + 1);
  EXPECT_LE(psx_get_cycle_count() - start, (uint64_t)g_psx_video_timing.vblank_cycles + 4096);
  EXPECT_EQ(bios(0xB0, B0_TEST_EVENT, {ev}), 0u);  // WaitEvent re-armed it
}

// Calls the console documents as a system error or a jump to address 0 stop with a report
// naming them, numbers past the tables with another; the ones documented as answering 0
// do.
TEST_F(KernelTest, CallOutsideTheTablesStopsWithAReport) {
  EXPECT_DEATH(bios(0xA0, 0x4F), "call A0:4F is a system error");
  EXPECT_DEATH(bios(0xA0, 0x9B), "call A0:9B is a system error");
  EXPECT_DEATH(bios(0xB0, 0x11), "call B0:11 is a system error");
  EXPECT_DEATH(bios(0xB0, 0x2F), "call B0:2F is a system error");
  EXPECT_DEATH(bios(0xB0, 0x5A), "call B0:5A is a system error");
  EXPECT_DEATH(bios(0xC0, 0x0B), "call C0:0B is a system error");
  EXPECT_DEATH(bios(0xA0, 0xB2, {5}), "I/O abort \\(5\\)");
  EXPECT_DEATH(bios(0xB0, 0x5E), "call B0:5E is not provided");
  EXPECT_DEATH(bios(0xC0, 0x1E), "call C0:1E is not provided");
  for (uint32_t n : {0x57u, 0x8Fu, 0xB3u}) EXPECT_EQ(bios(0xA0, n, {5, 6}), 0u) << std::hex << n;
  EXPECT_EQ(bios(0xC0, 0x0E, {5}), 0u);
}

// An exception no interrupt chain takes is unresolved: the kernel reports it, and the A0
// table's entry for it stops the machine with exit status 1.
TEST_F(KernelTest, UnresolvedExceptionStopsWithAReport) {
  put_code(kCode, {0x44000000, 0x03E00008, 0x00000000});  // MFC1 (no COP1 here); jr ra; nop
  cpu.cop0[PSX_COP0_SR] = 0x400;
  EXPECT_EXIT(call(kCode), testing::ExitedWithCode(1),
              "unexpected exception 11 at 0x80180000 \\(cause 0x1000002C\\)[^#]*unresolved exception");
}
