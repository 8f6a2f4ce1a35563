// Disc identification over discs built by tools/mkdisc.py: boot serials from SYSTEM.CNF
// in its odd forms, regions, CRC-32, the header probes of file images, the TOC
// fingerprint text and the online-play verdicts; and over the fixture CHDs.
#include <cstring>

#include "runtime/support/crc32.h"
#include "runtime/disc/disc_identity.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/test_support.h"

using PSXVarnV4::DiscIdentity;
using PSXVarnV4::identify_disc;
using PSXVarnV4::NetplayDiscExpect;

namespace {

DiscIdentity identify(const std::string &path, const std::string &serial = "", const NetplayDiscExpect *e = nullptr) {
  return identify_disc(path, serial, 0, false, false, e);
}

uint32_t file_crc(const std::string &path) {
  const std::vector<uint8_t> b = psx_test_read_file(path);
  return crc32_compute(b.data(), b.size());
}

// A disc identified without a problem, its expected serial and CRC matched.
void expect_identified(const DiscIdentity &id, const char *volume, const char *serial, const char *region, uint32_t crc) {
  EXPECT_EQ(id.message, "");
  EXPECT_TRUE(id.opened);
  EXPECT_TRUE(id.has_iso_header);
  EXPECT_EQ(id.volume_id, volume);
  EXPECT_EQ(id.boot_serial, serial);
  EXPECT_EQ(id.region, region);
  EXPECT_TRUE(id.serial_expected);
  EXPECT_TRUE(id.serial_match);
  EXPECT_TRUE(id.crc_computed);
  EXPECT_EQ(id.crc32, crc);
  EXPECT_TRUE(id.crc_expected);
  EXPECT_TRUE(id.crc_match);
  EXPECT_TRUE(id.toc_read);
  EXPECT_TRUE(id.netplay_ok);
}

// The fingerprint text of a manifest's disc, written out here from the manifest.
std::string manifest_toc_text(const DiscManifest &m) {
  std::string t = "psxvarn-toc-v1\ntracks=" + std::to_string(m.tracks.size()) + "\nleadout=" + std::to_string(m.total) + "\n";
  for (const auto &tr : m.tracks)
    t += "t=" + std::to_string(tr.number) + ",a=" + (tr.audio ? "1" : "0") + ",start=" + std::to_string(tr.start_lba) +
         ",pregap=" + std::to_string(tr.pregap_lba) + "\n";
  return t;
}

}  // namespace

TEST(DiscIdentity, CueSheetDisc) {
  TempDir t;
  DiscManifest m;
  ASSERT_NO_FATAL_FAILURE(psx_test_build_disc(
      {"disc", t.path(), "--audio", "2", "--pregap", "150,0", "--system-cnf", "BOOT = cdrom:\\SLUS_012.34;1\\r\\nTCB = 4\\r\\n"},
      &m));
  const uint32_t crc = file_crc(m.track_files.at(1));
  const DiscIdentity id = identify_disc(m.cue, "slus-01234", crc, true, true, nullptr);
  expect_identified(id, "PELLACORT", "SLUS-01234", "NTSC-U", crc);  // CRC of the data track's file alone
  EXPECT_TRUE(id.mounts_cue);
  EXPECT_FALSE(id.cue_fallback);
  EXPECT_TRUE(id.toc_read);
  EXPECT_EQ(id.tracks, 3u);
  EXPECT_EQ(id.leadout, m.total);
  EXPECT_EQ(id.toc_fingerprint, PSXVarnV4::toc_fingerprint(manifest_toc_text(m)));
  EXPECT_EQ(id.toc_fingerprint.size(), 64u);
  EXPECT_TRUE(id.netplay_ok);

  const DiscIdentity other = identify_disc(m.cue, "SCES-99999", crc ^ 1, true, true, nullptr);
  EXPECT_FALSE(other.serial_match);
  EXPECT_FALSE(other.crc_match);
  EXPECT_EQ(other.region, "NTSC-U");  // the disc's own serial decides
  const DiscIdentity no_crc = identify_disc(m.cue, "", 0, false, false, nullptr);
  EXPECT_FALSE(no_crc.crc_computed);
  EXPECT_FALSE(no_crc.serial_expected);
  EXPECT_FALSE(no_crc.serial_match);
}

