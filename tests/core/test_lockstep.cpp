// Lockstep comparison: the access trace under the shadow check's strict order (record,
// replay, refusals, overflow, order and count differences), the function-level
// comparison of a translated function against the instructions RAM holds for it, the
// block-level window, and the reports.
#include <cstring>
#include <string>

#include "runtime/core/dirty_ram_tracking.h"
#include "runtime/core/dirty_ram_dispatch.h"
#include "runtime/core/ls_lockstep.h"
#include "runtime/core/memory.h"
#include "tests/core/fixtures/core_fixture.h"

// Records the memory accesses of one run and checks a second run against them, access by access,
// for kind, size, address, value and order. The shadow tests drive recording and replay by hand,
// the segment tests reach them through dirty_ram_dispatch, and the block test through
// ls_at_leader. They share one mode, one replay flag and one trace, so a recording has to end
// before its replay can begin. The fixture resets this state before and after each test.
class Lockstep : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    ls_reset();
  }
  void TearDown() override {
    ls_reset();
    CoreTest::TearDown();
  }
  // Records the accesses `native` makes, then replays `interpreted` against them.
  template <typename N, typename I>
  int shadow(N native, I interpreted, uint32_t *cursor = nullptr, uint32_t *kind = nullptr, uint32_t *pc = nullptr,
             uint32_t *addr = nullptr, uint32_t *expected = nullptr, uint32_t *actual = nullptr) {
    // The steps depend on each other: a replay is refused while recording is still on. The result
    // is 1 when the second run made exactly the recorded accesses and 0 otherwise. The output
    // pointers describe the first difference and may be null.
    EXPECT_EQ(ls_shadow_record_begin(), 1);
    native();
    uint32_t count = 0;
    int saw = 0;
    EXPECT_EQ(ls_shadow_record_end(&count, &saw), 1);
    EXPECT_EQ(ls_shadow_replay_begin(), 1);
    interpreted();
    return ls_shadow_replay_end(cursor, kind, pc, addr, expected, actual);
  }
};

