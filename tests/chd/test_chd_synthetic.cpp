// The CHD reader on images made here: the cdzs codec (packed with libzstd), self and
// stored hunks, cooked track types, track metadata forms and a table of damaged images.
#include <zstd.h>

#include <cstring>
#include <functional>
#include <random>

#include "runtime/disc/chd.h"
#include "runtime/disc/chd_cd.h"
#include "runtime/disc/chd_sector.h"
#include "runtime/disc/iso_reader.h"
#include "tests/chd/chd_test_image.h"
#include "tests/support/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A CD laid out in CHD frames: what each frame stores and what a disc image holds there.
struct TestDisc {
  // The two lists grow together, so index f is the CHD frame number in both. Disc addresses differ
  // from it once padding or an unstored pregap has come in between.
  std::vector<Bytes> stored;   // 2448 bytes a frame, audio big-endian
  std::vector<Bytes> sectors;  // 2352 bytes a frame as a BIN holds it; empty for padding
  std::vector<std::pair<uint32_t, std::string>> meta;

  // CHD tracks begin on a multiple of four frames, so a track of 18 frames is followed by two zero
  // frames and the next starts at 20. The empty entry in sectors marks a frame that belongs to no
  // track, and the frame test expects such a frame to be refused.
  void pad_to_4() {
    while (stored.size() % 4) {
      stored.emplace_back(CD_FRAME_BYTES, 0);
      sectors.emplace_back();
    }
  }
  // The disc form and the stored form are passed apart because audio is byte-swapped in a CHD; for
  // data tracks callers pass the same sector twice. The subcode is a ramp starting at sub_seed, so
  // a test can tell which frame it came from when the seeds differ.
  void add(const Bytes &sector, const Bytes &stored_sector, uint8_t sub_seed) {
    Bytes frame = stored_sector;
    // Growing from 2352 to 2448 bytes makes the room for the 96 subcode bytes written next.
    frame.resize(CD_FRAME_BYTES, 0);
    for (uint32_t i = 0; i < CD_SUBCODE_BYTES; i++) frame[CD_SECTOR_BYTES + i] = uint8_t(sub_seed + i);
    stored.push_back(frame);
    sectors.push_back(sector);
  }
};

// The bytes depend on phase alone, so equal phases give identical sectors. The disc built below
// relies on this to get repeated hunks.
Bytes audio_sector(uint32_t phase) {
  Bytes s(CD_SECTOR_BYTES);
  for (uint32_t i = 0; i < CD_SECTOR_BYTES; i++) s[i] = uint8_t((phase * 31 + i * 7) ^ (i >> 4));
  return s;
}

// Works on its own copy and is its own inverse, so the same swap turns little-endian samples into
// the stored order and back. A last odd byte would stay where it is.
Bytes swap16(Bytes s) {
  for (size_t i = 0; i + 1 < s.size(); i += 2) std::swap(s[i], s[i + 1]);
  return s;
}

// The LBA goes into both the header and the user data, so a sector returned for the wrong address
// differs in its contents too.
Bytes mode2_form1_sector(uint32_t lba) {
  Bytes s(CD_SECTOR_BYTES, 0);
  chd_sector_write_header(s.data(), lba, 2);
  // The four subheader bytes are held twice, filling offsets 16 to 23, and the user data follows
  // at 24.
  const uint8_t sub[8] = {1, 0, 0x89, 0, 1, 0, 0x89, 0};
  std::memcpy(&s[16], sub, 8);
  for (uint32_t i = 0; i < 2048; i++) s[24 + i] = uint8_t(i * 13 + lba);
  // This must come last: the EDC and ECC are computed from the bytes already in place, and a later
  // change to the data would leave them wrong.
  chd_sector_finish_mode2_form1(s.data());
  return s;
}

// Track 1: Mode 1 data; track 2: audio after a 150-frame pregap the CHD does not store;
// track 3: Mode 2 Form 1 data after a 5-frame pregap stored in the CHD.
TestDisc mixed_disc() {
  // Two counters drift apart here. Padding adds frames but no LBA, and the unstored pregap adds
  // LBAs but no frames. Track 1 ends at LBA 18 but frame 20 after padding; track 2 then runs over
  // LBA 168 to 199 in frames 20 to 51; track 3 covers LBA 200 to 211 in frames 52 to 63.
  TestDisc d;
  uint32_t lba = 0;
  for (uint32_t i = 0; i < 18; i++, lba++) {
    const Bytes s = test_mode1_sector(lba, i);
    d.add(s, s, uint8_t(i));
  }
  d.pad_to_4();
  lba += 150;
  for (uint32_t i = 0; i < 32; i++, lba++) {
    const Bytes s = audio_sector(i % 8);  // repeats every hunk of 8 frames: self references
    // The subcode seed is the same for all audio frames, because a self reference needs the whole
    // 2448-byte frames to match and not just the samples.
    d.add(s, swap16(s), 0);
  }
  // Adds nothing with the present lengths, as 20 + 32 = 52 is already a multiple of four. It keeps
  // the layout right if the audio length is changed.
  d.pad_to_4();
  for (uint32_t i = 0; i < 12; i++, lba++) {
    const Bytes s = mode2_form1_sector(lba);
    d.add(s, s, 0x40);
  }
  // The frame count takes in a pregap only if the pregap is stored. Track 2 lists 32 frames and
  // its 150 come on top; track 3's pregap type begins with V, so its 12 frames already hold the 5
  // of the pregap and leave 7 for the track proper.
  d.meta = {{CDROM_TRACK_METADATA2_TAG, test_cht2(1, "MODE1_RAW", 18)},
            {CDROM_TRACK_METADATA2_TAG, test_cht2(2, "AUDIO", 32, 150, "MODE1")},
            {CDROM_TRACK_METADATA2_TAG, test_cht2(3, "MODE2_RAW", 12, 5, "VMODE2_RAW")}};
  return d;
}

