// Disc identification of a CHD with a damaged hunk: made here from the fixture's data
// track, with one hunk's CRC broken after the volume descriptor and SYSTEM.CNF.
#include <cstring>

#include "runtime/disc/chd.h"
#include "runtime/disc/chd_sector.h"
#include "runtime/support/crc32.h"
#include "runtime/disc/disc_identity.h"
#include "tests/chd/chd_test_image.h"
#include "tests/support/test_support.h"

TEST(ChdIdentity, DamagedHunkInTheScannedSectors) {
  PSX_REQUIRE_FIXTURES("chd/");
  const std::vector<uint8_t> bin = psx_test_read_file(psx_test_fixtures_dir() + "/chd/mode2_audio.bin");
  const uint32_t sectors = 335;  // the data track
  ASSERT_GE(bin.size(), size_t(sectors) * CD_SECTOR_BYTES);
  TestChdLayout layout;
  layout.compression[0] = CHD_CODEC_CD_ZSTD;
  layout.meta = {{CDROM_TRACK_METADATA2_TAG, test_cht2(1, "MODE2_RAW", int(sectors))}};
  const uint32_t fph = layout.hunkbytes / CD_FRAME_BYTES;
  for (uint32_t f = 0; f < sectors; f += fph) {
    std::vector<uint8_t> hunk(layout.hunkbytes, 0);
    for (uint32_t k = 0; k < fph && f + k < sectors; k++)
      std::memcpy(&hunk[k * CD_FRAME_BYTES], &bin[size_t(f + k) * CD_SECTOR_BYTES], CD_SECTOR_BYTES);
    layout.hunks.push_back(test_hunk_cdzs(hunk));
  }
  TempDir tmp;
  test_write_bytes(tmp.file("good.chd"), test_chd_bytes(layout));
  layout.hunks[30].crc ^= 0x4000;  // sectors 240-247; SYSTEM.CNF lies at 184
  test_write_bytes(tmp.file("bad.chd"), test_chd_bytes(layout));

  const PSXVarnV4::DiscIdentity good = PSXVarnV4::identify_disc(tmp.file("good.chd"), "", 0, false, true, nullptr);
  EXPECT_EQ(good.message, "");
  EXPECT_EQ(good.boot_serial, "SAMP-00001");
  EXPECT_TRUE(good.crc_computed);
  EXPECT_EQ(good.crc32, crc32_compute(bin.data(), size_t(sectors) * CD_SECTOR_BYTES));

  PSXVarnV4::DiscIdentity id = PSXVarnV4::identify_disc(tmp.file("bad.chd"), "SCES-00001", 0, false, false, nullptr);
  EXPECT_TRUE(id.opened);
  EXPECT_TRUE(id.has_iso_header);
  EXPECT_EQ(id.volume_id, "SAMPLEDISC");
  EXPECT_EQ(id.message, "The CHD header is present, but its data track could not be scanned.");
  EXPECT_EQ(id.boot_serial, "SAMP-00001");  // from SYSTEM.CNF, read before the scan
  EXPECT_FALSE(id.serial_match);            // no scan to search
  EXPECT_EQ(id.region, "");                 // from the boot serial, which has no region
  EXPECT_TRUE(id.toc_read);
  EXPECT_EQ(id.toc_fingerprint, good.toc_fingerprint);

  id = PSXVarnV4::identify_disc(tmp.file("bad.chd"), "", 0, true, true, nullptr);
  EXPECT_EQ(id.message, "The CHD opened, but a raw sector could not be decoded.");
  EXPECT_FALSE(id.crc_computed);
  EXPECT_FALSE(id.crc_match);
}
