// The CUE sheet parser over a table of sheets, and the sheet's queries.
#include <fstream>
#include <functional>

#include "runtime/disc/cue_sheet.h"
#include "runtime/disc/iso_reader.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using namespace PSXVarnV4;

// One row of the table. `check` gets the parsed sheet and the folder it was read from. An ASSERT
// inside it leaves only that lambda, so the rows after it still run.
struct CueCase {
  const char *what;
  const char *sheet;
  std::function<void(const CueSheet &, const fs::path &dir)> check;
};

// The rows rely on the two files the Table test writes: "Game (Track 1).bin" and
// "sub/track02.bin". A row that expects a usable sheet must name only these, in some spelling.
static const CueCase kCases[] = {
    {"quoted name with blanks and parentheses",
     "FILE \"Game (Track 1).bin\" BINARY\r\n  TRACK 01 MODE2/2352\r\n    INDEX 01 00:00:00\r\n",
     [](const CueSheet &s, const fs::path &dir) {
       ASSERT_EQ(s.files.size(), 1u);
       EXPECT_EQ(s.files[0].name, "Game (Track 1).bin");
       EXPECT_EQ(s.files[0].path, dir / "Game (Track 1).bin");
       EXPECT_TRUE(s.files[0].binary);
       EXPECT_TRUE(s.files[0].exists);
       ASSERT_EQ(s.tracks.size(), 1u);
       EXPECT_EQ(s.tracks[0].sector_size, 2352u);
       EXPECT_TRUE(s.usable());
     }},
    {"unquoted name, type in any case; WAVE is not binary",
     "FILE track01.bin binary\nTRACK 1 MODE1/2048\nINDEX 1 0:0:0\nFILE music.wav WAVE\nTRACK 2 AUDIO\nINDEX 1 0:0:0\n",
     [](const CueSheet &s, const fs::path &) {
       ASSERT_EQ(s.files.size(), 2u);
       EXPECT_EQ(s.files[0].name, "track01.bin");
       EXPECT_TRUE(s.files[0].binary);
       EXPECT_FALSE(s.files[1].binary);
       EXPECT_TRUE(s.has_non_binary_file());
       EXPECT_FALSE(s.usable());
       ASSERT_EQ(s.tracks.size(), 2u);
       // file_index counts from 0 into `files`: a track belongs to the FILE line last seen before
       // it.
       EXPECT_EQ(s.tracks[1].file_index, 1u);
     }},
    {"FILE only as the first keyword: CDTEXTFILE and REM lines are not FILE lines",
     "REM COMMENT \"from FILE game.bin\"\nCDTEXTFILE \"game.cdt\"\nFILE \"Game (Track 1).bin\" BINARY\n"
     "TRACK 01 MODE2/2352\nREM the FILE above is the data\nINDEX 01 00:00:00\n",
     [](const CueSheet &s, const fs::path &) {
       ASSERT_EQ(s.files.size(), 1u);
       EXPECT_EQ(s.files[0].name, "Game (Track 1).bin");
       ASSERT_EQ(s.tracks.size(), 1u);  // the REM line did not end the track
       EXPECT_TRUE(s.usable());
     }},
    {"audio track with INDEX 00 and INDEX 01",
     "FILE \"Game (Track 1).bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"
     "TRACK 02 AUDIO\nINDEX 00 03:20:10\nINDEX 01 03:22:10\n",
     [](const CueSheet &s, const fs::path &) {
       ASSERT_EQ(s.tracks.size(), 2u);
       const CueTrackRef &t = s.tracks[1];
       EXPECT_EQ(t.number, 2);
       EXPECT_TRUE(t.audio);
       EXPECT_EQ(t.sector_size, 2352u);
       EXPECT_TRUE(t.has_index00);
       // Times become sectors at 75 a second: 03:20:10 is (3 * 60 + 20) * 75 + 10 = 15010. INDEX
       // 01 lies two seconds, or 150 sectors, later.
       EXPECT_EQ(t.index00, 15010u);
       EXPECT_EQ(t.index01, 15160u);
       // The flag tells a missing INDEX 00 from one at time zero, which the number alone could
       // not.
       EXPECT_FALSE(s.tracks[0].has_index00);
     }},
    {"sector sizes declared by the mode word",
     "FILE \"Game (Track 1).bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\nTRACK 02 MODE1/2048\n"
     "INDEX 01 00:00:01\nTRACK 03 MODE2/2336\nINDEX 01 00:00:02\nTRACK 04 MODE1/2340\nINDEX 01 00:00:03\n"
     "TRACK 05 MODE1\nINDEX 01 00:00:04\n",
     [](const CueSheet &s, const fs::path &) {
       ASSERT_EQ(s.tracks.size(), 5u);
       // MODE1/2340 and a mode without a size both give 0, meaning no known size; the tracks are
       // still listed.
       const uint32_t want[] = {2352, 2048, 2336, 0, 0};
       for (size_t i = 0; i < 5; i++) EXPECT_EQ(s.tracks[i].sector_size, want[i]) << i;
     }},
    {"INDEX before any FILE, and after FILE before TRACK, is ignored",
     "TRACK 01 MODE2/2352\nINDEX 01 00:00:00\nFILE \"Game (Track 1).bin\" BINARY\nINDEX 01 00:00:00\n",
     [](const CueSheet &s, const fs::path &) {
       EXPECT_EQ(s.files.size(), 1u);
       // The TRACK line came before there was a FILE to own it, so the later INDEX has no open
       // track to complete.
       EXPECT_TRUE(s.tracks.empty());
     }},
    {"POSTGAP before INDEX 01 ignored, after it attached; PREGAP waits for INDEX 01",
     "FILE \"Game (Track 1).bin\" BINARY\nTRACK 01 MODE2/2352\nPOSTGAP 00:01:00\nINDEX 01 00:00:00\n"
     "TRACK 02 AUDIO\nPREGAP 00:02:00\nINDEX 01 00:10:00\nPOSTGAP 00:02:05\n",
     [](const CueSheet &s, const fs::path &) {
       ASSERT_EQ(s.tracks.size(), 2u);
       // The 75 sectors of 00:01:00 are dropped, not kept for later, because the track had no
       // INDEX 01 yet when the line was read.
       EXPECT_EQ(s.tracks[0].postgap, 0u);
       EXPECT_EQ(s.tracks[1].pregap, 150u);
       // 00:02:05 is 2 * 75 + 5 = 155. The track is already listed by then, so the value goes to
       // that entry.
       EXPECT_EQ(s.tracks[1].postgap, 155u);
     }},
    {"backslashes and letter case in names resolve to the file on disk",
     "FILE \"sub\\Track02.BIN\" BINARY\nTRACK 02 AUDIO\nINDEX 01 00:00:00\nFILE \"GAME (TRACK 1).BIN\" BINARY\n"
     "TRACK 01 MODE2/2352\nINDEX 01 00:00:00\n",
     [](const CueSheet &s, const fs::path &dir) {
       ASSERT_EQ(s.files.size(), 2u);
       // The expected path has the spelling found on disk, not the sheet's, so it also opens where
       // file names are case-sensitive.
       EXPECT_EQ(s.files[0].path, dir / "sub" / "track02.bin");
       EXPECT_TRUE(s.files[0].exists);
       EXPECT_EQ(s.files[1].path, dir / "Game (Track 1).bin");
       EXPECT_EQ(s.data_file_index(), 1u);  // first track audio, data in FILE 1
       EXPECT_TRUE(s.usable());
     }},
    {"a FILE line without its closing quote adds nothing but ends the track",
     "FILE \"Game (Track 1).bin\" BINARY\nTRACK 01 MODE2/2352\nFILE \"broken.bin BINARY\nINDEX 01 00:00:00\n",
     [](const CueSheet &s, const fs::path &) {
       EXPECT_EQ(s.files.size(), 1u);
       // Track 01 was still waiting for its INDEX 01 when the broken line closed it. Were it left
       // open, the INDEX meant for the broken file would be tied to the first one.
       EXPECT_TRUE(s.tracks.empty());
     }},
    {"network and device names are refused without a look-up",
     "FILE \"//server/share/game.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"
     "FILE \"\\\\server\\share\\t2.bin\" BINARY\nFILE \"\\\\.\\PhysicalDrive0\" BINARY\nFILE /dev/null BINARY\n"
     "FILE \"Game (Track 1).bin\" BINARY\n",
     [](const CueSheet &s, const fs::path &) {
       ASSERT_EQ(s.files.size(), 5u);
       for (size_t i = 0; i < 4; i++) {
         EXPECT_TRUE(s.files[i].refused) << s.files[i].name;
         // `exists` stays false even for /dev/null, which is present on Unix systems: refusal
         // comes before the disk is asked.
         EXPECT_FALSE(s.files[i].exists) << s.files[i].name;
       }
       // A refused name keeps its path as written, with no folder put in front.
       EXPECT_EQ(s.files[0].path, fs::path("//server/share/game.bin"));
       EXPECT_FALSE(s.files[4].refused);
       EXPECT_TRUE(s.has_refused_file());
       // One refused file spoils the whole sheet, even though the fifth file is present and
       // allowed.
       EXPECT_FALSE(s.usable());
     }},
    {"a folder named as a track file does not exist",
     "FILE sub BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n",
     [](const CueSheet &s, const fs::path &) {
       ASSERT_EQ(s.files.size(), 1u);
       EXPECT_FALSE(s.files[0].exists);
       // Missing and refused are separate states: this name may be looked up, but what it finds is
       // a folder.
       EXPECT_FALSE(s.files[0].refused);
       EXPECT_FALSE(s.usable());
     }},
    {"times off any disc are not taken and make the sheet unusable",
     "FILE \"Game (Track 1).bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\nTRACK 02 AUDIO\n"
     "INDEX 01 -1:00:00\nTRACK 03 AUDIO\nINDEX 01 100:00:00\nTRACK 04 AUDIO\nINDEX 01 99999999999999999:00:00\n"
     "TRACK 05 AUDIO\nPREGAP 0:0:-5\nINDEX 01 99:59:74\n",
     [](const CueSheet &s, const fs::path &) {
       EXPECT_EQ(s.bad_time_line, 5u);
       // Tracks 2, 3 and 4 never got a valid INDEX 01, so they are not listed; 1 and 5 remain.
       ASSERT_EQ(s.tracks.size(), 2u);
       EXPECT_EQ(s.tracks[1].number, 5);
       // 99:59:74 is (99 * 60 + 59) * 75 + 74 = 449999, so the limit itself is still a valid time.
       EXPECT_EQ(s.tracks[1].index01, kCueMaxTime);
       // A bad PREGAP costs only the gap: the track stays and its pregap is 0.
       EXPECT_EQ(s.tracks[1].pregap, 0u);
       EXPECT_FALSE(s.usable());
     }},
    {"a sheet without FILE lines is read but not usable", "REM nothing here\nTITLE \"x\"\n",
     [](const CueSheet &s, const fs::path &) {
       // `ok` says only that the text could be read; whether a disc can be mounted from it is for
       // usable() to say.
       EXPECT_TRUE(s.ok);
       EXPECT_TRUE(s.files.empty());
       EXPECT_FALSE(s.usable());
       EXPECT_FALSE(s.has_non_binary_file());
       // With no data track the answer falls back to 0, which is no valid index here, so `files`
       // must be checked before it is used.
       EXPECT_EQ(s.data_file_index(), 0u);
     }},
};

