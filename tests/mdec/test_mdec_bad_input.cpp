// Truncated and malformed run-length streams: the decoder reads only the halfwords it
// received and writes only the output it sized (the sanitizer build checks the bounds:
// the streams here fill their buffers exactly), and what it makes of them equals the
// reference.
#include <set>

#include "tests/mdec/mdec_fixture.h"

class MdecBadInput : public MdecTest {
 protected:
  void SetUp() override {
    MdecTest::SetUp();
    tables_ = ref_standard_tables();
    load_tables(tables_);
  }
  // Decodes through the data port and compares everything with the reference; the
  // reference's result code.
  uint32_t decode_and_compare(const std::vector<uint16_t> &stream, int depth, const std::string &what) {
    send(ref_decode_command(stream, depth, false, true));
    const RefDecode want = ref_decode(stream, tables_, depth, false, true);
    const MdecDebugState s = debug_state();
    EXPECT_EQ(s.result, want.result) << what;
    EXPECT_EQ(s.blocks_done, want.blocks_done) << what;
    EXPECT_EQ(s.blocks_started, want.blocks_started) << what;
    EXPECT_EQ(s.consumed, want.consumed) << what;
    EXPECT_LE(s.consumed, s.supplied) << what;
    EXPECT_EQ(drain(), want.out) << what;
    return want.result;
  }
  RefTables tables_;
};

TEST_F(MdecBadInput, TruncatedStreamsStopAtTheMissingBlock) {
  const std::vector<uint16_t> stream = ref_random_stream(31, 24);
  for (int depth : {1, 2, 3}) {
    std::set<uint32_t> results;
    for (size_t n = 2; n <= stream.size(); n += 2) {
      const std::vector<uint16_t> cut(stream.begin(), stream.begin() + (ptrdiff_t)n);
      results.insert(decode_and_compare(cut, depth, "depth " + std::to_string(depth) + ", " + std::to_string(n)));
    }
    // Colour decodes stop at each block of a macroblock but its first (Cr, 2): a macroblock
    // is begun only while input remains.
    const std::set<uint32_t> want = depth >= 2 ? std::set<uint32_t>{1, 3, 4, 5, 6, 7} : std::set<uint32_t>{1};
    EXPECT_EQ(results, want) << depth;
  }
}

TEST_F(MdecBadInput, GarbageStreamsDecodeWithinTheirBuffers) {
  uint32_t x = 99;
  auto next = [&]() { return (x = x * 1103515245u + 12345u) >> 12; };
  for (uint32_t n : {256u, 512u, 1024u, 4096u})  // rising: each fills a fresh power-of-two buffer
    for (int seed = 0; seed < 4; ++seed) {
      std::vector<uint16_t> stream(n);
      for (uint16_t &h : stream) {
        const uint32_t r = next();
        h = r % 4 == 0 ? 0xFE00 : r % 4 == 1 ? (uint16_t)(0x8000 | (r & 0x7FFF)) : (uint16_t)(r >> 4);
      }
      for (int depth = 0; depth < 4; ++depth)
        decode_and_compare(stream, depth, std::to_string(n) + "/" + std::to_string(seed) + "/" + std::to_string(depth));
    }
}

TEST_F(MdecBadInput, OnlyEndCodes) {
  const std::vector<uint16_t> stream(256, 0xFE00);
  // The last end code is taken as a DC word: one block, then nothing for the next.
  EXPECT_EQ(decode_and_compare(stream, 1, "mono"), 1u);
  EXPECT_EQ(debug_state().blocks_done, 1u);
  EXPECT_EQ(decode_and_compare(stream, 2, "colour"), 3u);
}

TEST_F(MdecBadInput, OutputFillsItsBufferExactly) {
  std::vector<uint16_t> stream;
  for (int b = 0; b < 48; ++b) ref_append_block(&stream, {1, b * 7 - 100, {{0, 3}, {5, -9}}, true});
  decode_and_compare(stream, 3, "eight 15-bit macroblocks: 4,096 bytes");
  stream.resize(0);
  for (int b = 0; b < 64; ++b) ref_append_block(&stream, {2, b - 30, {{1, 40}}, true});
  decode_and_compare(stream, 1, "64 monochrome blocks: 4,096 bytes");
}

TEST_F(MdecBadInput, LargestCommandStaysWithinTheOutputLimit) {
  std::vector<uint16_t> stream;
  while (stream.size() < 2 * 0xFFFF) ref_append_block(&stream, {0, (int)(stream.size() % 700) - 350, {}, true});
  ASSERT_EQ(stream.size(), 0x1FFFEu);
  EXPECT_EQ(decode_and_compare(stream, 2, "0xFFFF words"), 5u) << "the last macroblock stops at Y2";
  EXPECT_EQ(debug_state().blocks_done, 10922u);
}

TEST_F(MdecBadInput, BulkInputInPiecesEqualsOneRun) {
  const std::vector<uint16_t> stream = ref_random_stream(32, 18);
  const std::vector<uint32_t> words = ref_decode_command(stream, 3, false, true);
  size_t at = 0;
  for (uint32_t piece : {1u, 2u, 7u, 1000000u}) {
    const uint32_t n = (uint32_t)std::min<size_t>(piece, words.size() - at);
    EXPECT_EQ(mdec_dma_write_words(words.data() + at, n), n);
    at += n;
  }
  ASSERT_EQ(at, words.size());
  EXPECT_EQ(mdec_dma_write_ready(), 0) << "output pending";
  EXPECT_EQ(mdec_dma_write_words(words.data(), 5), 0u) << "taken only once the output is drained";
  EXPECT_EQ(drain(), ref_decode(stream, tables_, 3, false, true).out);
}
