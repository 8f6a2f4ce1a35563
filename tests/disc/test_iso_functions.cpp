// The disc reader functions of the CD-ROM drive over discs built by tools/mkdisc.py, with
// and without a mod plan. The plan is the test's own: ScopedPlan installs the disc
// additions below, which answer from `g_plan`, and removes them again.
#include <cstring>

#include "runtime/disc/iso_functions.h"
#include "runtime/disc/iso_reader.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/test_support.h"

namespace {

// Runs the iso_ functions without a disc, on a small built disc, and on that disc with invented
// sectors and tracks laid over it. The additions are plain functions without a context argument,
// so they find their data through the global g_plan, which has to be set for as long as they are
// installed. Invented sectors hold values computed from LBA and byte position, so a test can work
// out the expected byte instead of storing it. Appended extents extend the data view, while an
// audio layout replaces the separate CD audio view and leaves the data view as it was.
struct LayoutTrack {
  uint32_t start = 0, count = 0;
  bool own_data = false;     // sectors of its own (a byte pattern), else redirected
  uint32_t image_start = 0;  // for redirected tracks
};

struct PatchByte {
  uint32_t lba;
  // 1 matches raw reads of 2352 bytes, 0 matches reads of 2048. A patch for one kind does not show
  // in the other.
  int raw;
  // Counted within that kind of read: user byte 41 is raw byte 24 + 41 = 65.
  uint32_t offset;
  uint8_t value;
};

struct FakePlan {
  // A count of 0 means that the plan has no extents, whatever the start says.
  uint32_t extent_start = 0, extent_count = 0;
  std::vector<PatchByte> patches;
  // The first entry becomes audio track 2, as track 1 stays the image's data track. When empty,
  // the image's own audio view applies.
  std::vector<LayoutTrack> layout;
};

// The plan functions use this without checking for null.
FakePlan *g_plan = nullptr;

// Byte i of stored extent sector `lba` (2336 bytes: subheader, copy, data).
uint8_t extent_byte(uint32_t lba, uint32_t i) {
  if (i < 8) return (i % 4 == 2) ? 0x08 : 0;
  // Neighbouring sectors differ by 7, so reading the wrong sector shows. Sector 300010, byte 100:
  // 2100170 modulo 256 is 0xCA.
  return (uint8_t)(lba * 7 + i);
}

// A different formula from extent_byte, so a sector taken from the wrong source is noticed.
uint8_t layout_byte(uint32_t lba, uint32_t i) { return (uint8_t)(lba * 3 + i * 5 + 1); }

// Adds 6 for each full ten, which moves the tens into the upper four bits: 43 + 4 * 6 = 67 = 0x43.
// Holds for 0 to 99.
uint8_t bcd(uint32_t v) { return (uint8_t)(v + (v / 10) * 6); }

uint32_t plan_extent_start() { return g_plan->extent_count ? g_plan->extent_start : 0; }

uint32_t plan_sector_count(uint32_t base) {
  if (!g_plan->extent_count || !g_plan->extent_start) return base;
  // Takes the larger end, so extents that lie inside the image cannot shorten the disc.
  return std::max(base, g_plan->extent_start + g_plan->extent_count);
}

int plan_read_extent(uint32_t lba, int raw, uint8_t *out, uint32_t length) {
  if (!out || length < (raw ? 2352u : 2048u) || !g_plan->extent_start) return 0;
  // The lower bound is tested first, because the unsigned subtraction would wrap for a smaller
  // LBA.
  if (lba < g_plan->extent_start || lba - g_plan->extent_start >= g_plan->extent_count) return 0;
  if (!raw) {
    // Starts at 8 to leave out the subheader and its copy, which a 2048-byte read does not return.
    for (uint32_t i = 0; i < 2048; i++) out[i] = extent_byte(lba, 8 + i);
    return 1;
  }
  static const uint8_t sync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
  std::memcpy(out, sync, 12);
  // The address in a sector header counts from 150 sectors before LBA 0. LBA 300010 gives 300160,
  // which is 66:42:10 at 75 sectors a second.
  const uint32_t t = lba + 150;
  out[12] = bcd(t / 4500);
  out[13] = bcd((t / 75) % 60);
  out[14] = bcd(t % 75);
  out[15] = 2;
  for (uint32_t i = 0; i < 2336; i++) out[16 + i] = extent_byte(lba, i);
  return 1;
}

int plan_patch_sector(int lba, int raw, uint8_t *buffer, int length) {
  // The bounds test keeps a patch inside the caller's buffer. Patches apply in list order, so for
  // the same byte the later one wins.
  for (const auto &p : g_plan->patches)
    if (p.lba == (uint32_t)lba && p.raw == raw && (int)p.offset < length) buffer[p.offset] = p.value;
  return 1;
}

// The extra one is the image's data track: two layout entries make three tracks.
int plan_cdda_track_count() { return g_plan->layout.empty() ? 0 : (int)g_plan->layout.size() + 1; }

uint32_t plan_cdda_track_start(int index) {
  const auto &l = g_plan->layout;
  if (l.empty()) return 0;
  // Index 0 asks for the end of the layout, the first LBA after the last track.
  if (index == 0) return l.back().start + l.back().count;
  // Track 2 is layout entry 0. Index 1 matches neither branch and gives 0.
  if (index >= 2 && (size_t)index - 2 < l.size()) return l[(size_t)index - 2].start;
  return 0;
}

// Three answers: 0 when no layout track covers the sector, 1 when the buffer has been filled, and
// 2 when the caller must read the image sector named in redirect.
int plan_read_cdda_sector(uint32_t lba, uint8_t *out, uint32_t length, int32_t *redirect) {
  if (!out || !redirect || length < 2352) return 0;
  for (const auto &t : g_plan->layout) {
    if (lba < t.start || lba - t.start >= t.count) continue;
    if (!t.own_data) {
      *redirect = (int32_t)(lba - t.start + t.image_start);
      return 2;
    }
    for (uint32_t i = 0; i < 2352; i++) out[i] = layout_byte(lba, i);
    return 1;
  }
  return 0;
}

// The functions are matched to the table's members by position, so their order has to follow the
// declaration of IsoDiscAdditions.
const IsoDiscAdditions kPlanAdditions = {plan_extent_start, plan_sector_count,     plan_read_extent,
                                         plan_patch_sector, plan_cdda_track_count, plan_cdda_track_start,
                                         plan_read_cdda_sector};

// Installs a plan for one test and removes it again.
struct ScopedPlan {
  explicit ScopedPlan(FakePlan *p) {
    // The plan is set before the functions that read it are installed, and the destructor undoes
    // this in reverse. The plan must outlive this object, so the tests declare it first.
    g_plan = p;
    iso_set_disc_additions(&kPlanAdditions);
  }
  ~ScopedPlan() {
    iso_set_disc_additions(nullptr);
    g_plan = nullptr;
  }
};

// The Q CRC-16 computed bit by bit (polynomial 0x1021, initial 0, inverted, stored
// little-endian), independently of the reader's table.
uint16_t q_crc_bitwise(const uint8_t *q) {
  uint16_t crc = 0;
  // The sum covers the first ten bytes; the last two of the twelve hold the result.
  for (int i = 0; i < 10; i++) {
    // Each byte enters at the top of the register, since the bits are shifted out from the high
    // end.
    crc ^= (uint16_t)(q[i] << 8);
    for (int b = 0; b < 8; b++) crc = (crc & 0x8000) ? (uint16_t)((crc << 1) ^ 0x1021) : (uint16_t)(crc << 1);
  }
  return (uint16_t)~crc;
}

}  // namespace