// Hunks of the disc: cdzs, a repeat of an earlier hunk as a self reference, the last one stored.
TestChdLayout cdzs_layout(const TestDisc &d, uint32_t frames_per_hunk, int *self_hunks = nullptr) {
  // With 8 frames a hunk the 64 frames make hunks 0 to 7. Hunks 3, 4 and 5 hold the same audio
  // phases, so 4 and 5 become references to 3. With 27 frames a hunk there are three hunks, all
  // different.
  TestChdLayout layout;
  layout.hunkbytes = frames_per_hunk * CD_FRAME_BYTES;
  layout.compression[0] = CHD_CODEC_CD_ZSTD;
  layout.meta = d.meta;
  std::vector<Bytes> hunks;
  for (size_t f = 0; f < d.stored.size(); f += frames_per_hunk) {
    Bytes h;
    for (size_t k = f; k < f + frames_per_hunk && k < d.stored.size(); k++)
      h.insert(h.end(), d.stored[k].begin(), d.stored[k].end());
    // A last hunk with too few frames is filled with zeros, since each hunk must have the full
    // size. At 27 frames a hunk, the third holds 10 real frames and 17 zero ones.
    h.resize(layout.hunkbytes, 0);
    hunks.push_back(h);
  }
  for (size_t i = 0; i < hunks.size(); i++) {
    // The search ends at i if no earlier hunk is equal. Otherwise it stops at the first equal one,
    // which cannot be a reference itself, so references never point to other references.
    size_t same = 0;
    while (same < i && hunks[same] != hunks[i]) same++;
    if (same < i) {
      TestHunk t;
      t.kind = TestHunk::kSelf;
      t.ref = same;
      layout.hunks.push_back(t);
      // Adds to the caller's counter without resetting it, so the caller has to start it at zero.
      if (self_hunks) ++*self_hunks;
    } else {
      // The last hunk is left uncompressed so that one image exercises both kinds of storage. A
      // last hunk that repeats an earlier one would become a reference instead.
      layout.hunks.push_back(i + 1 == hunks.size() ? test_hunk_none(hunks[i]) : test_hunk_cdzs(hunks[i]));
    }
  }
  return layout;
}

std::string write_chd(const TempDir &tmp, const std::string &name, const Bytes &bytes) {
  const std::string path = tmp.file(name);
  test_write_bytes(path, bytes);
  return path;
}

// The parameter is the number of frames in a hunk.
class ChdZstd : public ::testing::TestWithParam<uint32_t> {};

TEST_P(ChdZstd, EveryFrameAndTrackComesBack) {
  TempDir tmp;
  const TestDisc d = mixed_disc();
  int self_hunks = 0;
  const TestChdLayout layout = cdzs_layout(d, GetParam(), &self_hunks);
  // At 27 frames a hunk no two hunks are equal, so the count is only checked for 8.
  if (GetParam() == 8) {
    EXPECT_GT(self_hunks, 0);  // the repeating audio hunks
  }
  // The packed hunk begins with one bit per frame, set where the sync and ECC were dropped. Frames
  // 0 to 7 are Mode 1 sectors in both hunk sizes, so the first byte has all its bits set.
  EXPECT_EQ(layout.hunks[0].data[0], 0xFF);  // the packer dropped sync and ECC of the first 8 frames
  const std::string path = write_chd(tmp, "zstd.chd", test_chd_bytes(layout));

  chd_cd *cd = nullptr;
  std::string why;
  ASSERT_EQ(chd_cd_open(path.c_str(), &cd, &why), CHDERR_NONE) << why;
  const std::vector<chd_cd_track> &t = chd_cd_tracks(cd);
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0].mode, PS1::CHDTrackMode::MODE1_RAW);
  EXPECT_EQ(t[1].mode, PS1::CHDTrackMode::AUDIO);
  EXPECT_EQ(t[2].mode, PS1::CHDTrackMode::MODE2_RAW);
  // The LBA fields count the unstored pregap and skip the padding, while chd_frame does the
  // reverse. Track 2 therefore starts at LBA 168 but at frame 20.
  EXPECT_EQ(t[0].start_lba, 0u);
  EXPECT_EQ(t[1].pregap_lba, 18u);
  EXPECT_EQ(t[1].start_lba, 18u + 150u);
  EXPECT_EQ(t[1].chd_frame, 20u);
  EXPECT_EQ(t[2].pregap_lba, 18u + 150u + 32u);
  EXPECT_EQ(t[2].start_lba, t[2].pregap_lba + 5u);
  EXPECT_EQ(t[2].pregap_in_file, 5u);
  EXPECT_EQ(t[2].chd_frame, 52u);
  // The total is 212 sectors: the silent pregap counts although no frame holds it, and the two
  // padding frames after track 1 do not.
  EXPECT_EQ(chd_cd_sector_count(cd), 18u + 150u + 32u + 12u);

  uint8_t sector[CD_SECTOR_BYTES], sub[CD_SUBCODE_BYTES];
  // This loop addresses CHD frames and not LBAs, which lets it reach padding frames 18 and 19. No
  // LBA leads to those.
  for (uint64_t f = 0; f < d.stored.size(); f++) {
    const chd_error err = chd_cd_read_frame(cd, f, sector, sub);
    if (d.sectors[f].empty()) {
      EXPECT_EQ(err, CHDERR_INVALID_PARAMETER) << "padding frame " << f;
      continue;
    }
    ASSERT_EQ(err, CHDERR_NONE) << "frame " << f << ": " << chd_error_detail(chd_cd_file(cd));
    // Audio is compared with the little-endian form, so the test also covers the reader's byte
    // swap. The subcode is compared with the stored bytes, since it must come back unswapped.
    EXPECT_EQ(Bytes(sector, sector + CD_SECTOR_BYTES), d.sectors[f]) << "frame " << f;
    EXPECT_EQ(Bytes(sub, sub + CD_SUBCODE_BYTES), Bytes(d.stored[f].begin() + CD_SECTOR_BYTES, d.stored[f].end()))
        << "frame " << f;
  }
  for (uint32_t lba = 18; lba < 18 + 150; lba++) {  // the pregap the CHD does not store
    // The buffer is filled with a non-zero value first, so the zeros checked below can only come
    // from the read.
    std::memset(sector, 0xEE, sizeof sector);
    ASSERT_EQ(chd_cd_read_sector(cd, lba, sector, nullptr), CHDERR_NONE);
    EXPECT_EQ(Bytes(sector, sector + CD_SECTOR_BYTES), Bytes(CD_SECTOR_BYTES, 0));
  }
  // A stored pregap must give its real contents and not silence. LBA 201 is the second pregap
  // sector of track 3, which is frame 52 + 1 = 53.
  ASSERT_EQ(chd_cd_read_sector(cd, t[2].pregap_lba + 1, sector, nullptr), CHDERR_NONE);
  EXPECT_EQ(Bytes(sector, sector + CD_SECTOR_BYTES), d.sectors[53]);
  chd_cd_close(cd);
}

