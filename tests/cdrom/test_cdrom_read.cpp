// The read stream: sector timing, delivery through the data FIFO and DMA channel 3,
// whole-sector mode, held and lost data-ready interrupts, and the disc speed setting.
#include "runtime/core/device.h"
#include "runtime/core/machine.h"
#include "runtime/core/memory.h"
#include "runtime/devices/cdrom_internal.h"
#include "runtime/devices/dma.h"
#include "tests/cdrom/cdrom_test_util.h"

namespace {

// DMA channel control with the start bit (24) and the manual trigger bit (28) set. Bit 0 is clear,
// which makes the direction device to RAM.
constexpr uint32_t CHCR_TO_RAM_START = 0x11000000;

// Cuts one 2,352-byte sector, sync pattern included, out of an image file. The offset is lba *
// 2,352 from the file's start, so it suits a file that begins at LBA 0, as the first track's does
// here.
std::vector<uint8_t> raw_sector(const std::string &file, int32_t lba) {
  std::vector<uint8_t> all = psx_test_read_file(file);
  EXPECT_GE(all.size(), (size_t)(lba + 1) * 2352);
  return {all.begin() + lba * 2352, all.begin() + (lba + 1) * 2352};
}

}  // namespace

// Fixture for the read stream, with no disc mounted at first: each test mounts the image it needs.
// The usual order is start_read(), run_until_irq() for the data-ready, take() to read and
// acknowledge it, request_data() to open the sector to the FIFO, then read_fifo() or dma_sector()
// to drain it. Leaving out the take() makes the next sector's interrupt wait, which several tests
// do on purpose.
class CdromRead : public CdromTest {
 protected:
  const CdFixtures &fx = cd_fixtures();
  int32_t file_lba() const { return (int32_t)fx.multi.files.at("SLUS_000.01").lba; }

  // Setmode, Setloc and the read command, each first response acknowledged.
  void start_read(int32_t lba, uint8_t mode, uint8_t cmd = 0x06) {
    command(0x0E, {mode});
    ASSERT_EQ(take().irq, 3);
    setloc(lba);
    command(cmd);
    CdAnswer a = take();
    ASSERT_EQ(a.irq, 3);
    // Status 0x22 is motor on (0x02) plus reading (0x20).
    ASSERT_EQ(a.bytes, std::vector<uint8_t>{0x22});
  }
  // The meaning of register 3 depends on the selected index, so index 0 must be chosen before bit
  // 7 asks for the sector's data.
  static void request_data() {
    select(0);
    cdrom_write(CD_R3, 0x80);
  }
  // The channel must be enabled before it is started. The block count register carries the length
  // in words, and 0 leaves the length to the drive: one sector at its current size.
  static void dma_sector(uint32_t address, uint32_t bcr) {
    enable_channel(3);
    start(3, address, bcr, CHCR_TO_RAM_START);
  }
  static bool dma_busy() { return busy(3); }
  // SHA-256 of the next 2,048 bytes the guest reads from the data FIFO.
  static std::string fifo_sha() {
    std::vector<uint8_t> data = read_fifo(2048);
    return psx_test_sha256_hex(data.data(), data.size());
  }
  // A read at double speed whose first data-ready stays unacknowledged, so that the
  // second sector's is held back.
  void hold_second_sector() {
    mount(fx.multi_cue);
    start_read(file_lba(), 0x80);
    ASSERT_EQ(run_until_irq(CD_FIRST_SECTOR_1X), CD_PERIOD_1X);
    run(CD_PERIOD_2X);
    // The flag tells whether an interrupt is held now; the field without the suffix counts how
    // many have been held so far, so it can grow past 1.
    ASSERT_EQ(snap().held_data_ready_flag, 1u);
    EXPECT_EQ(snap().held_data_ready, 1u);
  }
  static std::vector<uint8_t> ram(uint32_t address, size_t n) {
    // The mask drops the segment bits and keeps the offset within 2 MB of RAM: 0x80010000 becomes
    // 0x10000.
    const uint8_t *p = memory_get_ram_ptr() + (address & 0x1FFFFF);
    return {p, p + n};
  }
};

