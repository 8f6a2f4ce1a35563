// The disc image reader against discs built by tools/mkdisc.py: every sector and Q
// record of multi-track sheets in their variants, single-file images, and bad input.
#include <cstring>
#include <fstream>

#include "runtime/disc/iso_reader.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using PS1::ISOReader;

// Every sector (raw and user data), every Q record and the track table agree with
// what the tool wrote.
static void expect_matches(ISOReader &r, const DiscManifest &m) {
  // Fatal checks, because the loops below index the manifest by LBA and by track. A failing ASSERT
  // leaves only this helper, so the calling test carries on after it.
  ASSERT_EQ(r.GetSectorCount(), m.total);
  ASSERT_EQ(m.raw_sha256.size(), m.total);
  ASSERT_EQ(r.TrackCount(), (int)m.tracks.size());
  for (const auto &t : m.tracks) {
    EXPECT_EQ(r.TrackStartLBA(t.number), t.start_lba) << "track " << t.number;
    EXPECT_EQ(r.TrackPregapLBA(t.number), t.pregap_lba) << "track " << t.number;
    EXPECT_EQ(r.TrackIsAudio(t.number), t.audio) << "track " << t.number;
  }
  int mismatches = 0;
  // Five mismatches end the scan, so a layout that is off by one sector does not print a failure
  // for every LBA. One sector can add three (raw, user data, Q), so the count may stop as high as
  // 7.
  for (uint32_t lba = 0; lba < m.total && mismatches < 5; lba++) {
    uint8_t raw[PS1::kRawSectorSize], user[PS1::kUserSectorSize], q[PS1::kSubQSize];
    bool valid = false;
    // A dash marks a sector for which the manifest has no raw digest. The reader must refuse the
    // raw read there, while user data and Q are still compared below.
    if (m.raw_sha256[lba] == "-") {
      EXPECT_FALSE(r.ReadRawSector(lba, raw)) << lba;
    } else {
      bool ok = r.ReadRawSector(lba, raw) && psx_test_sha256_hex(raw, sizeof raw) == m.raw_sha256[lba];
      // The comma keeps the increment inside the if statement: a failure is reported and counted
      // together.
      if (!ok) ADD_FAILURE() << "raw sector " << lba, mismatches++;
    }
    bool ok = r.ReadSector(lba, user) && psx_test_sha256_hex(user, sizeof user) == m.user_sha256[lba];
    if (!ok) ADD_FAILURE() << "user data of sector " << lba, mismatches++;
    // The return value and the valid flag are separate answers, and both must be true. The flag is
    // false at the start of each pass, so the reader has to set it.
    ok = r.ReadSubChannelQ(lba, q, &valid) && valid && psx_test_hex(q, sizeof q) == m.q_hex[lba];
    if (!ok) ADD_FAILURE() << "Q of sector " << lba << ": " << psx_test_hex(q, sizeof q) << " want " << m.q_hex[lba],
        mismatches++;
  }
  uint8_t buf[PS1::kRawSectorSize];
  // LBAs run from 0 to total - 1, so total itself is the first one to be refused. The raw-sized
  // buffer is large enough for either read.
  EXPECT_FALSE(r.ReadSector(m.total, buf));
  EXPECT_FALSE(r.ReadRawSector(m.total, buf));
}