// 8 frames a hunk keeps the sector stream length in 2 bytes; 27 frames (66,096 bytes) needs 3.
INSTANTIATE_TEST_SUITE_P(HunkSizes, ChdZstd, ::testing::Values(8u, 27u));

// Cooked tracks keep their data at the start of the frame; the reader rebuilds whole
// sectors, so user data sits at offset 16 (Mode 1) or 24 (Mode 2 forms) as on a disc.
TEST(ChdCooked, CookedTrackTypesComeBackAsWholeSectors) {
  TempDir tmp;
  TestChdLayout layout;  // plain map
  const char *types[] = {"MODE1", "MODE2_FORM1", "MODE2", "MODE2_FORM2"};
  const uint32_t sizes[] = {2048, 2048, 2336, 2324};
  std::vector<Bytes> data;
  Bytes frames;
  // Each track has four frames, so none needs padding and the LBA equals the frame number: lba / 4
  // gives the track and its type.
  for (int t = 0; t < 4; t++) {
    layout.meta.push_back({CDROM_TRACK_METADATA2_TAG, test_cht2(t + 1, types[t], 4)});
    for (int k = 0; k < 4; k++) {
      Bytes d(sizes[t]);
      for (uint32_t i = 0; i < sizes[t]; i++) d[i] = uint8_t(i * 3 + k * 17 + t);
      // Saved before the resize, so each entry keeps the length of its track type and later
      // comparisons cover just the user data.
      data.push_back(d);
      d.resize(CD_FRAME_BYTES, 0);
      frames.insert(frames.end(), d.begin(), d.end());
    }
  }
  // The 16 frames are cut into two hunks of eight, stored as they are.
  for (size_t h = 0; h < frames.size(); h += layout.hunkbytes)
    layout.hunks.push_back(test_hunk_none(Bytes(frames.begin() + h, frames.begin() + h + layout.hunkbytes)));
  const std::string path = write_chd(tmp, "cooked.chd", test_chd_bytes(layout));

  chd_cd *cd = nullptr;
  std::string why;
  ASSERT_EQ(chd_cd_open(path.c_str(), &cd, &why), CHDERR_NONE) << why;
  uint8_t s[CD_SECTOR_BYTES];
  Bytes hunk(layout.hunkbytes);
  for (uint32_t lba = 0; lba < 16; lba++) {
    SCOPED_TRACE(std::string(types[lba / 4]) + " LBA " + std::to_string(lba));
    ASSERT_EQ(chd_cd_read_sector(cd, lba, s, nullptr), CHDERR_NONE);
    const Bytes &d = data[lba];
    EXPECT_EQ(std::memcmp(s, chd_sector_sync_pattern, 12), 0);
    Bytes head(16);
    // The helper builds the expected header in a scratch buffer, and only bytes 12 to 15, the
    // address and the mode, are compared with it.
    chd_sector_write_header(head.data(), lba, lba < 4 ? 1 : 2);
    EXPECT_EQ(Bytes(s + 12, s + 16), Bytes(head.begin() + 12, head.end()));
    // LBA 0-3 gives 16, 4-7 gives 24, 8-11 gives 16 and 12-15 gives 24. For MODE2 the 2336 stored
    // bytes reach from 16 to the end of the sector, 2352. For Form 2, 24 + 2324 leaves the last 4
    // bytes for the EDC.
    const uint32_t user = lba < 4 ? 16 : lba >= 8 && lba < 12 ? 16 : 24;  // MODE2 keeps its own subheader
    EXPECT_EQ(Bytes(s + user, s + user + d.size()), d);
    // The codes are computed again over a copy of the returned sector. If the reader had them
    // right, this changes nothing and the two stay equal. LBA 8 to 11 get no such check, as their
    // stored data already fills the sector to its end.
    Bytes check(s, s + CD_SECTOR_BYTES);
    if (lba < 4) {
      chd_sector_finish_mode1(check.data());
      EXPECT_EQ(check, Bytes(s, s + CD_SECTOR_BYTES)) << "Mode 1 EDC/ECC";
    } else if (lba < 8) {
      EXPECT_EQ(s[18], 0x08) << "Form 1 data subheader";
      chd_sector_finish_mode2_form1(check.data());
      EXPECT_EQ(check, Bytes(s, s + CD_SECTOR_BYTES)) << "Form 1 EDC/ECC";
    } else if (lba >= 12) {
      EXPECT_EQ(s[18], 0x20) << "Form 2 subheader";
      chd_sector_finish_mode2_form2(check.data());
      EXPECT_EQ(check, Bytes(s, s + CD_SECTOR_BYTES)) << "Form 2 EDC";
    }
  }
  // A caller that wants the sector only up to its EDC gets the same bytes there, and
  // the ECC of rebuilt data sectors is not generated.
  for (uint32_t lba = 0; lba < 16; lba++) {
    SCOPED_TRACE(std::string(types[lba / 4]) + " LBA " + std::to_string(lba));
    uint8_t whole[CD_SECTOR_BYTES], part[CD_SECTOR_BYTES];
    ASSERT_EQ(chd_cd_read_sector(cd, lba, whole, nullptr), CHDERR_NONE);
    ASSERT_EQ(chd_cd_read_sector(cd, lba, part, nullptr, CD_ECC_OFFSET), CHDERR_NONE);
    EXPECT_EQ(Bytes(part, part + CD_ECC_OFFSET), Bytes(whole, whole + CD_ECC_OFFSET));
    // Only the Mode 1 and Form 1 tracks have ECC that the reader generates. From LBA 8 on, the
    // bytes past this offset are stored track data, or its end and an EDC, so zeros are not
    // expected there. 0x930 is 2352, the sector's end.
    if (lba < 8) {
      EXPECT_EQ(Bytes(part + CD_ECC_OFFSET, part + 0x930), Bytes(0x930 - CD_ECC_OFFSET, 0)) << "ECC skipped";
    }
  }
  // Read as raw frames, the user data of a cooked Mode 1 track is not at offset 16.
  ASSERT_EQ(chd_read(chd_cd_file(cd), 0, hunk.data()), CHDERR_NONE);
  // This shows why the sector functions are needed for cooked tracks: chd_read returns the frame
  // as packed, with the user data at offset 0.
  EXPECT_NE(Bytes(hunk.begin() + 16, hunk.begin() + 16 + 2048), data[0]);
  EXPECT_EQ(Bytes(hunk.begin(), hunk.begin() + 2048), data[0]);
  chd_cd_close(cd);
}

