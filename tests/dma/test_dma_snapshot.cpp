// The 253-byte DMA snapshot: layout, restoring in the middle of a list walk, and refusing
// images that cannot be right without touching the live state.
#include <vector>

#include "tests/dma/dma_fixture.h"

namespace {
// The walker record fills bytes 146 to 189, with single-byte fields at its start and 32-bit ones
// from +4 to +40. The offsets are written out by hand, so a layout change has to be repeated here
// or the checks and edits below land on other fields.
constexpr uint32_t kWalkerOffset = 146;
constexpr uint32_t kWalkerPhase = kWalkerOffset + 1;
constexpr uint32_t kWalkerCount = kWalkerOffset + 16;
constexpr uint32_t kWalkerIndex = kWalkerOffset + 20;
constexpr uint32_t kWalkerRank = kWalkerOffset + 40;

// Sizes the buffer from dma_snapshot_bytes(), so comparing two of these vectors compares whole
// images, length included.
std::vector<uint8_t> take_snapshot() {
  std::vector<uint8_t> image(dma_snapshot_bytes());
  dma_snapshot_write(image.data());
  return image;
}

uint32_t le32(const std::vector<uint8_t> &b, uint32_t at) {
  // The top byte is widened to unsigned before its shift; as a promoted int, a value of 0x80 or
  // more would not fit after shifting by 24.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
}
void put_le32(std::vector<uint8_t> &b, uint32_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = (uint8_t)(v >> (8 * i));
}

// Four nodes with payloads and one empty node at 0x4000.
void build_frame_list() {
  // A header holds the payload word count in its top byte and the next node's address in the low
  // 24 bits: 0x02004100 is two words, then on to 0x4100. The five headers and ten payload words
  // make 15, the cycle at which the walk is expected to finish. The last link, 0xFFFFFF, ends the
  // list.
  psx_write_word(0x4000, 0x02004100);
  psx_write_word(0x4100, 0x00004200);
  psx_write_word(0x4200, 0x04004300);
  psx_write_word(0x4300, 0x01004400);
  psx_write_word(0x4400, 0x03FFFFFF);
}

struct Outcome {
  uint64_t done_cycle;
  uint32_t madr, dicr, istat, steps;
  bool operator==(const Outcome &o) const {
    return done_cycle == o.done_cycle && madr == o.madr && dicr == o.dicr && istat == o.istat && steps == o.steps;
  }
};
}  // namespace

class DmaSnapshotTest : public DmaTest {
 protected:
  // Runs channel 2 to its end before reading anything, so the registers, interrupt status and step
  // count all describe the finished walk.
  static Outcome finish_walk() {
    Outcome o;
    o.done_cycle = run_until_done(2);
    o.madr = dma_read(DMA_MADR(2));
    o.dicr = dma_read(DMA_DICR_ADDR);
    o.istat = i_stat;
    GpuOtStats stats;
    dma_debug_get_gpu_ot_stats(&stats);
    o.steps = stats.last_steps;
    return o;
  }
};

TEST_F(DmaSnapshotTest, LayoutHoldsRegistersRecordsAndWalker) {
  EXPECT_EQ(dma_snapshot_bytes(), 253u);
  enable_channel(4);
  enable_channel(2);
  build_frame_list();
  start(4, 0x80010000, 0x00010010, CHCR_BLOCK_FROM_RAM);
  start(2, 0x80004000, 0, CHCR_LIST);
  run(3);
  std::vector<uint8_t> image = take_snapshot();
  // One block of 16 words is 64 bytes, so MADR moves from 0x10000 to 0x10040; the 0x80 segment
  // byte is not kept.
  EXPECT_EQ(le32(image, 4 * 12), 0x10040u) << "channel 4's MADR after its block";
  EXPECT_EQ(le32(image, 84), dma_get_dpcr());
  EXPECT_EQ(image[kWalkerOffset], 1) << "walk active";
  EXPECT_EQ(le32(image, kWalkerOffset + 4), 0x4000u) << "head";
  EXPECT_EQ(le32(image, kWalkerOffset + 36), 3u) << "steps";
  // The rank is signed and stays at -1 until the walk passes an empty node; three cycles cover
  // only the first node's header and its two words.
  EXPECT_EQ(static_cast<int32_t>(le32(image, kWalkerRank)), -1);
  EXPECT_EQ(image[190 + 4 * 9], 1) << "channel 4's delayed completion";
  // With the three cycles already run this fits a delay of 768, or 48 for each of the 16 words.
  EXPECT_EQ(le32(image, 190 + 4 * 9 + 5), 765u) << "its cycles left";
  dma_snapshot_write(nullptr);  // does nothing
}

