// The playtest input row: what a VBlank samples from both pad slots, the RAM digest's
// rotating phase, the inputs.csv header, and the row lines the replay must refuse.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runtime/core/memory.h"
#include "runtime/debug/playtest_row.h"
#include "runtime/devices/sio.h"
#include "runtime/devices/sio_pad.h"
#include "tests/debug/debug_fixture.h"

namespace {

using namespace psx_playtest_diagnostic;

// Slot 1 is never configured by the tests here, so the sampled row relies on sio_init, run after
// the base fixture's own setup, to put both pads in a known idle state.
class PlaytestRow : public DebugTest {
 protected:
  void SetUp() override {
    DebugTest::SetUp();
    sio_init();
  }
};

// The digest written out from its description, over the RAM image directly.
uint32_t reference_digest(uint32_t sequence) {
  // FNV-1a's 32-bit basis and prime, applied to a whole word per step instead of a byte.
  uint32_t h = 0x811C9DC5u;
  for (uint32_t i = 0; i < 4096; i++) {
    uint32_t w;
    // Each phase reads one word out of every 512 bytes. Phase 1 takes offsets 4, 516, 1028 and so
    // on, and the last word of phase 127 ends at 127 * 4 + 4095 * 512 + 4 = 2,097,152, so 128
    // phases cover 2 MiB exactly once.
    std::memcpy(&w, g_psx_ram + (sequence % 128) * 4 + i * 512, 4);
    h = (h ^ w) * 16777619u;
    // The multiplication carries changes upward only; this shift brings the high bits back down
    // into the low ones.
    h ^= h >> 15;
  }
  return h;
}

TEST_F(PlaytestRow, SampleReadsBothSlotsAndTheDigest) {
  sio_set_pad_connected(0, 1);
  sio_set_pad_analog(0, 1, 10, 20, 30, 40);
  // Pad words are active low: a pressed button is a cleared bit, so bits 1 and 14 give 0xBFFD.
  sio_set_pad_state_slot(0, (uint16_t) ~((1u << 1) | (1u << 14)));
  // Sequence 129 has phase 129 % 128 = 1, whose first word is at offset 4, so this write takes
  // part in the digest.
  psx_write_word(0x80000004, 0x12345678);
  const InputRow row = sample_input_row(129);
  // The untouched second slot shows the idle values: 65535 for no buttons, analog off, four sticks
  // centred at 128, not connected. The digest sits before the two connected flags.
  const InputRow expected = {
      129, 0xFFFF & ~((1 << 1) | (1 << 14)), 65535, 1, 10, 20, 30, 40, 0, 128, 128, 128, 128, reference_digest(129), 1,
      0};
  EXPECT_EQ(row, expected);
}

TEST_F(PlaytestRow, DigestPhaseRotatesWithTheSequence) {
  // The step 0x8004 is 64 strides of 512 bytes plus one word, so write i lands in phase i. Phases
  // 0 and 1 therefore see different data.
  for (uint32_t i = 0; i < 64; i++) psx_write_word(0x80000000 + i * 0x8004, i * 0x9E3779B9u);
  EXPECT_EQ(ram_digest(0), reference_digest(0));
  EXPECT_EQ(ram_digest(128), ram_digest(0)) << "VBlank 128 reads the words of VBlank 0";
  EXPECT_NE(ram_digest(1), ram_digest(0));
  // A word outside phase 0's stride leaves its digest alone; one inside changes it.
  const uint32_t before = ram_digest(0);
  // 0x204 is 512 + 4, a phase 1 word; 0x200 below is the second word of phase 0.
  psx_write_word(0x80000204, 0xDEADBEEF);
  EXPECT_EQ(ram_digest(0), before);
  psx_write_word(0x80000200, 0xDEADBEEF);
  EXPECT_NE(ram_digest(0), before);
  EXPECT_EQ(ram_digest(0), reference_digest(0));
}

TEST(PlaytestRowText, HeaderAndColumnNames) {
  // An empty plan keeps its line, with the space after the word.
  EXPECT_EQ(input_header("e1", "", "b2"), "# psxvarn-input-v2\n# execution e1\n# plan \n# build b2\n");
  EXPECT_STREQ(input_column_name(kColSequence), "sequence");
  EXPECT_STREQ(input_column_name(kColP1Buttons), "P1 buttons");
  EXPECT_STREQ(input_column_name(7), "P1 ry");
  EXPECT_STREQ(input_column_name(kColRamDigest), "RAM digest");
  EXPECT_STREQ(input_column_name(kColP2Connected), "P2 connected");
}

TEST(PlaytestRowText, WellFormedRowsAreRead) {
  // The digest column takes the full unsigned 32-bit range, so the row's element type must be
  // wider than a signed 32-bit integer.
  const InputRow want = {7, 65531, 65535, 1, 0, 255, 128, 128, 0, 128, 128, 128, 128, 4294967295, 1, 0};
  for (const char *line : {"N 7,65531,65535,1,0,255,128,128,0,128,128,128,128,4294967295,1,0",
                           "N 7,65531,65535,1,0,255,128,128,0,128,128,128,128,4294967295,1,0\r",
                           "N 7,65531,65535,1,0,255,128,128,0,128,128,128,128,4294967295,1,0  "}) {
    InputRow row{};
    std::string why;
    EXPECT_TRUE(parse_input_row(line, &row, &why)) << line << ": " << why;
    EXPECT_EQ(row, want) << line;
  }
}

TEST(PlaytestRowText, MalformedRowsAreRefusedWithTheirLine) {
  struct Case {
    const char *line, *reason;
  };
  // A value that is not a number ends the count, so the row with x reports 15 values. The
  // twenty-digit digest does not fit 64 bits and must still be reported as out of range, not
  // wrapped into a valid number.
  const Case cases[] = {
      {"N 0,65535,65535,0,128,128,128,128,0,128,128,128,128,0,1", "15 values where 16 are expected"},
      {"N 0,65535,65535,0,128,128,128,128,0,128,128,128,128,0,1,0,0", "text after the 16 values"},
      {"N 0,65536,65535,0,128,128,128,128,0,128,128,128,128,0,1,0", "P1 buttons out of range"},
      {"N 0,65535,65535,2,128,128,128,128,0,128,128,128,128,0,1,0", "P1 analog out of range"},
      {"N 0,65535,65535,0,256,128,128,128,0,128,128,128,128,0,1,0", "P1 lx out of range"},
      {"N -1,65535,65535,0,128,128,128,128,0,128,128,128,128,0,1,0", "sequence out of range"},
      {"N 0,65535,65535,0,128,128,128,128,0,128,128,128,128,4294967296,1,0", "RAM digest out of range"},
      {"N 0,65535,65535,0,128,128,128,128,0,128,128,128,128,99999999999999999999,1,0", "RAM digest out of range"},
      {"N 0,65535,65535,0,128,128,128,128,0,128,128,128,128,0,1,x", "15 values where 16 are expected"},
      {"0,65535,65535,0,128,128,128,128,0,128,128,128,128,0,1,0", "no \"N \" row prefix"},
      {"N", "no \"N \" row prefix"},
      {"", "no \"N \" row prefix"},
  };
  for (const Case &c : cases) {
    InputRow row{};
    // A marker value: a parser that filled the row while reading would overwrite it with 0 before
    // finding the bad column.
    row[0] = 42;
    std::string why;
    EXPECT_FALSE(parse_input_row(c.line, &row, &why)) << c.line;
    EXPECT_EQ(why, std::string(c.reason) + " in line \"" + c.line + "\"");
    EXPECT_EQ(row[0], 42) << "a refused line leaves the row alone: " << c.line;
  }
}

}  // namespace