// The disc image reader over a CHD: the track table, raw sectors (audio as little-endian
// samples), user data of Mode 1 and Mode 2 tracks, the silent pregap and Q.
TEST(ChdIsoReader, TracksSectorsPregapsAndQ) {
  TempDir tmp;
  const TestDisc d = mixed_disc();
  const std::string path = write_chd(tmp, "mixed.chd", test_chd_bytes(cdzs_layout(d, 8)));
  PS1::ISOReader r;
  ASSERT_TRUE(r.Open(path)) << r.LastError();
  EXPECT_EQ(r.GetBinPath(), path);
  EXPECT_EQ(r.GetSectorCount(), 18u + 150u + 32u + 12u);
  ASSERT_EQ(r.TrackCount(), 3);
  // Same disc as in the frame test: a track's pregap and start differ by 0, 150 and 5 sectors.
  const struct {
    uint32_t pregap, start;
    bool audio;
  } want[] = {{0, 0, false}, {18, 168, true}, {200, 205, false}};
  for (uint32_t n = 1; n <= 3; n++) {
    EXPECT_EQ(r.TrackPregapLBA(n), want[n - 1].pregap) << n;
    EXPECT_EQ(r.TrackStartLBA(n), want[n - 1].start) << n;
    EXPECT_EQ(r.TrackIsAudio(n), want[n - 1].audio) << n;
  }
  // Disc LBA to CHD frame: track 1 frames 0-17, track 2 from frame 20, track 3 from 52.
  auto frame_of = [](uint32_t lba) { return lba < 18 ? int(lba) : lba < 168 ? -1 : int(lba - 148); };
  uint8_t raw[CD_SECTOR_BYTES], user[2048];
  for (uint32_t lba = 0; lba < r.GetSectorCount(); lba++) {
    SCOPED_TRACE("LBA " + std::to_string(lba));
    ASSERT_TRUE(r.ReadRawSector(lba, raw));
    ASSERT_TRUE(r.ReadSector(lba, user));
    // The 148 in the mapping is the 150 unstored pregap sectors less the 2 padding frames: LBA 168
    // is frame 20 and LBA 200 is frame 52. The value -1 means that no frame exists and silence is
    // expected.
    const int f = frame_of(lba);
    const Bytes expect = f < 0 ? Bytes(CD_SECTOR_BYTES, 0) : d.sectors[size_t(f)];
    ASSERT_EQ(Bytes(raw, raw + CD_SECTOR_BYTES), expect);
    // ReadSector also works on audio and on the silent pregap, where it returns the 2048 bytes
    // from offset 24 as if they were Mode 2 data.
    const size_t off = lba < 18 ? 16 : 24;  // Mode 1, else Mode 2 Form 1 (and audio)
    ASSERT_EQ(Bytes(user, user + 2048), Bytes(expect.begin() + off, expect.begin() + off + 2048));
  }
  // The sector count is one past the last valid LBA, so reading there must fail.
  EXPECT_FALSE(r.ReadRawSector(r.GetSectorCount(), raw));
  EXPECT_FALSE(r.ReadSector(r.GetSectorCount(), user));
  // Q inside track 2's pregap still reports track 1; inside track 3's stored pregap, track 2.
  uint8_t q[12];
  bool valid = false;
  ASSERT_TRUE(r.ReadSubChannelQ(100, q, &valid));
  EXPECT_TRUE(valid);
  // The high four bits of the first Q byte are the control field: 4 marks a data track and 0 an
  // audio track. The low four bits are the ADR, 1 for position data. The second byte is the track
  // number.
  EXPECT_EQ(q[0], 0x41);
  EXPECT_EQ(q[1], 0x01);
  ASSERT_TRUE(r.ReadSubChannelQ(168, q, &valid));
  EXPECT_EQ(q[0], 0x01);
  EXPECT_EQ(q[1], 0x02);
  // Bytes 3 to 5 are the time within the track, which is zero at its first sector, LBA 168.
  EXPECT_EQ(q[3] | q[4] | q[5], 0);
  ASSERT_TRUE(r.ReadSubChannelQ(202, q, &valid));
  EXPECT_EQ(q[1], 0x02);
  ASSERT_TRUE(r.ReadSubChannelQ(205, q, &valid));
  EXPECT_EQ(q[0], 0x41);
  EXPECT_EQ(q[1], 0x03);
  r.Close();
  EXPECT_EQ(r.GetSectorCount(), 0u);
  EXPECT_FALSE(r.ReadRawSector(0, raw));
}

// Cooked track types through the reader: the user data comes back from where a disc holds
// it, 16 bytes into a Mode 1 sector and 24 into a Mode 2 one.
TEST(ChdIsoReader, UserDataOfCookedTrackTypes) {
  TempDir tmp;
  TestChdLayout layout;
  const char *types[] = {"MODE1", "MODE2_FORM1", "MODE2"};
  std::vector<Bytes> user;
  Bytes frames;
  for (int t = 0; t < 3; t++) {
    layout.meta.push_back({CDROM_TRACK_METADATA2_TAG, test_cht2(t + 1, types[t], 4)});
    for (int k = 0; k < 4; k++) {
      // A MODE2 frame keeps everything after the header, 2336 bytes with the subheader in front;
      // the other two types keep only the 2048 user bytes.
      Bytes stored(t == 2 ? 2336 : 2048);
      for (size_t i = 0; i < stored.size(); i++) stored[i] = uint8_t(i * 5 + k * 11 + t);
      if (t == 2) std::memcpy(stored.data(), "\x01\x00\x08\x00\x01\x00\x08\x00", 8);  // subheader
      // The user data of a MODE2 frame begins after its 8 subheader bytes. The header adds 16 in
      // the rebuilt sector, which gives the offset 24.
      const size_t off = t == 2 ? 8 : 0;
      user.push_back(Bytes(stored.begin() + off, stored.begin() + off + 2048));
      stored.resize(CD_FRAME_BYTES, 0);
      frames.insert(frames.end(), stored.begin(), stored.end());
    }
  }
  for (size_t h = 0; h < frames.size(); h += layout.hunkbytes)
    layout.hunks.push_back(test_hunk_none(Bytes(frames.begin() + h, frames.begin() + h + layout.hunkbytes)));
  const std::string path = write_chd(tmp, "cooked.chd", test_chd_bytes(layout));
  PS1::ISOReader r;
  ASSERT_TRUE(r.Open(path)) << r.LastError();
  ASSERT_EQ(r.GetSectorCount(), 12u);
  uint8_t s[2048];
  for (uint32_t lba = 0; lba < 12; lba++) {
    ASSERT_TRUE(r.ReadSector(lba, s)) << lba;
    EXPECT_EQ(Bytes(s, s + 2048), user[lba]) << types[lba / 4] << " LBA " << lba;
  }
}