// SYSTEM.CNF as discs really write it, and forms that name no serial.
TEST(DiscIdentity, BootSerialFromOddSystemCnf) {
  const struct {
    const char *cnf, *serial, *region;
  } cases[] = {
      {"BOOT = cdrom:\\SLUS_012.34;1\r\n", "SLUS-01234", "NTSC-U"},
      {"boot=cdrom:\\slus_012.34;1\n", "SLUS-01234", "NTSC-U"},            // lower case, no spaces
      {"BOOT   =   cdrom:\\SCES_123.45\r\nTCB=4\r\n", "SCES-12345", "PAL"},  // spaces, no ";1"
      {"BOOT = cdrom:\\SCES_123.45", "SCES-12345", "PAL"},                  // no ";1", nothing after
      {"BOOT\t=\tCDROM:\\\\EXE\\SCPS_100.01;1\r\n", "SCPS-10001", "NTSC-J"},  // tabs, doubled slash, folder
      {"BOOT = cdrom:/slpm_860.01 ;1\r\n", "SLPM-86001", "NTSC-J"},        // forward slash, blank before ;1
      {"BOOT = CdRom:SLED_000.12;1", "SLED-00012", "PAL"},                  // no slash at all
      {"BOOT = cdrom:\\ESPM_700.01;1", "ESPM-70001", "NTSC-J"},
      {"BOOT = cdrom:\\LSP9_123.45;1", "", ""},                             // a digit among the letters
      {"BOOT = cdrom:\\ABCD_123.45;1", "ABCD-12345", ""},                   // unknown prefix: no region
      {"BOOT = cdrom:\\MAIN.EXE;1\r\n", "", ""},                            // no product code
      {"BOOT = cdrom:\\SLUS_12.34;1\r\n", "", ""},                          // too short
      {"BOOT = cdrom:\\SL1S_012.34;1", "", ""},                             // not four letters
      {"BOOT = cdrom:", "", ""},                                            // cut short
      {"", "", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string("SYSTEM.CNF: ") + c.cnf);
    TempDir t;
    std::string arg;
    for (const char *p = c.cnf; *p; p++) arg += *p == '\r' ? "\\r" : *p == '\n' ? "\\n" : *p == '\\' ? "\\\\" : std::string(1, *p);
    DiscManifest m;
    ASSERT_NO_FATAL_FAILURE(
        psx_test_build_disc({"image", t.file("g.bin"), "--no-samples", "--root-fill", "0", "--system-cnf", arg}, &m));
    const DiscIdentity id = identify(m.image);
    EXPECT_TRUE(id.has_iso_header);
    EXPECT_EQ(id.boot_serial, c.serial);
    EXPECT_EQ(id.region, c.region);
    EXPECT_EQ(id.message, "");
    EXPECT_FALSE(id.mounts_cue);
    EXPECT_EQ(id.tracks, 1u);
  }
}

// Without a serial in SYSTEM.CNF, the first boot path anywhere in the image's data names it;
// an expected serial is also searched in its boot-file form.
TEST(DiscIdentity, SerialScanAndExpectedSerialForms) {
  TempDir t;
  psx_test_write_file(t.file("note.txt"), std::string(3000, 'x') + "run cdrom:\\SCUS_944.55;1 here");
  psx_test_write_file(t.file("name.txt"), "SLES_004.21 and sles-00999");
  DiscManifest m;
  ASSERT_NO_FATAL_FAILURE(psx_test_build_disc({"image", t.file("g.iso"), "--format", "iso", "--no-samples",
                                               "--system-cnf", "BOOT = cdrom:\\MAIN.EXE;1", "--file",
                                               "NOTE.TXT=" + t.file("note.txt"), "--file",
                                               "NAME.TXT=" + t.file("name.txt")},
                                              &m));
  const struct {
    const char *expected;
    bool match;
  } cases[] = {
      {"SCUS-94455", true},   // equals the boot serial
      {"scus-94455", true},   // upper-cased first
      {"SLES-00421", true},   // found as SLES_004.21
      {"sles_004.21", true},  // another shape: searched as given, upper-cased
      {"SLES-00999", false},  // the disc holds it in lower case only
      {"SLES-0042", false},   // nine characters: no boot-file form
      {"SLUS-99999", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.expected);
    const DiscIdentity id = identify(m.image, c.expected);
    EXPECT_EQ(id.boot_serial, "SCUS-94455");
    EXPECT_EQ(id.region, "NTSC-U");
    EXPECT_TRUE(id.serial_expected);
    EXPECT_EQ(id.serial_match, c.match);
  }
}