TEST_F(CdromRead, ReadNDeliversSectorsThroughTheFifoAtTheSectorPeriod) {
  struct Case {
    uint8_t mode;
    // At both speeds the first sector takes two sector periods, later ones a single period. At
    // double speed two periods equal one single-speed period.
    uint64_t first, period;
  } cases[] = {{0x00, CD_FIRST_SECTOR_1X, CD_PERIOD_1X}, {0x80, CD_PERIOD_1X, CD_PERIOD_2X}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mode);
    mount(fx.multi_cue);
    start_read(file_lba(), c.mode);
    for (int i = 0; i < 4; ++i) {
      const uint64_t expected = i == 0 ? c.first : c.period;
      // The argument is just a limit on the wait. The exact match also shows that taking the
      // answer and draining the FIFO use up no guest time here.
      EXPECT_EQ(run_until_irq(2 * CD_FIRST_SECTOR_1X), expected) << "sector " << i;
      // The drive's own interrupt flag is set already, but the line to the interrupt controller
      // follows 5,000 cycles later.
      EXPECT_FALSE(line());
      CdAnswer a = take();
      EXPECT_EQ(a.irq, 1);
      EXPECT_EQ(a.bytes, std::vector<uint8_t>{0x22});
      request_data();
      select(0);
      EXPECT_EQ(cdrom_read(CD_R0) & 0x40, 0x40u) << "data FIFO not empty";
      EXPECT_EQ(fifo_sha(), fx.multi.user_sha256.at(file_lba() + i));
      EXPECT_EQ(cdrom_read(CD_R0) & 0x40, 0u);
      // Reading past the sector's end gives 0 and does not run on into the next sector.
      EXPECT_EQ(cdrom_read(CD_R2), 0u) << "the 2,049th byte";
      EXPECT_EQ(cdrom_get_delivered_lba(), file_lba() + i);
    }
  }
}

// The drive may stay behind guest time while only its reported events lie ahead: idle,
// or reading with every sector taken; not with a data-ready unacknowledged (the consumer
// behind), nor with the lid moving.
TEST_F(CdromRead, TheDriveMayLagOnlyWithItsReportedEventsAhead) {
  const PsxDevice *cd = psx_device_find("cdrom");
  ASSERT_TRUE(cd && cd->may_lag);
  mount(fx.multi_cue);
  EXPECT_EQ(cd->may_lag(), 1) << "idle";
  start_read(file_lba(), 0x80);
  EXPECT_EQ(cd->may_lag(), 1) << "reading";
  ASSERT_EQ(run_until_irq(CD_FIRST_SECTOR_1X), CD_PERIOD_1X);
  EXPECT_EQ(cd->may_lag(), 0) << "a data-ready unacknowledged";
  take();
  EXPECT_EQ(cd->may_lag(), 1) << "the sector taken";
  cdrom_lid_open();
  EXPECT_EQ(cd->may_lag(), 0) << "the lid open";
}

TEST_F(CdromRead, DataReadyInterruptLineFollowsFiveThousandCyclesLater) {
  mount(fx.multi_cue);
  start_read(file_lba(), 0x80);
  ASSERT_EQ(run_until_irq(CD_FIRST_SECTOR_1X), CD_PERIOD_1X);
  // Drops a request still latched from the command responses, which would otherwise pass for the
  // data-ready's.
  clear_line();
  run(4999);
  EXPECT_FALSE(line());
  run(1);
  EXPECT_TRUE(line());
}

TEST_F(CdromRead, ReadNDeliversSectorsByDma) {
  mount(fx.multi_cue);
  EXPECT_EQ(cdrom_dma_sector_word_count(), 512u);
  start_read(file_lba(), 0x80);
  const uint64_t start = psx_cycle_count;
  for (int i = 0; i < 3; ++i) {
    run_until_irq(CD_FIRST_SECTOR_1X);
    // Measured from the start of the read, because the 600 cycles run for each DMA would shorten
    // the single waits. Sector 2 is due at 451,584 + 2 * 225,792 = 903,168.
    EXPECT_EQ(psx_cycle_count - start, CD_PERIOD_1X + i * CD_PERIOD_2X) << "sector " << i;
    EXPECT_EQ(take().irq, 1);
    request_data();
    const uint32_t address = 0x80010000 + 2048 * i;
    dma_sector(address, 0);  // block size from the drive: one sector
    EXPECT_TRUE(dma_busy());
    // Enough for 512 words at one word per cycle.
    run(600);
    EXPECT_FALSE(dma_busy()) << "one word per cycle";
    std::vector<uint8_t> data = ram(address, 2048);
    EXPECT_EQ(psx_test_sha256_hex(data.data(), data.size()), fx.multi.user_sha256.at(file_lba() + i));
  }
}

