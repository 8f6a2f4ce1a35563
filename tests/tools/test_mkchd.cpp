// The CHD writer, checked by our own reader: every sector, track and the table of
// contents of a CHD made from a CUE sheet equal the sheet's; bad sheets fail with a
// message and leave no file.
#include <cstring>
#include <filesystem>

#include "runtime/disc/iso_reader.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/test_support.h"

// Each test drives the CHD tool through this wrapper, which hands back the tool's result and fills
// `out` with its text for the failure messages. The round trip opens the sheet and the CHD made
// from it with the same reader class, so the sheet's answers are the reference and no expected
// layout is written out here. The refusal test feeds several bad sheets to one output path and
// looks for both the final file and its temporary.
static int mkchd(const std::vector<std::string> &args, std::string *out) {
  return psx_test_run_tool("mkchd.py", args, out);
}

TEST(Mkchd, ChdReadsBackSectorForSectorAsItsSheet) {
  TempDir t;
  DiscManifest m;
  // Data track, audio with an INDEX 00 area in its file, audio with a PREGAP of silence.
  psx_test_build_disc(
      {"disc", t.file("d"), "--audio", "2", "--audio-frames", "80,41", "--index0", "10,0", "--pregap", "0,15"}, &m);
  std::string out;
  ASSERT_EQ(mkchd({m.cue, t.file("d.chd")}, &out), 0) << out;
  PS1::ISOReader cue, chd;
  ASSERT_TRUE(cue.Open(m.cue)) << cue.LastError();
  ASSERT_TRUE(chd.Open(t.file("d.chd"))) << chd.LastError();
  ASSERT_EQ(chd.TrackCount(), cue.TrackCount());
  // Track numbers start at 1, so the loop runs up to and including the count.
  for (uint32_t n = 1; n <= (uint32_t)cue.TrackCount(); n++) {
    EXPECT_EQ(chd.TrackStartLBA(n), cue.TrackStartLBA(n)) << n;
    EXPECT_EQ(chd.TrackPregapLBA(n), cue.TrackPregapLBA(n)) << n;
    EXPECT_EQ(chd.TrackIsAudio(n), cue.TrackIsAudio(n)) << n;
  }
  // Must hold before the loop below, which takes its bound from the sheet alone and reads both
  // images with it.
  ASSERT_EQ(chd.GetSectorCount(), cue.GetSectorCount());
  std::vector<uint8_t> a(PS1::kRawSectorSize), b(PS1::kRawSectorSize);
  for (uint32_t lba = 0; lba < cue.GetSectorCount(); lba++) {
    ASSERT_EQ(cue.ReadRawSector(lba, a.data()), chd.ReadRawSector(lba, b.data())) << lba;
    EXPECT_EQ(a, b) << "sector " << lba;
  }
  // The volume descriptor is parsed before the lookup by name, so this also covers the file system
  // as read through the CHD.
  ASSERT_TRUE(chd.ParseVolumeDescriptor());
  PS1::ISOFileEntry file;
  EXPECT_TRUE(chd.FindFile("SYSTEM.CNF", &file));
}

TEST(Mkchd, RefusedSheetsLeaveNoFile) {
  TempDir t;
  psx_test_write_file(t.file("missing.cue"),
                      "FILE \"gone.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
  // 1000 bytes is less than one 2352-byte sector, so the file cannot be divided into whole
  // sectors.
  psx_test_write_file(t.file("odd.bin"), std::string(1000, 'x'));
  psx_test_write_file(t.file("odd.cue"), "FILE \"odd.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
  // a.wav is never written, yet the expected message is about the file type, not about a missing
  // file.
  psx_test_write_file(t.file("wave.cue"), "FILE \"a.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
  psx_test_write_file(t.file("empty.cue"), "REM nothing\n");
  const struct {
    const char *sheet, *message;
  } cases[] = {{"missing.cue", "gone.bin"},
               {"odd.cue", "is not a whole number of 2352-byte sectors"},
               {"wave.cue", "only BINARY files are supported"},
               {"empty.cue", "the sheet names no tracks"},
               {"absent.cue", "absent.cue"}};
  for (const auto &c : cases) {
    std::string out;
    EXPECT_EQ(mkchd({t.file(c.sheet), t.file("out.chd")}, &out), 1) << c.sheet;
    EXPECT_NE(out.find(std::string("mkchd: ")), std::string::npos) << out;
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
    EXPECT_FALSE(std::filesystem::exists(t.file("out.chd"))) << c.sheet;
    // A refusal must not leave a partly written temporary behind either.
    EXPECT_FALSE(std::filesystem::exists(t.file("out.chd.tmp"))) << c.sheet;
  }
}