// Builds each variant in its own temporary folder, opens the sheet the tool wrote and hands the
// reader and the manifest to expect_matches.
TEST(IsoReader, MultiTrackSheetsInTheirVariants) {
  // In --pregap and --index0 a comma list gives one value per audio track, starting with track 2.
  // With "150,0" and "0,150", track 2 gets a PREGAP of 150 sectors and track 3 an INDEX 00 that
  // lies 150 sectors before its INDEX 01.
  const std::vector<std::vector<std::string>> variants = {
      {"--xa", "4", "--pregap", "150,0", "--index0", "0,150", "--postgap", "0,10"},
      {"--layout", "single", "--xa", "4", "--pregap", "150,0", "--index0", "0,150", "--postgap", "0,10"},
      {"--layout", "single", "--data-postgap", "20", "--index0", "30,0", "--postgap", "5,7", "--audio", "2"},
      {"--crlf", "--unquoted", "--lower-type", "--rem", "--audio", "3", "--audio-frames", "10,20,30"},
      {"--subdir", "tracks", "--upper-names", "--pregap", "75"},
      {"--format", "iso", "--audio", "1"},
      {"--data-mode", "mode1", "--audio", "1", "--name", "Mode One"},
      {"--audio", "0"},
  };
  for (const auto &v : variants) {
    std::string what;
    for (const auto &a : v) what += a + " ";
    // The joined arguments appear in every failure below, which is the only way to tell which
    // variant failed.
    SCOPED_TRACE(what);
    TempDir t;
    std::vector<std::string> args = {"disc", t.path()};
    args.insert(args.end(), v.begin(), v.end());
    DiscManifest m;
    // An ASSERT inside the build helper returns from the helper alone. This wrapper turns that
    // into an end of the test, so no half-filled manifest is used.
    ASSERT_NO_FATAL_FAILURE(psx_test_build_disc(args, &m));
    ISOReader r;
    ASSERT_TRUE(r.Open(m.cue)) << r.LastError();
    // The path reported is the file of track 1, also where the sheet names one file per track.
    EXPECT_EQ(r.GetBinPath(), m.track_files.at(1));
    EXPECT_EQ(r.GetVolumeID(), "PELLACORT");
    expect_matches(r, m);
  }
}

TEST(IsoReader, GapsPregapsAndQInAPregap) {
  TempDir t;
  DiscManifest m;
  ASSERT_NO_FATAL_FAILURE(
      psx_test_build_disc({"disc", t.path(), "--pregap", "150,0", "--index0", "0,150", "--audio-frames", "75"}, &m));
  ISOReader r;
  ASSERT_TRUE(r.Open(m.cue)) << r.LastError();
  // Track 1 starts at LBA 0, so the LBA where track 2's pregap begins is also the length of the
  // data track.
  const uint32_t data_len = r.TrackPregapLBA(2);
  // A PREGAP line: 150 silent sectors before track 2, read as zeros.
  EXPECT_EQ(r.TrackStartLBA(2), data_len + 150);
  const PS1::BinSpan *span = r.SpanForLBA(data_len);
  ASSERT_NE(span, nullptr);
  // Segment -1 means that no file stands behind the span: its sectors exist only in the disc's
  // numbering.
  EXPECT_EQ(span->segment, -1);
  EXPECT_EQ(span->count, 150u);
  uint8_t raw[PS1::kRawSectorSize];
  // The buffer is filled with a nonzero value first, so the zeros found at its first and last byte
  // must have been written by the reader.
  std::memset(raw, 0xEE, sizeof raw);
  EXPECT_TRUE(r.ReadRawSector(data_len + 10, raw));
  EXPECT_EQ(raw[0], 0);
  EXPECT_EQ(raw[2351], 0);
  // INDEX 00 at 00:00:00 and INDEX 01 at 00:02:00: the pregap is the file's own first
  // 150 sectors and the track starts 150 sectors later.
  const uint32_t t3_pregap = r.TrackPregapLBA(3);
  EXPECT_EQ(r.TrackStartLBA(3), t3_pregap + 150);
  span = r.SpanForLBA(t3_pregap);
  ASSERT_NE(span, nullptr);
  // Segments count from 0 in file order, so the third track's own file is segment 2. Its pregap
  // starts at sector 0 of that file, unlike the PREGAP above, which has no file data.
  EXPECT_EQ(span->segment, 2);
  EXPECT_EQ(span->file_sector, 0u);
  // Q inside track 2's pregap still reports track 1, index 1, counting up.
  uint8_t q[12];
  bool valid = false;
  ASSERT_TRUE(r.ReadSubChannelQ(data_len + 5, q, &valid));
  // Control 4 (data track) in the high half and ADR 1 (position) in the low half.
  EXPECT_EQ(q[0], 0x41);
  EXPECT_EQ(q[1], 0x01);
  EXPECT_EQ(q[2], 0x01);
  // Track 1 starts at LBA 0, so the LBA is also the time within the track. The frame byte is BCD:
  // a remainder of 38 gives 8 + 3 * 16 = 0x38.
  uint32_t rel = data_len + 5;
  EXPECT_EQ(q[5], (rel % 75) % 10 + (rel % 75) / 10 * 16);
  // Q of LBA 0.
  ASSERT_TRUE(r.ReadSubChannelQ(0, q, &valid));
  // Absolute time on a disc starts 150 frames before LBA 0, hence 00:02:00 in bytes 7 to 9, while
  // the track time in bytes 3 to 5 is zero. The last two of the 12 bytes are the CRC, which is
  // compared through the manifest below.
  const uint8_t want[10] = {0x41, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00};
  EXPECT_EQ(psx_test_hex(q, 10), psx_test_hex(want, 10));
  EXPECT_EQ(psx_test_hex(q, 12), m.q_hex[0]);
  // The disc has tracks 1 to 3. A number outside them gives 0, which is also the true start of
  // track 1, so a caller cannot detect a bad track number from this result.
  EXPECT_EQ(r.TrackStartLBA(0), 0u);
  EXPECT_EQ(r.TrackStartLBA(4), 0u);
  EXPECT_FALSE(r.TrackIsAudio(4));
}

