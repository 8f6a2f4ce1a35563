// Decoded output against the reference written from the formulas, at every depth, and
// the decoder's edge cases: end codes, runs past the block, the 9-bit colour wrap, the
// 15-bit packing, and how the tables load.
#include "tests/mdec/mdec_fixture.h"

struct DepthCase {
  const char *name;
  int depth;
  bool out_signed, bit15;
  uint32_t unit_bytes;  // per macroblock (colour) or block (monochrome)
};

void PrintTo(const DepthCase &c, std::ostream *os) { *os << c.name; }

class MdecDepths : public MdecTest, public ::testing::WithParamInterface<DepthCase> {};

TEST_P(MdecDepths, MacroblocksEqualTheReference) {
  const DepthCase &c = GetParam();
  RefTables t = ref_standard_tables();
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    if (seed == 12) {  // zero quantisation entries: the DC and the AC then scale by 32
      t.luma[0] = t.chroma[0] = 0;
      t.luma[3] = t.chroma[9] = 0;
    }
    load_tables(t);
    const std::vector<uint16_t> stream = ref_random_stream(seed, 6 * 5);
    send(ref_decode_command(stream, c.depth, c.out_signed, c.bit15));
    const RefDecode want = ref_decode(stream, t, c.depth, c.out_signed, c.bit15);
    const uint32_t units = c.depth >= 2 ? 5 : 30;
    ASSERT_EQ(want.blocks_done, units) << seed;
    ASSERT_EQ(want.result, 1u) << seed;
    const MdecDebugState s = debug_state();
    EXPECT_EQ(s.out_size, units * c.unit_bytes) << seed;
    EXPECT_EQ(s.blocks_done, units) << seed;
    EXPECT_EQ(s.blocks_started, 30u) << seed;
    EXPECT_EQ(s.result, 1u) << seed;
    EXPECT_EQ(s.consumed, stream.size()) << seed;
    EXPECT_EQ(s.supplied, stream.size()) << seed;
    EXPECT_EQ(drain(), want.out) << seed;
  }
}

// Depth 0 (4-bit) gives the same 8-bit samples as depth 1.
INSTANTIATE_TEST_SUITE_P(
    Depths, MdecDepths,
    ::testing::Values(DepthCase{"Mono4", 0, false, false, 64}, DepthCase{"Mono4Signed", 0, true, false, 64},
                      DepthCase{"Mono8", 1, false, false, 64}, DepthCase{"Mono8Signed", 1, true, false, 64},
                      DepthCase{"Rgb24", 2, false, false, 768}, DepthCase{"Rgb24Signed", 2, true, false, 768},
                      DepthCase{"Rgb15", 3, false, false, 512}, DepthCase{"Rgb15Bit15", 3, false, true, 512},
                      DepthCase{"Rgb15Signed", 3, true, false, 512},
                      DepthCase{"Rgb15SignedBit15", 3, true, true, 512}),
    [](const ::testing::TestParamInfo<DepthCase> &info) { return std::string(info.param.name); });

TEST_F(MdecTest, DcZeroWithEndCodeIsAFlatBlock) {
  load_tables(ref_standard_tables());
  send(ref_decode_command({0x0000, 0xFE00}, 1, false, false));
  EXPECT_EQ(drain(), std::vector<uint8_t>(64, 0x80));
  send(ref_decode_command({0x0000, 0xFE00}, 1, true, false));
  EXPECT_EQ(drain(), std::vector<uint8_t>(64, 0x00));
}

TEST_F(MdecTest, RunPastTheBlockEndsItAndIsConsumed) {
  const RefTables t = ref_standard_tables();
  load_tables(t);
  // Block 1: DC, one coefficient, then a run of 63 from position 1 (past 63). Block 2: a
  // DC and a coefficient at position 63 (ends without an end code), then block 3's DC.
  const std::vector<uint16_t> stream = {0x0840, 0x0405, 0xFC07, 0x0C10, 0xF803, 0x1002};
  send(ref_decode_command(stream, 1, false, false));
  const MdecDebugState s = debug_state();
  EXPECT_EQ(s.blocks_done, 3u);
  EXPECT_EQ(s.blocks_started, 3u);
  EXPECT_EQ(s.consumed, 6u);
  EXPECT_EQ(s.result, 1u);
  const RefDecode want = ref_decode(stream, t, 1, false, false);
  EXPECT_EQ(want.blocks_done, 3u);
  EXPECT_EQ(drain(), want.out);
}

