// Disc path resolution: which file is mounted for whatever file of a dump is chosen,
// and the notes the user sees.
#include <fstream>

#include "runtime/disc/disc_path.h"
#include "runtime/disc/iso_reader.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using PSXVarnV4::DiscPathResolution;
using PSXVarnV4::resolve_disc_path;

// Lays out small dumps in temporary folders, passes one chosen path to resolve_disc_path and
// checks the DiscPathResolution that comes back. The result carries the path to open, the file
// that holds the data and a message, and its flags tell the outcomes apart: a sheet is mounted, a
// sheet took the place of the chosen file, or an image took the place of an unusable sheet.
// Messages are compared as whole strings, so a change of wording has to be made here too. The last
// test takes the result on into ISOReader, which accepts the path together with the sheet already
// parsed.
TEST(DiscPath, TrackFileIsReplacedByItsSheet) {
  TempDir t;
  DiscManifest m;
  // A fatal assertion inside a helper only returns from that helper. The wrapper ends the test as
  // well, so it does not go on with a manifest that was never filled.
  ASSERT_NO_FATAL_FAILURE(psx_test_build_disc({"disc", t.path(), "--layout", "single", "--audio", "2"}, &m));
  DiscPathResolution r = resolve_disc_path(t.file("game.bin"));
  EXPECT_EQ(r.mount_path, fs::path(t.file("game.cue")));
  EXPECT_EQ(r.data_path, fs::path(t.file("game.bin")));
  EXPECT_TRUE(r.mounts_cue);
  EXPECT_TRUE(r.cue_substituted);
  EXPECT_FALSE(r.cue_fallback);
  // The count is the data track plus the two that "--audio 2" asks for: 1 + 2 = 3.
  EXPECT_EQ(r.note,
            "Mounting \"game.cue\" instead of \"game.bin\" so the disc's 3 tracks (including CD audio) are available.");
  // The launch helper returns a bare path and has to agree with mount_path above.
  EXPECT_EQ(disc_path_normalize_for_launch(t.file("game.bin")), fs::path(t.file("game.cue")));
  // The sheet itself is usable: mounted as it is, the data in its data FILE.
  r = resolve_disc_path(t.file("game.cue"));
  EXPECT_TRUE(r.mounts_cue);
  EXPECT_FALSE(r.cue_substituted);
  EXPECT_EQ(r.mount_path, fs::path(t.file("game.cue")));
  EXPECT_EQ(r.data_path, fs::path(t.file("game.bin")));
  EXPECT_EQ(r.note, "");
}

TEST(DiscPath, OneTrackSheetIsMountedWithoutANote) {
  TempDir t;
  DiscManifest m;
  ASSERT_NO_FATAL_FAILURE(psx_test_build_disc({"disc", t.path(), "--layout", "single", "--audio", "0"}, &m));
  DiscPathResolution r = resolve_disc_path(t.file("game.bin"));
  EXPECT_EQ(r.mount_path, fs::path(t.file("game.cue")));
  EXPECT_TRUE(r.cue_substituted);
  // The swap is flagged but not announced, because a one-track sheet adds no audio. An empty note
  // therefore does not mean that the chosen file is the one mounted.
  EXPECT_EQ(r.note, "");
}

TEST(DiscPath, SheetOfAnotherStemIsFoundInTheFolder) {
  TempDir t;
  DiscManifest m;
  ASSERT_NO_FATAL_FAILURE(psx_test_build_disc({"disc", t.path(), "--name", "disc", "--unquoted", "--audio", "2"}, &m));
  // A decoy: this sheet names a file that is not in the folder. The search has to pick the sheet
  // that lists the chosen file, not just one lying beside it.
  psx_test_write_file(t.file("other.cue"), "FILE elsewhere.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n");
  // An audio track file of the dump: the sheet is mounted and the data is track 1's file.
  DiscPathResolution r = resolve_disc_path(m.track_files.at(2));
  EXPECT_EQ(r.mount_path, fs::path(m.cue));
  // Chosen file and data file differ here: track 2's file was asked for, track 1's file holds the
  // data.
  EXPECT_EQ(r.data_path, fs::path(m.track_files.at(1)));
  EXPECT_TRUE(r.cue_substituted);
  EXPECT_EQ(r.note, "Mounting \"disc.cue\" instead of \"disc_track02.bin\" so the disc's 3 tracks (including CD "
                    "audio) are available.");
}

