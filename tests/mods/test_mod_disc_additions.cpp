// Disc additions of a committed plan as the disc reader and plugins see them: extents
// appended by an activation callback (their start, the raw header, refusals), CD-audio
// tracks in a layout of their own (the first at LBA 150, all-or-none), guarded sector
// patches (a failed guard turns them off, and the next install turns them on again),
// and the file view over the patched sectors.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "runtime/disc/iso_functions.h"
#include "runtime/disc/iso_reader.h"
#include "runtime/mods/mod_disc_additions.h"
#include "runtime/mods/mod_plugins.h"
#include "runtime/mods/mod_runtime.h"
#include "runtime/mods/mod_runtime_state.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/test_support.h"

using namespace PSXVarnV4;

namespace {

// The plugin is registered once for the whole process, so the callback stays fixed and each test
// puts its own body here.
std::function<void()> g_activate;
void activate() {
  if (g_activate) g_activate();
}

// Mode-2 form-1 sectors of 2336 bytes: subheader and copy, then `fill` bytes.
std::vector<uint8_t> extent_sectors(uint32_t count, uint8_t fill) {
  // A sector here is 8 subheader bytes, 2048 user bytes and 280 bytes of error codes; sync and
  // header are left out.
  std::vector<uint8_t> v((size_t)count * 2336, fill);
  for (uint32_t i = 0; i < count; i++) {
    uint8_t *s = v.data() + (size_t)i * 2336;
    // The bytes are file, channel, submode and coding. Submode 0x08 marks data, and its clear form
    // bit (0x20) means form 1.
    const uint8_t sub[4] = {0, 0, 0x08, 0};
    std::memcpy(s, sub, 4);
    std::memcpy(s + 4, sub, 4);
    // The first user byte numbers the sector, modulo 256, so a read shows which one it got: sector
    // 3 filled with 0x5A begins 03 5A.
    s[8] = (uint8_t)i;
  }
  return v;
}

// The runtime's state is global, so SetUp fills in a plan by hand and TearDown takes it back out.
// A test first adds resources or writes to the plan, then calls activate_with, and after that
// reads through the disc reader or the plugin calls.
class DiscAdditions : public ::testing::Test {
 protected:
  TempDir dir;
  DiscManifest disc;
  void SetUp() override {
    // The static makes the registration happen once although SetUp runs for every test; each test
    // still checks its result.
    static const int registered = psx_mod_register_activation_plugin("test.disc-additions", activate);
    ASSERT_EQ(registered, 1);
    // The image has three tracks: data in track 1, audio in tracks 2 and 3. The expected track
    // numbers below rest on this.
    psx_test_build_disc({"disc", dir.path(), "--audio", "2", "--layout", "single"}, &disc);
    RuntimeMods &s = mod_runtime_state();
    s.initialized = true;
    s.plan = ModResolution();
    s.plan.ok = true;
    s.plan.fingerprint = std::string(64, 'a');
    // The id must equal the registered one for activation to reach activate(). Package and feature
    // match those that resource() gives its resource, which is how "r" belongs to this plugin.
    s.plan.plugins.push_back({"test.disc-additions", "pkg", "f"});
    s.disc_path = disc.cue;
    s.derived_disc_path.clear();
    mod_runtime_install();
  }
  void TearDown() override {
    // Goes first: the stored body captures locals of a test that has already returned and must not
    // run again.
    g_activate = nullptr;
    mod_runtime_activate_plugins({});
    RuntimeMods &s = mod_runtime_state();
    s.plan = ModResolution();
    s.initialized = false;
    s.disc_path.clear();
    s.raw_write_index.clear();
    s.user_write_index.clear();
    s.disc_patches_enabled = s.disc_patches_rejected = false;
    iso_set_disc_additions(nullptr);
  }
  // A resource "r" of the plugin's feature holding `bytes`.
  void resource(std::vector<uint8_t> bytes) {
    ModResolution::Resource r;
    r.package_id = "pkg";
    r.feature_id = "f";
    r.id = "r";
    r.data = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
    // Replaces the whole resource list. Call this before activate_with, since the callback looks
    // "r" up in the plan.
    mod_runtime_state().plan.resources = {r};
  }
  // Appending works only inside the activation callback, so the calls under test go in `f`.
  // Patches are switched on after it returns.
  void activate_with(std::function<void()> f) {
    g_activate = std::move(f);
    mod_runtime_activate_plugins({"test.disc-additions"});
    mod_runtime_enable_disc_patches();
  }
  // A user-data write of `replace` over `expected` at a byte of a sector, indexed.
  void user_write(uint32_t lba, uint32_t at, const std::string &expected, const std::string &replace) {
    RuntimeMods &s = mod_runtime_state();
    ModResolution::Write w;
    w.target = ModPatchTarget::disc_user;
    // Addresses count user data only, 2048 bytes a sector: byte 3 of sector 20 is 40963. Only the
    // starting sector is indexed, so a write must not run into the next one.
    w.address = (uint64_t)lba * 2048 + at;
    w.expected.assign(expected.begin(), expected.end());
    w.replace.assign(replace.begin(), replace.end());
    // The index entry is taken before the push, when the size equals the position the write is
    // about to get.
    s.user_write_index[lba].push_back(s.plan.writes.size());
    s.plan.writes.push_back(w);
  }
};

}  // namespace