// Opens images that have no sheet. The raw and the 2048-byte format each appear under two
// extensions, and upper case is accepted too.
TEST(IsoReader, SingleFileImages) {
  struct Case {
    const char *file, *format;
    bool raw;
  } cases[] = {{"game.bin", "raw", true}, {"game.iso", "iso", false}, {"game.car", "raw", true},
               {"GAME.IMG", "iso", false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file);
    TempDir t;
    DiscManifest m;
    ASSERT_NO_FATAL_FAILURE(psx_test_build_disc({"image", t.file(c.file), "--format", c.format}, &m));
    ISOReader r;
    ASSERT_TRUE(r.Open(m.image)) << r.LastError();
    EXPECT_EQ(r.GetBinPath(), m.image);
    expect_matches(r, m);
    // Starts as the opposite of the expected answer, so the check fails if FirstFileIsRaw returns
    // true without writing its result.
    bool raw = !c.raw;
    EXPECT_TRUE(ISOReader::FirstFileIsRaw(m.image, &raw));
    EXPECT_EQ(raw, c.raw);
  }
}

TEST(IsoReader, ImageSizeEdges) {
  TempDir t;
  ISOReader r;
  uint8_t buf[PS1::kRawSectorSize];
  // A 2048-byte image of exactly 16 sectors: one data track, no volume descriptor.
  psx_test_write_file(t.file("small.iso"), std::string(16 * 2048, '\x11'));
  // ISO 9660 puts its first volume descriptor in sector 16, and this image ends with sector 15. It
  // still opens, with an empty volume ID.
  ASSERT_TRUE(r.Open(t.file("small.iso"))) << r.LastError();
  EXPECT_EQ(r.GetSectorCount(), 16u);
  EXPECT_EQ(r.TrackCount(), 1);
  EXPECT_EQ(r.GetVolumeID(), "");
  EXPECT_TRUE(r.ReadSector(15, buf));
  // The sector exists, as the read above shows, but a 2048-byte image has no sync, header or error
  // correction bytes to return.
  EXPECT_FALSE(r.ReadRawSector(15, buf));
  // 100 raw sectors and 1000 trailing bytes: the tail is unreachable.
  std::string raw(2352 * 100 + 1000, '\0');
  // The 12-byte sync pattern at the start of a raw sector. The length is explicit because the
  // pattern begins with a zero byte, where a string copy would stop.
  std::memcpy(raw.data(), "\x00\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x00", 12);
  psx_test_write_file(t.file("tail.bin"), raw);
  // The reader is still open on the previous image. Open may be called again without Close and
  // replaces what was there.
  ASSERT_TRUE(r.Open(t.file("tail.bin"))) << r.LastError();
  EXPECT_EQ(r.GetSectorCount(), 100u);
  EXPECT_TRUE(r.ReadRawSector(99, buf));
  // Sector 100 would start at byte 235200 of 236200, leaving 1000 bytes where 2352 are needed.
  EXPECT_FALSE(r.ReadRawSector(100, buf));
  // An empty file never opens; a file of a few bytes opens with no whole sector.
  psx_test_write_file(t.file("empty.bin"), "");
  EXPECT_FALSE(r.Open(t.file("empty.bin")));
  // The reader had tail.bin open before this call, so a failed Open also drops the earlier disc.
  EXPECT_FALSE(r.IsOpen());
  EXPECT_NE(r.LastError().find("empty"), std::string::npos) << r.LastError();
  psx_test_write_file(t.file("tiny.bin"), "abcde");
  ASSERT_TRUE(r.Open(t.file("tiny.bin"))) << r.LastError();
  // Five bytes hold no whole sector, so the count is 0 although one track is listed. Code that
  // loops over tracks must accept a track without sectors.
  EXPECT_EQ(r.GetSectorCount(), 0u);
  EXPECT_EQ(r.TrackCount(), 1);
  EXPECT_FALSE(r.ReadSector(0, buf));
  bool is_raw = true;
  EXPECT_TRUE(ISOReader::FirstFileIsRaw(t.file("tiny.bin"), &is_raw));
  EXPECT_FALSE(is_raw);
}