TEST_F(CdromRead, DmaRunningAcrossSectorsTakesThemWithoutInterrupts) {
  mount(fx.multi_cue);
  start_read(file_lba(), 0x80);
  ASSERT_EQ(run_until_irq(CD_FIRST_SECTOR_1X), CD_PERIOD_1X);
  request_data();
  dma_sector(0x80020000, 3 * 512);  // three sectors; the first interrupt stays unacknowledged
  // The transfer of 1,536 words has to wait for the second and third sectors, which come one and
  // two periods later; the extra 1,000 cycles cover the last sector's 512 words.
  run(2 * CD_PERIOD_2X + 1000);
  EXPECT_FALSE(dma_busy());
  EXPECT_EQ(irq(), 1);
  EXPECT_EQ(snap().held_data_ready, 0u) << "sectors taken by the DMA raise nothing";
  for (int i = 0; i < 3; ++i) {
    std::vector<uint8_t> data = ram(0x80020000 + 2048 * i, 2048);
    EXPECT_EQ(psx_test_sha256_hex(data.data(), data.size()), fx.multi.user_sha256.at(file_lba() + i)) << i;
  }
}

TEST_F(CdromRead, WholeSectorsFromARawImage) {
  mount(fx.multi_cue);
  start_read(file_lba(), 0xA0);
  run_until_irq(CD_FIRST_SECTOR_1X);
  take();
  request_data();
  // 585 words are 2,340 bytes: the raw 2,352 less the 12 sync bytes, which is why the comparison
  // skips 12 bytes of the raw sector.
  EXPECT_EQ(cdrom_dma_sector_word_count(), 585u);
  std::vector<uint8_t> data = read_fifo(2340);
  std::vector<uint8_t> raw = raw_sector(fx.multi.track_files.at(1), file_lba());
  EXPECT_EQ(data, std::vector<uint8_t>(raw.begin() + 12, raw.end()));
  // Header addresses count from 150 frames (two seconds) before LBA 0. At 75 frames a second,
  // 4,500 frames make a minute.
  const int32_t a = file_lba() + 150;
  EXPECT_EQ(data[0], cd_test_bcd(a / 4500));
  EXPECT_EQ(data[2], cd_test_bcd(a % 75));
  EXPECT_EQ(data[3], 2);
  EXPECT_EQ(cdrom_read(CD_R2), 0u);
}

TEST_F(CdromRead, WholeSectorsFromA2048ByteImageGetASynthesisedHeader) {
  mount(fx.iso_path);
  const int32_t lba = (int32_t)fx.iso.files.at("SLUS_000.01").lba;
  start_read(lba, 0xA0);
  run_until_irq(CD_FIRST_SECTOR_1X);
  take();
  request_data();
  // 515 words are 2,060 bytes: a 4-byte header, an 8-byte subheader and 2,048 bytes of user data.
  // The image stores only the user data, so the drive makes up the first 12 bytes: the address in
  // BCD, mode 2 and a zero subheader.
  EXPECT_EQ(cdrom_dma_sector_word_count(), 515u);
  std::vector<uint8_t> data = read_fifo(2060);
  const int32_t a = lba + 150;
  const std::vector<uint8_t> header = {cd_test_bcd(a / 4500), cd_test_bcd(a / 75 % 60), cd_test_bcd(a % 75), 2, 0, 0, 0, 0, 0,
                                       0, 0, 0};
  EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.begin() + 12), header);
  EXPECT_EQ(psx_test_sha256_hex(data.data() + 12, 2048), fx.iso.user_sha256.at(lba));
  EXPECT_EQ(cdrom_read(CD_R2), 0u);
}