TEST_F(DiscAdditions, ExtentsFollowTheImageAndCarryTheirHeader) {
  resource(extent_sectors(5, 0x5A));
  uint32_t first = 0, second = 0, refused = 1;
  activate_with([&] {
    // Offsets are in bytes and lengths in sectors. The resource has 5 * 2336 = 11680 bytes: the
    // second extent, 7008 + 4672, ends exactly there, while the third would need 14016.
    EXPECT_EQ(psx_mod_append_disc_extent("r", 0, 3, &first), 1);
    EXPECT_EQ(psx_mod_append_disc_extent("r", 3 * 2336, 2, &second), 1);
    EXPECT_EQ(psx_mod_append_disc_extent("r", 4 * 2336, 2, &refused), 0) << "past the resource's end";
    EXPECT_EQ(refused, 0u);
    EXPECT_EQ(psx_mod_append_disc_extent("nope", 0, 1, &refused), 0);
  });
  EXPECT_EQ(first, disc.total);
  EXPECT_EQ(second, disc.total + 3);
  void *h = iso_open(disc.cue.c_str());
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(iso_sector_count(h), disc.total + 5);
  // Both extents together form this single track.
  EXPECT_EQ(iso_track_count(h), 4) << "one data track more than the image's three";
  EXPECT_EQ(iso_track_start_lba(h, 4), disc.total);
  uint8_t raw[2352];
  ASSERT_EQ(iso_read_raw_sector(h, (int)first + 1, raw, sizeof raw), 1);
  // Disc addresses in the header run 150 frames ahead of the LBA. There are 75 frames a second and
  // 4500 a minute, and each part is written as two decimal digits in one byte.
  const uint32_t at = first + 1 + 150;
  const uint8_t header[4] = {(uint8_t)((at / 4500 / 10) << 4 | at / 4500 % 10),
                             (uint8_t)((at / 75 % 60 / 10) << 4 | at / 75 % 60 % 10),
                             (uint8_t)((at % 75 / 10) << 4 | at % 75 % 10), 2};
  EXPECT_EQ(psx_test_hex(raw + 12, 4), psx_test_hex(header, 4));
  EXPECT_EQ(raw[16 + 8], 1) << "the second sector's first user byte";
  uint8_t user[2048];
  ASSERT_EQ(iso_read_sector(h, (int)second, user, sizeof user), 1);
  EXPECT_EQ(user[0], 3) << "the fourth resource sector, first of the second extent";
  EXPECT_EQ(user[1], 0x5A);
  iso_close(h);
  // Outside activation nothing is added.
  uint32_t late = 7;
  EXPECT_EQ(psx_mod_append_disc_extent("r", 0, 1, &late), 0);
  EXPECT_EQ(late, 0u);
  // Another plan installed: the extents, which pointed into this plan's resource, are gone.
  ModResolution next;
  // This plan has neither plugins nor resources, so nothing can append again.
  next.ok = true;
  next.fingerprint = std::string(64, 'b');
  ASSERT_TRUE(mod_runtime_install_plan(next, false, false, nullptr));
  mod_runtime_enable_disc_patches();
  EXPECT_EQ(mod_runtime_disc_extent_start(), 0u);
  EXPECT_EQ(mod_runtime_disc_sector_count(disc.total), disc.total);
}