TEST(DiscIdentity, HeaderProbesOfFileImages) {
  TempDir t;
  // A 2048-byte image shorter than 34816 bytes gets no probe: no header, region from the
  // expected serial.
  psx_test_write_file(t.file("short.iso"), std::string(34815, '\0'));
  DiscIdentity id = identify(t.file("short.iso"), "SCES-01234");
  EXPECT_TRUE(id.opened);
  EXPECT_FALSE(id.has_iso_header);
  EXPECT_EQ(id.message, "No ISO9660 CD001 header was found at the standard PS1 disc locations.");
  EXPECT_EQ(id.region, "PAL");
  EXPECT_EQ(id.boot_serial, "");
  EXPECT_TRUE(id.toc_read);
  EXPECT_FALSE(id.serial_match);

  // A raw-sized file whose raw sector 16 is no descriptor but whose bytes at 32768 are.
  std::string img(40000, '\0');
  const char pvd[] = "\x01" "CD001" "\x01";
  std::memcpy(&img[32768], pvd, 7);
  std::memcpy(&img[32768 + 40], "ODD\tVOL\0ME \t                      \t", 32);
  psx_test_write_file(t.file("odd.bin"), img);
  id = identify(t.file("odd.bin"));
  EXPECT_TRUE(id.has_iso_header);
  EXPECT_EQ(id.volume_id, std::string("ODD\tVOL\0ME", 10));  // only trailing blanks go
  EXPECT_EQ(id.message, "");

  // Version byte 2 is not a descriptor.
  img[32768 + 6] = 2;
  psx_test_write_file(t.file("v2.bin"), img);
  const struct {
    const char *expected, *region;
  } regions[] = {{"xx", ""}, {"LSP9-12345", "NTSC-U"}, {"scus-00001", "NTSC-U"}, {"SCED-1", "PAL"},
                 {"SLED", "PAL"}, {"slps", "NTSC-J"}, {"SCPM-1", "NTSC-J"}, {"SLPM-1", "NTSC-J"},
                 {"SCPS-1", "NTSC-J"}, {"ESPM-1", "NTSC-J"}, {"SLES-1", "PAL"}, {"SCES-1", "PAL"},
                 {"SLU", ""}, {"SLUX-1", ""}};
  for (const auto &r : regions) {
    id = identify(t.file("v2.bin"), r.expected);
    EXPECT_FALSE(id.has_iso_header);
    EXPECT_EQ(id.region, r.region) << r.expected;
  }
}

