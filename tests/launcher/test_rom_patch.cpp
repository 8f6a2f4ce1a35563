// Patching a cartridge image: IPS, IPS32 and BPS vectors built here (records, runs, growth,
// truncation, checksums, copies, the output cap), the patched-ROM cache the effective path
// then names, and the MSU-1 variant beside the ROM. A refused patch leaves the ROM as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "launcher/model/launcher_model.h"
#include "launcher/stores/varnui_rom_digest.h"
#include "launcher/model/launcher_rom_patch.h"
#include "launcher/model/launcher_media.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytes(const std::string &s) { return Bytes(s.begin(), s.end()); }
// Appends the low n bytes of v, highest first, and drops any bits above them. An offset of 0x100
// in three bytes becomes 00 01 00, while 0x01000000 in three bytes would become 0, so offsets that
// large need the wide form.
void put_be(Bytes &o, uint32_t v, int n) {
  for (int i = n - 1; i >= 0; i--) o.push_back((uint8_t)(v >> (8 * i)));
}
void put_le32(Bytes &o, uint32_t v) {
  for (int i = 0; i < 4; i++) o.push_back((uint8_t)(v >> (8 * i)));
}

// An IPS (or IPS32) patch: records of (offset, data) or runs of (offset, length, fill).
struct Ips {
  // Selects four-byte offsets and the longer end marker, and must agree with the header already
  // placed in out.
  bool wide = false;
  // Header and records so far, without an end marker; a test can take it directly to get an
  // unterminated patch.
  Bytes out;
  explicit Ips(bool ips32 = false) : wide(ips32), out(bytes(ips32 ? "IPS32" : "PATCH")) {}
  Ips &record(uint32_t offset, const Bytes &data) {
    put_be(out, offset, wide ? 4 : 3);
    // The length field holds 16 bits, so data must be 1 to 65535 bytes long. An empty record would
    // read as the start of a run, and a longer one would have its length wrapped.
    put_be(out, (uint32_t)data.size(), 2);
    out.insert(out.end(), data.begin(), data.end());
    return *this;
  }
  Ips &run(uint32_t offset, uint16_t length, uint8_t fill) {
    put_be(out, offset, wide ? 4 : 3);
    // A zero data length is what marks a run; the real length and the fill byte follow it.
    put_be(out, 0, 2);
    put_be(out, length, 2);
    out.push_back(fill);
    return *this;
  }
  // Adds the marker to a copy, so out stays open and further records can still be chained after a
  // call.
  Bytes end() {
    Bytes b = out;
    const std::string marker = wide ? "EEOF" : "EOF";
    b.insert(b.end(), marker.begin(), marker.end());
    return b;
  }
};

// Writes seven bits per byte, lowest group first, with the high bit set on the last byte only.
// Taking one off v after each continued byte leaves every value a single encoding: 128 gives 0x00,
// v drops from 1 to 0, and 0x80 ends it. The reader has to add that one back.
void bps_number(Bytes &o, uint64_t v) {
  for (;;) {
    const uint8_t x = v & 0x7f;
    v >>= 7;
    if (!v) {
      o.push_back(0x80 | x);
      return;
    }
    o.push_back(x);
    v--;
  }
}

// A BPS patch from its actions (already encoded), with correct checksums unless told.
Bytes bps(const Bytes &src, uint64_t target_size, const Bytes &actions, uint32_t target_crc) {
  Bytes o = bytes("BPS1");
  bps_number(o, src.size());
  bps_number(o, target_size);
  // Metadata length of zero, so the actions start right after it.
  bps_number(o, 0);
  o.insert(o.end(), actions.begin(), actions.end());
  put_le32(o, varnui_crc32_compute(src.data(), src.size()));
  put_le32(o, target_crc);
  // This checksum has to come last: it covers all bytes written so far, including the source and
  // target checksums. The argument is computed before put_le32 appends anything.
  put_le32(o, varnui_crc32_compute(o.data(), o.size()));
  return o;
}