// A two-track disc (data, then audio after a 150-sector PREGAP) opened through iso_open.
class IsoDisc : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(
        psx_test_build_disc({"disc", t.path(), "--audio", "1", "--audio-frames", "100", "--pregap", "150"}, &m));
    d = iso_open(m.cue.c_str());
    ASSERT_NE(d, nullptr);
  }
  // Runs even if SetUp failed before the disc was opened. The handle is then still null, which
  // iso_close accepts.
  void TearDown() override { iso_close(d); }

  TempDir t;
  DiscManifest m;
  void *d = nullptr;
};

TEST(IsoFunctions, NullHandle) {
  uint8_t buf[2352];
  int valid = 7;
  EXPECT_EQ(iso_open(nullptr), nullptr);
  EXPECT_EQ(iso_open("/no/such/disc.cue"), nullptr);
  iso_close(nullptr);
  // Without a disc the track count is 1 while the sector count is 0, so a track count above zero
  // does not prove that a disc is there.
  EXPECT_EQ(iso_track_count(nullptr), 1);
  EXPECT_EQ(iso_sector_count(nullptr), 0u);
  EXPECT_EQ(iso_cdda_track_count(nullptr), 1);
  EXPECT_EQ(iso_cdda_sector_count(nullptr), 0u);
  EXPECT_EQ(iso_track_start_lba(nullptr, 1), 0u);
  EXPECT_EQ(iso_track_pregap_lba(nullptr, 1), 0u);
  EXPECT_EQ(iso_track_is_audio(nullptr, 1), 0);
  EXPECT_EQ(iso_cdda_track_start_lba(nullptr, 1), 0u);
  EXPECT_EQ(iso_read_sector(nullptr, 0, buf, 2048), 0);
  EXPECT_EQ(iso_read_raw_sector(nullptr, 0, buf, 2352), 0);
  EXPECT_EQ(iso_read_cdda_sector(nullptr, 0, buf, 2352), 0);
  EXPECT_EQ(iso_read_subq(nullptr, 0, buf, 12, &valid), 0);
}