// A cooked copy of the fixture's Mode 1 track (user data only) comes back sector for sector
// as the raw source image, EDC and ECC included; the same for the Mode 2 track kept as 2336 bytes.
TEST(ChdCooked, CookedCopiesOfTheFixturesRebuildTheSourceSectors) {
  PSX_REQUIRE_FIXTURES("chd/");
  // The offset and size name the part of each raw source sector that goes into the CHD. For MODE1
  // that is bytes 16 to 2063; for MODE2 it is 16 to 2351, so the original EDC and ECC are carried
  // along and only sync and header are rebuilt.
  struct Src {
    const char *bin, *type;
    uint32_t offset, size, sectors;
  } srcs[] = {{"mode1_pregap.bin", "MODE1", 16, 2048, 335}, {"mode2_audio.bin", "MODE2", 16, 2336, 335}};
  for (const Src &src : srcs) {
    SCOPED_TRACE(src.bin);
    TempDir tmp;
    const Bytes bin = psx_test_read_file(psx_test_fixtures_dir() + "/chd/" + src.bin);
    ASSERT_GE(bin.size(), size_t(src.sectors) * CD_SECTOR_BYTES);
    TestChdLayout layout;
    layout.compression[0] = CHD_CODEC_CD_ZSTD;
    layout.meta = {{CDROM_TRACK_METADATA2_TAG, test_cht2(1, src.type, int(src.sectors))}};
    const uint32_t fph = layout.hunkbytes / CD_FRAME_BYTES;
    // With 8 frames a hunk, 335 sectors need 42 hunks. The last holds 7 frames, and its eighth
    // stays zero.
    for (uint32_t f = 0; f < src.sectors; f += fph) {
      Bytes hunk(layout.hunkbytes, 0);
      for (uint32_t k = 0; k < fph && f + k < src.sectors; k++)
        std::memcpy(&hunk[k * CD_FRAME_BYTES], &bin[size_t(f + k) * CD_SECTOR_BYTES + src.offset], src.size);
      layout.hunks.push_back(test_hunk_cdzs(hunk));
    }
    const std::string path = write_chd(tmp, "cooked.chd", test_chd_bytes(layout));
    chd_cd *cd = nullptr;
    std::string why;
    ASSERT_EQ(chd_cd_open(path.c_str(), &cd, &why), CHDERR_NONE) << why;
    uint8_t s[CD_SECTOR_BYTES];
    for (uint32_t lba = 0; lba < src.sectors; lba++) {
      ASSERT_EQ(chd_cd_read_sector(cd, lba, s, nullptr), CHDERR_NONE);
      // The comparison takes in the sync and the header, so the address the reader derives from
      // the LBA must match the one in the fixture.
      ASSERT_EQ(std::memcmp(s, &bin[size_t(lba) * CD_SECTOR_BYTES], CD_SECTOR_BYTES), 0) << "LBA " << lba;
    }
    chd_cd_close(cd);
  }
}

TEST(ChdMetadata, OldTrackMetadataAndTrackLimits) {
  TempDir tmp;
  TestChdLayout layout;
  layout.hunks.push_back(test_hunk_none(test_mode1_sector(0, 1)));
  // One frame a hunk makes this single frame the whole image.
  layout.hunkbytes = CD_FRAME_BYTES;
  // The hunk was made from a bare 2352-byte sector, so it has to grow to a full frame to match the
  // hunk size.
  layout.hunks[0].data.resize(CD_FRAME_BYTES, 0);
  // The older tag has no pregap fields, so the track must come out with a pregap of 0 and an empty
  // pregap type.
  layout.meta = {{CDROM_TRACK_METADATA_TAG, "TRACK:1 TYPE:MODE1_RAW SUBTYPE:NONE FRAMES:1"}};
  const std::string path = write_chd(tmp, "chtr.chd", test_chd_bytes(layout));
  chd_cd *cd = nullptr;
  std::string why;
  ASSERT_EQ(chd_cd_open(path.c_str(), &cd, &why), CHDERR_NONE) << why;
  ASSERT_EQ(chd_cd_tracks(cd).size(), 1u);
  EXPECT_EQ(chd_cd_tracks(cd)[0].pregap, 0u);
  EXPECT_EQ(chd_cd_tracks(cd)[0].pgtype, "");
  EXPECT_EQ(chd_cd_sector_count(cd), 1u);
  uint8_t s[CD_SECTOR_BYTES];
  ASSERT_EQ(chd_cd_read_sector(cd, 0, s, nullptr), CHDERR_NONE);
  EXPECT_EQ(Bytes(s, s + CD_SECTOR_BYTES), test_mode1_sector(0, 1));
  EXPECT_EQ(chd_cd_read_sector(cd, 1, s, nullptr), CHDERR_INVALID_PARAMETER);
  EXPECT_EQ(chd_cd_read_frame(cd, 1, s, nullptr), CHDERR_INVALID_PARAMETER);
  chd_cd_close(cd);
}

// ---- damaged images ----

// A small good image: 2 hunks of 8 frames, cdzs then stored, one Mode 1 track of 16 frames.
TestChdLayout good_layout() {
  // The damaged cases start from this image. One packed and one stored hunk let them damage either
  // path while the other hunk remains readable.
  TestChdLayout layout;
  layout.compression[0] = CHD_CODEC_CD_ZSTD;
  Bytes frames;
  for (uint32_t f = 0; f < 16; f++) {
    // LBA and seed are both f, so a test can rebuild the expected sector from its LBA alone.
    Bytes s = test_mode1_sector(f, f);
    s.resize(CD_FRAME_BYTES, 0);
    frames.insert(frames.end(), s.begin(), s.end());
  }
  layout.hunks.push_back(test_hunk_cdzs(Bytes(frames.begin(), frames.begin() + layout.hunkbytes)));
  layout.hunks.push_back(test_hunk_none(Bytes(frames.begin() + layout.hunkbytes, frames.end())));
  layout.meta = {{CDROM_TRACK_METADATA2_TAG, test_cht2(1, "MODE1_RAW", 16)}};
  return layout;
}