// "hello world" from "hello there": source read 6, target read "wor", target copy "l"
// from... kept simple: source read of "hello ", target read "world".
Bytes hello_bps(const Bytes &src, const Bytes &target) {
  Bytes a;
  // An action keeps its length minus one above the low two bits and its kind in those bits. Here 5
  // << 2 | 0 is 20, stored as the single byte 0x94.
  bps_number(a, (6 - 1) << 2 | 0);  // source read 6
  bps_number(a, (5 - 1) << 2 | 1);  // target read 5
  a.insert(a.end(), target.begin() + 6, target.end());
  return bps(src, target.size(), a, varnui_crc32_compute(target.data(), target.size()));
}

}  // namespace

TEST(RomPatch, IpsRecordsRunsAndGrowth) {
  const Bytes src(8, 0x11);
  Bytes out;
  // The same patch is built twice, once for its pointer and once for its size. Both temporaries
  // live until the full expression ends, so the pointer stays valid during the call.
  ASSERT_TRUE(ips_apply(src.data(), src.size(), Ips().record(0x100, Bytes(16, 0x22)).end().data(),
                        Ips().record(0x100, Bytes(16, 0x22)).end().size(), &out));
  ASSERT_EQ(out.size(), 0x110u);
  // The source ends at 8 and the record starts at 0x100; the gap between them must be filled with
  // zeros.
  for (size_t i = 8; i < 0x100; i++) ASSERT_EQ(out[i], 0) << i;
  EXPECT_EQ(out[0x10F], 0x22);

  // This goes through rom_patch_apply, which is given no format and has to recognise it from the
  // bytes.
  const Bytes run = Ips().run(2, 4, 0xAA).end();
  ASSERT_TRUE(rom_patch_apply(src.data(), src.size(), run.data(), run.size(), &out));
  EXPECT_EQ(out, (Bytes{0x11, 0x11, 0xAA, 0xAA, 0xAA, 0xAA, 0x11, 0x11}));

  // A patch cut short anywhere, its end marker gone with it, is refused whole: never the
  // records before the cut.
  const Bytes whole = Ips().record(0, {1, 2}).record(4, {3, 4, 5}).run(6, 2, 9).end();
  RomPatchError why;
  ASSERT_TRUE(ips_apply(src.data(), src.size(), whole.data(), whole.size(), &out, &why));
  // The full patch is 31 bytes: 5 of header, records of 7 and 8, a run of 8 and the 3-byte marker.
  // Cuts below 8 cannot hold even header plus marker and count as a bad header; longer ones are
  // truncated.
  for (size_t cut = 5; cut < whole.size(); cut++) {
    SCOPED_TRACE(cut);
    // Filled with junk first, so the empty check below proves that a refusal clears the output
    // rather than leaving it alone.
    out.assign(3, 7);
    EXPECT_FALSE(ips_apply(src.data(), src.size(), whole.data(), cut, &out, &why));
    EXPECT_EQ(why, cut < 8 ? RomPatchError::bad_header : RomPatchError::truncated);
    EXPECT_TRUE(out.empty());
  }

  // An empty run over an empty source writes nothing and needs no bytes to write into.
  const Bytes empty_run = Ips().run(0, 0, 0x55).end();
  ASSERT_TRUE(ips_apply(nullptr, 0, empty_run.data(), empty_run.size(), &out));
  EXPECT_TRUE(out.empty());

  // The offset is the first one that three bytes cannot hold, so reading it with the narrow width
  // would misplace the byte.
  const Bytes wide = Ips(true).record(0x01000000, {7}).end();
  ASSERT_TRUE(rom_patch_apply(src.data(), src.size(), wide.data(), wide.size(), &out));
  EXPECT_EQ(out.size(), 0x01000001u);
  EXPECT_EQ(ips_detect_format(wide.data(), wide.size()), 2);
}

