// The CHD reader against CHD copies of two CUE/BIN images made by the standard CHD tool
// with each CD codec: every sector and the track list must match the source image.
#include <cstring>
#include <fstream>
#include <sstream>

#include "runtime/disc/chd.h"
#include "runtime/disc/chd_cd.h"
#include "runtime/disc/chd_sector.h"
#include "runtime/disc/iso_functions.h"
#include "runtime/disc/iso_reader.h"
#include "tests/chd/chd_test_image.h"
#include "tests/support/test_support.h"

namespace {

// Just enough of a CUE sheet for the fixtures: FILE, TRACK, INDEX 00/01, PREGAP.
struct CueTrack {
  int number = 0;
  std::string type;
  int file = -1;
  // An index0 of -1 means the sheet gives no INDEX 00. Index positions count from the start of the
  // track's file, while pregap is a length that the file does not contain.
  int index0 = -1, index1 = 0, pregap = 0;
};

// Turns minutes, seconds and frames into sectors at 75 a second, so 00:02:00 is 150.
int cue_msf(const std::string &t) {
  int m = 0, s = 0, f = 0;
  EXPECT_EQ(std::sscanf(t.c_str(), "%d:%d:%d", &m, &s, &f), 3) << t;
  return (m * 60 + s) * 75 + f;
}

// The disc as the CUE sheet lays it out: tracks and, per LBA, a file sector or silence.
struct CueDisc {
  struct Track {
    int number;
    std::string chd_type;
    uint32_t pregap_lba, start_lba;
  };
  // A run of `count` sectors from `lba` on the disc, taken from files[file] starting at `sector`.
  // The runs follow each other without overlap.
  struct Span {
    uint32_t lba, count;
    int file;  // -1: silence
    uint32_t sector;
  };
  std::vector<std::vector<uint8_t>> files;
  std::vector<Track> tracks;
  std::vector<Span> spans;
  uint32_t total = 0;

  // Returns a pointer into the loaded file or to a static block of zeros, so it stays valid as
  // long as the disc does. An LBA past the end gives null.
  const uint8_t *sector(uint32_t lba) const {
    static const std::vector<uint8_t> silence(CD_SECTOR_BYTES, 0);
    for (const Span &s : spans)
      if (lba >= s.lba && lba - s.lba < s.count)
        return s.file < 0 ? silence.data() : &files[s.file][size_t(s.sector + lba - s.lba) * CD_SECTOR_BYTES];
    return nullptr;
  }
};

// Works in two passes: the sheet is read first, then each file's tracks are laid out, since where
// a track ends depends on the next track's indexes and on the file's size.
CueDisc load_cue(const std::string &dir, const std::string &name) {
  std::ifstream in(dir + "/" + name);
  std::string line;
  std::vector<CueTrack> tracks;
  CueDisc disc;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string word;
    ls >> word;
    if (word == "FILE") {
      // The name is cut out between the first and last quote, so it may contain spaces.
      const size_t a = line.find('"'), b = line.rfind('"');
      disc.files.push_back(psx_test_read_file(dir + "/" + line.substr(a + 1, b - a - 1)));
    } else if (word == "TRACK") {
      CueTrack t;
      ls >> t.number >> t.type;
      // A track belongs to the FILE line most recently read.
      t.file = int(disc.files.size()) - 1;
      tracks.push_back(t);
    } else if (word == "INDEX") {
      int idx;
      std::string msf;
      ls >> idx >> msf;
      (idx == 0 ? tracks.back().index0 : tracks.back().index1) = cue_msf(msf);
    } else if (word == "PREGAP") {
      std::string msf;
      ls >> msf;
      tracks.back().pregap = cue_msf(msf);
    }
  }
  for (int i = 0; i < int(disc.files.size()); i++) {
    const uint32_t n = uint32_t(disc.files[i].size() / CD_SECTOR_BYTES);
    // The first sector of this file that has not been placed on the disc yet.
    uint32_t prev = 0;
    for (const CueTrack &t : tracks) {
      if (t.file != i) continue;
      // A track's region starts at its INDEX 00, or at INDEX 01 if it has none. The bounds keep it
      // from going back over sectors already placed or beyond the end of the file.
      const uint32_t region = std::max<uint32_t>(t.index0 >= 0 ? t.index0 : t.index1, prev);
      const uint32_t clamped = std::min(region, n);
      // Sectors before the region still belong to the previous track. Suppose track 1 starts at 0
      // and track 2 has INDEX 00 at 100 and INDEX 01 at 250: sectors 0 to 99 are placed now, track
      // 2's pregap starts at LBA 100 and its start is 100 + 150 = 250.
      if (clamped > prev) disc.spans.push_back({disc.total, clamped - prev, i, prev});
      disc.total += clamped - prev;
      const uint32_t pregap_lba = disc.total;
      // PREGAP silence takes up disc addresses but no file sectors, so everything after it moves
      // up. With INDEX 01 at 100 and a PREGAP of 150, LBAs 100 to 249 are silent and file sector
      // 100 lands at LBA 250.
      if (t.pregap) disc.spans.push_back({disc.total, uint32_t(t.pregap), -1, 0});
      disc.total += t.pregap;
      const std::string chd_type = t.type == "AUDIO" ? "AUDIO" : t.type == "MODE1/2352" ? "MODE1_RAW" : "MODE2_RAW";
      disc.tracks.push_back({t.number, chd_type, pregap_lba, disc.total + (uint32_t(t.index1) - clamped)});
      prev = clamped;
    }
    // What remains after the file's last track has begun belongs to that track.
    if (n > prev) disc.spans.push_back({disc.total, n - prev, i, prev});
    disc.total += n - prev;
  }
  return disc;
}