// Blocks whose samples all saturate at +127 (a large DC) or stay 0.
static std::vector<uint16_t> flat_macroblock(bool cr_max, bool cb_max, bool y_max) {
  std::vector<uint16_t> s;
  for (bool max : {cr_max, cb_max, y_max, y_max, y_max, y_max}) {
    s.push_back(max ? 0x01FF : 0x0000);
    s.push_back(0xFE00);
  }
  return s;
}

TEST_F(MdecTest, ColourSumsWrapInNineBitsBeforeTheClamp) {
  const RefTables t = ref_standard_tables();
  load_tables(t);
  // Y = Cr = Cb = 127: R = 127 + 178 = 305 wraps to -207 and clamps to -128 (dark, not
  // white); G = 127 - 135 = -8; B = 127 + 225 = 352 wraps to -160, clamps to -128.
  send(ref_decode_command(flat_macroblock(true, true, true), 2, false, false));
  std::vector<uint8_t> out = drain();
  ASSERT_EQ(out.size(), 768u);
  for (size_t p = 0; p < 256; ++p) {
    ASSERT_EQ(out[3 * p], 0) << p;
    ASSERT_EQ(out[3 * p + 1], 120) << p;
    ASSERT_EQ(out[3 * p + 2], 0) << p;
  }
  send(ref_decode_command(flat_macroblock(true, true, true), 3, false, false));
  out = drain();
  ASSERT_EQ(out.size(), 512u);
  EXPECT_EQ(out[0] | out[1] << 8, 0x01E0) << "G 120 -> 15";
}

TEST_F(MdecTest, WhiteIn15BitsIsAllOnes) {
  load_tables(ref_standard_tables());
  const struct {
    bool out_signed, bit15;
    uint16_t pixel;
  } cases[] = {{false, false, 0x7FFF}, {false, true, 0xFFFF}, {true, false, 0x3DEF}, {true, true, 0xBDEF}};
  for (const auto &c : cases) {
    send(ref_decode_command(flat_macroblock(false, false, true), 3, c.out_signed, c.bit15));
    const std::vector<uint8_t> out = drain();
    ASSERT_EQ(out.size(), 512u);
    for (size_t p = 0; p < 256; ++p) ASSERT_EQ(out[2 * p] | out[2 * p + 1] << 8, c.pixel) << p;
  }
}

TEST_F(MdecTest, TablesLoadAsTheSnapshotShowsThem) {
  RefTables t = ref_standard_tables();
  for (int k = 0; k < 64; ++k) {
    t.luma[k] = (uint8_t)(k + 1);
    t.chroma[k] = (uint8_t)(200 - k);
    t.scale[k] = (int16_t)(k * 1000 - 32000);
  }
  send(ref_quant_command(t, true));
  std::vector<uint8_t> image = snapshot();
  EXPECT_TRUE(std::equal(t.luma, t.luma + 64, image.begin() + 68));
  EXPECT_TRUE(std::equal(t.chroma, t.chroma + 64, image.begin() + 132));
  // Without bit 0 only the luma table comes, and the chroma table becomes a copy of it.
  for (int k = 0; k < 64; ++k) t.luma[k] = (uint8_t)(3 * k);
  send(ref_quant_command(t, false));
  image = snapshot();
  EXPECT_TRUE(std::equal(t.luma, t.luma + 64, image.begin() + 68));
  EXPECT_TRUE(std::equal(t.luma, t.luma + 64, image.begin() + 132));
  // The scale table as used: transposed, each value shifted right by 3 (arithmetic).
  send(ref_scale_command(t));
  image = snapshot();
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) {
      const size_t at = 196 + 2 * (8 * r + c);
      EXPECT_EQ((int16_t)(image[at] | image[at + 1] << 8), t.scale[8 * c + r] >> 3) << r << "," << c;
    }
}