TEST(DiscIdentity, MissingAndUnmountableDiscs) {
  TempDir t;
  DiscIdentity id = identify(t.file("nothing.cue"), "SLUS-00001");
  EXPECT_FALSE(id.toc_read);
  EXPECT_FALSE(id.opened);
  EXPECT_FALSE(id.message.empty());
  EXPECT_EQ(id.toc_fingerprint, "");
  EXPECT_EQ(id.tracks, 0u);
  EXPECT_FALSE(id.netplay_ok);  // no expectation: an unreadable TOC still fails online play
  EXPECT_EQ(id.region, "");
  EXPECT_EQ(id.message, "The cue sheet \"nothing.cue\" could not be read.");
  id = identify(t.file("gone.bin"));
  EXPECT_FALSE(id.opened);
  EXPECT_EQ(id.message, "Could not open the disc image or its CUE-referenced BIN file.");
  EXPECT_FALSE(id.netplay_ok);

  // A sheet whose track file is gone: the resolution's word on it, not a look at its text.
  psx_test_write_file(t.file("lost.cue"), "FILE \"lost.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
  id = identify(t.file("lost.cue"));
  EXPECT_FALSE(id.toc_read);
  EXPECT_FALSE(id.opened);
  EXPECT_FALSE(id.has_iso_header);
  EXPECT_EQ(id.message, "The cue sheet \"lost.cue\" references files that are not next to it: \"lost.bin\".");
  EXPECT_FALSE(id.netplay_ok);

  // Garbage named .chd.
  psx_test_write_file(t.file("junk.chd"), std::string(5000, 'J'));
  id = identify_disc(t.file("junk.chd"), "SLPS-00001", 0, true, true, nullptr);
  EXPECT_FALSE(id.toc_read);
  EXPECT_FALSE(id.opened);
  EXPECT_EQ(id.message, "Could not open or decode the CHD disc image.");
  EXPECT_FALSE(id.crc_computed);
  EXPECT_FALSE(id.netplay_ok);
}

TEST(DiscIdentity, FingerprintText) {
  const std::vector<PS1::CDTrack> tracks = {{1, false, 0, 0}, {2, true, 20000, 19850}};
  const std::string text = PSXVarnV4::toc_fingerprint_text(2, 25000, tracks);
  EXPECT_EQ(text,
            "psxvarn-toc-v1\ntracks=2\nleadout=25000\nt=1,a=0,start=0,pregap=0\nt=2,a=1,start=20000,pregap=19850\n");
  EXPECT_EQ(PSXVarnV4::toc_fingerprint("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(DiscIdentity, OnlinePlayExpectations) {
  TempDir t;
  DiscManifest m;
  ASSERT_NO_FATAL_FAILURE(psx_test_build_disc({"disc", t.path(), "--audio", "1"}, &m));
  const std::string fp = PSXVarnV4::toc_fingerprint(manifest_toc_text(m));
  // The data track alone, with no sheet beside it to mount instead.
  const std::string bare = t.file("bare/game.bin");
  std::filesystem::create_directories(t.file("bare"));
  std::filesystem::copy_file(m.track_files.at(1), bare);
  auto expect = [](bool cue, int tracks, bool has_leadout, uint32_t leadout, const std::string &fp) {
    NetplayDiscExpect e;
    e.require_cue = cue;
    e.required_tracks = tracks;
    e.has_required_leadout_lba = has_leadout;
    e.required_leadout_lba = leadout;
    e.required_disc_fp = fp;
    return e;
  };
  const struct {
    const char *what;
    std::string path;
    NetplayDiscExpect e;
    std::string error;
  } cases[] = {
      {"all met", m.cue, expect(true, 2, true, m.total, fp), ""},
      {"nothing required", bare, expect(false, 0, false, 0, ""), ""},
      {"bare bin", bare, expect(true, 0, false, 0, ""),
       "Netplay requires the full .cue (with all track files), not a bare .bin / incomplete dump."},
      {"track count", m.cue, expect(true, 3, false, 0, ""),
       "Disc has 2 track(s); netplay requires 3 (use the supported multi-track .cue dump)."},
      {"lead-out", m.cue, expect(false, 2, true, m.total + 1, fp),
       "Disc lead-out LBA " + std::to_string(m.total) + " != required " + std::to_string(m.total + 1) + "."},
      {"fingerprint", m.cue, expect(false, 0, false, 0, std::string(64, '0')),
       "Disc TOC fingerprint does not match this build's required dump."},
      {"unreadable", t.file("absent.cue"), expect(false, 0, false, 0, ""), "Disc TOC could not be opened for netplay."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const DiscIdentity id = identify(c.path, "", &c.e);
    EXPECT_EQ(id.netplay_error, c.error);
    EXPECT_EQ(id.netplay_ok, c.error.empty());
  }
  // Applying again starts from a clean verdict.
  DiscIdentity id = identify(m.cue);
  id.netplay_ok = false;
  id.netplay_error = "old";
  PSXVarnV4::apply_netplay_disc_expect(id, NetplayDiscExpect());
  EXPECT_TRUE(id.netplay_ok);
  EXPECT_EQ(id.netplay_error, "");
}

// The fixture CHDs identify as their CUE sheets do: serial, volume, fingerprint, and a CRC
// over every raw sector equal to that of the sheet's single BIN.
TEST(DiscIdentity, FixtureChdMatchesItsCueSheet) {
  PSX_REQUIRE_FIXTURES("chd/");
  const std::string dir = psx_test_fixtures_dir() + "/chd/";
  const DiscIdentity cue = identify_disc(dir + "mode2_audio.cue", "", 0, false, true, nullptr);
  for (const char *codec : {"none", "cdzl", "cdlz", "cdfl", "default"}) {
    SCOPED_TRACE(codec);
    const DiscIdentity chd =
        identify_disc(dir + "mode2_audio." + codec + ".chd", "SAMP-00001", cue.crc32, true, true, nullptr);
    expect_identified(chd, "SAMPLEDISC", "SAMP-00001", "", file_crc(dir + "mode2_audio.bin"));
    EXPECT_FALSE(chd.mounts_cue);
    EXPECT_EQ(chd.tracks, 2u);
    EXPECT_EQ(chd.leadout, cue.leadout);
    EXPECT_EQ(chd.toc_fingerprint, cue.toc_fingerprint);
    EXPECT_TRUE(chd.netplay_ok);
  }
  // Online play judges a CHD like any other image.
  NetplayDiscExpect e;
  e.required_disc_fp = cue.toc_fingerprint;
  EXPECT_TRUE(identify(dir + "mode2_audio.cdzl.chd", "", &e).netplay_ok);
  e.required_tracks = 3;
  const DiscIdentity three = identify(dir + "mode2_audio.cdzl.chd", "", &e);
  EXPECT_FALSE(three.netplay_ok);
  EXPECT_EQ(three.netplay_error, "Disc has 2 track(s); netplay requires 3 (use the supported multi-track .cue dump).");
  EXPECT_EQ(cue.boot_serial, "SAMP-00001");
}