TEST_F(CdromRead, UnacknowledgedDataReadyIsHeldThenReleasedWithTheNewestSector) {
  hold_second_sector();
  run(CD_PERIOD_2X);  // third sector: replaces the held one
  EXPECT_EQ(snap().held_data_ready, 2u);
  EXPECT_EQ(snap().lost_data_ready, 1u);
  ack();
  EXPECT_EQ(irq(), 0);
  // An acknowledge does not release the held interrupt at once. It follows exactly 500 cycles
  // later, and 499 + 1 pins down both sides of that.
  run(499);
  EXPECT_EQ(irq(), 0);
  run(1);
  CdAnswer released = take();
  EXPECT_EQ(released.irq, 1);
  EXPECT_EQ(released.bytes, std::vector<uint8_t>{0x22});
  request_data();
  // The data belongs to the third sector: the second was lost when the third took its place.
  EXPECT_EQ(fifo_sha(), fx.multi.user_sha256.at(file_lba() + 2));
}

TEST_F(CdromRead, AHeldDataReadyNeverFollowsANewerSector) {
  hold_second_sector();
  // Stops 200 cycles before the third sector is due.
  run(CD_PERIOD_2X - 200);
  ack();  // the held one would come 500 cycles later, but the third sector comes first
  EXPECT_EQ(run_until_irq(1000), 200u);
  take();
  request_data();
  EXPECT_EQ(fifo_sha(), fx.multi.user_sha256.at(file_lba() + 2));
  // Runs well past the 500-cycle release delay, so a leftover interrupt for the second sector
  // would show.
  run(1000);
  EXPECT_EQ(irq(), 0) << "the older sector is not signalled afterwards";
  EXPECT_EQ(snap().lost_data_ready, 1u);
}

TEST_F(CdromRead, UnconsumedRingSlotsAreOverwrittenAfterEightSectors) {
  mount(fx.multi_cue);
  start_read(0, 0x80);
  // The first sector comes after CD_PERIOD_1X and nine more follow. Ten sectors in eight slots
  // overwrite 10 - 8 = 2.
  run(CD_PERIOD_1X + 9 * CD_PERIOD_2X);  // ten sectors, none taken
  EXPECT_EQ(snap().ring_overwrites, 2u);
  EXPECT_EQ(cdrom_get_delivered_lba(), 9);
}

TEST_F(CdromRead, StopEndsTheStream) {
  mount(fx.multi_cue);
  start_read(0, 0x80);
  run_until_irq(CD_FIRST_SECTOR_1X);
  take();
  command(0x09);
  EXPECT_EQ(take().bytes, std::vector<uint8_t>{0x02});
  // Long enough for the Pause command's completion (INT2) and for several more sectors had the
  // stream gone on; the delivered LBA stays at 0.
  run(CD_PERIOD_1X * 4);
  CdAnswer done = take();
  EXPECT_EQ(done.irq, 2);
  EXPECT_EQ(irq(), 0);
  EXPECT_EQ(cdrom_get_delivered_lba(), 0);
}

TEST_F(CdromRead, ReadWhileReadingContinuesUnlessTheTargetMoved) {
  mount(fx.multi_cue);
  start_read(10, 0x80);
  run_until_irq(CD_FIRST_SECTOR_1X);
  take();
  // Without a new Setloc the repeated read keeps the stream's pace, so the next sector is one
  // period away. After Setloc 40 the start delay of two periods applies again.
  command(0x06);
  take();
  EXPECT_EQ(run_until_irq(CD_FIRST_SECTOR_1X), CD_PERIOD_2X) << "the stream went on";
  take();
  setloc(40);
  command(0x06);
  take();
  EXPECT_EQ(run_until_irq(CD_FIRST_SECTOR_1X), CD_PERIOD_1X) << "restarted at the new target";
  take();
  EXPECT_EQ(cdrom_get_delivered_lba(), 40);
}

