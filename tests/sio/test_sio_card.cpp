// Memory-card exchanges on the wire: read, write and identification with their
// checksums, FLAG and end status, and the sector on disk after a write.
#include <cstdio>
#include <filesystem>

#include "runtime/core/hooks.h"
#include "runtime/devices/memcard.h"
#include "runtime/devices/sio.h"
#include "tests/sio/sio_test_util.h"
#include "tests/support/test_support.h"

namespace {

// Sends whole card commands byte by byte through the simulated port and checks every answer the
// card gives. The helpers build read and write requests, and the fixture gives each test a reset
// port and two blank cards in a temporary folder. Answers have the same index as the byte sent
// with them, and an exchange stops at the first byte that is not acknowledged, so the length of
// the result is itself part of the check. A test that must look at the port while a slot is still
// selected writes the control register itself.
std::vector<uint8_t> read_request(uint16_t sector) {
  std::vector<uint8_t> b = {0x81, 'R', 0, 0, (uint8_t)(sector >> 8), (uint8_t)sector, 0, 0, 0, 0};
  // The zeros clock out 128 data bytes, the checksum and the end status: 10 + 128 + 2 = 140 bytes.
  b.resize(b.size() + 128 + 2, 0);
  return b;
}

// XORs both sector bytes with all the data. For sector 0x0102 and data {0x10} that is 0x01 ^ 0x02
// ^ 0x10 = 0x13. Reads and writes use the same sum.
uint8_t checksum(uint16_t sector, const std::vector<uint8_t> &data) {
  uint8_t x = (uint8_t)(sector >> 8) ^ (uint8_t)sector;
  for (uint8_t d : data) x ^= d;
  return x;
}

std::vector<uint8_t> write_request(uint16_t sector, const std::vector<uint8_t> &data, uint8_t sum) {
  // Six bytes of header, the data, its checksum and three zeros that clock out the two acknowledge
  // bytes and the end status, 138 in all for a full sector.
  std::vector<uint8_t> b(6 + data.size() + 4, 0);
  const uint8_t head[6] = {0x81, 'W', 0, 0, (uint8_t)(sector >> 8), (uint8_t)sector};
  std::copy(head, head + 6, b.begin());
  std::copy(data.begin(), data.end(), b.begin() + 6);
  b[6 + data.size()] = sum;
  return b;
}

std::vector<uint8_t> pattern() {
  std::vector<uint8_t> d(128);
  // 7 is odd, so the 128 values all differ, and a sector stored shifted by even one byte would not
  // compare equal.
  for (int i = 0; i < 128; i++) d[i] = (uint8_t)(i * 7 + 3);
  return d;
}

class SioCard : public ::testing::Test {
 protected:
  TempDir dir;
  void SetUp() override {
    sio_test_reset();
    // The folder is empty, so both slots get new blank cards.
    memcard_init_slots(dir.path().c_str(), nullptr);
    ASSERT_TRUE(memcard_is_present(0));
  }
  std::string card_file(int slot) { return dir.file(slot ? "card2.mcd" : "card1.mcd"); }
};

}  // namespace

TEST_F(SioCard, ReadSector0OfABlankCard) {
  std::vector<uint8_t> got = sio_test_exchange(0, read_request(0));
  ASSERT_EQ(got.size(), 140u);
  // The second answer is FLAG, 08 until the card has been written. 5C 5D accept the command, and
  // the two bytes after them repeat the sector number.
  EXPECT_EQ(sio_test_hex({got.begin(), got.begin() + 10}), "FF 08 5A 5D 00 00 5C 5D 00 00");
  EXPECT_EQ(got[10], 'M');
  EXPECT_EQ(got[11], 'C');
  uint8_t frame[128];
  ASSERT_EQ(memcard_read_sector(0, 0, frame), 0);
  EXPECT_TRUE(std::equal(frame, frame + 128, got.begin() + 10));
  EXPECT_EQ(got[138], checksum(0, {frame, frame + 128}));
  EXPECT_EQ(got[139], 0x47);
  EXPECT_EQ(sio_card_protocol_active(), 0);
}

TEST_F(SioCard, ReadBeyondTheLastSector) {
  // 0x0400 is 1024, one past the last sector.
  std::vector<uint8_t> got = sio_test_exchange(0, read_request(0x0400));
  ASSERT_EQ(got.size(), 140u);
  EXPECT_EQ(sio_test_hex({got.begin() + 8, got.begin() + 10}), "04 00");
  for (int i = 10; i < 138; i++) ASSERT_EQ(got[i], 0xFF) << i;
  // An even number of 0xFF bytes cancels out, which leaves the sector bytes: 0x04 ^ 0x00.
  EXPECT_EQ(got[138], 0x04);
  EXPECT_EQ(got[139], 0xFF);
}

