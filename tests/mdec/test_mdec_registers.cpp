// The status word after reset and through each command, the control register's reset and
// DMA enables, the output port, and the movie-playing queries.
#include "runtime/core/timing.h"
#include "tests/mdec/mdec_fixture.h"

// Drives the decoder through its control and data registers and compares whole status words, so
// one wrong bit fails a check. Commands go in as words, output comes back by single reads or a
// bulk read, and the bytes are held against a reference decode of the same stream. A debug view
// gives the sizes and counters that the status word does not carry. A test that compares decoded
// bytes loads its tables first, since the reference is computed from the same tables.
TEST_F(MdecTest, StatusAfterResetShowsAnIdleDecoderWithDepth15) {
  EXPECT_EQ(status(), MDEC_STATUS_AFTER_RESET);
  const MdecDebugState s = debug_state();
  EXPECT_EQ(s.dma_in_enabled, 0u);
  EXPECT_EQ(s.dma_out_enabled, 0u);
  EXPECT_EQ(s.last_status, MDEC_STATUS_AFTER_RESET) << "the status word last read";
  control(0x60000000);  // both DMA enables: input ready now shows as a DMA request
  EXPECT_EQ(status(), MDEC_STATUS_AFTER_RESET | 1u << 28);
  control(0x20000000);  // output enable alone: no output, no request
  EXPECT_EQ(status(), MDEC_STATUS_AFTER_RESET);
  EXPECT_EQ(debug_state().dma_out_enabled, 1u);
}