TEST_F(CdromRead, DiscSpeedShortensDataReadsButNotXaReads) {
  struct Case {
    int divisor, instant_rate;
    uint8_t mode;
    // Divisor 4 quarters both times: 903,168 / 4 = 225,792 and 451,584 / 4 = 112,896. Mode 0x48
    // reads XA audio, which has to keep console speed. Divisor 0 paces by the instant rate: 32
    // gives 564,480 / 32 = 17,640 cycles, while 4,096 would give about 137 and is raised to the
    // minimum of 500.
    uint64_t first, period;
  } cases[] = {
      {1, 32, 0x00, 903168, 451584}, {4, 32, 0x00, 225792, 112896}, {4, 32, 0x48, 903168, 451584},
      {0, 32, 0x00, 17640, 17640},   {0, 4096, 0x00, 500, 500},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.divisor << " " << c.instant_rate << " " << (int)c.mode);
    mount(fx.multi_cue);
    cdrom_set_game_speed(c.divisor);
    cdrom_set_instant_rate(c.instant_rate);
    EXPECT_EQ(snap().speed_divisor, 1u) << "console speed until the game starts";
    cdrom_notify_game_started();
    start_read(file_lba(), c.mode);
    EXPECT_EQ(run_until_irq(CD_FIRST_SECTOR_1X), c.first);
    take();
    EXPECT_EQ(run_until_irq(CD_FIRST_SECTOR_1X), c.period);
    take();
  }
  // The instant rate is clamped to 1 through 4,096.
  cdrom_set_instant_rate(0);
  EXPECT_EQ(cdrom_get_instant_rate(), 1);
  cdrom_set_instant_rate(100000);
  EXPECT_EQ(cdrom_get_instant_rate(), 4096);
}

TEST_F(CdromRead, FastDriveWaitsForASlowConsumerAtMostOneSectorPeriod) {
  mount(fx.multi_cue);
  cdrom_set_speed(4);
  start_read(file_lba(), 0x00);
  ASSERT_EQ(run_until_irq(CD_FIRST_SECTOR_1X), 225792u);
  // The second sector falls due after 112,896 cycles, but the first is still unacknowledged, so
  // the drive delays it instead of holding its interrupt.
  run(112896 + 16384);
  EXPECT_EQ(snap().held_data_ready, 0u) << "waiting for the guest";
  EXPECT_GT(snap().consumer_hold_waits, 0u);
  run(CD_PERIOD_1X);
  EXPECT_EQ(snap().held_data_ready, 1u) << "then the sector comes anyway";
}

TEST_F(CdromRead, SeeksOnAMultiTrackDisc) {
  mount(fx.multi_cue);
  const int32_t track3 = (int32_t)fx.multi.tracks.at(2).start_lba;
  setloc(track3);
  command(0x15);
  // Motor on (0x02) plus seeking (0x40).
  EXPECT_EQ(take().bytes, std::vector<uint8_t>{0x42});
  EXPECT_EQ(run_until_irq(2000000), 1806336u) << "far seek";
  EXPECT_EQ(take().bytes, std::vector<uint8_t>{0x22});
  // GetlocL before a sector was read answers the read position; GetlocP the same time.
  const int32_t a = track3 + 150;
  const std::vector<uint8_t> abs = {cd_test_bcd(a / 4500), cd_test_bcd(a / 75 % 60), cd_test_bcd(a % 75)};
  command(0x10);
  EXPECT_EQ(take().bytes, (std::vector<uint8_t>{abs[0], abs[1], abs[2], 0x02, 0, 0, 0, 0}));
  command(0x11);
  EXPECT_EQ(take().bytes, (std::vector<uint8_t>{0x01, 0x01, cd_test_bcd(track3 / 4500), cd_test_bcd(track3 / 75 % 60),
                                                cd_test_bcd(track3 % 75), abs[0], abs[1], abs[2]}));
  setloc(track3 + 10);
  command(0x16);
  EXPECT_EQ(take().irq, 3);
  EXPECT_EQ(run_until_irq(2000000), 2048u) << "near seek";
  take();
  // Seek delays follow the disc speed.
  struct Case {
    int divisor;
    int32_t target;
    // Each seek starts where the previous one ended, so the order matters: from track 3 to 0 is
    // far, then 10 and 20 are near. Halving gives 1,806,336 / 2 = 903,168 and 2,048 / 2 = 1,024;
    // 2,048 / 8 = 256 is raised to the minimum of 500.
    uint64_t delay;
  } cases[] = {{2, 0, 903168}, {2, 10, 1024}, {8, 20, 500}};
  for (const Case &c : cases) {
    cdrom_set_speed(c.divisor);
    setloc(c.target);
    command(0x15);
    take();
    EXPECT_EQ(run_until_irq(2000000), c.delay) << c.divisor;
    take();
  }
}

