// The serial port's snapshot image: round trips in mid-exchange, the older forms, and
// images that are refused without touching the live state.
#include <cstring>
#include <functional>

#include "runtime/core/interrupts.h"
#include "runtime/core/mmio.h"
#include "runtime/core/timing.h"
#include "runtime/devices/memcard.h"
#include "runtime/devices/sio.h"
#include "runtime/devices/sio_pad.h"
#include "tests/sio/sio_test_util.h"
#include "tests/support/test_support.h"

namespace {

// A whole image in the current form. The tests change it or pass only its first bytes to stand for
// older forms.
std::vector<uint8_t> snap() {
  std::vector<uint8_t> b(sio_snapshot_bytes());
  sio_snapshot_write(b.data());
  return b;
}

// Writes a value low byte first, as the image stores it: 3 becomes 03 00 00 00. The four bytes
// must lie inside the vector.
void put32(std::vector<uint8_t> &b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) b[at + i] = (uint8_t)(v >> (8 * i));
}

const std::vector<uint8_t> CONFIG_ON = {0x01, 0x43, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00};

// The tests address image fields by plain offsets, so any change to the layout has to be followed
// here. An analog pad with four different stick values is set so that lost or swapped pad state
// shows.
class SioSnapshot : public ::testing::Test {
 protected:
  TempDir dir;
  void SetUp() override {
    sio_test_reset();
    memcard_init_slots(dir.path().c_str(), nullptr);
    sio_set_pad_type(0, PSX_PAD_ANALOG, 0x10, 0x20, 0x30, 0x40);
  }

  // Snapshot at a point of `setup`, finish with `finish`; then restore into a fresh port
  // and finish again: the image and everything the guest sees must match.
  void round_trip(const std::function<void()> &setup, const std::function<std::vector<uint8_t>()> &finish) {
    setup();
    std::vector<uint8_t> image = snap();
    // The clock is noted at the moment of the snapshot, because finishing the exchange moves it
    // on.
    uint64_t at = psx_cycle_count;
    std::vector<uint8_t> first = finish();
    uint32_t irqs_first = i_stat;

    // Wiping the port first means that whatever the second run finds must have come from the
    // image.
    sio_test_reset();
    sio_set_pad_type(0, PSX_PAD_ANALOG, 0x10, 0x20, 0x30, 0x40);
    ASSERT_EQ(sio_snapshot_read(image.data(), (uint32_t)image.size()), 1);
    // Writing the restored state out again must give the same bytes, which also covers fields that
    // finish never touches.
    EXPECT_EQ(snap(), image);
    // The clock and I_STAT are put back by hand, so that the second run starts from the same cycle
    // as the first and sees only its own interrupts.
    psx_cycle_count = at;
    i_stat = 0;
    EXPECT_EQ(sio_test_hex(finish()), sio_test_hex(first));
    EXPECT_EQ(i_stat, irqs_first);
  }
};

}  // namespace

TEST_F(SioSnapshot, SizeAndSections) {
  EXPECT_EQ(sio_snapshot_bytes(), 549u);
  SioSnapshotSections s;
  sio_snapshot_section_ends(&s);
  // Each figure is where a section ends, so the five sections are 10, 24, 437, 58 and 20 bytes
  // long, together 549.
  const uint32_t want[5] = {10, 34, 471, 529, 549};
  for (int i = 0; i < 5; i++) EXPECT_EQ(s.end[i], want[i]) << i;
}