TEST_F(DiscAdditions, RawExtentHeaderAtLba4096) {
  const std::vector<uint8_t> sectors = extent_sectors(1, 0);
  RuntimeMods &s = mod_runtime_state();
  // Sets the extent directly, without activation, to fix its address; extent_base_lba has to agree
  // with the extent's own start.
  s.disc_extents = {{4096, 1, sectors.data()}};
  s.extent_base_lba = 4096;
  mod_runtime_enable_disc_patches();
  uint8_t raw[2352];
  ASSERT_EQ(mod_runtime_read_disc_extent(4096, 1, raw, sizeof raw), 1);
  // After the 12 sync bytes comes the address: 4096 + 150 = 4246 frames, which is 56 * 75 + 46, so
  // 00:56:46, then mode 2.
  EXPECT_EQ(psx_test_hex(raw, 16), "00ffffffffffffffffffff0000564602");
  // One sector past the extent, and then a buffer one byte too small: both are refused.
  EXPECT_EQ(mod_runtime_read_disc_extent(4097, 1, raw, sizeof raw), 0);
  EXPECT_EQ(mod_runtime_read_disc_extent(4096, 1, raw, 2351), 0);
  // The extent points into the local vector, so it must go before the vector does.
  s.disc_extents.clear();
}

TEST_F(DiscAdditions, AnExtentWithADifferingSubheaderCopyIsRefused) {
  std::vector<uint8_t> bytes = extent_sectors(2, 0);
  // Byte 6 of the second sector is the submode in the subheader's copy: 0x09 against 0x08 in the
  // first. The whole extent is refused, although its first sector is in order.
  bytes[2336 + 6] ^= 1;
  resource(bytes);
  uint32_t lba = 9;
  activate_with([&] { EXPECT_EQ(psx_mod_append_disc_extent("r", 0, 2, &lba), 0); });
  EXPECT_EQ(lba, 0u);
  EXPECT_EQ(mod_runtime_disc_extent_start(), 0u);
}

TEST_F(DiscAdditions, AudioTracksStartAt150AllOrNone) {
  resource(std::vector<uint8_t>(2352 * 10, 0x11));
  // The nonzero start values show that a refused call clears every output, including those of the
  // valid entries.
  uint32_t starts[3] = {9, 9, 9};
  int32_t counts[3] = {9, 9, 9};
  activate_with([&] {
    // The second names the image's data track: nothing is added.
    const PsxModCddaTrack bad[3] = {{"r", 0, 4, 0}, {nullptr, 0, 0, 1}, {nullptr, 0, 0, 2}};
    EXPECT_EQ(psx_mod_append_cdda_tracks(bad, 3, starts, counts), 0);
    EXPECT_EQ(starts[0] + starts[1] + starts[2], 0u);
    EXPECT_EQ(counts[0] + counts[1] + counts[2], 0);
    // An entry either takes sectors from a resource (offset 0, four sectors of "r") or, with a
    // null resource, redirects to the image track in its last field.
    const PsxModCddaTrack good[2] = {{"r", 0, 4, 0}, {nullptr, 0, 0, 3}};
    EXPECT_EQ(psx_mod_append_cdda_tracks(good, 2, starts, counts), 1);
  });
  EXPECT_EQ(starts[0], 150u);
  EXPECT_EQ(counts[0], 4);
  EXPECT_EQ(starts[1], 154u);
  EXPECT_EQ(counts[1], 75) << "image track 3's sectors";
  void *h = iso_open(disc.cue.c_str());
  ASSERT_NE(h, nullptr);
  // The data track at 0 counts as track 1, so the two added ones become 2 and 3. The end is 150 +
  // 4 + 75 = 229.
  EXPECT_EQ(iso_cdda_track_count(h), 3);
  EXPECT_EQ(iso_cdda_track_start_lba(h, 1), 0u);
  EXPECT_EQ(iso_cdda_track_start_lba(h, 2), 150u);
  EXPECT_EQ(iso_cdda_sector_count(h), 229u);
  EXPECT_EQ(iso_cdda_track_is_audio(h, 1), 0);
  EXPECT_EQ(iso_cdda_track_is_audio(h, 3), 1);
  EXPECT_EQ(iso_cdda_track_is_audio(h, 4), 0);
  uint8_t sector[2352], image[2352];
  ASSERT_EQ(iso_read_cdda_sector(h, 151, sector, sizeof sector), 1);
  EXPECT_EQ(sector[100], 0x11);
  // A redirected track reads the image's own audio sector.
  ASSERT_EQ(iso_read_cdda_sector(h, 160, sector, sizeof sector), 1);
  const uint32_t track3 = disc.tracks[2].start_lba;
  PS1::ISOReader reader;
  ASSERT_TRUE(reader.Open(disc.cue));
  // Sector 160 of the audio layout lies 160 - 154 = 6 sectors into the redirected track, hence the
  // same step from track 3's start in the image.
  ASSERT_TRUE(reader.ReadRawSector(track3 + 6, image));
  EXPECT_EQ(std::memcmp(sector, image, sizeof sector), 0);
  iso_close(h);
}