// The two names together pick one CHD copy, while the image name alone picks the CUE sheet it is
// compared with.
struct Case {
  const char *image;
  const char *codec;
};

class ChdFixture : public ::testing::TestWithParam<Case> {};

std::string chd_path(const Case &c) {
  return psx_test_fixtures_dir() + "/chd/" + c.image + "." + c.codec + ".chd";
}

TEST_P(ChdFixture, TracksAndEverySectorMatchTheSourceImage) {
  PSX_REQUIRE_FIXTURES("chd/");
  const Case c = GetParam();
  const CueDisc cue = load_cue(psx_test_fixtures_dir() + "/chd", std::string(c.image) + ".cue");
  ASSERT_FALSE(cue.tracks.empty());

  chd_cd *cd = nullptr;
  std::string why;
  ASSERT_EQ(chd_cd_open(chd_path(c).c_str(), &cd, &why), CHDERR_NONE) << why;
  const std::vector<chd_cd_track> &tracks = chd_cd_tracks(cd);
  ASSERT_EQ(tracks.size(), cue.tracks.size());
  for (size_t i = 0; i < tracks.size(); i++) {
    SCOPED_TRACE("track " + std::to_string(i + 1));
    EXPECT_EQ(int(tracks[i].number), cue.tracks[i].number);
    // The mode is compared by its CHD name, which is why load_cue() translates the sheet's track
    // types.
    EXPECT_STREQ(chd_cd_mode_name(tracks[i].mode), cue.tracks[i].chd_type.c_str());
    EXPECT_EQ(tracks[i].pregap_lba, cue.tracks[i].pregap_lba);
    EXPECT_EQ(tracks[i].start_lba, cue.tracks[i].start_lba);
    // Inside a CHD each track starts on a multiple of four frames, so a track's frame number there
    // can differ from its LBA on the disc.
    EXPECT_EQ(tracks[i].chd_frame % 4, 0u);
  }
  ASSERT_EQ(chd_cd_sector_count(cd), cue.total);

  uint8_t sector[CD_SECTOR_BYTES], subcode[CD_SUBCODE_BYTES];
  // The source images hold 2,352 bytes a sector and no subcode, so the reader must give zeros for
  // it.
  const uint8_t zero_sub[CD_SUBCODE_BYTES] = {};
  int mismatches = 0;
  // Stops after five differing sectors, so that a broken codec does not flood the output with one
  // failure per sector.
  for (uint32_t lba = 0; lba < cue.total && mismatches < 5; lba++) {
    const chd_error err = chd_cd_read_sector(cd, lba, sector, subcode);
    ASSERT_EQ(err, CHDERR_NONE) << "LBA " << lba << ": " << chd_error_detail(chd_cd_file(cd));
    const uint8_t *want = cue.sector(lba);
    ASSERT_NE(want, nullptr);
    if (std::memcmp(sector, want, CD_SECTOR_BYTES) != 0) {
      ADD_FAILURE() << "sector at LBA " << lba << " differs from the source image";
      mismatches++;
    }
    EXPECT_EQ(std::memcmp(subcode, zero_sub, sizeof zero_sub), 0) << "LBA " << lba;
  }
  // The sector count is the first LBA that must be refused.
  EXPECT_EQ(chd_cd_read_sector(cd, cue.total, sector, nullptr), CHDERR_INVALID_PARAMETER);
  chd_cd_close(cd);
}

