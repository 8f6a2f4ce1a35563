// The snapshot image: its layout and size, round trips in the middle of a command and of
// the output, the colour-decode age, and images refused without any change.
#include <algorithm>

#include "runtime/core/device.h"
#include "runtime/core/timing.h"
#include "tests/mdec/mdec_fixture.h"

// Saves the decoder's state as a byte image, checks fields at fixed offsets, loads the image back
// and checks that decoding carries on from the same point. An image has a fixed part of 340 bytes,
// followed by the parameters received so far and the output, including bytes already read. Numbers
// are little-endian, and the two helpers here read and patch them so that a test can craft or
// spoil an image. Loading returns 1 on success; a refused image returns 0 and must leave the state
// as it was.
static uint32_t le32(const std::vector<uint8_t> &b, size_t at) {
  // The top byte is cast first because a uint8_t promotes to int, where a value of 80h or more
  // shifted by 24 would reach the sign bit.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
}
// Overwrites four bytes that must already exist: the index is not checked and the vector does not
// grow.
static void put32(std::vector<uint8_t> *b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*b)[at + i] = (uint8_t)(v >> (8 * i));
}

TEST_F(MdecTest, ImageOfTheStartStateHoldsTheRecordInOrder) {
  // The read is what puts a value in the image's last-status field, checked at offset 12.
  status();
  // Enables input alone, so that the two DMA flags differ and swapped offsets would show.
  control(0x40000000);
  const std::vector<uint8_t> image = snapshot();
  ASSERT_EQ(image.size(), 340u);
  EXPECT_EQ(le32(image, 0), 2u) << "version";
  EXPECT_EQ(le32(image, 12), MDEC_STATUS_AFTER_RESET) << "last status";
  EXPECT_EQ(image[62], 3) << "depth";
  EXPECT_EQ(image[63], 4) << "current block";
  EXPECT_EQ(image[66], 1) << "DMA in";
  EXPECT_EQ(image[67], 0) << "DMA out";
  // The 128 quantisation bytes fill offsets 68 to 195; the first and last are checked, and the
  // scale table follows at 196.
  EXPECT_EQ(image[68], 1) << "quantisation starts at 1";
  EXPECT_EQ(image[195], 1);
  EXPECT_EQ(std::count(image.begin() + 196, image.begin() + 324, 0), 128) << "scale all zero";
  // The age is 64 bits wide with its low half first, so -1 reads as two words of ones.
  EXPECT_EQ(le32(image, 332), 0xFFFFFFFFu) << "no colour decode: age -1";
  EXPECT_EQ(le32(image, 336), 0xFFFFFFFFu);
  // The device table carries the same image.
  const PsxDevice *d = psx_device_find("mdec");
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->snapshot_bytes(), 340u);
  std::vector<uint8_t> through_table(340);
  d->snapshot_write(through_table.data());
  EXPECT_EQ(through_table, image);
  EXPECT_EQ(d->snapshot_validate(image.data(), 340), 1);
}

TEST_F(MdecTest, CommandCollectingItsWordsResumesAfterRestore) {
  const RefTables t = ref_standard_tables();
  load_tables(t);
  control(0x60000000);
  const std::vector<uint16_t> stream = ref_random_stream(21, 12);
  const std::vector<uint32_t> words = ref_decode_command(stream, 2, false, false);
  const size_t half = words.size() / 2;
  // The first word is the command itself, so half - 1 parameter words are in: four bytes each in
  // the image, and two halfwords each in the count.
  send(std::vector<uint32_t>(words.begin(), words.begin() + half));
  const std::vector<uint8_t> image = snapshot();
  EXPECT_EQ(image.size(), 340u + 4 * (half - 1));
  EXPECT_EQ(image[64], 1) << "busy";
  EXPECT_EQ(le32(image, 324), 2 * (half - 1)) << "halfwords received";

  // The reset and the signed 15-bit decode leave different state behind, so a field that the load
  // failed to set would show in the comparison below.
  psx_machine_reset();  // anything else in between
  load_tables(ref_standard_tables());
  send(ref_decode_command(ref_random_stream(22, 6), 3, true, true));
  ASSERT_EQ(mdec_snapshot_read(image.data(), (uint32_t)image.size()), 1);
  EXPECT_EQ(snapshot(), image) << "the image restores to itself";
  EXPECT_EQ(status() & 0xFFFF, (uint32_t)(words.size() - half - 1)) << "words still to come, minus one";
  // The rest arrives through the DMA side in one run and runs the command.
  EXPECT_EQ(mdec_dma_write_words(words.data() + half, (uint32_t)(words.size() - half)), words.size() - half);
  EXPECT_EQ(drain(), ref_decode(stream, t, 2, false, false).out);
}