TEST(IsoReader, DeclaredSectorSizes) {
  TempDir t;
  psx_test_write_file(t.file("d.bin"), std::string(2352 * 4, '\0'));
  // The sheets cover two sector sizes sharing one file (refused), a 2336-byte type (refused), a
  // declared 2048 on a file whose length suits 2352, and a MODE1 without a size (both accepted).
  struct Case {
    const char *sheet;
    bool opens;
  } cases[] = {
      {"FILE d.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\nTRACK 02 MODE1/2048\nINDEX 01 00:00:02\n", false},
      {"FILE d.bin BINARY\nTRACK 01 MODE2/2336\nINDEX 01 00:00:00\n", false},
      {"FILE d.bin BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00\n", true},  // declared 2048 wins
      {"FILE d.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\nTRACK 02 MODE1\nINDEX 01 00:00:02\n", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.sheet);
    psx_test_write_file(t.file("d.cue"), c.sheet);
    ISOReader r;
    EXPECT_EQ(r.Open(t.file("d.cue")), c.opens) << r.LastError();
    bool raw = false;
    // FirstFileIsRaw must succeed for exactly the sheets that Open accepts.
    EXPECT_EQ(ISOReader::FirstFileIsRaw(t.file("d.cue"), &raw), c.opens);
  }
  ISOReader r;
  psx_test_write_file(t.file("d.cue"), "FILE d.bin BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00\n");
  ASSERT_TRUE(r.Open(t.file("d.cue")));
  // The file has 4 * 2352 = 9408 bytes. Divided by the declared 2048 that is 4 whole sectors, and
  // the remaining 1216 bytes are not counted.
  EXPECT_EQ(r.GetSectorCount(), 4u * 2352 / 2048);
  EXPECT_FALSE(ISOReader::FirstFileIsRaw(t.file("d.cue"), nullptr));
  bool raw = false;
  EXPECT_FALSE(ISOReader::FirstFileIsRaw(t.file("missing.cue"), &raw));
}

TEST(IsoReader, BadInputIsRefusedWithAReason) {
  TempDir t;
  DiscManifest m;
  ASSERT_NO_FATAL_FAILURE(psx_test_build_disc({"disc", t.path(), "--layout", "single", "--audio", "2"}, &m));
  const std::string bin = m.track_files.at(1);
  struct Case {
    const char *what;
    std::string sheet;
    const char *reason;
  } cases[] = {
      {"missing track file", "FILE gone.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n", "gone.bin"},
      {"absurd INDEX time", "FILE game.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\nTRACK 02 AUDIO\n"
                            "INDEX 01 500:00:00\n",
       "line 5"},
      {"negative time", "FILE game.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:-2:00\n", "line 3"},
      {"INDEX beyond the file", "FILE game.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\nTRACK 02 AUDIO\n"
                                "INDEX 01 90:00:00\n",
       "truncated"},
      {"folder as track file", "FILE sub BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n", "sub"},
      {"network path", "FILE \"//server/share/game.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n",
       "device or network"},
      {"device", "FILE /dev/zero BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n", "device or network"},
      {"WAVE file", "FILE game.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", "not BINARY"},
      {"no FILE", "REM nothing\n", "names no FILE"},
  };
  // Gives the sheet that names "sub" a real folder to meet, rather than a missing name.
  fs::create_directories(t.file("sub"));
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    psx_test_write_file(t.file("bad.cue"), c.sheet);
    ISOReader r;
    EXPECT_FALSE(r.Open(t.file("bad.cue")));
    EXPECT_FALSE(r.IsOpen());
    EXPECT_NE(r.LastError().find(c.reason), std::string::npos) << r.LastError();
    // A refused sheet leaves nothing half loaded: both counts are zero, as in a reader that was
    // never opened.
    EXPECT_EQ(r.GetSectorCount(), 0u);
    EXPECT_EQ(r.TrackCount(), 0);
  }
  // The fixture's own sheet, after its BIN was cut short inside track 3.
  fs::resize_file(bin, fs::file_size(bin) - 2352 * 80);
  ISOReader r;
  EXPECT_FALSE(r.Open(m.cue));
  EXPECT_NE(r.LastError().find("truncated"), std::string::npos) << r.LastError();
  // Folders are refused before anything is read, whatever their name.
  fs::create_directories(t.file("folder.bin"));
  EXPECT_FALSE(r.Open(t.file("folder.bin")));
  EXPECT_NE(r.LastError().find("folder"), std::string::npos) << r.LastError();
  EXPECT_FALSE(r.Open(t.file("no-such.bin")));
  bool raw = false;
  EXPECT_FALSE(ISOReader::FirstFileIsRaw(t.file("folder.bin"), &raw));
}