// Reads eight big-endian bytes, so 00 00 00 00 00 00 01 20 gives 0x120. The cases use it with 40
// for the offset of the hunk map and 48 for that of the first metadata entry. The caller must
// ensure that at + 8 bytes exist.
uint64_t header_field(const Bytes &b, size_t at) {
  uint64_t v = 0;
  for (size_t i = 0; i < 8; i++) v = (v << 8) | b[at + i];
  return v;
}

// The change is made before packing, so the file around it is built to fit. A wrong hunk CRC made
// this way gets past opening and shows up only when the hunk is read.
Bytes with(std::function<void(TestChdLayout &)> change) {
  TestChdLayout layout = good_layout();
  change(layout);
  return test_chd_bytes(layout);
}

// The change is made to the finished file and no checksum is computed again, so this suits damage
// to the header, the map and the metadata chain, and truncation.
Bytes patched(std::function<void(Bytes &)> change) {
  Bytes b = test_chd_bytes(good_layout());
  change(b);
  return b;
}

struct BadCase {
  const char *name;
  std::function<Bytes()> make;
  chd_error open_error;  // from chd_cd_open; CHDERR_NONE: opens, then a read fails with read_error
  chd_error read_error;
  const char *says;      // a phrase the error text must hold
};

// GoogleTest finds this by its name and prints the case's name in messages instead of the raw
// bytes of the struct.
void PrintTo(const BadCase &c, std::ostream *os) { *os << c.name; }

class ChdBadInput : public ::testing::TestWithParam<BadCase> {};

TEST_P(ChdBadInput, FailsClearlyWithoutReadingOutside) {
  const BadCase &c = GetParam();
  TempDir tmp;
  const std::string path = write_chd(tmp, "bad.chd", c.make());
  chd_cd *cd = nullptr;
  std::string why;
  const chd_error err = chd_cd_open(path.c_str(), &cd, &why);
  // The test must stop here on a mismatch, as everything below chooses its path by err.
  ASSERT_EQ(err, c.open_error) << why;
  // The disc image reader refuses the same images with the same reason, and keeps a
  // damaged one open while the damaged sectors fail one by one.
  PS1::ISOReader reader;
  EXPECT_EQ(reader.Open(path), err == CHDERR_NONE) << reader.LastError();
  if (err != CHDERR_NONE) {
    EXPECT_EQ(cd, nullptr);
    EXPECT_NE(why.find(c.says), std::string::npos) << why;
    EXPECT_NE(reader.LastError().find(c.says), std::string::npos) << reader.LastError();
    EXPECT_FALSE(reader.IsOpen());
    EXPECT_EQ(reader.GetSectorCount(), 0u);
    EXPECT_EQ(reader.TrackCount(), 0);
    return;
  }
  uint8_t s[CD_SECTOR_BYTES];
  chd_error read = CHDERR_NONE;
  uint32_t bad_lba = 0;
  // Stops at the first failing sector and leaves its address in bad_lba. Damage in hunk 0 shows at
  // LBA 0, damage in hunk 1 at LBA 8.
  for (uint32_t lba = 0; lba < chd_cd_sector_count(cd) && read == CHDERR_NONE; lba++) {
    read = chd_cd_read_sector(cd, lba, s, nullptr);
    bad_lba = lba;
  }
  EXPECT_EQ(read, c.read_error);
  // Copied into a string before the close, because the text belongs to the open file.
  const std::string detail = chd_error_detail(chd_cd_file(cd));
  EXPECT_NE(detail.find(c.says), std::string::npos) << detail;
  chd_cd_close(cd);
  EXPECT_FALSE(reader.ReadRawSector(bad_lba, s));
  EXPECT_FALSE(reader.ReadSector(bad_lba, s));
  EXPECT_TRUE(reader.IsOpen());
  // One damaged hunk must not spoil the rest: for a failure at LBA 0 this picks 8, and for one at
  // 8 it picks 0.
  const uint32_t other = bad_lba < 8 ? 8 : 0;  // a sector of the other hunk
  EXPECT_TRUE(reader.ReadRawSector(other, s));
  EXPECT_EQ(Bytes(s, s + CD_SECTOR_BYTES), test_mode1_sector(other, other));
  EXPECT_FALSE(reader.ReadRawSector(bad_lba, s));  // a hunk that failed to decode is not cached
}