TEST_F(MdecTest, UnreadOutputContinuesAtTheSameWord) {
  const RefTables t = ref_standard_tables();
  load_tables(t);
  const std::vector<uint16_t> stream = ref_random_stream(23, 12);
  send(ref_decode_command(stream, 2, false, false));
  const std::vector<uint8_t> want = ref_decode(stream, t, 2, false, false).out;
  ASSERT_EQ(want.size(), 1536u);
  // Reads 309 words, which is 1236 bytes, and leaves the last 300.
  for (int i = 0; i < (1536 - 300) / 4; ++i) mdec_read(MDEC_DATA);
  const std::vector<uint8_t> image = snapshot();
  EXPECT_EQ(le32(image, 48), 1236u) << "out_pos";
  EXPECT_EQ(le32(image, 328), 1536u) << "out_size";
  ASSERT_EQ(image.size(), 340u + 1536);
  EXPECT_TRUE(std::equal(want.begin(), want.end(), image.begin() + 340)) << "the output with what was read";
  const std::vector<uint8_t> tail(want.end() - 300, want.end());
  EXPECT_EQ(drain(), tail);
  // The drain above used up the output, so the same tail can come back only from the image.
  ASSERT_EQ(mdec_snapshot_read(image.data(), (uint32_t)image.size()), 1);
  EXPECT_EQ(drain(), tail);
}

TEST_F(MdecTest, ShortLastWordFillsTheLowLanes) {
  // A crafted image with six output bytes, four of them read.
  std::vector<uint8_t> image = snapshot();
  image.insert(image.end(), {1, 2, 3, 4, 5, 6});
  // Position, size and appended bytes have to agree: a position past the size, or a size past the
  // data, would get the image refused.
  put32(&image, 48, 4);
  put32(&image, 328, 6);
  ASSERT_EQ(mdec_snapshot_read(image.data(), (uint32_t)image.size()), 1);
  // Bytes 5 and 6 land in bits 0 to 15 and the upper half reads as zero. The short read still
  // finishes the buffer.
  EXPECT_EQ(mdec_read(MDEC_DATA), 0x0605u);
  EXPECT_EQ(debug_state().out_size, 0u);
  EXPECT_EQ(status(), MDEC_STATUS_AFTER_RESET);
}

TEST_F(MdecTest, ColourAgeTravelsAsADistance) {
  load_tables(ref_standard_tables());
  psx_cycle_count = 1000000;
  send(ref_decode_command(ref_random_stream(24, 6), 3, false, false));
  psx_cycle_count += 400000;
  const std::vector<uint8_t> image = snapshot();
  const uint64_t decodes = mdec_get_decode_count();
  EXPECT_EQ(le32(image, 332), 400000u);
  EXPECT_EQ(le32(image, 336), 0u);
  // The clock differs from the one at saving, yet the age must stay 400000, which puts the decode
  // at cycle 4600000 on the new clock. At cycle 300000 below, the same age would fall before cycle
  // 0, so it is dropped.
  psx_cycle_count = 5000000;
  ASSERT_EQ(mdec_snapshot_read(image.data(), (uint32_t)image.size()), 1);
  EXPECT_EQ(mdec_color_age_cycles(), 400000);
  EXPECT_EQ(mdec_get_decode_count(), decodes) << "not part of the image";
  // An age beyond the current cycle, and a version 1 image's 1000, mean none.
  psx_cycle_count = 300000;
  ASSERT_EQ(mdec_snapshot_read(image.data(), (uint32_t)image.size()), 1);
  EXPECT_EQ(mdec_color_age_cycles(), -1);
  // An age of 1000 fits the current cycle 300000, so the version alone decides here: with 1 the
  // age is ignored, and with 2 the same bytes give 1000.
  std::vector<uint8_t> v1 = image;
  put32(&v1, 0, 1);
  put32(&v1, 332, 1000);
  ASSERT_EQ(mdec_snapshot_read(v1.data(), (uint32_t)v1.size()), 1);
  EXPECT_EQ(mdec_color_age_cycles(), -1);
  put32(&v1, 0, 2);
  ASSERT_EQ(mdec_snapshot_read(v1.data(), (uint32_t)v1.size()), 1);
  EXPECT_EQ(mdec_color_age_cycles(), 1000);
}

// One way to damage a valid image. The lambdas in the table capture nothing, so they convert to
// this plain function pointer.
struct RefusalCase {
  const char *name;
  void (*spoil)(std::vector<uint8_t> *image);
};