TEST_F(IsoDisc, BadArguments) {
  uint8_t buf[2352];
  int valid = 7;
  // Short or missing buffers are refused before anything is read.
  std::memset(buf, 0xEE, sizeof buf);
  EXPECT_EQ(iso_read_sector(d, 16, buf, 2047), 0);
  EXPECT_EQ(iso_read_raw_sector(d, 16, buf, 2351), 0);
  EXPECT_EQ(iso_read_cdda_sector(d, 16, buf, 2351), 0);
  // The filler is still there after three refused reads, so a call that fails for length has not
  // touched the buffer.
  EXPECT_EQ(buf[0], 0xEE);
  EXPECT_EQ(iso_read_sector(d, 16, nullptr, 2048), 0);
  EXPECT_EQ(iso_read_subq(d, 0, buf, 11, &valid), 0);
  EXPECT_EQ(iso_read_subq(d, 0, buf, 12, nullptr), 0);
  EXPECT_EQ(iso_read_subq(d, 0, nullptr, 12, &valid), 0);
  // Negative and past-the-end LBAs and unknown tracks.
  EXPECT_EQ(iso_read_sector(d, -1, buf, 2048), 0);
  EXPECT_EQ(iso_read_raw_sector(d, -150, buf, 2352), 0);
  EXPECT_EQ(iso_read_cdda_sector(d, -1, buf, 2352), 0);
  // LBAs start at 0, so the total is the first one past the end.
  EXPECT_EQ(iso_read_sector(d, (int)m.total, buf, 2048), 0);
  EXPECT_EQ(iso_track_start_lba(d, 0), 0u);
  EXPECT_EQ(iso_track_start_lba(d, 3), 0u);
  EXPECT_EQ(iso_track_start_lba(d, -1), 0u);
  EXPECT_EQ(iso_track_is_audio(d, 3), 0);
}

