// The CD-ROM snapshot: a read in progress (a data-ready held back, its release pending)
// saved and restored continues exactly; the due times survive a write and read at the
// same cycle; the older forms restore as their rules say; the lid; the volume matrices;
// and the images the drive refuses, leaving it as it was.
#include <string>
#include <vector>

#include "runtime/support/snap_io.h"
#include "tests/cdrom/cdrom_test_util.h"

static std::vector<uint8_t> cd_image() {
  std::vector<uint8_t> b(cdrom_snapshot_bytes());
  cdrom_snapshot_write(b.data());
  return b;
}

class CdromSnapshot : public CdromTest {
 protected:
  const CdFixtures &fx = cd_fixtures();

  // A double-speed read whose first data-ready was not acknowledged in time: the second
  // is held, and after the acknowledge its release is 500 cycles away.
  void read_with_held_dataready() {
    mount(fx.multi_cue);
    command(0x0E, {0x80});
    ASSERT_EQ(take().irq, 3);
    setloc((int32_t)fx.multi.files.at("SLUS_000.01").lba);
    command(0x06);
    ASSERT_EQ(take().irq, 3);
    ASSERT_EQ(run_until_irq(CD_FIRST_SECTOR_1X), CD_PERIOD_1X);
    run(CD_PERIOD_2X);
    ASSERT_EQ(snap().held_data_ready_flag, 1u);
    ack();
    run(100);
  }
  // What the guest sees over the next sectors: each interrupt's cycles, number and
  // response, and the start of the sector it reads.
  static std::vector<std::string> next_sectors(int n) {
    std::vector<std::string> seen;
    for (int i = 0; i < n; i++) {
      const uint64_t cycles = run_until_irq(2 * CD_FIRST_SECTOR_1X);
      const CdAnswer a = take();
      std::string line = std::to_string(cycles) + " irq " + std::to_string(a.irq) + " [";
      for (uint8_t b : a.bytes) line += std::to_string(b) + " ";
      select(0);
      cdrom_write(CD_R3, 0x80);
      for (uint8_t b : read_fifo(16)) line += std::to_string(b) + ",";
      seen.push_back(line + "]");
    }
    return seen;
  }
};

TEST_F(CdromSnapshot, ReadInProgressContinuesExactlyAfterRestore) {
  read_with_held_dataready();
  ASSERT_EQ(cdrom_snapshot_bytes(), 23744u);
  const std::vector<uint8_t> saved = cd_image();
  // Written and read at the same cycle, every due time comes back.
  ASSERT_EQ(cdrom_snapshot_read(saved.data(), (uint32_t)saved.size()), 1);
  EXPECT_EQ(cd_image(), saved);
  const std::vector<std::string> want = next_sectors(6);

  mount(fx.multi_cue);  // a fresh drive, some time later
  run(12345);
  ASSERT_EQ(cdrom_snapshot_read(saved.data(), (uint32_t)saved.size()), 1);
  EXPECT_EQ(next_sectors(6), want);
}

TEST_F(CdromSnapshot, OlderFormsRestoreAsTheirRulesSay) {
  read_with_held_dataready();
  select(0);
  cdrom_write(CD_R3, 0x80);
  read_fifo(100);  // the guest is 100 bytes into the sector
  setloc(30);      // a Setloc not yet acted on
  const std::vector<uint8_t> full = cd_image();
  EXPECT_EQ(snap_le32(full.data() + 23739), 0x33464443u);
  EXPECT_EQ(full[23743], 1);  // setloc_pending

  // 23,739 bytes: the ring, without the Setloc flag.
  ASSERT_EQ(cdrom_snapshot_read(full.data(), 23739), 1);
  std::vector<uint8_t> now = cd_image();
  EXPECT_EQ(std::vector<uint8_t>(now.begin(), now.begin() + 23739),
            std::vector<uint8_t>(full.begin(), full.begin() + 23739));
  EXPECT_EQ(now[23743], 0);

  // 4,935 bytes: one sector, the FIFO's, in slot 0 and both indexes 0.
  ASSERT_EQ(cdrom_snapshot_read(full.data(), 4935), 1);
  now = cd_image();
  EXPECT_EQ(snap_le32(now.data() + 4939), 0u);  // ring read
  EXPECT_EQ(snap_le32(now.data() + 4943), 0u);  // ring write
  EXPECT_EQ(snap_le32(now.data() + 4951), 0u);  // no held data-ready
  EXPECT_EQ(std::vector<uint8_t>(now.begin() + 4955, now.begin() + 4955 + 2340),
            std::vector<uint8_t>(full.begin() + 65, full.begin() + 65 + 2340));   // slot 0 = the FIFO
  EXPECT_EQ(snap_le32(now.data() + 4955 + 2340), 100u);                           // consumed = FIFO position
  EXPECT_EQ(snap_le32(now.data() + 4955 + 2344), snap_le32(full.data() + 2413));  // size
  for (int slot = 1; slot < 8; slot++) EXPECT_EQ(snap_le32(now.data() + 4955 + 2348 * slot + 2344), 0u) << slot;
}