struct CommandCase {
  const char *name;
  uint32_t command;
  // The low half is the parameter count minus one: 32 words give 001Fh, and a command that takes
  // none shows FFFFh at once.
  uint32_t status_collecting;  // right after the command word
  uint32_t words;              // parameter words it takes
  // Rows without parameters put 0 here, and it is not compared for them.
  uint32_t status_after_one;   // after its first parameter word
  uint32_t status_done;        // after its last
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the struct's
// raw bytes.
void PrintTo(const CommandCase &c, std::ostream *os) { *os << c.name; }

class MdecCommandStatus : public MdecTest, public ::testing::WithParamInterface<CommandCase> {};

// A row of zero words skips the loop, so its first and last status describe the same moment and
// must agree. The command 7 row shows where the output bits go: FE000000h has bits 25 to 28 set,
// and they reappear two places lower, as bits 23 to 26 of 8784FFFFh.
TEST_P(MdecCommandStatus, CountsDownTheParameterWordsAndEnds) {
  const CommandCase &c = GetParam();
  send({c.command});
  EXPECT_EQ(status(), c.status_collecting);
  for (uint32_t i = 0; i < c.words; ++i) {
    mdec_write(MDEC_DATA, i == 0 ? 0x0000FE00 : 0xFE00FE00);  // a DC of 0, then end codes
    // With a single parameter the first word would also be the last, and the final status below
    // would apply instead.
    if (i == 0 && c.words > 1) {
      EXPECT_EQ(status(), c.status_after_one);
    }
  }
  EXPECT_EQ(status(), c.status_done);
  EXPECT_EQ(debug_state().busy, 0u);
}

// Bits: 31 output empty, 30 input not ready, 29 busy, 23 bit 15, 24 signed, 25-26 depth,
// 16-18 the current block (4), 0-15 parameter words left minus one (FFFFh: none).
INSTANTIATE_TEST_SUITE_P(
    Commands, MdecCommandStatus,
    ::testing::Values(
        CommandCase{"Decode24", 0x30000002, 0xA4040001, 2, 0xA4040000, 0x8404FFFF},
        CommandCase{"QuantLumaAndChroma", 0x40000001, 0xA004001F, 32, 0xA004001E, 0x8004FFFF},
        CommandCase{"QuantLumaOnly", 0x40000000, 0xA004000F, 16, 0xA004000E, 0x8004FFFF},
        CommandCase{"Scale", 0x60000000, 0xA004001F, 32, 0xA004001E, 0x8004FFFF},
        CommandCase{"DecodeOfNoWords", 0x38000000, 0x8604FFFF, 0, 0, 0x8604FFFF},
        CommandCase{"UnknownZero", 0x00000000, 0x8004FFFF, 0, 0, 0x8004FFFF},
        CommandCase{"UnknownSevenWithOutputBits", 0xFE000000, 0x8784FFFF, 0, 0, 0x8784FFFF}),
    [](const ::testing::TestParamInfo<CommandCase> &info) { return std::string(info.param.name); });

TEST_F(MdecTest, PendingOutputHoldsInputBackUntilDrained) {
  load_tables(ref_standard_tables());
  control(0x60000000);
  const std::vector<uint16_t> stream = ref_random_stream(1, 6);
  // Six blocks make one colour macroblock of 16 by 16 pixels; at two bytes a pixel that is 512
  // bytes.
  send(ref_decode_command(stream, 3, false, false));
  EXPECT_EQ(debug_state().out_size, 512u);
  // Output pending with DMA out enabled (27), busy with more than 128 bytes left (29),
  // input not ready (30), depth 15-bit.
  EXPECT_EQ(status(), 0x6E04FFFFu);
  EXPECT_EQ(mdec_dma_write_ready(), 0);
  EXPECT_EQ(mdec_dma_read_ready(), 1);
  // 95 words take 380 of the 512 bytes and leave 132, one word above the limit for bit 29. The
  // next read lands on exactly 128, where the top byte goes from 6Eh to 4Eh, so the limit itself
  // no longer counts as busy.
  for (int i = 0; i < 95; ++i) mdec_read(MDEC_DATA);
  EXPECT_EQ(status(), 0x6E04FFFFu) << "132 bytes left";
  mdec_read(MDEC_DATA);
  EXPECT_EQ(status(), 0x4E04FFFFu) << "128 bytes left";
  for (int i = 0; i < 32; ++i) mdec_read(MDEC_DATA);
  EXPECT_EQ(status(), 0x9604FFFFu) << "drained: empty, ready, DMA request";
  EXPECT_EQ(mdec_dma_write_ready(), 1);
  EXPECT_EQ(mdec_dma_read_ready(), 0);
  const MdecDebugState s = debug_state();
  // 95 + 1 + 32 reads, which is 512 bytes in words.
  EXPECT_EQ(s.words_read, 128u);
  EXPECT_EQ(s.empty_reads, 0u);
  EXPECT_EQ(s.out_size, 0u) << "the buffer empties when all of it was read";
}

TEST_F(MdecTest, ProcessorCommandRestartsPendingOutput) {
  const RefTables t = ref_standard_tables();
  load_tables(t);
  const std::vector<uint16_t> first = ref_random_stream(2, 6), second = ref_random_stream(3, 6);
  // A starting value, so that decodes run before this point do not matter.
  const uint64_t decodes = mdec_get_decode_count();
  send(ref_decode_command(first, 2, false, false));
  // Takes one of 192 words (768 bytes at 24 bits a pixel). If the other 191 survived the next
  // command, drain() would return more than the second picture.
  mdec_read(MDEC_DATA);
  send(ref_decode_command(second, 2, false, false));
  EXPECT_EQ(drain(), ref_decode(second, t, 2, false, false).out);
  EXPECT_EQ(mdec_get_decode_count(), decodes + 2);
}

TEST_F(MdecTest, DecodeOfNoWordsLeavesTheOutputUntouched) {
  const RefTables t = ref_standard_tables();
  load_tables(t);
  const std::vector<uint16_t> stream = ref_random_stream(4, 6);
  send(ref_decode_command(stream, 3, false, true));
  const uint32_t first = mdec_read(MDEC_DATA);
  const uint64_t decodes = mdec_get_decode_count();
  // Names 24-bit depth while 15-bit signed output is pending; the unread bytes must keep the
  // format they were decoded in.
  send({0x30000000});  // decode, no words
  EXPECT_EQ(mdec_get_decode_count(), decodes) << "it never ran";
  std::vector<uint8_t> rest = drain();
  std::vector<uint8_t> want = ref_decode(stream, t, 3, false, true).out;
  // This has to stop the test on a mismatch: with a longer rest, std::equal below would read past
  // the end of want.
  ASSERT_EQ(rest.size() + 4, want.size());
  EXPECT_EQ(first, want[0] | want[1] << 8 | want[2] << 16 | (uint32_t)want[3] << 24);
  EXPECT_TRUE(std::equal(rest.begin(), rest.end(), want.begin() + 4));
}

TEST_F(MdecTest, ControlResetDropsTheCommandAndOutputButKeepsTheTables) {
  RefTables t = ref_standard_tables();
  t.luma[5] = 60;  // tables other than the start state's
  load_tables(t);
  control(0x60000000);
  const std::vector<uint16_t> stream = ref_random_stream(5, 6);
  send(ref_decode_command(stream, 2, true, false));
  // The command wants 16 words and gets one, so the reset meets a half-received command as well as
  // unread output.
  send({0x38000010, 0x12345678});  // collecting a 15-bit decode, output still pending
  // Bits 29 and 30 are zero in this value, so the same write turns off both enables set above.
  control(0x80000000);
  EXPECT_EQ(status(), MDEC_STATUS_AFTER_RESET) << "idle, empty, DMA enables cleared by bit 31's value";
  const MdecDebugState s = debug_state();
  EXPECT_EQ(s.busy, 0u);
  EXPECT_EQ(s.param_count, 0u);
  EXPECT_EQ(s.out_size, 0u);
  EXPECT_EQ(s.command, 0u);
  send(ref_decode_command(stream, 1, false, false));
  EXPECT_EQ(drain(), ref_decode(stream, t, 1, false, false).out) << "the loaded tables still apply";
}

TEST_F(MdecTest, ReadsOfAnEmptyOutputGiveZeroAndAreCounted) {
  EXPECT_EQ(mdec_read(MDEC_DATA), 0u);
  EXPECT_EQ(mdec_read(MDEC_DATA), 0u);
  MdecDebugState s = debug_state();
  EXPECT_EQ(s.words_read, 2u);
  EXPECT_EQ(s.empty_reads, 2u);
  // The filler shows whether the bulk read writes to the buffer when it has nothing to deliver.
  uint32_t dst[4] = {7, 7, 7, 7};
  EXPECT_EQ(mdec_dma_read_words(dst, 4), 0u);
  EXPECT_EQ(dst[0], 7u);
  EXPECT_EQ(debug_state().empty_reads, 2u) << "the bulk read does not count empty reads";
}

TEST_F(MdecTest, BulkOutputReadTakesWhatIsLeft) {
  const RefTables t = ref_standard_tables();
  load_tables(t);
  const std::vector<uint16_t> stream = ref_random_stream(6, 3);  // three monochrome blocks
  send(ref_decode_command(stream, 1, false, false));
  const std::vector<uint8_t> want = ref_decode(stream, t, 1, false, false).out;
  ASSERT_EQ(want.size(), 192u);
  std::vector<uint32_t> words(64, 0xAAAAAAAA);
  // Asks for 64 words with 192 bytes ready: 192 / 4 = 48 are delivered and counted, and the filler
  // behind them stays.
  EXPECT_EQ(mdec_dma_read_words(words.data(), 64), 48u);
  EXPECT_EQ(words[48], 0xAAAAAAAAu);
  std::vector<uint8_t> bytes(reinterpret_cast<uint8_t *>(words.data()), reinterpret_cast<uint8_t *>(words.data() + 48));
  EXPECT_EQ(bytes, want);
  EXPECT_EQ(debug_state().words_read, 48u);
}

TEST_F(MdecTest, MovieQueriesFollowTheLastColourDecode) {
  EXPECT_EQ(mdec_color_age_cycles(), -1);
  EXPECT_EQ(mdec_recently_active(0), 0) << "no decode yet, even at cycle 0";
  const RefTables t = ref_standard_tables();
  load_tables(t);
  const std::vector<uint16_t> stream = ref_random_stream(7, 6);
  psx_cycle_count = 5000;
  const uint64_t decodes = mdec_get_decode_count();
  send(ref_decode_command(stream, 1, false, false));  // monochrome: not a movie frame
  EXPECT_EQ(mdec_color_age_cycles(), -1);
  drain();
  send(ref_decode_command(stream, 3, false, false));
  EXPECT_EQ(mdec_get_decode_count(), decodes + 2);
  // The console's clock runs at 33.8688 MHz, so 0.005 s is 169344 cycles. The window for argument
  // 0 includes its end: this age still counts, and one cycle more does not.
  psx_cycle_count += 169344;  // 5 ms
  EXPECT_EQ(mdec_color_age_cycles(), 169344);
  EXPECT_EQ(mdec_recently_active(0), 1);
  psx_cycle_count += 1;
  EXPECT_EQ(mdec_recently_active(0), 0);
  EXPECT_EQ(mdec_recently_active(1), 1);
  // The age is now 169344 + 1 + 338688 = 508033, past the window for argument 1.
  psx_cycle_count += 338688;
  EXPECT_EQ(mdec_recently_active(1), 0);
  // The decode was stamped at 5000, so a plain unsigned difference would wrap to a huge age; the
  // query has to answer as if there were no decode.
  psx_cycle_count = 4999;  // the decode lies ahead (time put back)
  EXPECT_EQ(mdec_color_age_cycles(), -1);
  EXPECT_EQ(mdec_recently_active(100), 0);
}