TEST(RomPatch, OversizedOutputsAreRefusedBeforeAllocation) {
  const Bytes src(16, 0);
  Bytes out;
  RomPatchError why;
  // One byte written at the cap itself would make the output one byte too long, which tests the
  // exact boundary.
  const Bytes ips32 = Ips(true).record((uint32_t)kRomPatchMaxOutput, {1}).end();
  EXPECT_FALSE(rom_patch_apply(src.data(), src.size(), ips32.data(), ips32.size(), &out, &why));
  EXPECT_EQ(why, RomPatchError::too_large);
  // Offset plus length passes 32 bits: 0xFFFFFFF0 + 0xFFFF would wrap to 0xFFEF and look small.
  // The end must be computed in a wider type for the cap to catch it.
  const Bytes ips32_run = Ips(true).run(0xFFFFFFF0u, 0xFFFF, 1).end();
  EXPECT_FALSE(rom_patch_apply(src.data(), src.size(), ips32_run.data(), ips32_run.size(), &out, &why));
  EXPECT_EQ(why, RomPatchError::too_large);
  Bytes a;
  bps_number(a, 0);
  // Only the declared target size is over the cap. The target checksum of 0 does not matter,
  // because the size has to be refused before any result exists to check.
  const Bytes big = bps(src, kRomPatchMaxOutput + 1, a, 0);
  EXPECT_FALSE(rom_patch_apply(src.data(), src.size(), big.data(), big.size(), &out, &why));
  EXPECT_EQ(why, RomPatchError::too_large);
  EXPECT_TRUE(out.empty());
}

TEST(RomPatch, BpsAppliesAndChecksItsChecksumsAndCopies) {
  const Bytes src = bytes("hello there"), target = bytes("hello world");
  const Bytes patch = hello_bps(src, target);
  Bytes out;
  ASSERT_TRUE(rom_patch_apply(src.data(), src.size(), patch.data(), patch.size(), &out));
  EXPECT_EQ(out, target);

  RomPatchError why;
  Bytes bad = patch;
  // Header, two sizes and metadata length take 7 bytes, so index 8 is the second action, 0x91.
  // Changing it leaves the stored checksums untouched, and the patch's own one no longer matches.
  bad[8] ^= 1;
  EXPECT_FALSE(bps_apply(src.data(), src.size(), bad.data(), bad.size(), &out, &why));
  EXPECT_EQ(why, RomPatchError::bad_checksum);
  // Same length as the real source, so the size check passes and only the source checksum can tell
  // them apart.
  const Bytes other = bytes("HELLO there");
  EXPECT_FALSE(bps_apply(other.data(), other.size(), patch.data(), patch.size(), &out, &why));
  EXPECT_EQ(why, RomPatchError::wrong_source);
  // Strips the 7 leading bytes and the 12 checksum bytes to reuse the bare actions. The patch
  // checksum is recomputed, which leaves the target checksum as the sole mismatch.
  const Bytes wrong_target = bps(src, target.size(), Bytes(patch.begin() + 7, patch.end() - 12), 0x1234);
  EXPECT_FALSE(bps_apply(src.data(), src.size(), wrong_target.data(), wrong_target.size(), &out, &why));
  EXPECT_EQ(why, RomPatchError::bad_checksum);

  // A target copy may overlap what it writes (a run), but never read ahead of it.
  Bytes a;
  bps_number(a, 0 << 2 | 1);
  a.push_back('z');
  // Copies three bytes from output offset 0 when only one has been written. Each step reads the
  // byte the previous one produced, so a block copy such as memcpy would break this.
  bps_number(a, (3 - 1) << 2 | 3);
  bps_number(a, 0);
  const Bytes zzzz = bytes("zzzz");
  const Bytes run = bps(src, 4, a, varnui_crc32_compute(zzzz.data(), 4));
  ASSERT_TRUE(bps_apply(src.data(), src.size(), run.data(), run.size(), &out));
  EXPECT_EQ(out, zzzz);
  Bytes ahead;
  // Nothing has been written yet, so the copy's start equals the write position and there is no
  // byte to read.
  bps_number(ahead, (2 - 1) << 2 | 3);
  bps_number(ahead, 0);
  const Bytes read_ahead = bps(src, 2, ahead, 0);
  EXPECT_FALSE(bps_apply(src.data(), src.size(), read_ahead.data(), read_ahead.size(), &out, &why));
  EXPECT_EQ(why, RomPatchError::bad_copy);
  // Cut anywhere, the patch is refused (its checksum no longer matches, or its actions run out).
  for (size_t n = 0; n < patch.size(); n++)
    EXPECT_FALSE(rom_patch_apply(src.data(), src.size(), patch.data(), n, &out)) << n;
}