TEST_F(CdromSnapshot, LidOpenAtTheSaveOpensForTwoSecondsAfterTheLoad) {
  mount(fx.multi_cue);
  cdrom_debug_force_reinsert();
  run(1000);
  const std::vector<uint8_t> saved = cd_image();
  EXPECT_EQ(saved[1] & 0x11, 0x11);
  mount(fx.multi_cue);
  ASSERT_EQ(cdrom_has_disc(), 1);
  ASSERT_EQ(cdrom_snapshot_read(saved.data(), (uint32_t)saved.size()), 1);
  EXPECT_EQ(cdrom_has_disc(), 0);
  run(67737600 - 1);
  EXPECT_EQ(cdrom_has_disc(), 0);
  run(1);
  EXPECT_EQ(cdrom_has_disc(), 1);
}

// The volume matrices travel in the base form's reserved bytes; an image without them
// leaves the drive's as they are.
TEST_F(CdromSnapshot, VolumeMatricesTravelWithTheImage) {
  mount(fx.multi_cue);
  const uint8_t quiet[][3] = {{2, 2, 0x20}, {2, 3, 0x10}, {3, 1, 0x30}, {3, 2, 0x00}, {3, 3, 0x20}};
  for (const auto &w : quiet) {
    select(w[0]);
    cdrom_write(CD_R0 + w[1], w[2]);
  }
  const std::vector<uint8_t> saved = cd_image();
  EXPECT_EQ(snap_le32(saved.data() + 4765), 0x31564443u);  // "CDV1"
  EXPECT_EQ(std::vector<uint8_t>(saved.begin() + 4769, saved.begin() + 4777),
            (std::vector<uint8_t>{0x20, 0x10, 0x00, 0x30, 0x20, 0x10, 0x00, 0x30}));
  CdromTest::SetUp();  // straight-through volumes again
  mount(fx.multi_cue);
  ASSERT_EQ(cdrom_snapshot_read(saved.data(), (uint32_t)saved.size()), 1);
  EXPECT_EQ(cd_image(), saved);

  std::vector<uint8_t> without = saved;
  std::fill(without.begin() + 4765, without.begin() + 4781, 0);
  CdromTest::SetUp();
  mount(fx.multi_cue);
  const std::vector<uint8_t> live = cd_image();
  ASSERT_EQ(cdrom_snapshot_read(without.data(), (uint32_t)without.size()), 1);
  const std::vector<uint8_t> after = cd_image();
  EXPECT_EQ(std::vector<uint8_t>(after.begin() + 4769, after.begin() + 4777),
            std::vector<uint8_t>(live.begin() + 4769, live.begin() + 4777));
  EXPECT_NE(std::vector<uint8_t>(after.begin() + 4769, after.begin() + 4777),
            std::vector<uint8_t>(saved.begin() + 4769, saved.begin() + 4777));
}

TEST_F(CdromSnapshot, RefusesImagesTheDriveCannotRunWith) {
  read_with_held_dataready();
  const std::vector<uint8_t> live = cd_image();
  struct Case {
    const char *what;
    uint32_t offset, value;
  };
  const Case cases[] = {
      {"ring read index 8", 4939, 8},
      {"ring write index 8", 4943, 8},
      {"held slot 8", 4947, 8},
      {"held presentation 502", 4951, 502},
      {"slot larger than a sector", 4955 + 2344, 2341},
      {"slot consumed past its size", 4955 + 2340, 2049},
      {"sector-ring mark", 4935, 0},
      {"last extension mark", 23739, 0},
      {"Setloc flag 2", 23743, 2},
      {"garbage in the reserved bytes", 4777, 1},
      {"register index 4", 0, 4},
      {"parameter count 17", 37, 17},
      {"response count 17", 61, 17},
      {"read position second 60", 4811, 60},
      {"XA history beyond 16 bits", 4860, 0x10000},
      {"instant rate 0", 4891, 0},
      {"flag 2", 4803, 2},
  };
  for (const Case &c : cases) {
    std::vector<uint8_t> bad = live;
    if (c.offset == 23743 || c.offset == 0)
      bad[c.offset] = (uint8_t)c.value;
    else
      snap_put_le32(bad.data() + c.offset, c.value);
    EXPECT_EQ(cdrom_snapshot_validate(bad.data(), (uint32_t)bad.size()), 0) << c.what;
    EXPECT_EQ(cdrom_snapshot_read(bad.data(), (uint32_t)bad.size()), 0) << c.what;
    EXPECT_EQ(cd_image(), live) << c.what;
  }
  for (uint32_t size : {0u, 4934u, 4936u, 23738u, 23740u, 23745u})
    EXPECT_EQ(cdrom_snapshot_validate(live.data(), size), 0) << size;
  EXPECT_EQ(cdrom_snapshot_validate(nullptr, 23744), 0);
  EXPECT_EQ(cd_image(), live);
}

// Out-of-range FIFO size and position inside an accepted image are repaired.
TEST_F(CdromSnapshot, RepairsTheFifoOfAnAcceptedImage) {
  mount(fx.multi_cue);
  std::vector<uint8_t> img = cd_image();
  snap_put_le32(img.data() + 2413, 5000);  // FIFO size
  snap_put_le32(img.data() + 2405, 7);     // position
  ASSERT_EQ(cdrom_snapshot_read(img.data(), (uint32_t)img.size()), 1);
  EXPECT_EQ(snap().data_fifo_size, 0u);
  EXPECT_EQ(snap().data_fifo_pos, 0u);
}