// The disc image reader gives the same disc from the CHD as from its CUE sheet: track
// table, every raw sector, user data and Q record, the volume and its files; and so do the
// drive's disc functions.
TEST_P(ChdFixture, ReaderGivesTheSameDiscAsTheCueSheet) {
  PSX_REQUIRE_FIXTURES("chd/");
  const Case c = GetParam();
  PS1::ISOReader from_chd, from_cue;
  ASSERT_TRUE(from_chd.Open(chd_path(c))) << from_chd.LastError();
  ASSERT_TRUE(from_cue.Open(psx_test_fixtures_dir() + "/chd/" + c.image + ".cue")) << from_cue.LastError();
  EXPECT_EQ(from_chd.GetBinPath(), chd_path(c));
  EXPECT_EQ(from_chd.GetVolumeID(), "SAMPLEDISC");
  EXPECT_EQ(from_chd.GetVolumeID(), from_cue.GetVolumeID());
  EXPECT_EQ(from_chd.GetRootDirectory(), from_cue.GetRootDirectory());
  ASSERT_EQ(from_chd.GetSectorCount(), from_cue.GetSectorCount());
  ASSERT_EQ(from_chd.TrackCount(), from_cue.TrackCount());
  ASSERT_EQ(from_chd.TrackCount(), 2);
  for (uint32_t n = 1; n <= 2; n++) {
    EXPECT_EQ(from_chd.TrackStartLBA(n), from_cue.TrackStartLBA(n)) << n;
    EXPECT_EQ(from_chd.TrackPregapLBA(n), from_cue.TrackPregapLBA(n)) << n;
    EXPECT_EQ(from_chd.TrackIsAudio(n), from_cue.TrackIsAudio(n)) << n;
  }
  EXPECT_TRUE(from_chd.TrackIsAudio(2));
  // Both images have two seconds of pregap before the audio track: 2 * 75 sectors.
  EXPECT_EQ(from_chd.TrackStartLBA(2) - from_chd.TrackPregapLBA(2), 150u);

  // The drive's own functions open the image a second time through a separate handle, so that path
  // is compared with the CUE sheet as well.
  void *drive = iso_open(chd_path(c).c_str());
  ASSERT_NE(drive, nullptr);
  EXPECT_EQ(iso_sector_count(drive), from_cue.GetSectorCount());
  int mismatches = 0;
  for (uint32_t lba = 0; lba < from_cue.GetSectorCount() && mismatches < 5; lba++) {
    uint8_t a[CD_SECTOR_BYTES], b[CD_SECTOR_BYTES], u[2048], v[2048], qa[12], qb[12];
    bool va = false, vb = false;
    // The sheet's reads must succeed first, because they are the reference; a failure here ends
    // the test instead of counting as a difference.
    ASSERT_TRUE(from_cue.ReadRawSector(lba, b) && from_cue.ReadSector(lba, v) && from_cue.ReadSubChannelQ(lba, qb, &vb));
    // The chain stops at the first part that fails. Its order matters for `a`, which the drive's
    // read fills again only after the reader's raw sector has been compared.
    const bool same = from_chd.ReadRawSector(lba, a) && std::memcmp(a, b, sizeof a) == 0 &&
                      from_chd.ReadSector(lba, u) && std::memcmp(u, v, sizeof u) == 0 &&
                      from_chd.ReadSubChannelQ(lba, qa, &va) && va && std::memcmp(qa, qb, sizeof qa) == 0 &&
                      iso_read_raw_sector(drive, int(lba), a, sizeof a) && std::memcmp(a, b, sizeof a) == 0;
    if (!same) ADD_FAILURE() << "LBA " << lba << " differs from the CUE sheet's", mismatches++;
  }
  iso_close(drive);
  uint8_t buf[CD_SECTOR_BYTES];
  EXPECT_FALSE(from_chd.ReadRawSector(from_chd.GetSectorCount(), buf));

  // Both buffers start as zeros and are compared in full, so a stray write after the end of the
  // file would show up too.
  std::vector<uint8_t> cnf_chd(4096), cnf_cue(4096);
  const uint64_t n = from_chd.ReadFile("SYSTEM.CNF", cnf_chd.data(), cnf_chd.size());
  EXPECT_GT(n, 0u);
  EXPECT_EQ(n, from_cue.ReadFile("SYSTEM.CNF", cnf_cue.data(), cnf_cue.size()));
  EXPECT_EQ(cnf_chd, cnf_cue);
}