TEST(CueSheet, Table) {
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.what);
    // A fresh folder for each row, so no row sees files left by another.
    TempDir t;
    fs::path dir(t.path());
    psx_test_write_file(dir / "Game (Track 1).bin", std::string(2352, '\0'));
    // Nothing else makes the folder "sub", which the row naming a folder as a track file needs as
    // well.
    psx_test_write_file(dir / "sub" / "track02.bin", std::string(2352, '\0'));
    psx_test_write_file(dir / "game.cue", c.sheet);
    CueSheet s = parse_cue_sheet(dir / "game.cue");
    // Unlike an ASSERT inside a row's check, a failure here ends the whole table.
    ASSERT_TRUE(s.ok);
    c.check(s, dir);
  }
}

TEST(CueSheet, UnreadableSheets) {
  TempDir t;
  fs::path dir(t.path());
  EXPECT_FALSE(parse_cue_sheet(dir / "missing.cue").ok);
  fs::create_directory(dir / "folder.cue");
  CueSheet s = parse_cue_sheet(dir / "folder.cue");
  EXPECT_FALSE(s.ok);
  EXPECT_TRUE(s.files.empty());
  // One byte over the limit is enough to be refused.
  psx_test_write_file(dir / "huge.cue", std::string(kCueSheetMaxBytes + 1, 'A'));
  EXPECT_FALSE(parse_cue_sheet(dir / "huge.cue").ok);
  // This device never reaches an end, so a parser that read until end of file would not return.
  EXPECT_FALSE(parse_cue_sheet("/dev/zero").ok);
}