TEST_F(SioSnapshot, RoundTripMidCardReadWithAByteOnTheWireAndAPendingAck) {
  round_trip(
      [] {
        sio_test_exchange(0, CONFIG_ON);
        sio_write(SIO_CTRL, sio_test_select_ctrl(0));
        std::vector<uint8_t> head = {0x81, 'R', 0, 0, 0, 0, 0, 0, 0, 0};
        // Ten bytes of command and address and 30 data bytes, which stops the read well inside the
        // sector.
        head.resize(head.size() + 30, 0);
        sio_test_exchange_selected(head);
        sio_write(SIO_RXTX, 0);
        sio_write(SIO_RXTX, 0);  // buffered behind it
        // At 1100 the first byte has been done for 12 cycles, its acknowledge is due at 1258, and
        // the second byte has 1076 cycles left.
        sio_test_run(1100);      // first done, its ACK pending, the second on the wire
      },
      [] {
        std::vector<uint8_t> seen;
        // Runs exactly to 1258, the first byte's acknowledge.
        sio_test_run(158);
        seen.push_back((uint8_t)i_stat);
        i_stat = 0;
        sio_write(SIO_CTRL, sio_test_select_ctrl(0) | 0x10);
        // What is left of the second byte (1076 less the 158 just run) and then its acknowledge
        // after 170.
        sio_test_run(1076 - 158 + 170);
        seen.push_back((uint8_t)sio_read(SIO_RXTX));
        seen.push_back((uint8_t)i_stat);
        i_stat = 0;
        sio_write(SIO_CTRL, sio_test_select_ctrl(0) | 0x10);
        // 32 of the 128 data bytes have gone, so 96 remain, and then the checksum and the end
        // status.
        std::vector<uint8_t> rest(128 - 32 + 2, 0);
        for (uint8_t b : sio_test_exchange_selected(rest)) seen.push_back(b);
        sio_write(SIO_CTRL, 0);
        // Configuration mode was entered before the card read, so this poll shows that it came
        // back as well.
        for (uint8_t b : sio_test_exchange(0, {0x01, 0x42, 0, 0, 0, 0, 0, 0, 0})) seen.push_back(b);
        return seen;
      });
}

TEST_F(SioSnapshot, RoundTripMidPadPollAndMotorMap) {
  round_trip(
      [] {
        sio_test_exchange(0, CONFIG_ON);
        sio_test_exchange(0, {0x01, 0x4D, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF});
        sio_test_exchange(0, {0x01, 0x44, 0x00, 0x01, 0x03, 0, 0, 0, 0});
        sio_write(SIO_CTRL, sio_test_select_ctrl(0));
        // Three bytes in, the pad is about to take the motor bytes; the snapshot falls right
        // there.
        sio_test_exchange_selected({0x01, 0x42, 0x00});
      },
      [] {
        // The motor bytes arrive only after the restore, so the rumble values come out right only
        // if the motor map came from the image.
        std::vector<uint8_t> seen = sio_test_exchange_selected({0x40, 0x80, 0, 0, 0, 0});
        sio_write(SIO_CTRL, 0);
        uint8_t small, large;
        sio_get_pad_rumble(0, &small, &large);
        seen.push_back(small);
        seen.push_back(large);
        seen.push_back((uint8_t)sio_get_pad_mode_locked(0));
        return seen;
      });
}

TEST_F(SioSnapshot, OldestFormGetsTheStandardMotorMap) {
  sio_test_exchange(0, CONFIG_ON);
  // A map unlike the standard one, so that the check below can tell a default from a value carried
  // over.
  sio_test_exchange(0, {0x01, 0x4D, 0x00, 0xFF, 0xFF, 0x00, 0x01, 0xFF, 0xFF});
  sio_test_exchange(0, {0x01, 0x44, 0x00, 0x01, 0x03, 0, 0, 0, 0});
  std::vector<uint8_t> image = snap();
  // 537 is where the motor map starts, so this form ends just before it.
  ASSERT_EQ(sio_snapshot_read(image.data(), 537), 1);
  std::vector<uint8_t> now = snap();
  // An old image gets 00 01 and FF, not the all-unmapped map of a pad after a reset, so rumble
  // works without the game mapping the motors again.
  EXPECT_EQ(sio_test_hex({now.begin() + 537, now.begin() + 543}), "00 01 FF FF FF FF");
  EXPECT_EQ(now[543], 0);
  EXPECT_EQ(now[544], 0);
  EXPECT_EQ(now[547], 0) << "no lock";
  EXPECT_EQ(now[548], PSX_PAD_ANALOG);
  EXPECT_EQ(std::vector<uint8_t>(now.begin(), now.begin() + 537), std::vector<uint8_t>(image.begin(), image.begin() + 537));
}