TEST_F(DmaSnapshotTest, RestoringMidWalkReproducesTheRest) {
  enable_channel(2);
  // With the interrupt enabled, DICR and i_stat take part in the comparison of the two outcomes.
  enable_irq(2);
  build_frame_list();
  start(2, 0x80004000, 0, CHCR_LIST);
  // Three cycles for the first node, one for the empty one, then the third node's header and the
  // first of its four words.
  run(6);  // inside the third node, past the empty one
  std::vector<uint8_t> image = take_snapshot();
  EXPECT_EQ(static_cast<int32_t>(le32(image, kWalkerRank)), 0);
  // The cycle counter is kept by hand next to the image; without putting it back, the second walk
  // would report a later done_cycle.
  uint64_t cycle = psx_cycle_count;
  Outcome first = finish_walk();
  EXPECT_EQ(first.done_cycle, 15u);
  EXPECT_EQ(first.madr, 0x00FFFFFFu);

  // Clears what the first finish raised, so the second has to raise it again to match.
  i_stat = 0;
  psx_cycle_count = cycle;
  EXPECT_EQ(dma_snapshot_validate(image.data(), (uint32_t)image.size()), 1);
  ASSERT_EQ(dma_snapshot_read(image.data(), (uint32_t)image.size()), 1);
  EXPECT_EQ(dma_gpu_linked_list_active(), 1);
  EXPECT_EQ(take_snapshot(), image) << "the image round-trips";
  Outcome again = finish_walk();
  EXPECT_TRUE(again == first);
}

TEST_F(DmaSnapshotTest, RestoringAnIdleImageEndsARunningWalk) {
  // Taken before the channel is enabled, so the restore has to undo the register writes as well as
  // the walk.
  std::vector<uint8_t> idle = take_snapshot();
  enable_channel(2);
  build_frame_list();
  start(2, 0x80004000, 0, CHCR_LIST);
  run(2);
  ASSERT_EQ(dma_snapshot_read(idle.data(), (uint32_t)idle.size()), 1);
  EXPECT_EQ(dma_gpu_linked_list_active(), 0);
  EXPECT_FALSE(busy(2));
  // All ones means that no internal event is pending.
  EXPECT_EQ(dma_cycles_to_internal_event(), 0xFFFFFFFFu);
}

// One field of the image overwritten: a byte (width 1) or a little-endian u32.
struct FieldEdit {
  uint32_t offset;
  uint32_t value;
  int width;
};

struct BadImage {
  const char *name;
  // Bytes added to or cut from the end of the image, after the edits are made.
  int size_delta;
  std::vector<FieldEdit> edits;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const BadImage &c, std::ostream *os) { *os << c.name; }

// WithParamInterface adds the parameter to a fixture that already derives from DmaTest, which
// TEST_P needs.
class DmaRefusedSnapshotTest : public DmaSnapshotTest, public ::testing::WithParamInterface<BadImage> {};

TEST_P(DmaRefusedSnapshotTest, ChangesNothing) {
  const BadImage &bad = GetParam();
  // A state to restore into: another walk and a block transfer.
  enable_channel(2);
  enable_channel(4);
  build_frame_list();
  start(2, 0x80004000, 0, CHCR_LIST);
  run(3);
  std::vector<uint8_t> image = take_snapshot();
  // At this point the walker has count 2 and index 2. Many cases change one field and rely on the
  // others keeping these values.
  ASSERT_EQ(image[kWalkerPhase], 1) << "the edits below start from a walk between two nodes";
  // The live state now moves away from the image: the walk goes on, channel 4 starts and DICR
  // changes. A refused restore that wrote even some of these fields would show up in the
  // comparison with live.
  run(4);
  start(4, 0x80010000, 0x00010010, CHCR_BLOCK_FROM_RAM);
  dma_write(DMA_DICR_ADDR, DICR_MASTER_BIT | 0x7F0000);
  std::vector<uint8_t> live = take_snapshot();
  ASSERT_NE(live, image);

  for (const FieldEdit &e : bad.edits) {
    if (e.width == 1)
      image[e.offset] = (uint8_t)e.value;
    else
      put_le32(image, e.offset, e.value);
  }
  // A delta of -1 wraps in the unsigned sum and still gives 252. Resizing comes last so that the
  // edits index a full image.
  image.resize(image.size() + bad.size_delta);
  EXPECT_EQ(dma_snapshot_validate(image.data(), (uint32_t)image.size()), 0);
  EXPECT_EQ(dma_snapshot_read(image.data(), (uint32_t)image.size()), 0);
  EXPECT_EQ(take_snapshot(), live);
  EXPECT_EQ(dma_gpu_linked_list_active(), 1);
}

constexpr uint32_t kWalkerActive = kWalkerOffset;
constexpr uint32_t kWalkerAccepted = kWalkerOffset + 2;
constexpr uint32_t kWalkerNext = kWalkerOffset + 12;
constexpr uint32_t kWalkerCountdown = kWalkerOffset + 24;
constexpr uint32_t kWalkerNodes = kWalkerOffset + 28;
constexpr uint32_t kWalkerLimit = kWalkerOffset + 32;
// Each record takes 18 bytes, two flags and four 32-bit fields, which leads from 92 to 110, 128
// and then the walker at 146.
constexpr uint32_t kMdecInAsync = 92;  // active, started, total, remaining, accumulated, reserved
constexpr uint32_t kMdecOutAsync = 110;
constexpr uint32_t kCdromAsync = 128;  // active, started, total, remaining, accumulated, start address
// Seven records of 9 bytes run from 190 to the end of the image at 253.
constexpr uint32_t kDelayed = 190;     // seven of: active, words, cycles left