TEST(CueSheet, ExtensionTest) {
  EXPECT_TRUE(path_has_extension_ci("DISC.CUE", ".cue"));
  EXPECT_TRUE(path_has_extension_ci("/a/b/disc.Cue", ".CUE"));
  EXPECT_FALSE(path_has_extension_ci("disc.cue.bak", ".cue"));
  // An empty extension matches a name that has none.
  EXPECT_TRUE(path_has_extension_ci("noext", ""));
  EXPECT_FALSE(path_has_extension_ci("noext", ".cue"));
  // The whole extension is compared; a shared beginning is not enough.
  EXPECT_FALSE(path_has_extension_ci("disc.cu", ".cue"));
}

TEST(CueSheet, DeviceAndNetworkNames) {
  EXPECT_TRUE(cue_name_is_device_or_network("//server/x.bin"));
  EXPECT_TRUE(cue_name_is_device_or_network("\\\\?\\C:\\x.bin"));
  // Two leading slashes of either kind count, mixed ones too, while a single one is a plain
  // absolute path.
  EXPECT_TRUE(cue_name_is_device_or_network("/\\x"));
  EXPECT_FALSE(cue_name_is_device_or_network("/abs/x.bin"));
  EXPECT_FALSE(cue_name_is_device_or_network("x.bin"));
  // A name of one character has no second one to look at and must still give an answer.
  EXPECT_FALSE(cue_name_is_device_or_network("/"));
}