TEST(RomPatch, BpsNumbers) {
  struct Case {
    Bytes data;
    bool ok;
    uint64_t value;
  };
  // In the fourth case 0x7f gives 127, the continuation adds 128 and 0x80 adds nothing, making
  // 255. Data that runs out before a byte with the high bit set is a failure, however many bytes
  // came before.
  const Case cases[] = {
      {{0x80}, true, 0},
      {{0x81}, true, 1},
      {{0x00, 0x80}, true, 128},
      {{0x7f, 0x80}, true, 255},
      {{0x00}, false, 0},
      {Bytes(9, 0x00), false, 0},
      {[] {
         // Nine continued bytes of 0x7f already add up to more than 64 bits can hold, so the
         // reader must report failure instead of a wrapped value.
         Bytes b(9, 0x7f);
         b.push_back(0x81);
         return b;
       }(),
       false, 0},
  };
  for (const Case &c : cases) {
    size_t at = 0;
    uint64_t v = 0;
    EXPECT_EQ(bps_read_number(c.data.data(), c.data.size(), &at, &v), c.ok);
    if (c.ok) {
      EXPECT_EQ(v, c.value);
    }
  }
}

TEST(RomPatch, PathHelpers) {
  EXPECT_STREQ(lm_path_extension("roms/game.sfc"), ".sfc");
  EXPECT_STREQ(lm_path_extension("roms/game"), ".rom");
  // A dot in a folder name is not an extension; only the last path component counts.
  EXPECT_STREQ(lm_path_extension("roms.d/game"), ".rom");
  // An overlong extension is treated like a missing one and replaced by the default.
  EXPECT_STREQ(lm_path_extension("game.abcdefghijkl"), ".rom");
  char out[600];
  lm_msu1_target_path("roms/game.sfc", out);
  EXPECT_STREQ(out, "roms/game.msu1.sfc");
  // Without an extension the default is not added here, unlike in lm_path_extension.
  lm_msu1_target_path("roms/game", out);
  EXPECT_STREQ(out, "roms/game.msu1");
}

namespace {

// A model with a verified 1024-byte ROM and an empty cache folder, ready to take a patch.
struct PatchModel {
  TempDir dir;
  Bytes rom = Bytes(1024, 0x5A);
  VarnLauncherCGameInfo game{};
  std::string cache;
  std::unique_ptr<LauncherModel> m{new LauncherModel};
  explicit PatchModel(const char *cache_suffix = "/") {
    psx_test_write_file(dir.file("game.sfc"), std::string(rom.begin(), rom.end()));
    std::filesystem::create_directories(dir.file("cache"));
    // Must be final before c_str() is taken below: game keeps a raw pointer into this string, and
    // changing cache later could leave it dangling.
    cache = dir.file("cache") + cache_suffix;
    game.system_name = "SUPER NINTENDO";
    game.title = "Test";
    game.has_rom_crc32 = 1;
    // Matches the file just written, so the ROM verifies; preparing a patch is refused otherwise.
    game.rom_crc32 = varnui_crc32_compute(rom.data(), rom.size());
    game.rom_patch_offered = 1;
    game.rom_patch_cache_dir = cache.c_str();
    launcher_model_init(m.get(), nullptr, &game, nullptr);
    launcher_model_set_rom(m.get(), dir.file("game.sfc").c_str());
  }
  // Stores the bytes as fix.ips even when they are BPS. The oversized BPS case still gets its own
  // message, so the format comes from the content and not the name.
  std::string patch(const Bytes &p) {
    psx_test_write_file(dir.file("fix.ips"), std::string(p.begin(), p.end()));
    launcher_model_set_rom_patch(m.get(), dir.file("fix.ips").c_str());
    return dir.file("fix.ips");
  }
};

}  // namespace