TEST_F(SioSnapshot, OlderFormsDeriveTheAnalogCapableType) {
  sio_set_pad_type(0, PSX_PAD_JOGCON, 0x90, 0x80, 0x80, 0x80);
  // The dial is remembered by a poll; setting it alone would leave nothing at offset 545 to look
  // for.
  sio_test_exchange(0, {0x01, 0x42, 0, 0, 0, 0, 0, 0, 0});
  std::vector<uint8_t> image = snap();
  ASSERT_NE(image[545], 0) << "the JogCon remembered its dial";
  // This form lacks the last two bytes, the lock and the analog-capable type; the latter is worked
  // out from the pad type in the image.
  ASSERT_EQ(sio_snapshot_read(image.data(), 547), 1);
  std::vector<uint8_t> now = snap();
  EXPECT_EQ(now[548], PSX_PAD_JOGCON);
  EXPECT_EQ(now[545], image[545]);
  ASSERT_EQ(sio_snapshot_read(image.data(), 545), 1);
  EXPECT_EQ(snap()[545], 0) << "the 545-byte form has no JogCon values";
}

TEST_F(SioSnapshot, ValidatorAcceptsOnlyKnownSizes) {
  std::vector<uint8_t> image = snap();
  // Longer than any length tried, so that even 550 stays within the buffer.
  image.resize(600);
  for (uint32_t len : {549u, 547u, 545u, 537u}) EXPECT_EQ(sio_snapshot_validate(image.data(), len), 1) << len;
  for (uint32_t len : {0u, 10u, 536u, 538u, 548u, 550u}) EXPECT_EQ(sio_snapshot_validate(image.data(), len), 0) << len;
  EXPECT_EQ(sio_snapshot_validate(nullptr, 549), 0);
}

TEST_F(SioSnapshot, ReplyLengthAboveEightLeavesThePadIdle) {
  sio_write(SIO_CTRL, sio_test_select_ctrl(0));
  sio_test_exchange_selected({0x01, 0x42});
  std::vector<uint8_t> image = snap();
  ASSERT_EQ(image[12], 2) << "replying";
  // A reply has at most eight bytes. A larger length does not refuse the image: it is accepted,
  // with the pad idle and the length 0.
  image[28] = 9;
  ASSERT_EQ(sio_snapshot_read(image.data(), 549), 1);
  std::vector<uint8_t> now = snap();
  EXPECT_EQ(now[12], 0);
  EXPECT_EQ(now[28], 0);
}

TEST_F(SioSnapshot, RefusedImagesChangeNothing) {
  sio_write(SIO_CTRL, sio_test_select_ctrl(0));
  sio_test_exchange_selected({0x81, 'R', 0, 0, 0, 1, 0, 0, 0, 0, 0});
  const std::vector<uint8_t> live = snap();
  // The row with data index 128 depends on this phase, as the sector's last index is 127.
  ASSERT_EQ(live[34], 10) << "card data phase";
  // Each row overwrites one field of a valid image, width bytes wide and low byte first, so a
  // refusal can be put down to that field.
  struct Corruption {
    const char *name;
    size_t offset;
    uint32_t value;
    int width;
  };
  const Corruption cases[] = {
      {"pad type", 10, 7, 1},
      {"pad protocol state", 12, 3, 4},
      {"requested pad type", 32, 0x0009, 2},
      {"card slot", 38, 5, 4},
      {"card data index", 175, 200, 4},
      {"card data index at the end in the data phase", 175, 128, 4},
      {"parked data index", 181 + 137, 0xFFFFFFFF, 4},
      {"active device", 467, 3, 4},
      {"negative time on the wire", 480, 0xFFFFFF00, 4},
      {"bus owner", 509, 7, 4},
      {"negative count of bytes on the bus", 513, 0x80000000, 4},
  };
  for (const Corruption &c : cases) {
    std::vector<uint8_t> bad = live;
    if (c.width == 4) put32(bad, c.offset, c.value);
    if (c.width == 2) {
      bad[c.offset] = (uint8_t)c.value;
      bad[c.offset + 1] = (uint8_t)(c.value >> 8);
    }
    if (c.width == 1) bad[c.offset] = (uint8_t)c.value;
    // The row for time on the wire is the one that changes two fields: its negative value is tried
    // together with 1 at offset 475.
    if (c.offset == 480) put32(bad, 475, 1);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(sio_snapshot_validate(bad.data(), 549), 0) << c.name;
    EXPECT_EQ(sio_snapshot_read(bad.data(), 549), 0) << c.name;
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("serial port state refused"), std::string::npos) << c.name;
    // A refusal must come before anything is stored, so the live state is compared whole, still in
    // the middle of its card read.
    EXPECT_EQ(snap(), live) << c.name;
  }
  // The bytes are valid here and only the length is wrong.
  EXPECT_EQ(sio_snapshot_read(live.data(), 548), 0);
  EXPECT_EQ(sio_snapshot_read(nullptr, 549), 0);
}