// Each case should break one rule, so transfer cases first set up an otherwise plausible record:
// CreditBeyondTheWordsLeft marks the transfer active with 16 words in total and 16 left, then
// gives it a credit of 17. RankBelowTheStart writes 0xFFFFFFFE, which is -2, one under the
// starting -1. The case names become test names, so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Images, DmaRefusedSnapshotTest,
    ::testing::Values(
        BadImage{"OneByteShort", -1, {}}, BadImage{"OneByteLong", 1, {}},
        BadImage{"IndexBeyondCount", 0, {{kWalkerIndex, 3, 4}}},
        BadImage{"UnknownPhase", 0, {{kWalkerPhase, 4, 1}}},
        BadImage{"CountNoHeaderCarries", 0, {{kWalkerCount, 0x100, 4}}},
        // Walker states no walk reaches: one step later they would send words from
        // beyond the node.
        BadImage{"PayloadPhaseWithoutWords", 0, {{kWalkerPhase, 3, 1}, {kWalkerCount, 0, 4}, {kWalkerIndex, 0, 4}}},
        BadImage{"NodePhaseWithoutWords", 0,
                 {{kWalkerPhase, 2, 1}, {kWalkerCount, 0, 4}, {kWalkerIndex, 0, 4}, {kWalkerCountdown, 0, 4}}},
        BadImage{"PayloadPhaseAtItsEnd", 0, {{kWalkerPhase, 3, 1}}},  // index 2 of 2 words
        BadImage{"ActiveFlagNotABoolean", 0, {{kWalkerActive, 2, 1}}},
        BadImage{"AcceptedFlagNotABoolean", 0, {{kWalkerAccepted, 7, 1}}},
        BadImage{"IdleWalkerInAPhase", 0, {{kWalkerActive, 0, 1}}},
        BadImage{"ActiveWalkerWithoutPhase", 0, {{kWalkerPhase, 0, 1}}},
        BadImage{"RankThatOverflows", 0, {{kWalkerRank, 0x7FFFFFFF, 4}}},
        BadImage{"RankBelowTheStart", 0, {{kWalkerRank, 0xFFFFFFFE, 4}}},
        BadImage{"MoreNodesThanTheLimit", 0, {{kWalkerNodes, 0x40001, 4}}},
        BadImage{"LimitBeyondTheChannels", 0, {{kWalkerLimit, 0x80000, 4}}},
        BadImage{"NextBeyondA24BitLink", 0, {{kWalkerNext, 0x01000000, 4}}},
        BadImage{"CountdownNoStepLeaves", 0, {{kWalkerCountdown, 0xFFFFFFFF, 4}}},
        // Paced transfers and delayed completions.
        BadImage{"TransferFlagNotABoolean", 0, {{kCdromAsync, 3, 1}}},
        BadImage{"TransferStartBeyondRam", 0,
                 {{kCdromAsync, 1, 1}, {kCdromAsync + 2, 16, 4}, {kCdromAsync + 6, 16, 4}, {kCdromAsync + 14, 0x00FFFFF0, 4}}},
        BadImage{"MoreWordsLeftThanInTheTransfer", 0,
                 {{kCdromAsync, 1, 1}, {kCdromAsync + 2, 16, 4}, {kCdromAsync + 6, 17, 4}}},
        BadImage{"IdleTransferWithWords", 0, {{kCdromAsync + 6, 5, 4}}},
        // A cycle credit beyond what the words left cost would move them all at once.
        BadImage{"CreditBeyondTheWordsLeft", 0,
                 {{kMdecInAsync, 1, 1}, {kMdecInAsync + 2, 16, 4}, {kMdecInAsync + 6, 16, 4},
                  {kMdecInAsync + 10, 17, 4}}},
        BadImage{"CreditWithoutBound", 0,
                 {{kMdecOutAsync, 1, 1},
                  {kMdecOutAsync + 2, 0xFFFFFFFF, 4},
                  {kMdecOutAsync + 6, 0xFFFFFFFF, 4},
                  {kMdecOutAsync + 10, 0xFFFFFFFF, 4}}},
        BadImage{"CompletionFlagNotABoolean", 0, {{kDelayed + 9 * 3, 9, 1}}}),
    [](const ::testing::TestParamInfo<BadImage> &info) { return std::string(info.param.name); });

// The size passed is the right one, so only the null pointer can cause the refusal.
TEST_F(DmaSnapshotTest, NullBufferIsRefused) { EXPECT_EQ(dma_snapshot_read(nullptr, 253), 0); }