TEST_F(IsoDisc, WithoutAPlanTheDiscIsTheImage) {
  EXPECT_EQ(iso_sector_count(d), m.total);
  EXPECT_EQ(iso_cdda_sector_count(d), m.total);
  ASSERT_EQ(iso_track_count(d), (int)m.tracks.size());
  EXPECT_EQ(iso_cdda_track_count(d), (int)m.tracks.size());
  for (const auto &tr : m.tracks) {
    EXPECT_EQ(iso_track_start_lba(d, (int)tr.number), tr.start_lba);
    EXPECT_EQ(iso_track_pregap_lba(d, (int)tr.number), tr.pregap_lba);
    EXPECT_EQ(iso_track_is_audio(d, (int)tr.number), tr.audio ? 1 : 0);
    EXPECT_EQ(iso_cdda_track_start_lba(d, (int)tr.number), tr.start_lba);
    EXPECT_EQ(iso_cdda_track_pregap_lba(d, (int)tr.number), tr.pregap_lba);
    EXPECT_EQ(iso_cdda_track_is_audio(d, (int)tr.number), tr.audio ? 1 : 0);
  }
  // Stops after five bad sectors, so one broken function does not fill the log with a failure for
  // each sector.
  int bad = 0;
  for (uint32_t lba = 0; lba < m.total && bad < 5; lba++) {
    uint8_t raw[2352], user[2048], cdda[2352], q[12];
    int valid = 0;
    // The && chain ends at the first mismatch. For this disc the audio read must return the same
    // 2352 bytes as the raw read.
    bool ok = iso_read_raw_sector(d, (int)lba, raw, sizeof raw) &&
              psx_test_sha256_hex(raw, sizeof raw) == m.raw_sha256[lba] &&
              iso_read_sector(d, (int)lba, user, sizeof user) &&
              psx_test_sha256_hex(user, sizeof user) == m.user_sha256[lba] &&
              iso_read_cdda_sector(d, (int)lba, cdda, sizeof cdda) && std::memcmp(raw, cdda, sizeof raw) == 0 &&
              iso_read_subq(d, lba, q, sizeof q, &valid) && valid == 1 && psx_test_hex(q, 12) == m.q_hex[lba];
    // The comma makes the count part of the same statement, so both happen only for a bad sector.
    if (!ok) ADD_FAILURE() << "sector " << lba, bad++;
  }
}

TEST_F(IsoDisc, AppendedExtentsFormOneMoreDataTrack) {
  FakePlan plan;
  plan.extent_start = 300000;
  plan.extent_count = 200;
  ScopedPlan scoped(&plan);

  EXPECT_EQ(iso_track_count(d), 3);
  EXPECT_EQ(iso_track_start_lba(d, 3), 300000u);
  EXPECT_EQ(iso_track_pregap_lba(d, 3), 300000u);
  EXPECT_EQ(iso_track_is_audio(d, 3), 0);
  EXPECT_EQ(iso_track_start_lba(d, 2), m.tracks[1].start_lba);  // the image's tracks are unchanged
  EXPECT_EQ(iso_sector_count(d), 300200u);
  // With no audio layout in the plan, the audio view counts the extent track as well.
  EXPECT_EQ(iso_cdda_track_count(d), 3);

  // Q at 300075: track 03, relative 00:01:00, absolute 66:43:00 (300225 sectors).
  uint8_t q[12];
  int valid = 0;
  ASSERT_EQ(iso_read_subq(d, 300075, q, sizeof q, &valid), 1);
  EXPECT_EQ(valid, 1);
  const uint8_t want[10] = {0x41, 0x03, 0x01, 0x00, 0x01, 0x00, 0x66, 0x43, 0x00, 0x00};
  EXPECT_EQ(psx_test_hex(q, 10), psx_test_hex(want, 10));
  // Recomputed from the bytes just returned. The low byte is stored first.
  const uint16_t crc = q_crc_bitwise(q);
  EXPECT_EQ(q[10], crc & 0xFF);
  EXPECT_EQ(q[11], crc >> 8);
  // The first and last extent sectors; past the end the image's own Q (last track) again.
  ASSERT_EQ(iso_read_subq(d, 300000, q, sizeof q, &valid), 1);
  // The relative time restarts at 00:00:00 with the first extent sector. OR-ing the three bytes
  // tests them all at once.
  EXPECT_EQ(q[3] | q[4] | q[5], 0);
  ASSERT_EQ(iso_read_subq(d, 300199, q, sizeof q, &valid), 1);
  EXPECT_EQ(q[1], 0x03);
  // Sector 199 of the track is 2 seconds and 49 frames in, stored as 0x49.
  EXPECT_EQ(q[5], bcd(199 % 75));
  ASSERT_EQ(iso_read_subq(d, 300200, q, sizeof q, &valid), 1);
  EXPECT_EQ(q[1], 0x02);
  // An image LBA keeps the image's Q.
  ASSERT_EQ(iso_read_subq(d, 0, q, sizeof q, &valid), 1);
  EXPECT_EQ(psx_test_hex(q, 12), m.q_hex[0]);

  // Extent sectors come from the plan, raw and cooked.
  uint8_t raw[2352], user[2048];
  ASSERT_EQ(iso_read_raw_sector(d, 300010, raw, sizeof raw), 1);
  EXPECT_EQ(raw[0], 0x00);
  EXPECT_EQ(raw[1], 0xFF);
  EXPECT_EQ(raw[15], 2);
  EXPECT_EQ(raw[16 + 100], extent_byte(300010, 100));
  ASSERT_EQ(iso_read_sector(d, 300010, user, sizeof user), 1);
  EXPECT_EQ(user[0], extent_byte(300010, 8));
  // User data begins at 24 in a raw sector: 16 bytes of sync and header, then 8 of subheader.
  EXPECT_EQ(std::memcmp(user, raw + 24, 2048), 0);
  // Between the image's end and the extents nothing is readable.
  EXPECT_EQ(iso_read_sector(d, (int)m.total + 5, user, sizeof user), 0);
}