const BadCase kBadCases[] = {
    {"empty", [] { return Bytes(); }, CHDERR_INVALID_FILE, CHDERR_NONE, "shorter than a CHD header"},
    {"truncated_header", [] { return patched([](Bytes &b) { b.resize(100); }); }, CHDERR_INVALID_FILE, CHDERR_NONE,
     "shorter than a CHD header"},
    {"not_chd", [] { return patched([](Bytes &b) { std::memcpy(b.data(), "NotAChd!", 8); }); }, CHDERR_INVALID_FILE,
     CHDERR_NONE, "not a CHD"},
    {"version_4", [] { return patched([](Bytes &b) { b[15] = 4; }); }, CHDERR_UNSUPPORTED_VERSION, CHDERR_NONE,
     "version 4"},
    {"truncated_map", [] { return patched([](Bytes &b) { b.resize(b.size() - 3); }); }, CHDERR_INVALID_FILE,
     CHDERR_NONE, "truncated"},
    {"truncated_hunks",
     [] {
       TestChdLayout layout = good_layout();
       // Without a codec each hunk must be stored, so hunk 0, which good_layout packed with cdzs,
       // is replaced on the next line.
       layout.compression[0] = 0;
       layout.hunks[0] = test_hunk_none(Bytes(layout.hunkbytes, 7));
       Bytes b = test_chd_bytes(layout);
       b.resize(b.size() - 100);
       return b;
     },
     CHDERR_INVALID_FILE, CHDERR_NONE, "truncated"},
    {"map_crc", [] { return patched([](Bytes &b) { b[header_field(b, 40) + 10] ^= 0x01; }); },
     CHDERR_DECOMPRESSION_ERROR, CHDERR_NONE, "CRC mismatch"},
    {"map_bits", [] { return patched([](Bytes &b) { b[header_field(b, 40) + 16 + 9] ^= 0x10; }); },
     CHDERR_DECOMPRESSION_ERROR, CHDERR_NONE, "hunk map is corrupt"},
    {"hunk_crc_codec", [] { return with([](TestChdLayout &s) { s.hunks[0].crc ^= 1; }); }, CHDERR_NONE,
     CHDERR_DECOMPRESSION_ERROR, "CRC mismatch"},
    {"hunk_crc_stored", [] { return with([](TestChdLayout &s) { s.hunks[1].data[100] ^= 1; }); }, CHDERR_NONE,
     CHDERR_DECOMPRESSION_ERROR, "CRC mismatch"},
    {"codec_data", [] { return with([](TestChdLayout &s) { s.hunks[0].data[10] ^= 0xFF; }); }, CHDERR_NONE,
     CHDERR_DECOMPRESSION_ERROR, "hunk 0"},
    {"unknown_codec", [] { return with([](TestChdLayout &s) { s.compression[0] = chd_make_tag('h', 'u', 'f', 'f'); }); },
     CHDERR_UNSUPPORTED_FORMAT, CHDERR_NONE, "unknown codec 'huff'"},
    {"empty_codec_slot", [] { return with([](TestChdLayout &s) { s.hunks[0].slot = 2; }); }, CHDERR_INVALID_DATA,
     CHDERR_NONE, "names no codec"},
    {"parent_header", [] { return with([](TestChdLayout &s) { s.parent = true; }); }, CHDERR_REQUIRES_PARENT,
     CHDERR_NONE, "parent"},
    {"parent_hunk",
     [] {
       return with([](TestChdLayout &s) {
         // A fresh TestHunk drops the old data and leaves just the reference. Here a single hunk
         // asks for a parent, whereas the case above declares one for the whole image.
         s.hunks[1] = TestHunk();
         s.hunks[1].kind = TestHunk::kParent;
       });
     },
     CHDERR_REQUIRES_PARENT, CHDERR_NONE, "parent"},
    {"forward_self_reference",
     [] {
       return with([](TestChdLayout &s) {
         s.hunks[0] = TestHunk();
         s.hunks[0].kind = TestHunk::kSelf;
         // The smallest such case: hunk 0 refers to itself, and 0 is not less than 0. Accepting it
         // would make decoding chase its own result.
         s.hunks[0].ref = 0;
       });
     },
     CHDERR_INVALID_DATA, CHDERR_NONE, "does not come before it"},
    {"codec_hunk_not_frames",
     [] {
       return with([](TestChdLayout &s) {
         // 5000 is a whole number of 1000-byte units but not of 2448-byte frames, so only the
         // frame rule is broken.
         s.hunkbytes = 5000;
         s.unitbytes = 1000;
       });
     },
     CHDERR_CODEC_ERROR,
     CHDERR_NONE, "2448"},
    {"plain_hunk_not_frames",
     [] {
       // The same sizes with no codec in use, so the codec's own check cannot catch them. The
       // refusal has to come with a different error code.
       TestChdLayout layout;
       layout.hunkbytes = 5000;
       layout.unitbytes = 1000;
       layout.hunks.push_back(test_hunk_none(Bytes(5000, 1)));
       layout.meta = {{CDROM_TRACK_METADATA2_TAG, test_cht2(1, "MODE1_RAW", 1)}};
       return test_chd_bytes(layout);
     },
     CHDERR_UNSUPPORTED_FORMAT, CHDERR_NONE, "2448"},
    {"huge_hunks", [] { return patched([](Bytes &b) { b[56] = 0x40; }); }, CHDERR_INVALID_FILE, CHDERR_NONE,
     "hunk size"},
    {"huge_disc", [] { return patched([](Bytes &b) { b[33] = 0x40; }); }, CHDERR_INVALID_FILE, CHDERR_NONE,
     "hunks"},
    {"metadata_loop",
     [] {
       return patched([](Bytes &b) {
         const uint64_t meta = header_field(b, 48);
         // Bytes 8 to 15 of a metadata entry hold the offset of the next one, big-endian. Writing
         // the entry's own offset there makes the chain return to itself: for 0x120 the last two
         // bytes become 01 and 20.
         for (int i = 0; i < 8; i++) b[meta + 8 + i] = uint8_t(meta >> (56 - 8 * i));
       });
     },
     CHDERR_INVALID_METADATA, CHDERR_NONE, "loops"},
    {"metadata_length",
     [] { return patched([](Bytes &b) { b[header_field(b, 48) + 5] = 0xFF; }); }, CHDERR_INVALID_METADATA,
     CHDERR_NONE, "metadata"},
    {"track_gap",
     [] {
       return with([](TestChdLayout &s) {
         s.meta = {{CDROM_TRACK_METADATA2_TAG, test_cht2(1, "MODE1_RAW", 4)},
                   {CDROM_TRACK_METADATA2_TAG, test_cht2(3, "AUDIO", 4)}};
       });
     },
     CHDERR_INVALID_METADATA, CHDERR_NONE, "numbers the track 3"},
    {"unknown_track_type",
     [] { return with([](TestChdLayout &s) { s.meta[0].second = test_cht2(1, "MODE3", 16); }); },
     CHDERR_INVALID_METADATA, CHDERR_NONE, "MODE3"},
    {"malformed_track_text",
     [] { return with([](TestChdLayout &s) { s.meta[0].second = "TRACK:1 TYPE:MODE1_RAW FRAMES:16"; }); },
     CHDERR_INVALID_METADATA, CHDERR_NONE, "malformed"},
    {"track_past_data", [] { return with([](TestChdLayout &s) { s.meta[0].second = test_cht2(1, "MODE1_RAW", 17); }); },
     CHDERR_INVALID_METADATA, CHDERR_NONE, "past the end"},
    {"no_tracks", [] { return with([](TestChdLayout &s) { s.meta.clear(); }); }, CHDERR_INVALID_METADATA, CHDERR_NONE,
     "no CD track"},
    // Declared lengths no CD holds: identification would check sums over silence for an hour.
    {"silent_pregap_beyond_a_disc",
     [] { return with([](TestChdLayout &s) { s.meta[0].second = test_cht2(1, "MODE1_RAW", 16, 2000000000); }); },
     CHDERR_INVALID_METADATA, CHDERR_NONE, "longer than a CD"},
    {"pregaps_adding_up_beyond_a_disc",
     [] {
       return with([](TestChdLayout &s) {
         // At 75 frames a second each pregap is about 67 minutes and the two together about 133,
         // so the lengths have to be checked as a running sum and not only track by track.
         s.meta = {{CDROM_TRACK_METADATA2_TAG, test_cht2(1, "MODE1_RAW", 4, 300000)},
                   {CDROM_TRACK_METADATA2_TAG, test_cht2(2, "AUDIO", 4, 300000)}};
       });
     },
     CHDERR_INVALID_METADATA, CHDERR_NONE, "longer than a CD"},
    // The metadata chain is kept whole: its entries and their bytes are bounded.
    {"metadata_entries",
     [] {
       return with([](TestChdLayout &s) {
         // The track entry is already in the list, so adding the full limit makes 1025 entries,
         // one more than allowed.
         s.meta.insert(s.meta.end(), CHD_MAX_METADATA_ENTRIES, {chd_make_tag('X', 'T', 'R', 'A'), "x"});
       });
     },
     CHDERR_INVALID_METADATA, CHDERR_NONE, "more than 1024 entries"},
    {"metadata_bytes",
     [] {
       return with([](TestChdLayout &s) {
         // This entry alone is exactly at the limit; the bytes of the track entry before it push
         // the sum over.
         s.meta.push_back({chd_make_tag('X', 'T', 'R', 'A'), std::string(CHD_MAX_METADATA_BYTES, 'x')});
       });
     },
     CHDERR_INVALID_METADATA, CHDERR_NONE, "more than 1048576 bytes"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ChdBadInput, ::testing::ValuesIn(kBadCases),
                         [](const ::testing::TestParamInfo<BadCase> &i) { return std::string(i.param.name); });

// The control for the table: since the unchanged image opens and reads, a failure in a damaged
// case comes from the change that case makes.
TEST(ChdBadInput, GoodImageOfTheTableOpensAndReads) {
  TempDir tmp;
  const std::string path = write_chd(tmp, "good.chd", test_chd_bytes(good_layout()));
  chd_cd *cd = nullptr;
  std::string why;
  ASSERT_EQ(chd_cd_open(path.c_str(), &cd, &why), CHDERR_NONE) << why;
  uint8_t s[CD_SECTOR_BYTES];
  for (uint32_t lba = 0; lba < 16; lba++) {
    ASSERT_EQ(chd_cd_read_sector(cd, lba, s, nullptr), CHDERR_NONE);
    EXPECT_EQ(Bytes(s, s + CD_SECTOR_BYTES), test_mode1_sector(lba, lba));
  }
  chd_cd_close(cd);
}

TEST(ChdBadInput, MissingFileParentAndWriteModeAreRefused) {
  TempDir tmp;
  // Starts as a non-null value that must not be used, so the null check below proves that a failed
  // open clears the pointer.
  chd_file *chd = reinterpret_cast<chd_file *>(1);
  std::string why;
  EXPECT_EQ(chd_open(tmp.file("absent.chd").c_str(), CHD_OPEN_READ, nullptr, &chd, &why), CHDERR_FILE_NOT_FOUND);
  EXPECT_EQ(chd, nullptr);
  // A directory exists but is no readable image, and is reported like a missing file.
  EXPECT_EQ(chd_open(tmp.path().c_str(), CHD_OPEN_READ, nullptr, &chd), CHDERR_FILE_NOT_FOUND);
  const std::string path = write_chd(tmp, "good.chd", test_chd_bytes(good_layout()));
  EXPECT_EQ(chd_open(path.c_str(), 2, nullptr, &chd), CHDERR_FILE_NOT_WRITEABLE);
  ASSERT_EQ(chd_open(path.c_str(), CHD_OPEN_READ, nullptr, &chd), CHDERR_NONE);
  chd_file *child = nullptr;
  // An otherwise good, open CHD is passed as the parent, so the refusal is about parents as such.
  // The failed call leaves it open, and the test closes it.
  EXPECT_EQ(chd_open(path.c_str(), CHD_OPEN_READ, chd, &child), CHDERR_NOT_SUPPORTED);
  EXPECT_EQ(child, nullptr);
  chd_close(chd);
}

// Random damage to a good image: every outcome is an error code or data, never a crash or
// a read outside a buffer (the sanitizer build watches for those).
TEST(ChdBadInput, RandomDamageNeverCrashes) {
  TempDir tmp;
  const Bytes good = test_chd_bytes(good_layout());
  // The fixed seed gives the same damage on each run, so a failing round can be repeated.
  std::mt19937 rng(1234);
  int opened = 0;
  for (int round = 0; round < 400; round++) {
    Bytes b = good;
    const int flips = 1 + int(rng() % 4);
    // The XOR value runs from 1 to 255 and is never 0, so each step really changes its byte. Every
    // seventh round, from round 0, also cuts the file to a random shorter length, which may be
    // zero.
    for (int k = 0; k < flips; k++) b[rng() % b.size()] ^= uint8_t(1 + rng() % 255);
    if (round % 7 == 0) b.resize(rng() % b.size());
    const std::string path = write_chd(tmp, "fuzz.chd", b);
    chd_cd *cd = nullptr;
    // A refusal is a good outcome here, so the loop moves on. Passing null for the reason also
    // covers callers that do not want the text.
    if (chd_cd_open(path.c_str(), &cd, nullptr) != CHDERR_NONE) continue;
    opened++;
    uint8_t s[CD_SECTOR_BYTES], sub[CD_SUBCODE_BYTES];
    // The results are ignored on purpose, since damage may give either an error or data.
    for (uint32_t lba = 0; lba < chd_cd_sector_count(cd); lba++) chd_cd_read_sector(cd, lba, s, sub);
    chd_cd_close(cd);
    PS1::ISOReader reader;
    ASSERT_TRUE(reader.Open(path)) << reader.LastError();
    // The loop runs one past the last sector, so a read outside the disc is tried on each image
    // that opens.
    for (uint32_t lba = 0; lba <= reader.GetSectorCount(); lba++) {
      reader.ReadSector(lba, s);
      reader.ReadRawSector(lba, s);
    }
  }
  // Without this the test would also pass if each damaged image were refused at opening and the
  // read paths never ran.
  EXPECT_GT(opened, 0);
}

}  // namespace