TEST(RomPatch, PrepareWritesTheCacheAndNamesIt) {
  PatchModel t;
  ASSERT_TRUE(launcher_model_rom_verified(t.m.get()));
  const Bytes p = Ips().record(0, {1, 2, 3}).end();
  t.patch(p);
  ASSERT_EQ(launcher_model_prepare_rom_patch(t.m.get()), 1) << t.m->patch_status;
  EXPECT_STREQ(t.m->patch_status, "Patch prepared and checksum-verified.");
  uint8_t d[20];
  char patch_sha1[41];
  varnui_sha1_compute(p.data(), p.size(), d);
  varnui_sha1_hex(d, patch_sha1);
  // The name joins the digests of ROM and patch, so a change to either leads to a different cache
  // file; the extension is the ROM's.
  const std::string expected = t.cache + t.m->media_sha1 + "-" + patch_sha1 + ".sfc";
  EXPECT_EQ(launcher_model_effective_rom_path(t.m.get()), expected);
  const Bytes cached = psx_test_read_file(expected);
  ASSERT_EQ(cached.size(), t.rom.size());
  EXPECT_EQ(cached[2], 3);
  // The settings record the digest of the patched result, not that of the patch file.
  EXPECT_EQ(std::string(t.m->settings.rom_patch_sha1), std::string(t.m->effective_sha1));
  EXPECT_EQ(std::strlen(t.m->settings.rom_patch_crc32), 8u);
  EXPECT_EQ(psx_test_folder_entries(t.dir.file("cache")).size(), 1u);  // no temporary left

  // Switching the patch off empties the prepared ROM; preparing then has nothing to do.
  launcher_model_toggle_rom_patch(t.m.get());
  EXPECT_EQ(launcher_model_prepare_rom_patch(t.m.get()), 1);
  EXPECT_STREQ(launcher_model_effective_rom_path(t.m.get()), t.m->media_path);
  launcher_model_clear_rom_patch(t.m.get());
  launcher_model_toggle_rom_patch(t.m.get());
  EXPECT_STREQ(t.m->patch_status, "Select a patch file first.");
}

TEST(RomPatch, CacheFolderEndingInBackslashGetsNoSlash) {
  PatchModel t("\\");
  t.patch(Ips().record(0, {9}).end());
  ASSERT_EQ(launcher_model_prepare_rom_patch(t.m.get()), 1) << t.m->patch_status;
  EXPECT_EQ(std::string(t.m->effective_path).find("\\/"), std::string::npos);
  // rfind from position 0 is a prefix test: the path must begin with the cache folder, backslash
  // included.
  EXPECT_EQ(std::string(t.m->effective_path).rfind(t.cache, 0), 0u);
}