TEST(DiscPath, UnusableSheetsFallBackOrSayWhy) {
  // Each row becomes one folder with a game.cue made from the sheet text, plus the files listed
  // beside it. The sheet is then resolved and compared with the last two columns.
  struct Case {
    const char *what;
    std::string sheet;
    // A trailing slash asks for a folder instead of a file, which tests that a matching name alone
    // is not enough.
    std::vector<std::string> beside;  // files created next to game.cue
    std::string mount;                // expected mount file name ("game.cue": no fallback)
    // An empty string skips the exact comparison. The rows that use it expect a fallback, so their
    // message is still searched for the name of the image.
    std::string note;
  } cases[] = {
      {"only missing files, game.bin beside", "FILE t1.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n",
       {"game.bin"}, "game.bin",
       "The cue sheet \"game.cue\" does not resolve to a usable BINARY payload; falling back to \"game.bin\". CD "
       "audio tracks described by the cue will not be available."},
      {"missing files and nothing beside",
       "FILE track01.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\nFILE track02.bin BINARY\nTRACK 02 "
       "AUDIO\nINDEX 01 00:00:00\n",
       {}, "game.cue",
       "The cue sheet \"game.cue\" references files that are not next to it: \"track01.bin\", \"track02.bin\"."},
      {"one WAVE file", "FILE music.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", {"music.wav"}, "game.cue",
       "The cue sheet \"game.cue\" references a non-BINARY track payload (WAVE/MP3), which has no fixed sector "
       "geometry and cannot be mounted."},
      {"one WAVE file, game.bin beside", "FILE music.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n",
       {"music.wav", "game.bin"}, "game.bin",
       "The cue sheet \"game.cue\" does not resolve to a usable BINARY payload; falling back to \"game.bin\". CD "
       "audio tracks described by the cue will not be available."},
      {"no FILE line", "REM empty\n", {}, "game.cue", "The cue sheet \"game.cue\" names no FILE."},
      {"a present BINARY file among missing ones wins over the image beside",
       "FILE gone.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\nFILE a2.bin BINARY\nTRACK 02 AUDIO\n"
       "INDEX 01 00:00:00\n",
       {"a2.bin", "game.bin"}, "a2.bin", ""},
      {"an image of the same stem with another extension", "REM empty\n", {"game.CAR"}, "game.CAR", ""},
      {"a folder named like an image is not one", "REM empty\n", {"game.bin/"}, "game.cue",
       "The cue sheet \"game.cue\" names no FILE."},
      {"a network path is never looked up",
       "FILE \"//server/share/game.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n", {}, "game.cue",
       "The cue sheet \"game.cue\" names a device or network path, which is never opened: "
       "\"//server/share/game.bin\"."},
      {"a time off any disc", "FILE t1.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 120:00:00\n", {"t1.bin"},
       "t1.bin", ""},
      {"a track file that is a folder", "FILE t1.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n", {"t1.bin/"},
       "game.cue", "The cue sheet \"game.cue\" references files that are not next to it: \"t1.bin\"."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder for each row, as an image left by an earlier row could serve as the fallback of
    // a later one.
    TempDir t;
    psx_test_write_file(t.file("game.cue"), c.sheet);
    for (const auto &b : c.beside) {
      // back() needs a non-empty string, so no row may list an empty name.
      if (b.back() == '/')
        fs::create_directories(t.file(b));
      else
        psx_test_write_file(t.file(b), std::string(2352, '\0'));
    }
    DiscPathResolution r = resolve_disc_path(t.file("game.cue"));
    EXPECT_EQ(r.mount_path, fs::path(t.file(c.mount)));
    // The expected flag follows from the mount column: "a2.bin" means that a fallback happened,
    // "game.cue" that none was found.
    EXPECT_EQ(r.cue_fallback, c.mount != "game.cue");
    // False in both outcomes. When nothing can replace the sheet, mount_path still names game.cue,
    // so the path alone does not tell whether a sheet can be mounted.
    EXPECT_FALSE(r.mounts_cue);
    if (r.cue_fallback) {
      EXPECT_EQ(r.data_path, r.mount_path);
      // Checked for the rows without an exact note too, for example a2.bin, game.CAR and t1.bin.
      EXPECT_NE(r.note.find("falling back to \"" + c.mount + "\""), std::string::npos) << r.note;
    }
    if (!c.note.empty()) {
      EXPECT_EQ(r.note, c.note);
    }
  }
}

TEST(DiscPath, UnreadableSheet) {
  TempDir t;
  // Nothing has been written yet, so the sheet does not exist. The path still comes back in
  // mount_path, along with the reason.
  DiscPathResolution r = resolve_disc_path(t.file("missing.cue"));
  EXPECT_EQ(r.note, "The cue sheet \"missing.cue\" could not be read.");
  EXPECT_EQ(r.mount_path, fs::path(t.file("missing.cue")));
  // One byte is enough: the image is taken for its stem and extension, not for holding a whole
  // sector.
  psx_test_write_file(t.file("missing.img"), "x");
  r = resolve_disc_path(t.file("missing.cue"));
  EXPECT_EQ(r.mount_path, fs::path(t.file("missing.img")));
  EXPECT_TRUE(r.cue_fallback);
}

TEST(DiscPath, OtherPathsComeBackUnchanged) {
  TempDir t;
  // None of these files is created, so the answer rests on the name alone. The two spellings of
  // the chd extension must behave alike.
  for (const char *name : {"game.chd", "game.CHD", "readme.txt", "game.exe"}) {
    DiscPathResolution r = resolve_disc_path(t.file(name));
    EXPECT_EQ(r.mount_path, fs::path(t.file(name))) << name;
    EXPECT_EQ(r.data_path, fs::path(t.file(name))) << name;
    EXPECT_FALSE(r.mounts_cue || r.cue_substituted || r.cue_fallback) << name;
    EXPECT_EQ(r.note, "") << name;
  }
  // An empty path has to stay empty, although other relative paths are made absolute and this one
  // could turn into the current folder.
  DiscPathResolution r = resolve_disc_path("");
  EXPECT_TRUE(r.mount_path.empty());
  EXPECT_EQ(r.note, "");
  // A lone image with no sheet that owns it.
  psx_test_write_file(t.file("lone.iso"), std::string(2048, '\0'));
  // The only sheet in the folder names a different file, so being the single candidate must not be
  // enough to replace lone.iso.
  psx_test_write_file(t.file("unrelated.cue"), "FILE other.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n");
  r = resolve_disc_path(t.file("lone.iso"));
  EXPECT_EQ(r.mount_path, fs::path(t.file("lone.iso")));
  EXPECT_FALSE(r.cue_substituted);
}

TEST(DiscPath, RelativePathComesBackAbsolute) {
  TempDir t;
  DiscManifest m;
  ASSERT_NO_FATAL_FAILURE(psx_test_build_disc({"disc", t.path(), "--layout", "single", "--audio", "1"}, &m));
  // The current folder belongs to the whole process. It is put back before the first check, so
  // later tests do not start in this test's folder.
  fs::path old = fs::current_path();
  fs::current_path(t.path());
  DiscPathResolution r = resolve_disc_path("game.bin");
  // The file does not exist; a path is made absolute without needing one.
  DiscPathResolution lone = resolve_disc_path("nothing.iso");
  fs::current_path(old);
  EXPECT_EQ(r.requested, fs::path(t.file("game.bin")));
  EXPECT_EQ(r.mount_path, fs::path(t.file("game.cue")));
  EXPECT_EQ(r.data_path, fs::path(t.file("game.bin")));
  EXPECT_EQ(lone.requested, fs::path(t.file("nothing.iso")));
  EXPECT_EQ(lone.mount_path, lone.requested);
  EXPECT_EQ(lone.data_path, lone.requested);
}

// The resolution keeps the sheet it read; the reader mounts that sheet as it would read
// it itself (the disc identity mounts it so), without a sheet of its own.
TEST(DiscPath, TheReaderMountsTheSheetTheResolutionRead) {
  TempDir t;
  DiscManifest m;
  ASSERT_NO_FATAL_FAILURE(psx_test_build_disc({"disc", t.path(), "--layout", "single", "--audio", "2"}, &m));
  // Both entry points, the image and the sheet, must end with the same parsed sheet of three
  // tracks.
  for (const char *chosen : {"game.bin", "game.cue"}) {
    const DiscPathResolution r = resolve_disc_path(t.file(chosen));
    ASSERT_TRUE(r.has_sheet) << chosen;
    EXPECT_TRUE(r.sheet.usable()) << chosen;
    EXPECT_EQ(r.sheet.tracks.size(), 3u) << chosen;
    // One reader parses the sheet from disk, the other is handed the parsed one. Equal track
    // tables show that the shortcut changes nothing.
    PS1::ISOReader own, given;
    ASSERT_TRUE(own.Open(r.mount_path.string())) << own.LastError();
    ASSERT_TRUE(given.Open(r.mount_path.string(), &r.sheet)) << given.LastError();
    EXPECT_EQ(given.TrackCount(), own.TrackCount());
    EXPECT_EQ(given.GetSectorCount(), own.GetSectorCount());
    // Track numbers start at 1, so the loop includes TrackCount() itself.
    for (int n = 1; n <= own.TrackCount(); n++) {
      EXPECT_EQ(given.TrackStartLBA((uint32_t)n), own.TrackStartLBA((uint32_t)n));
      EXPECT_EQ(given.TrackIsAudio((uint32_t)n), own.TrackIsAudio((uint32_t)n));
    }
  }
  // A sheet that falls back to an image is still the one read, and not what is mounted.
  psx_test_write_file(t.file("broken.cue"), "FILE \"missing.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n");
  psx_test_write_file(t.file("broken.bin"), std::string(2352 * 4, '\0'));
  const DiscPathResolution r = resolve_disc_path(t.file("broken.cue"));
  // Both are true at once: has_sheet says that a sheet was read, not that it is mounted. A caller
  // has to look at cue_fallback before giving the sheet to a reader.
  EXPECT_TRUE(r.has_sheet && r.cue_fallback);
  // Fatal, because the next line indexes the first element.
  ASSERT_EQ(r.sheet.files.size(), 1u);
  EXPECT_FALSE(r.sheet.files[0].exists);
}