void PrintTo(const RefusalCase &c, std::ostream *os) { *os << c.name; }

class MdecSnapshotRefusal : public MdecTest, public ::testing::WithParamInterface<RefusalCase> {};

// The image of a decoder collecting a decode command (8 halfwords in) with 64 output bytes.
static std::vector<uint8_t> busy_image() {
  // Eight halfwords take 16 bytes, then come 64 bytes of output.
  std::vector<uint8_t> image(340 + 16 + 64, 0);
  put32(&image, 0, 2);
  put32(&image, 4, 0x30000010);
  // The capacity in halfwords must match the command: 10h words are 32 halfwords.
  put32(&image, 8, 32);
  put32(&image, 48, 16);
  image[62] = 2;
  image[63] = 4;
  image[64] = 1;
  put32(&image, 324, 8);
  put32(&image, 328, 64);
  put32(&image, 332, 0xFFFFFFFF);
  put32(&image, 336, 0xFFFFFFFF);
  return image;
}

TEST_P(MdecSnapshotRefusal, ChangesNothing) {
  std::vector<uint8_t> good = busy_image();
  ASSERT_EQ(mdec_snapshot_validate(good.data(), (uint32_t)good.size()), 1);
  good.push_back(0x77);  // extra bytes are allowed
  ASSERT_EQ(mdec_snapshot_validate(good.data(), (uint32_t)good.size()), 1);
  // The extra byte has to go again: the case that removes one byte would otherwise leave a
  // complete image.
  good.pop_back();

  load_tables(ref_standard_tables());
  // Leaves partly read output in the decoder, so a load that changed something before refusing
  // would show in the second snapshot.
  send(ref_decode_command(ref_random_stream(25, 6), 2, false, false));
  mdec_read(MDEC_DATA);
  const std::vector<uint8_t> before = snapshot();
  std::vector<uint8_t> image = good;
  GetParam().spoil(&image);
  // An empty vector's data() may or may not be null, so null is passed explicitly.
  const uint8_t *data = image.empty() ? nullptr : image.data();
  EXPECT_EQ(mdec_snapshot_validate(data, (uint32_t)image.size()), 0);
  EXPECT_EQ(mdec_snapshot_read(data, (uint32_t)image.size()), 0);
  EXPECT_EQ(snapshot(), before);
}

// Each case breaks the image built above. For example, 20 halfwords need 40 bytes, and with 64 of
// output that is 104, while only 80 follow the fixed part.
INSTANTIATE_TEST_SUITE_P(
    Images, MdecSnapshotRefusal,
    ::testing::Values(
        RefusalCase{"NoData", [](std::vector<uint8_t> *b) { b->clear(); }},
        RefusalCase{"ShorterThanTheHeader", [](std::vector<uint8_t> *b) { b->resize(339); }},
        RefusalCase{"VersionZero", [](std::vector<uint8_t> *b) { put32(b, 0, 0); }},
        RefusalCase{"VersionThree", [](std::vector<uint8_t> *b) { put32(b, 0, 3); }},
        RefusalCase{"OutputPositionPastItsSize", [](std::vector<uint8_t> *b) { put32(b, 48, 65); }},
        RefusalCase{"OutputOver8MiB", [](std::vector<uint8_t> *b) { put32(b, 328, 0x800004); }},
        RefusalCase{"TooManyParameters", [](std::vector<uint8_t> *b) { put32(b, 324, 0x400001); }},
        RefusalCase{"OutputOverrunsTheData", [](std::vector<uint8_t> *b) { b->pop_back(); }},
        RefusalCase{"ParametersOverrunTheData", [](std::vector<uint8_t> *b) { put32(b, 324, 20); }},
        RefusalCase{"FlagNotABit", [](std::vector<uint8_t> *b) { (*b)[61] = 2; }},
        RefusalCase{"DepthPastThree", [](std::vector<uint8_t> *b) { (*b)[62] = 4; }},
        RefusalCase{"BlockPastSeven", [](std::vector<uint8_t> *b) { (*b)[63] = 8; }},
        RefusalCase{"CapacityNotTheCommands", [](std::vector<uint8_t> *b) { put32(b, 8, 0x100000); }},
        RefusalCase{"ParametersAlreadyComplete",
                    [](std::vector<uint8_t> *b) {
                      // Four words are 8 halfwords, and 8 are already in. The capacity matches the
                      // command, but a decoder still collecting cannot have its full count.
                      put32(b, 4, 0x30000004);
                      put32(b, 8, 8);
                    }}),
    [](const ::testing::TestParamInfo<RefusalCase> &info) { return std::string(info.param.name); });