TEST_F(CdromRead, GetlocLDescribesTheLastSectorRead) {
  mount(fx.multi_cue);
  const int32_t lba = file_lba() + 2;
  start_read(lba, 0x80);
  run_until_irq(CD_FIRST_SECTOR_1X);
  take();
  command(0x09);
  take();
  const std::vector<uint8_t> raw = raw_sector(fx.multi.track_files.at(1), lba);
  command(0x10);
  CdAnswer a = take();
  EXPECT_EQ(a.irq, 3);
  // The answer is the sector's 4-byte header and the first 4 subheader bytes, which follow the 12
  // sync bytes in the raw sector.
  EXPECT_EQ(a.bytes, (std::vector<uint8_t>{raw[12], raw[13], raw[14], raw[15], raw[16], raw[17], raw[18], raw[19]}));
  EXPECT_EQ(raw[15], 2);
}

TEST_F(CdromRead, UnreadableSectorsArriveAsZeros) {
  mount(fx.multi_cue);
  start_read((int32_t)fx.multi.total + 100, 0x80);  // beyond the disc
  // A sector that cannot be read keeps the normal timing and still raises a data-ready.
  EXPECT_EQ(run_until_irq(CD_FIRST_SECTOR_1X), CD_PERIOD_1X);
  take();
  request_data();
  EXPECT_EQ(read_fifo(2048), std::vector<uint8_t>(2048, 0));
}

TEST_F(CdromRead, QueriesTellLoadingFromMovies) {
  EXPECT_EQ(cdrom_mounted_track_count(), 0u);
  EXPECT_EQ(cdrom_mounted_sector_count(), 0u);
  mount(fx.multi_cue);
  EXPECT_EQ(cdrom_mounted_track_count(), 3u);
  EXPECT_EQ(cdrom_mounted_sector_count(), fx.multi.total);
  EXPECT_EQ(cdrom_load_in_progress(), 0);
  start_read(file_lba(), 0x80);
  EXPECT_EQ(cdrom_data_read_active(), 1);
  EXPECT_EQ(cdrom_load_in_progress(), 1);
  EXPECT_EQ(cdrom_fmv_stream_pending(), 0);
  run_until_irq(CD_FIRST_SECTOR_1X);
  take();
  command(0x09);
  take();
  EXPECT_EQ(cdrom_data_read_active(), 0);
  const uint64_t frames = psx_machine_frame();
  psx_machine_frame_set(frames + 30);
  // The limit is inclusive: the burst still counts at 30 frames and no longer at 31.
  EXPECT_EQ(cdrom_load_in_progress(), 1) << "a read burst counts for 30 frames";
  psx_machine_frame_set(frames + 31);
  EXPECT_EQ(cdrom_load_in_progress(), 0);
  // With the frame count back, the data read is recent again, so the final check for no load in
  // progress cannot pass by age alone.
  psx_machine_frame_set(frames);

  mount(fx.xa_path);
  start_read(fx.xa.at(0).lba, 0xC0, 0x1B);
  // Pending from the read command on, before any sector has arrived; the stream counts as active
  // once the first sector's time has passed.
  EXPECT_EQ(cdrom_fmv_stream_pending(), 1) << "an XA read";
  run(CD_PERIOD_1X);
  EXPECT_EQ(cdrom_xa_stream_active(), 1);
  EXPECT_EQ(cdrom_data_read_active(), 0);
  EXPECT_EQ(cdrom_load_in_progress(), 0);
}

TEST_F(CdromRead, Mode1SectorsDeliverTheirUserData) {
  TempDir dir;
  DiscManifest m;
  psx_test_build_disc({"image", dir.file("mode1.bin"), "--data-mode", "mode1"}, &m);
  mount(m.image);
  const int32_t lba = (int32_t)m.files.at("SLUS_000.01").lba;
  start_read(lba, 0x80);
  run_until_irq(CD_FIRST_SECTOR_1X);
  take();
  request_data();
  // Mode 1 user data starts 16 bytes into a raw sector, without the subheader that puts it at 24
  // in mode 2, so the hash fails if the wrong offset is used.
  EXPECT_EQ(fifo_sha(), m.user_sha256.at(lba));
}