TEST_F(DiscAdditions, AGuardFailureTurnsPatchesOffUntilTheNextInstall) {
  const DiscManifestFile &cnf = disc.files.at("SYSTEM.CNF");
  user_write(cnf.lba, 0, "BOOT", "BEEP");
  // The callback has nothing to do; this call is here to switch the patches on.
  activate_with([] {});
  void *h = iso_open(disc.cue.c_str());
  ASSERT_NE(h, nullptr);
  uint8_t user[2048];
  ASSERT_EQ(iso_read_sector(h, (int)cnf.lba, user, sizeof user), 1);
  EXPECT_EQ(std::string((char *)user, 4), "BEEP");
  uint8_t raw[2352];
  // User data starts at byte 24 of a raw sector, after 16 bytes of sync and header and 8 of
  // subheader.
  ASSERT_EQ(iso_read_raw_sector(h, (int)cnf.lba, raw, sizeof raw), 1);
  EXPECT_EQ(std::string((char *)raw + 24, 4), "BEEP") << "the raw pass carries the user-data pass";
  // A second write whose guard does not hold: the sector comes back without it and no
  // patch applies from then on.
  user_write(cnf.lba + 1, 0, "XXXX", "YYYY");
  // A failed guard does not fail the read. The sector is returned and the rejection shows in the
  // state, which then also turns off the earlier write, whose own guard holds.
  ASSERT_EQ(iso_read_sector(h, (int)cnf.lba + 1, user, sizeof user), 1);
  EXPECT_TRUE(mod_runtime_state().disc_patches_rejected);
  ASSERT_EQ(iso_read_sector(h, (int)cnf.lba, user, sizeof user), 1);
  EXPECT_EQ(std::string((char *)user, 4), "BOOT");
  // The next install clears the rejection (and the switch, until the session sets it).
  ModResolution next = mod_runtime_state().plan;
  // Keeps only the BOOT write; the one with the failing guard would cause a new rejection.
  next.writes.resize(1);
  ASSERT_TRUE(mod_runtime_install_plan(next, false, false, nullptr)) << mod_runtime_state().last_error;
  EXPECT_FALSE(mod_runtime_state().disc_patches_rejected);
  EXPECT_FALSE(mod_runtime_state().disc_patches_enabled);
  ASSERT_EQ(iso_read_sector(h, (int)cnf.lba, user, sizeof user), 1);
  EXPECT_EQ(std::string((char *)user, 4), "BOOT") << "not switched on yet";
  mod_runtime_enable_disc_patches();
  ASSERT_EQ(iso_read_sector(h, (int)cnf.lba, user, sizeof user), 1);
  EXPECT_EQ(std::string((char *)user, 4), "BEEP");
  iso_close(h);
}