TEST_F(SioCard, WriteWithAWrongChecksumIsRefused) {
  std::vector<uint8_t> data = pattern();
  auto before = psx_test_read_file(card_file(0));
  // Flips one bit of a correct sum, so nothing else about the request is wrong.
  std::vector<uint8_t> got = sio_test_exchange(0, write_request(0x40, data, checksum(0x40, data) ^ 1));
  ASSERT_EQ(got.size(), 138u);
  EXPECT_EQ(got.back(), 'N');
  uint8_t frame[128];
  memcard_read_sector(0, 0x40, frame);
  // Sector 0x40 is the first after the card's directory block and is all 0xFF on a blank card,
  // while the pattern would begin with 3.
  EXPECT_EQ(frame[0], 0xFF) << "the image is unchanged";
  EXPECT_EQ(psx_test_read_file(card_file(0)), before);
}

TEST_F(SioCard, AcceptedWriteIsOnDiskWhenTheExchangeEnds) {
  std::vector<uint8_t> data = pattern();
  sio_write(SIO_CTRL, sio_test_select_ctrl(0));
  std::vector<uint8_t> req = write_request(0x41, data, checksum(0x41, data));
  std::vector<uint8_t> got = sio_test_exchange_selected(req);
  ASSERT_EQ(got.size(), 138u);
  EXPECT_EQ(sio_test_hex({got.begin(), got.begin() + 7}), "FF 08 5A 5D 00 00 41");
  // These answer the checksum byte and the three zeros after it; 47 is 'G', the good end status.
  EXPECT_EQ(sio_test_hex({got.end() - 4, got.end()}), "00 5C 5D 47");
  // On disk before the selection even ends.
  auto file = psx_test_read_file(card_file(0));
  ASSERT_EQ(file.size(), 131072u);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), file.begin() + 0x41 * 128));
  sio_write(SIO_CTRL, 0);
  EXPECT_EQ(memcard_last_flush_result(0), 0);
  // FLAG reads 0 from now on, in the next selection too.
  EXPECT_EQ(sio_test_hex(sio_test_exchange(0, {0x81, 'S', 0, 0})), "FF 00 5A 5D");
}

TEST_F(SioCard, WriteBeyondTheLastSectorEndsWithFF) {
  std::vector<uint8_t> data = pattern();
  // The checksum is right, so the FF comes from the sector number alone; a wrong sum would end
  // with 'N'.
  std::vector<uint8_t> got = sio_test_exchange(0, write_request(0x0400, data, checksum(0x0400, data)));
  EXPECT_EQ(got.back(), 0xFF);
}

TEST_F(SioCard, Identification) {
  // Nine bytes are offered but eight answers come back, because the card does not acknowledge the
  // eighth and so ends the exchange.
  EXPECT_EQ(sio_test_hex(sio_test_exchange(0, {0x81, 'S', 0, 0, 0, 0, 0, 0, 0})), "FF 08 5A 5D 04 00 00 80");
}

TEST_F(SioCard, UnknownCommandEndsTheExchange) {
  // The command byte itself goes unacknowledged, so the third byte is not sent.
  EXPECT_EQ(sio_test_hex(sio_test_exchange(0, {0x81, 'X', 0})), "FF FF");
}

TEST_F(SioCard, EmptySlotIsNotAnswered) {
  MemcardSlotConfig cfg = {{nullptr, nullptr}, {1, 0}};
  memcard_init_slots(dir.path().c_str(), &cfg);
  // The single answer belongs to the address byte: with no card to acknowledge it, the exchange
  // stops there.
  EXPECT_EQ(sio_test_hex(sio_test_exchange(1, {0x81, 'S'})), "FF");
  EXPECT_EQ(sio_test_hex(sio_test_exchange(0, {0x81, 'S'})), "FF 08");
}

TEST_F(SioCard, FlagIsKeptPerSlot) {
  std::vector<uint8_t> data = pattern();
  EXPECT_EQ(sio_test_exchange(1, write_request(2, data, checksum(2, data))).back(), 'G');
  // The write to slot 1 must not have cleared the FLAG of slot 0.
  EXPECT_EQ(sio_test_hex(sio_test_exchange(0, {0x81, 'S', 0})), "FF 08 5A");
  EXPECT_EQ(sio_test_hex(sio_test_exchange(1, {0x81, 'S', 0})), "FF 00 5A");
  // A port reset keeps each card's FLAG; a pad exchange in between does not disturb it.
  sio_write(SIO_CTRL, 0x40);
  sio_test_exchange(0, {0x01, 0x42, 0, 0, 0});
  EXPECT_EQ(sio_test_hex(sio_test_exchange(1, {0x81, 'S', 0})), "FF 00 5A");
}

TEST_F(SioCard, CardThenPadInOneSelection) {
  sio_write(SIO_CTRL, sio_test_select_ctrl(0));
  // The card's command ends with its eighth byte, so the 0x01 that follows can address the pad
  // without a new selection.
  EXPECT_EQ(sio_test_hex(sio_test_exchange_selected({0x81, 'S', 0, 0, 0, 0, 0, 0})), "FF 08 5A 5D 04 00 00 80");
  EXPECT_EQ(sio_test_hex(sio_test_exchange_selected({0x01, 0x42, 0, 0, 0})), "FF 41 5A FF FF");
  sio_write(SIO_CTRL, 0);
}