TEST_F(IsoDisc, SectorPatchesApplyToImageAndExtentSectors) {
  uint8_t orig[2048];
  // Read before the plan is installed, to have the unpatched sector for comparison.
  ASSERT_EQ(iso_read_sector(d, 16, orig, sizeof orig), 1);
  FakePlan plan;
  // Here the extents follow the image directly, with no gap.
  plan.extent_start = m.total;
  plan.extent_count = 10;
  plan.patches = {{16, 0, 40, 'X'}, {16, 1, 24 + 41, 'Y'}, {m.total + 3, 1, 2000, 0x5A}, {m.total + 3, 0, 7, 0xA5}};
  ScopedPlan scoped(&plan);
  uint8_t user[2048], raw[2352];
  ASSERT_EQ(iso_read_sector(d, 16, user, sizeof user), 1);
  EXPECT_EQ(user[40], 'X');
  // Makes the same change in the saved copy, so the comparison also proves that no other byte
  // moved.
  orig[40] = 'X';
  EXPECT_EQ(std::memcmp(user, orig, sizeof user), 0);
  ASSERT_EQ(iso_read_raw_sector(d, 16, raw, sizeof raw), 1);
  EXPECT_EQ(raw[24 + 41], 'Y');
  EXPECT_NE(raw[24 + 40], 'X');  // a user-data patch is not a raw-sector patch here
  ASSERT_EQ(iso_read_raw_sector(d, (int)m.total + 3, raw, sizeof raw), 1);
  EXPECT_EQ(raw[2000], 0x5A);
  ASSERT_EQ(iso_read_sector(d, (int)m.total + 3, user, sizeof user), 1);
  EXPECT_EQ(user[7], 0xA5);
  // The byte beside the patch keeps its pattern. User byte 8 is byte 16 of the stored sector,
  // behind the 8 subheader bytes.
  EXPECT_EQ(user[8], extent_byte(m.total + 3, 16));
}

TEST_F(IsoDisc, EmptySlotsLeaveTheImageAlone) {
  // Only sector patches installed: no extents, no audio layout, the image's own sectors.
  FakePlan plan;
  plan.patches = {{16, 0, 3, 'P'}};
  // Set by hand, because ScopedPlan would install the full table and this test needs one with null
  // slots.
  g_plan = &plan;
  IsoDiscAdditions patches_only = {};
  patches_only.patch_sector = plan_patch_sector;
  iso_set_disc_additions(&patches_only);
  uint8_t user[2048], cdda[2352];
  EXPECT_EQ(iso_track_count(d), 2);
  EXPECT_EQ(iso_sector_count(d), m.total);
  EXPECT_EQ(iso_cdda_track_count(d), 2);
  EXPECT_EQ(iso_cdda_sector_count(d), m.total);
  EXPECT_EQ(iso_read_sector(d, (int)m.total, user, sizeof user), 0);
  ASSERT_EQ(iso_read_sector(d, 16, user, sizeof user), 1);
  EXPECT_EQ(user[3], 'P');
  ASSERT_EQ(iso_read_cdda_sector(d, (int)m.tracks[1].start_lba, cdda, sizeof cdda), 1);
  EXPECT_EQ(psx_test_sha256_hex(cdda, sizeof cdda), m.raw_sha256[m.tracks[1].start_lba]);
  // Removed before the plan is cleared and before the local table goes out of scope.
  iso_set_disc_additions(nullptr);
  g_plan = nullptr;
  // The original hash is back, so the patch changed the returned bytes and not the image.
  ASSERT_EQ(iso_read_sector(d, 16, user, sizeof user), 1);
  EXPECT_EQ(psx_test_sha256_hex(user, sizeof user), m.user_sha256[16]);
}