TEST(IsoReader, SheetLongerThanAnyDiscIsRefused) {
  TempDir t;
  psx_test_write_file(t.file("a.bin"), std::string(2352, '\0'));
  std::string sheet = "FILE a.bin BINARY\n";
  // PREGAP 99:59:74 is 449999 frames. Over 9600 tracks that makes 4319990400, just above 2^32 =
  // 4294967296, so a 32-bit total would wrap to a believable 25023104 sectors.
  for (int i = 1; i <= 9600; i++) sheet += "TRACK " + std::to_string(i) + " AUDIO\nPREGAP 99:59:74\nINDEX 01 00:00:00\n";
  psx_test_write_file(t.file("long.cue"), sheet);
  ISOReader r;
  EXPECT_FALSE(r.Open(t.file("long.cue")));
  // Refused before it is laid out: no disc holds that many tracks.
  EXPECT_NE(r.LastError().find("more files or tracks than a disc holds"), std::string::npos) << r.LastError();
}

TEST(IsoReader, ClosedReaderAndNullBuffers) {
  ISOReader r;
  uint8_t buf[PS1::kRawSectorSize];
  bool valid = true;
  EXPECT_FALSE(r.IsOpen());
  EXPECT_FALSE(r.ReadSector(0, buf));
  EXPECT_FALSE(r.ReadRawSector(0, buf));
  EXPECT_FALSE(r.ReadSubChannelQ(0, buf, &valid));
  EXPECT_EQ(r.GetSectorCount(), 0u);
  EXPECT_EQ(r.SpanForLBA(0), nullptr);
  r.Close();  // safe when closed
  TempDir t;
  DiscManifest m;
  ASSERT_NO_FATAL_FAILURE(psx_test_build_disc({"image", t.file("g.bin")}, &m));
  ASSERT_TRUE(r.Open(m.image));
  // The disc is open and LBA 0 exists, so the null pointers alone cause these refusals.
  // ReadSubChannelQ needs both its buffer and its flag.
  EXPECT_FALSE(r.ReadSector(0, nullptr));
  EXPECT_FALSE(r.ReadRawSector(0, nullptr));
  EXPECT_FALSE(r.ReadSubChannelQ(0, nullptr, &valid));
  EXPECT_FALSE(r.ReadSubChannelQ(0, buf, nullptr));
  r.Close();
  EXPECT_FALSE(r.ReadSector(0, buf));
  // Close also clears the texts taken from the disc, so nothing of the last image can be mistaken
  // for the next one.
  EXPECT_EQ(r.GetVolumeID(), "");
  EXPECT_EQ(r.GetBinPath(), "");
  // A ".chd" file that is no CHD does not open, and says why.
  psx_test_write_file(t.file("x.chd"), "MComprHD");
  EXPECT_FALSE(r.Open(t.file("x.chd")));
  EXPECT_NE(r.LastError().find("CHD"), std::string::npos);
}