TEST_F(SioCard, FlagSurvivesAPadExchangeAfterTheWriteInTheSameSelection) {
  std::vector<uint8_t> data = pattern();
  sio_write(SIO_CTRL, sio_test_select_ctrl(0));
  EXPECT_EQ(sio_test_exchange_selected(write_request(9, data, checksum(9, data))).back(), 'G');
  EXPECT_EQ(sio_test_hex(sio_test_exchange_selected({0x01, 0x42, 0, 0, 0})), "FF 41 5A FF FF");
  sio_write(SIO_CTRL, 0);
  EXPECT_EQ(sio_test_hex(sio_test_exchange(0, {0x81, 'S', 0})), "FF 00 5A");
}

TEST_F(SioCard, TransactionIsOpenUntilItEndsAndProgressIsCounted) {
  sio_write(SIO_CTRL, sio_test_select_ctrl(0));
  // Read after the selection, so the difference below counts exchanged bytes and nothing else.
  uint32_t seq = sio_get_seq();
  // Four bytes stop the read before its sector number, which leaves the command open.
  sio_test_exchange_selected({0x81, 'R', 0, 0});
  EXPECT_EQ(sio_card_protocol_active(), 1);
  EXPECT_EQ(sio_get_seq(), seq + 4);
  EXPECT_EQ(sio_hold_present_for_card(), 1);
  // Dropping the selection abandons the unfinished command, and the hold goes with it.
  sio_write(SIO_CTRL, 0);
  EXPECT_EQ(sio_card_protocol_active(), 0);
  EXPECT_EQ(sio_hold_present_for_card(), 0);
}

TEST_F(SioCard, FailedFileWriteEndsWithNAndIsRetried) {
  std::vector<uint8_t> data = pattern();
  // Make the card's folder unusable: the write-back cannot replace the file.
  std::string moved = dir.path() + ".moved";
  // A regular file then takes the folder's name, so no file can be created under the card's path.
  std::filesystem::rename(dir.path(), moved);
  {
    std::FILE *f = std::fopen(dir.path().c_str(), "wb");
    ASSERT_TRUE(f);
    std::fclose(f);
  }
  // The checksum is correct, so 'N' here reports the failed file write. The guest learns of the
  // failure inside the same exchange.
  EXPECT_EQ(sio_test_exchange(0, write_request(5, data, checksum(5, data))).back(), 'N');
  EXPECT_EQ(memcard_last_flush_result(0), -1);
  uint8_t frame[128];
  memcard_read_sector(0, 5, frame);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), frame)) << "the image keeps the sector";
  // The folder comes back: the next flush writes the retained sector.
  std::filesystem::remove(dir.path());
  std::filesystem::rename(moved, dir.path());
  // No further write comes from the guest, so the sector reaches the file from the image that was
  // kept in memory.
  memcard_flush(0);
  EXPECT_EQ(memcard_last_flush_result(0), 0);
  auto file = psx_test_read_file(card_file(0));
  EXPECT_TRUE(std::equal(data.begin(), data.end(), file.begin() + 5 * 128));
}

// The card diagnostics see every sector byte the guest reads and each completed read.
TEST_F(SioCard, ReadReportsToTheCardDiagnostics) {
  // The hook lambdas capture nothing, so what they collect has to be static. It would survive a
  // repeated run of the test, which is why it is cleared first.
  static std::vector<uint8_t> armed, summary;
  static int summaries = 0;
  armed.clear();
  summary.clear();
  summaries = 0;
  PsxDebugHooks hooks = {};
  hooks.card_data_writes_arm = [](uint8_t value, int state, uint8_t, uint8_t slot) {
    if (state >= 10 && state <= 12 && slot == 0) armed.push_back(value);
  };
  hooks.card_read_summary_record = [](uint8_t slot, uint8_t command, uint16_t sector, uint8_t, uint8_t index,
                                      const uint8_t *data) {
    summaries++;
    summary = {slot, command, (uint8_t)sector, index, data[0], data[1]};
  };
  psx_hooks_set_debug(&hooks);
  std::vector<uint8_t> got = sio_test_exchange(0, read_request(0));
  // A failed ASSERT returns from the test at once, so the hooks come off before the first one.
  psx_hooks_set_debug(nullptr);
  ASSERT_EQ(got.size(), 140u);
  EXPECT_EQ(summaries, 1);
  // Slot, command, low sector byte, number of data bytes, then the first two bytes of the sector.
  EXPECT_EQ(summary, std::vector<uint8_t>({0, 'R', 0, 128, 'M', 'C'}));
  // The sector's low byte, the 128 data bytes and the checksum.
  ASSERT_EQ(armed.size(), 130u);
  // Index 9 of the answers is the repeated low sector byte, 10 to 137 are the data and 138 is the
  // checksum; the end status at 139 is not reported.
  EXPECT_TRUE(std::equal(armed.begin(), armed.end(), got.begin() + 9));
}