TEST(RomPatch, RefusedPatchesLeaveTheRomAndSettings) {
  const Bytes src(1024, 0x5A);
  // Taking out skips the end marker, and dropping one more byte leaves a record that promises four
  // bytes and holds three.
  Bytes truncated = Ips().record(0, {1, 2, 3, 4}).out;
  truncated.pop_back();
  Bytes a;
  // One source read covering the whole ROM, so this patch would succeed if its last checksum byte
  // were not flipped below.
  bps_number(a, (1024 - 1) << 2 | 0);
  Bytes bad_crc = bps(src, 1024, a, varnui_crc32_compute(src.data(), src.size()));
  bad_crc[bad_crc.size() - 1] ^= 0xFF;
  Bytes none;
  bps_number(none, 0);
  const Bytes oversized = bps(src, kRomPatchMaxOutput + 1, none, 0);
  struct Case {
    const char *name;
    Bytes patch;
    const char *status;
  } cases[] = {
      {"truncated", truncated, "Patch rejected: wrong source, invalid data, or checksum failure."},
      {"bad checksum", bad_crc, "Patch rejected: wrong source, invalid data, or checksum failure."},
      {"oversized", oversized, "Patch rejected: the patched ROM would be larger than 64 MiB."},
      {"not a patch", bytes("hello, not a patch"), "Patch rejected: wrong source, invalid data, or checksum failure."},
  };
  for (const Case &c : cases) {
    // A new model for each case, so no status, setting or cache file carries over from the one
    // before.
    PatchModel t;
    t.patch(c.patch);
    EXPECT_EQ(launcher_model_prepare_rom_patch(t.m.get()), 0) << c.name;
    EXPECT_STREQ(t.m->patch_status, c.status) << c.name;
    EXPECT_STREQ(t.m->effective_path, "") << c.name;
    EXPECT_STREQ(t.m->settings.rom_patch_sha1, "") << c.name;
    EXPECT_EQ(psx_test_read_file(t.dir.file("game.sfc")), t.rom) << c.name;
    EXPECT_TRUE(psx_test_folder_entries(t.dir.file("cache")).empty()) << c.name;
  }
}

TEST(RomPatch, PrepareStepsInOrder) {
  {
    PatchModel t;
    t.game.rom_crc32 ^= 1;  // the ROM no longer verifies
    // The constructor has already loaded the ROM against the right checksum, so the model is set
    // up again and the ROM selected anew to take in the changed one.
    launcher_model_init(t.m.get(), nullptr, &t.game, nullptr);
    launcher_model_set_rom(t.m.get(), t.dir.file("game.sfc").c_str());
    t.patch(Ips().record(0, {1}).end());
    EXPECT_EQ(launcher_model_prepare_rom_patch(t.m.get()), 0);
    EXPECT_STREQ(t.m->patch_status, "The source ROM must verify before applying a patch.");
  }
  {
    PatchModel t;
    // Selecting a missing file raises no error by itself; the failure shows when the patch is
    // prepared.
    launcher_model_set_rom_patch(t.m.get(), t.dir.file("missing.ips").c_str());
    EXPECT_EQ(launcher_model_prepare_rom_patch(t.m.get()), 0);
    EXPECT_STREQ(t.m->patch_status, "Could not read the source ROM or patch file.");
  }
  {
    PatchModel t;
    t.m->rom_patch_expected_sha1 = "0000000000000000000000000000000000000000";
    t.patch(Ips().record(0, {1}).end());
    EXPECT_EQ(launcher_model_prepare_rom_patch(t.m.get()), 0);
    EXPECT_STREQ(t.m->patch_status, "This executable was built for a different patch release.");
  }
}

TEST(RomPatch, Msu1VariantIsWrittenBesideTheRomAndSelected) {
  PatchModel t;
  const Bytes p = Ips().record(4, {0xEE}).end();
  psx_test_write_file(t.dir.file("msu1.ips"), std::string(p.begin(), p.end()));
  // Kept in a named string because the model is handed a bare pointer to it, and a temporary would
  // be gone before the patch is applied.
  const std::string patch_path = t.dir.file("msu1.ips");
  t.m->msu1_offered = 1;
  t.m->msu1_patch_path = patch_path.c_str();
  t.m->msu1_offer_shown = 1;
  launcher_model_apply_msu1_patch(t.m.get());
  const std::string target = t.dir.file("game.msu1.sfc");
  const Bytes written = psx_test_read_file(target);
  ASSERT_EQ(written.size(), t.rom.size());
  EXPECT_EQ(written[4], 0xEE);
  EXPECT_EQ(t.m->msu1_offer_handled, 1);
  // The model now points at the new variant, while the original file below keeps its bytes.
  EXPECT_EQ(std::string(t.m->media_path), target);
  EXPECT_EQ(psx_test_read_file(t.dir.file("game.sfc")), t.rom);
}