TEST_F(DiscAdditions, TheFileViewFindsFilesThroughThePatchedSectors) {
  const DiscManifestFile &cnf = disc.files.at("SYSTEM.CNF");
  user_write(cnf.lba, 0, "BOOT", "BEEP");
  mod_runtime_set_mounted_disc_resolver(nullptr);  // the file view reads the effective image
  uint32_t length = 9;
  // A null buffer with size 0 asks just for the length. The lower-case name shows that case is
  // ignored.
  EXPECT_EQ(psx_mod_read_disc_file("system.cnf", nullptr, 0, &length), 1) << "patched even before the switch";
  EXPECT_EQ(length, cnf.size);
  // A leading slash, a version suffix, doubled backslashes and a trailing slash all lead to the
  // same file.
  for (const char *path : {"/SYSTEM.CNF;1", "\\\\system.cnf", "SYSTEM.CNF/"}) {
    uint32_t lba = 0, size = 0;
    EXPECT_EQ(psx_mod_disc_file_extent(path, &lba, &size), 1) << path;
    EXPECT_EQ(lba, cnf.lba) << path;
  }
  std::vector<char> buffer(cnf.size);
  // A buffer one byte short gets a refusal and length 0, not a cut-off file.
  EXPECT_EQ(psx_mod_read_disc_file("SYSTEM.CNF", buffer.data(), cnf.size - 1, &length), 0);
  EXPECT_EQ(length, 0u);
  ASSERT_EQ(psx_mod_read_disc_file("SYSTEM.CNF", buffer.data(), cnf.size, &length), 1);
  EXPECT_EQ(std::string(buffer.data(), 4), "BEEP");
  EXPECT_EQ(psx_mod_read_disc_file("DATA", nullptr, 0, &length), 0) << "a directory";
  EXPECT_EQ(psx_mod_read_disc_file("NOPE.BIN", nullptr, 0, &length), 0);
  std::vector<uint8_t> bytes;
  uint32_t lba = 0, size = 0;
  std::string error;
  EXPECT_FALSE(mod_runtime_read_disc_file_sectors("NOPE.BIN", 0, bytes, lba, size, &error));
  EXPECT_EQ(error, "NOPE.BIN: not found on the disc");
}

TEST_F(DiscAdditions, TheMountedUserDiscIsReadAsItsDerivedImage) {
  DiscManifest derived;
  psx_test_build_disc({"image", dir.file("derived.bin"), "--system-cnf", "BOOT = cdrom:\\\\DERIVED.EXE;1\\r\\n"},
                      &derived);
  // Static because the resolver is a plain function pointer, whose lambda cannot capture, and
  // because the returned c_str() must stay valid after the call.
  static std::string mounted;
  mounted = disc.cue;
  mod_runtime_set_mounted_disc_resolver([] { return mounted.c_str(); }, [] { return 2; });
  EXPECT_EQ(psx_mod_mounted_disc(), 2);
  char text[2048] = {};
  uint32_t length = 0;
  ASSERT_EQ(psx_mod_read_disc_file("SYSTEM.CNF", text, sizeof text, &length), 1);
  // The 13 characters of "BOOT = cdrom:" are followed by a backslash at index 13, so the program's
  // name starts at 14.
  EXPECT_EQ(std::string(text, 13), "BOOT = cdrom:");
  EXPECT_EQ(std::string(text + 14, 7), "SLUS_00") << "the user's own image";
  mod_runtime_state().derived_disc_path = derived.image;
  ASSERT_EQ(psx_mod_read_disc_file("SYSTEM.CNF", text, sizeof text, &length), 1);
  EXPECT_EQ(std::string(text + 14, 7), "DERIVED") << "the derived image stands in for the user's";
  // The resolver is asked again for the next read, so emptying the string is enough to take the
  // disc out.
  mounted.clear();
  EXPECT_EQ(psx_mod_read_disc_file("SYSTEM.CNF", text, sizeof text, &length), 0) << "an empty tray";
  // The resolver outlives this test unless it is removed here, as TearDown does not reset it.
  mod_runtime_set_mounted_disc_resolver(nullptr);
  EXPECT_EQ(psx_mod_mounted_disc(), 0);
  mod_runtime_state().derived_disc_path.clear();
}