INSTANTIATE_TEST_SUITE_P(Codecs, ChdFixture,
                         ::testing::Values(Case{"mode2_audio", "none"}, Case{"mode2_audio", "cdzl"},
                                           Case{"mode2_audio", "cdlz"}, Case{"mode2_audio", "cdfl"},
                                           Case{"mode2_audio", "default"}, Case{"mode1_pregap", "none"},
                                           Case{"mode1_pregap", "cdzl"}, Case{"mode1_pregap", "cdlz"},
                                           Case{"mode1_pregap", "cdfl"}, Case{"mode1_pregap", "default"}),
                         [](const ::testing::TestParamInfo<Case> &i) {
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, and each must be unique; image and codec together are, as in
                           // mode2_audio_cdzl.
                           return std::string(i.param.image) + "_" + i.param.codec;
                         });

TEST(ChdFixtureApi, HeaderMetadataAndHunkRange) {
  PSX_REQUIRE_FIXTURES("chd/");
  chd_file *chd = nullptr;
  const std::string path = psx_test_fixtures_dir() + "/chd/mode2_audio.default.chd";
  ASSERT_EQ(chd_open(path.c_str(), CHD_OPEN_READ, nullptr, &chd), CHDERR_NONE);
  const chd_header *h = chd_get_header(chd);
  EXPECT_EQ(h->version, 5u);
  // Eight frames of 2,448 bytes make a hunk of 19,584 bytes.
  EXPECT_EQ(h->hunkbytes, 8 * CD_FRAME_BYTES);
  EXPECT_EQ(h->unitbytes, CD_FRAME_BYTES);
  EXPECT_EQ(h->compression[0], CHD_CODEC_CD_LZMA);
  EXPECT_EQ(h->compression[1], CHD_CODEC_CD_ZLIB);
  EXPECT_EQ(h->compression[2], CHD_CODEC_CD_FLAC);
  // The division rounds down, so this holds only if the image has no partly filled last hunk.
  EXPECT_EQ(h->hunkcount, uint32_t(h->logicalbytes / h->hunkbytes));
  EXPECT_EQ(h->flags & CHDFLAGS_HAS_PARENT, 0u);

  char text[256] = {};
  uint32_t len = 0, tag = 0;
  uint8_t flags = 0;
  // The index counts from 0 among entries with this tag, so 1 is the second track. Passing 255 for
  // a zeroed buffer of 256 leaves a final NUL whatever is copied.
  ASSERT_EQ(chd_get_metadata(chd, CDROM_TRACK_METADATA2_TAG, 1, text, 255, &len, &tag, &flags), CHDERR_NONE);
  EXPECT_EQ(std::string(text).rfind("TRACK:2 TYPE:AUDIO", 0), 0u) << text;
  EXPECT_EQ(len, std::strlen(text) + 1);
  EXPECT_EQ(tag, CDROM_TRACK_METADATA2_TAG);
  // A buffer that is too small is not an error: it gets the first four bytes, while len still
  // reports the entry's full length. There is no NUL in it, hence memcmp.
  char small[4];
  ASSERT_EQ(chd_get_metadata(chd, CHDMETATAG_WILDCARD, 0, small, sizeof small, &len, &tag, nullptr), CHDERR_NONE);
  EXPECT_EQ(std::memcmp(small, "TRAC", 4), 0);
  EXPECT_GT(len, 4u);
  EXPECT_EQ(chd_get_metadata(chd, CDROM_TRACK_METADATA2_TAG, 2, text, 255, &len, nullptr, nullptr),
            CHDERR_METADATA_NOT_FOUND);
  // Pins the numeric value, so a change in the order of the error codes is noticed.
  EXPECT_EQ(int(CHDERR_METADATA_NOT_FOUND), 19);
  // The tracks are described only under the newer tag, so a search for the older one finds
  // nothing.
  EXPECT_EQ(chd_get_metadata(chd, CDROM_TRACK_METADATA_TAG, 0, text, 255, &len, nullptr, nullptr),
            CHDERR_METADATA_NOT_FOUND);

  std::vector<uint8_t> hunk(h->hunkbytes);
  // Decodes each hunk in turn, which also covers the ones that hold only padding frames; the hunk
  // count itself is the first number refused.
  for (uint32_t i = 0; i < h->hunkcount; i++) ASSERT_EQ(chd_read(chd, i, hunk.data()), CHDERR_NONE) << i;
  EXPECT_EQ(chd_read(chd, h->hunkcount, hunk.data()), CHDERR_HUNK_OUT_OF_RANGE);
  chd_close(chd);
}

}  // namespace