TEST_F(IsoDisc, AddedAudioTracksReplaceTheAudioView) {
  const uint32_t image_audio = m.tracks[1].start_lba;
  FakePlan plan;
  // The first track has 50 sectors of its own; the second plays 30 sectors of the image's audio
  // track under new LBAs.
  plan.layout = {{400000, 50, true, 0}, {400050, 30, false, image_audio}};
  ScopedPlan scoped(&plan);
  const int n = 3;  // data track 1 and the two layout tracks
  EXPECT_EQ(iso_cdda_track_count(d), n);
  EXPECT_EQ(iso_cdda_track_is_audio(d, 1), 0);
  EXPECT_EQ(iso_cdda_track_is_audio(d, 2), 1);
  EXPECT_EQ(iso_cdda_track_is_audio(d, n), 1);
  EXPECT_EQ(iso_cdda_track_is_audio(d, n + 1), 0);
  EXPECT_EQ(iso_cdda_track_start_lba(d, 2), 400000u);
  EXPECT_EQ(iso_cdda_track_pregap_lba(d, 3), 400050u);
  // Track 0 gives the end of the audio view: 400050 + 30 = 400080.
  EXPECT_EQ(iso_cdda_track_start_lba(d, 0), 400080u);
  EXPECT_EQ(iso_cdda_sector_count(d), 400080u);
  // The data view does not change.
  EXPECT_EQ(iso_track_count(d), 2);
  EXPECT_EQ(iso_sector_count(d), m.total);

  uint8_t a[2352], b[2352];
  ASSERT_EQ(iso_read_cdda_sector(d, 400007, a, sizeof a), 1);
  EXPECT_EQ(a[0], layout_byte(400007, 0));
  EXPECT_EQ(a[2351], layout_byte(400007, 2351));
  // Five sectors into the redirected track, 400055 - 400050, which must be the image's audio
  // sector 5.
  ASSERT_EQ(iso_read_cdda_sector(d, 400055, a, sizeof a), 1);
  ASSERT_EQ(iso_read_raw_sector(d, (int)image_audio + 5, b, sizeof b), 1);
  EXPECT_EQ(std::memcmp(a, b, sizeof a), 0);
  EXPECT_EQ(psx_test_sha256_hex(a, sizeof a), m.raw_sha256[image_audio + 5]);
  EXPECT_EQ(iso_read_cdda_sector(d, 400080, a, sizeof a), 0);
  EXPECT_EQ(iso_read_cdda_sector(d, 12, a, sizeof a), 0);  // image sectors are not in the layout
}

TEST(IsoFunctions, OpensCloseAndReopen) {
  TempDir t;
  DiscManifest m;
  ASSERT_NO_FATAL_FAILURE(psx_test_build_disc({"image", t.file("g.iso"), "--format", "iso"}, &m));
  // An image can be opened directly, without a sheet.
  void *h = iso_open(m.image.c_str());
  ASSERT_NE(h, nullptr);
  uint8_t raw[2352], user[2048];
  EXPECT_EQ(iso_read_raw_sector(h, 16, raw, sizeof raw), 0);  // a 2048-byte image has no raw sectors
  EXPECT_EQ(iso_read_sector(h, 16, user, sizeof user), 1);
  EXPECT_EQ(psx_test_sha256_hex(user, sizeof user), m.user_sha256[16]);
  iso_close(h);
  psx_test_write_file(t.file("empty.bin"), "");
  // The file exists but holds no sector, so no handle is returned and there is nothing to close.
  EXPECT_EQ(iso_open(t.file("empty.bin").c_str()), nullptr);
}