TEST_F(SioSnapshot, LegacyCountdownAndProgressCounterComeBack) {
  std::vector<uint8_t> image = snap();
  put32(image, 517, 1);
  // Three steps are left until the interrupt, as sio_cycles_to_irq reports below.
  put32(image, 521, 3);
  put32(image, 533, 12345);
  ASSERT_EQ(sio_snapshot_read(image.data(), 549), 1);
  EXPECT_EQ(sio_get_seq(), 12345u);
  EXPECT_EQ(sio_cycles_to_irq(0x80), 3u);
  // Each call takes one step off the countdown even with 0 cycles passed, so the third one raises
  // the interrupt.
  sio_tick(0);
  sio_tick(0);
  EXPECT_EQ(i_stat, 0u);
  sio_tick(0);
  EXPECT_EQ(i_stat & 0x80, 0x80u);
  EXPECT_EQ(sio_peek_stat() & 0x285, 0x285);
  // The acknowledge raised this way is visible to two reads of STAT, like one from a timed byte.
  EXPECT_EQ(sio_peek_ack_visible_reads(), 2);
}

// While the legacy countdown runs, each read of I_STAT moves it: such a read is no quiet
// poll. Once the interrupt is raised, reads of I_STAT change nothing and are.
TEST_F(SioSnapshot, InterruptStatusReadsArePollsOnlyOnceTheLegacyCountdownIsOver) {
  std::vector<uint8_t> image = snap();
  put32(image, 517, 1);
  put32(image, 521, 2);
  ASSERT_EQ(sio_snapshot_read(image.data(), 549), 1);
  // The counts run on from earlier accesses, so the checks work with differences.
  const uint64_t loud = mmio_counts().loud, accesses = mmio_counts().accesses;
  mmio_read32(0x1F801070);
  EXPECT_EQ(i_stat & 0x80, 0u);
  EXPECT_EQ(mmio_counts().loud, loud + 1);
  // The second read takes the countdown from 1 to 0 and already returns the raised bit, so it too
  // changed something and counts as loud.
  EXPECT_EQ(mmio_read32(0x1F801070) & 0x80, 0x80u);
  EXPECT_EQ(mmio_counts().loud, loud + 2);
  mmio_read32(0x1F801070);
  mmio_read8(0x1F801070);
  EXPECT_EQ(mmio_counts().loud, loud + 2);
  EXPECT_EQ(mmio_counts().accesses, accesses + 4);
}

// The count of bytes in a selection only tells the first byte from the rest: restored at
// its largest, the next byte written keeps it there instead of overflowing.
TEST_F(SioSnapshot, ByteCountAtItsLargestDoesNotOverflow) {
  sio_write(SIO_CTRL, sio_test_select_ctrl(0));
  sio_test_exchange_selected({0x01, 0x42});
  std::vector<uint8_t> image = snap();
  put32(image, 513, 0x7FFFFFFF);
  ASSERT_EQ(sio_snapshot_read(image.data(), 549), 1);
  // Sent in the same selection, so the byte would add to the count if it were not held at its
  // limit.
  sio_test_exchange_selected({0x00});
  std::vector<uint8_t> now = snap();
  // Puts the four bytes together low byte first; the cast keeps the top byte from being shifted
  // into the sign bit of an int.
  EXPECT_EQ(now[513] | now[514] << 8 | now[515] << 16 | (uint32_t)now[516] << 24, 0x7FFFFFFFu);
}