TEST_F(Lockstep, ReplayMatchesTheRecordAndAnswersFromIt) {
  psx_write_word(0x80020000, 0x11111111);
  uint32_t seen = 0;
  EXPECT_EQ(shadow([] { psx_write_word(0x80020004, 0xAB); }, [&] { psx_write_word(0x80020004, 0xAB); }), 1);
  // A replayed write is not performed; a replayed read returns the recorded value, not
  // what memory holds now.
  EXPECT_EQ(psx_read_word(0x80020004), 0xABu) << "the recorded run's write happened";
  // The trace holds one read, so the replayed run already differs at its first access, the write.
  EXPECT_EQ(shadow([] { (void)psx_read_word(0x80020000); },
                   [&] {
                     psx_write_word(0x80020000, 0x22222222);  // memory changes behind the trace
                     seen = psx_read_word(0x80020000);
                   }),
            0)
      << "the extra write is a mismatch";
  // Done without the helper because memory has to change between the end of the recording and the
  // start of the replay.
  ls_shadow_record_begin();
  (void)psx_read_word(0x80020008);  // never written: 0 in memory
  ls_shadow_record_end(nullptr, nullptr);
  psx_host_write_word(0x80020008, 0x5555);
  ls_shadow_replay_begin();
  seen = psx_read_word(0x80020008);
  EXPECT_EQ(ls_shadow_replay_end(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(seen, 0u) << "the recorded value, not memory's";
  // Ending a replay returns both flags to idle, without which a later access would still be
  // treated as replayed.
  EXPECT_EQ(g_ls_mode, 0);
  EXPECT_EQ(g_ls_replay_active, 0);
}

TEST_F(Lockstep, DifferencesAreReportedAtTheFirstDifferingRecord) {
  uint32_t cursor, kind, addr, expected, actual;
  // The same bytes written in another order: the first record differs in address.
  EXPECT_EQ(shadow(
                [] {
                  // Comparison stops at the first record: it holds a write to 0x80020000 while the
                  // replay writes to 0x80020004. The addresses reported are the replay's in addr
                  // and the recorded one in actual.
                  psx_write_word(0x80020000, 1);
                  psx_write_word(0x80020004, 2);
                },
                [] {
                  psx_write_word(0x80020004, 2);
                  psx_write_word(0x80020000, 1);
                },
                &cursor, &kind, nullptr, &addr, &expected, &actual),
            0);
  EXPECT_EQ(kind, 2u) << "write-addr";
  EXPECT_EQ(addr, 0x80020004u);
  EXPECT_EQ(actual, 0x80020000u) << "the recorded address";
  // The same address, another value.
  EXPECT_EQ(shadow([] { psx_write_half(0x80020010, 7); }, [] { psx_write_half(0x80020010, 8); }, &cursor, &kind,
                   nullptr, &addr, &expected, &actual),
            0);
  EXPECT_EQ(kind, 3u) << "write-val";
  // The replayed run is the reference: expected is the value it stored, 8, and actual is the 7 in
  // the record.
  EXPECT_EQ(expected, 8u);
  EXPECT_EQ(actual, 7u);
  // Another size is a different access.
  EXPECT_EQ(shadow([] { (void)psx_read_half(0x80020010); }, [] { (void)psx_read_byte(0x80020010); }, &cursor, &kind),
            0);
  EXPECT_EQ(kind, 1u) << "read-addr";
  // Fewer accesses than recorded: the cursor stays below the count.
  EXPECT_EQ(shadow(
                [] {
                  (void)psx_read_word(0x80020000);
                  (void)psx_read_word(0x80020004);
                },
                [] { (void)psx_read_word(0x80020000); }, &cursor, &kind),
            0);
  // No single access differed, so kind stays 0. Just the cursor, 1 of the 2 recorded accesses,
  // shows that the replay ended early.
  EXPECT_EQ(cursor, 1u);
  EXPECT_EQ(kind, 0u);
  // More than recorded.
  EXPECT_EQ(shadow([] {}, [] { (void)psx_read_word(0x80020000); }, &cursor), 0);
}

TEST_F(Lockstep, ShadowRunsKeepTheirOrder) {
  EXPECT_EQ(ls_shadow_record_end(nullptr, nullptr), 0) << "nothing recording";
  EXPECT_EQ(ls_shadow_replay_end(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(ls_shadow_record_begin(), 1);
  EXPECT_EQ(ls_shadow_record_begin(), 0) << "already recording";
  EXPECT_EQ(ls_shadow_replay_begin(), 0);
  // An exception does not make the recording fail: the end still returns 1 and reports it through
  // the second argument, leaving the caller to decide.
  ls_note_exception_entry();
  int saw = 0;
  EXPECT_EQ(ls_shadow_record_end(nullptr, &saw), 1);
  EXPECT_EQ(saw, 1) << "an exception was entered while recording";
  ASSERT_EQ(ls_shadow_replay_begin(), 1);
  EXPECT_EQ(ls_shadow_record_begin(), 0) << "replaying";
  // Aborting in the middle of a replay has to leave both flags idle, or the recording begun next
  // would be refused.
  ls_shadow_abort();
  EXPECT_EQ(g_ls_mode, 0);
  EXPECT_EQ(g_ls_replay_active, 0);
  // A store with the cache isolated cannot be replayed.
  ASSERT_EQ(ls_shadow_record_begin(), 1);
  // The mark takes effect at the end of the recording, which returns 0, and the replay is then
  // refused too.
  ls_shadow_record_unreplayable();
  EXPECT_EQ(ls_shadow_record_end(nullptr, nullptr), 0);
  EXPECT_EQ(ls_shadow_replay_begin(), 0);
}

TEST_F(Lockstep, TraceHoldsExactly65536Accesses) {
  uint32_t count = 0;
  ASSERT_EQ(ls_shadow_record_begin(), 1);
  for (uint32_t i = 0; i < 65536; i++) (void)psx_read_word(0x80020000);
  EXPECT_EQ(ls_shadow_record_end(&count, nullptr), 1);
  EXPECT_EQ(count, 65536u);
  // A new recording starts the trace from zero even though the previous one was never replayed.
  ASSERT_EQ(ls_shadow_record_begin(), 1);
  for (uint32_t i = 0; i < 65537; i++) (void)psx_read_word(0x80020000);
  // The count stops at the capacity, so 65536 alone does not tell a full trace from an overflowed
  // one; the return value does.
  EXPECT_EQ(ls_shadow_record_end(&count, nullptr), 0) << "the 65,537th access overflowed";
  EXPECT_EQ(count, 65536u);
  EXPECT_EQ(ls_shadow_replay_begin(), 0);
}

TEST_F(Lockstep, SuppressedAndDmaAccessesAreNotRecorded) {
  uint32_t count = 0;
  ASSERT_EQ(ls_shadow_record_begin(), 1);
  ls_suppress_begin();
  (void)psx_read_word(0x80020000);
  ls_suppress_end();
  // Suppression is a depth. If this unmatched end took it below zero, a later begin would no
  // longer bring it above zero.
  ls_suppress_end();  // never below zero
  EXPECT_EQ(g_ls_suppress_record, 0);
  // A DMA depth above zero keeps this write out of the trace. It goes back to 0 before the last
  // read, which is the one access counted.
  memory_set_dma_exec_depth(1);
  psx_write_word(0x80020000, 1);
  memory_set_dma_exec_depth(0);
  (void)psx_read_word(0x80020004);
  ls_shadow_record_end(&count, nullptr);
  EXPECT_EQ(count, 1u);
}

// ---- translated functions against RAM's instructions ----------------------------------------

// The fixture's translated function at 0x80015EC0: addiu sp,sp,-8 / sw ra,4(sp) /
// jal 0x80016000 / addiu a0,zero,5 (a segment that ends at the call).
static const uint32_t kFunction[] = {0x27BDFFF8, 0xAFBF0004, 0x0C005800, 0x24040005,
                                     0x8FBF0004, 0x27BD0008, 0x03E00008, 0x00000000};

// kind, pc and reg are the difference expected. Offsets are in bytes, and 0xFF equals no 4 * i for
// the eight words, so RAM then keeps the function unchanged.
struct SegmentCase {
  const char *what;
  uint32_t offset, word;  // the instruction RAM holds instead (offset 0xFF: none)
  uint32_t kind, pc, reg;
};

class LockstepSegment : public Lockstep, public ::testing::WithParamInterface<SegmentCase> {};

TEST_P(LockstepSegment, TranslatedFunctionIsComparedWithItsText) {
  const SegmentCase &c = GetParam();
  for (uint32_t i = 0; i < 8; i++) {
    uint32_t w = (c.offset == 4 * i) ? c.word : kFunction[i];
    psx_host_write_word(0x80015EC0 + 4 * i, w);
  }
  // RAM becomes the reference text, so the translation still counts as its code.
  uint8_t *image = new uint8_t[kFixtureTextBytes];
  // The copy is taken after the word has been replaced, so the registered text and RAM agree.
  // Taken earlier, it would differ from RAM at that word and the translation would not count as
  // its code.
  std::memcpy(image, memory_get_ram_ptr() + 0x10000, kFixtureTextBytes);
  dirty_ram_register_text_image(0x10000, image, kFixtureTextBytes);
  // The test runs in frame 0, which the window must include for the segment to be compared.
  ls_func_set_window(0, 100);
  // With this stack pointer the function stores ra, 0x80016400, at 0x801FFF00 - 8 + 4 =
  // 0x801FFEFC. Both numbers matter to the cases that alter the store.
  cpu.gpr[29] = 0x801FFF00;
  cpu.gpr[31] = 0x80016400;
  ASSERT_EQ(dirty_ram_dispatch(&cpu, 0x80015EC0, 0), 1);
  EXPECT_EQ(cpu.pc, 0x80016000u) << "the translation ran to its call";
  LsDivergence d;
  LsFuncCounts n;
  ls_func_divergence(&d, &n);
  EXPECT_EQ(n.segments_checked, 1u);
  EXPECT_EQ(d.kind, c.kind) << ls_func_kind_name(d.kind);
  EXPECT_EQ(d.found, c.kind ? 1u : 0u);
  if (c.kind) {
    EXPECT_EQ(d.where, 0x80015EC0u);
    EXPECT_EQ(d.pc, c.pc);
    EXPECT_EQ(d.reg, c.reg);
    EXPECT_EQ(d.trace_n, 1u) << "the one store";
  }
}

// The translation does the same in every case; the replay of RAM differs. 8(sp) stores at
// 0x801FFF00 instead of 0x801FFEFC, and zero is stored in place of 0x80016400. The nop makes no
// access, so the recorded store is left over and is noticed at the segment's end, 0x80016000. The
// a0 case is also found there, when registers are compared: 6 against 5 in register 4.
INSTANTIATE_TEST_SUITE_P(Cases, LockstepSegment,
                         ::testing::Values(SegmentCase{"the same code", 0xFF, 0, LSF_NONE, 0, 0},
                                           SegmentCase{"sw ra,8(sp)", 4, 0xAFBF0008, LSF_WRITE_ADDR, 0x80015EC4, 0},
                                           SegmentCase{"sw zero,4(sp)", 4, 0xAFA00004, LSF_WRITE_VAL, 0x80015EC4, 0},
                                           SegmentCase{"lw ra,4(sp)", 4, 0x8FBF0004, LSF_READ_ADDR, 0x80015EC4, 0},
                                           SegmentCase{"nop", 4, 0, LSF_TRACE_LEFTOVER, 0x80016000, 0},
                                           SegmentCase{"addiu a0,zero,6", 12, 0x24040006, LSF_GPR, 0x80016000, 4},
                                           SegmentCase{"syscall", 4, 0x0000000C, LSF_UNSUPPORTED, 0x80015EC4, 0}),
                         [](const ::testing::TestParamInfo<SegmentCase> &info) {
                           // gtest accepts letters, digits and underscores in a parameter name, so
                           // "sw ra,8(sp)" becomes sw_ra_8_sp_. The texts must stay distinct after
                           // this change.
                           std::string name = info.param.what;
                           for (char &ch : name)
                             if (!isalnum((unsigned char)ch)) ch = '_';
                           return name;
                         });

TEST_F(Lockstep, SegmentsOutsideTheWindowOrRecordOnlyAreNotReplayed) {
  for (uint32_t i = 0; i < 8; i++) psx_host_write_word(0x80015EC0 + 4 * i, kFunction[i]);
  uint8_t *image = new uint8_t[kFixtureTextBytes];
  std::memcpy(image, memory_get_ram_ptr() + 0x10000, kFixtureTextBytes);
  dirty_ram_register_text_image(0x10000, image, kFixtureTextBytes);
  cpu.gpr[29] = 0x801FFF00;
  LsFuncCounts n;
  // The function still runs outside the window; the segment is counted as disabled and not
  // compared.
  ls_func_set_window(5, 9);  // frame 0 is outside
  ASSERT_EQ(dirty_ram_dispatch(&cpu, 0x80015EC0, 0), 1);
  ls_func_divergence(nullptr, &n);
  EXPECT_EQ(n.skipped_disabled, 1u);
  EXPECT_EQ(n.segments_checked, 0u);
  ls_func_set_window(0, 9);
  ls_func_set_record_only(1);
  ASSERT_EQ(dirty_ram_dispatch(&cpu, 0x80015EC0, 0), 1);
  ls_func_divergence(nullptr, &n);
  EXPECT_EQ(n.segments_checked, 1u) << "counted, not replayed";
  // A segment abandoned by a long jump is dropped.
  ASSERT_EQ(ls_func_enter(&cpu, 0x80015EC0), 1);
  // The first leader after entry is where recording is seen to be on, so the abandon below has a
  // recording to drop.
  ls_at_leader(0x80015EC0, &cpu);
  EXPECT_EQ(g_ls_mode, 1);
  // The long jump means ls_func_exit is not reached. Without this call the mode would stay at
  // recording.
  ls_func_abandon();
  EXPECT_EQ(g_ls_mode, 0);
  ls_func_divergence(nullptr, &n);
  EXPECT_EQ(n.skipped_unhandled, 1u);
  // One that saw an exception is not replayed either.
  ls_func_set_record_only(0);
  // Entering again succeeds, which shows that the abandoned segment left nothing open.
  ASSERT_EQ(ls_func_enter(&cpu, 0x80015EC0), 1);
  ls_at_leader(0x80015EC0, &cpu);
  ls_note_exception_entry();
  ls_func_exit(&cpu, 0x80015EC0, 1);
  ls_func_divergence(nullptr, &n);
  EXPECT_EQ(n.skipped_irq, 1u);
}

// ---- block level --------------------------------------------------------------------------------

TEST_F(Lockstep, BlockWindowReplaysEachBlockUpToTheNextLeader) {
  // addiu t0,zero,0x40 / sw t0,0(sp) / addiu t1,zero,1 ; next leader at +12.
  const uint32_t block = 0x80018000;
  // The three instructions take 12 bytes, so the block ends where the next leader is announced.
  // Their store is the second one, at block + 4, which is the pc the report must name.
  psx_host_write_word(block, 0x24080040);
  psx_host_write_word(block + 4, 0xAFA80000);
  psx_host_write_word(block + 8, 0x24090001);
  cpu.gpr[29] = 0x801FFF00;
  ls_set_window(0, 10);
  // The first leader opens the window's recording; there is nothing before it to compare.
  ls_at_leader(block, &cpu);
  EXPECT_EQ(g_ls_mode, 1);
  // What a wrong native block would do: store 0x41.
  psx_write_word(0x801FFF00, 0x41);
  // Reaching the next leader closes the block: the interpreter replays it from RAM and stores 0x40
  // where the trace has 0x41.
  ls_at_leader(block + 12, &cpu);
  LsDivergence d;
  uint64_t checked = 0;
  ls_block_divergence(&d, &checked);
  EXPECT_EQ(checked, 1u);
  ASSERT_EQ(d.found, 1u);
  EXPECT_EQ(d.kind, (uint32_t)LSB_WRITE_VAL);
  EXPECT_EQ(d.where, block);
  EXPECT_EQ(d.pc, block + 4);
  EXPECT_EQ(d.expected, 0x40u);
  EXPECT_EQ(d.actual, 0x41u);
  char json[2048];
  std::string text(json, (size_t)ls_get_diverge_json(json, sizeof json));
  EXPECT_NE(text.find("\"kind\":\"write-val\",\"frame\":0,\"block\":\"0x80018000\",\"pc\":\"0x80018004\""),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\"blocks_checked\":1,\"window\":[0,10]"), std::string::npos) << text;
  // A trace entry gives the access, its size in bytes, the address and the value. The value is the
  // native run's 0x41, not the interpreter's 0x40.
  EXPECT_NE(text.find("\"trace\":[\"W4:801FFF00=00000041\"]"), std::string::npos) << text;
}

TEST_F(Lockstep, ReportsNameKindsAndStopAtTheBufferEnd) {
  EXPECT_STREQ(ls_func_kind_name(LSF_TRACE_LEFTOVER), "trace-leftover");
  // A number outside the known kinds gives "none" and not a null pointer, so the name can be
  // printed directly.
  EXPECT_STREQ(ls_func_kind_name(99), "none");
  EXPECT_STREQ(ls_block_kind_name(LSB_COMPILED_EXTRA_OPS), "compiled-extra-ops");
  EXPECT_STREQ(ls_block_kind_name(10), "none");
  char json[4096];
  // Nothing has been compared since the reset, so this is the report's empty form, with its fields
  // present and zero.
  std::string text(json, (size_t)ls_get_func_json(json, sizeof json));
  EXPECT_EQ(text,
            "{\"found\":0,\"kind\":\"none\",\"frame\":0,\"entry\":\"0x00000000\",\"pc\":\"0x00000000\",\"addr\":"
            "\"0x00000000\",\"interp_expected\":\"0x00000000\",\"compiled_actual\":\"0x00000000\",\"reg\":0,"
            "\"segments_checked\":0,\"skipped_irq\":0,\"skipped_overflow\":0,\"skipped_unhandled\":0,"
            "\"skipped_conflict\":0,\"skipped_disabled\":0,\"window\":[0,0],\"trace_ops\":0,\"replay_ops\":0,"
            "\"steps\":0,\"div_idx\":0,\"trace\":[]}");
  char small[40];
  // The return value is the length actually written, 39 characters and a terminator in 40 bytes,
  // not the length the full report would need.
  int n = ls_get_func_json(small, sizeof small);
  EXPECT_EQ(n, 39);
  EXPECT_EQ(std::strlen(small), 39u);
}