// A disc holds at most 99 tracks: FILE lines and tracks beyond are not taken (no name
// of theirs is looked up on disk) and the sheet is not usable, however long it runs.
TEST(CueSheet, FilesAndTracksBeyondADiscAreNotTaken) {
  TempDir t;
  fs::path dir(t.path());
  psx_test_write_file(dir / "track.bin", std::string(2352, '\0'));
  std::string many_files, many_tracks = "FILE track.bin BINARY\n";
  for (int i = 1; i <= 5000; i++) {
    many_files += "FILE missing" + std::to_string(i) + ".bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n";
    many_tracks += "TRACK " + std::to_string(i) + " AUDIO\nINDEX 01 00:00:00\n";
  }
  psx_test_write_file(dir / "files.cue", many_files);
  psx_test_write_file(dir / "tracks.cue", many_tracks);
  CueSheet files = parse_cue_sheet(dir / "files.cue");
  EXPECT_EQ(files.files.size(), kCueMaxTracks);
  EXPECT_EQ(files.tracks.size(), kCueMaxTracks);
  // 3 * 99 + 1 = 298, the FILE line of the hundredth file.
  EXPECT_EQ(files.excess_line, 3 * kCueMaxTracks + 1);
  EXPECT_FALSE(files.usable());
  CueSheet tracks = parse_cue_sheet(dir / "tracks.cue");
  ASSERT_EQ(tracks.files.size(), 1u);
  // The one file is present, so the number of tracks is what makes this sheet unusable.
  EXPECT_TRUE(tracks.files[0].exists);
  EXPECT_EQ(tracks.tracks.size(), kCueMaxTracks);
  EXPECT_EQ(tracks.excess_line, 2 * kCueMaxTracks + 3);
  EXPECT_FALSE(tracks.usable());
  PS1::ISOReader reader;
  // The reader must refuse the sheet too, and pass on the limit and the line in its error text.
  EXPECT_FALSE(reader.Open((dir / "tracks.cue").string()));
  EXPECT_NE(reader.LastError().find("more files or tracks than a disc holds (99) from line 201"), std::string::npos)
      << reader.LastError();
}
