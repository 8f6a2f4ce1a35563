// Mod plans at start-up: the bundled sample package is found in the mods folder beside
// the program and, once state.toml enables it, committed for the sample disc (its stock
// palette bytes checked) with the plan logged; each selected option changes the plan's
// fingerprint, with the package deselected there is no plan to report, and a plan the
// resolver refuses ends the run. A package the test makes from the sample game's own
// files patches the game's RAM, visibly, behind its expected-byte guard; another turns the
// sky red in the picture the game draws.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <regex>

#include "runtime/support/sha256.h"
#include "tests/frontend/program_tree.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/golden_image.h"

namespace fs = std::filesystem;

namespace {

constexpr const char *kPackage = "mods/bundled/pellacort-palettes/1.0.0";

// The program beside a copy of the bundled package, with the package's feature as the
// state file says.
struct ModdedTree {
  ProgramTree tree;
  ModdedTree() {
    tree.write_game_toml({{psx_test_sample_disc()}});
    fs::create_directories(tree.file(kPackage));
    for (const auto &e : fs::directory_iterator(psx_test_build_dir() + "/" + kPackage))
      fs::copy_file(e.path(), tree.file(kPackage) + "/" + e.path().filename().string());
  }
  std::string run(bool enabled, const std::string &stone, const std::string &red_frame) {
    tree.write("mods/state.toml", "format_version = 2\n[[package]]\nid = \"pellacort-palettes\"\n"
                                  "[[feature]]\npackage_id = \"pellacort-palettes\"\nid = \"palettes\"\nenabled = " +
                                      std::string(enabled ? "true" : "false") + "\n[feature.values]\nstone = \"" +
                                      stone + "\"\nred_frame = \"" + red_frame + "\"\n");
    std::string out;
    EXPECT_EQ(tree.run({"--headless"}, &out), 0) << out;
    return out;
  }
};

std::string fingerprint(const std::string &out) {
  std::smatch m;
  return std::regex_search(out, m, std::regex("mods: plan ([0-9a-f]{64}): ")) ? m[1].str() : std::string();
}

}  // namespace

TEST(ModPlanStart, BundledPackageResolvesWhenSelected) {
  ModdedTree t;
  const std::string moss = t.run(true, "moss", "true");
  EXPECT_EQ(moss.find("mods: warning"), std::string::npos) << moss;
  EXPECT_TRUE(appear_in_order(moss, {"mods: plan ", ": 0 writes, 2 disc overlays, 0 plugins, 0 resources\n",
                                     "mods:   pellacort-palettes 1.0.0 (palettes)\n",
                                     "mods:   overlay disc_user+75786 (14 bytes) from pellacort-palettes/palettes\n",
                                     "mods:   overlay disc_user+75800 (8 bytes) from pellacort-palettes/palettes\n"}));
  const std::string gold = t.run(true, "gold", "false");
  EXPECT_TRUE(appear_in_order(gold, {": 0 writes, 1 disc overlays, 0 plugins, 0 resources\n",
                                     "mods:   overlay disc_user+75786 (14 bytes)"}))
      << gold;
  const std::string gold_red = t.run(true, "gold", "true");
  ASSERT_EQ(fingerprint(moss).size(), 64u) << moss;
  EXPECT_NE(fingerprint(moss), fingerprint(gold));
  EXPECT_NE(fingerprint(gold), fingerprint(gold_red));
  EXPECT_EQ(fingerprint(t.run(true, "moss", "true")), fingerprint(moss));

  const std::string off = t.run(false, "moss", "true");
  EXPECT_EQ(off.find("mods: plan"), std::string::npos) << off;
  EXPECT_EQ(off.find("mods: the mod plan cannot be used"), std::string::npos) << off;
}

TEST(ModPlanStart, ARefusedPlanEndsTheRun) {
  ModdedTree t;
  t.tree.write("mods/state.toml", "format_version = 2\n[[package]]\nid = \"pellacort-palettes\"\n"
                                  "[[feature]]\npackage_id = \"pellacort-palettes\"\nid = \"palettes\"\nenabled = true\n"
                                  "[feature.values]\nstone = \"crimson\"\n");
  std::string out;
  EXPECT_EQ(t.tree.run({"--headless"}, &out), 1);
  EXPECT_NE(out.find("psxvarn: cannot launch with selected mods: pellacort-palettes/palettes: invalid value for "
                     "stone\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("mods: plan "), std::string::npos);
  EXPECT_EQ(out.find("loading BIOS"), std::string::npos) << out;
}

namespace {

std::string hex(const std::string &bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string h;
  for (unsigned char c : bytes) h += std::string{kDigits[c >> 4], kDigits[c & 15]};
  return h;
}

std::string sha(const std::string &bytes) {
  uint8_t digest[32];
  psx_sha256_compute(bytes.data(), bytes.size(), digest);
  return hex(std::string((const char *)digest, 32));
}

// The program beside a package made from the sample game's files: a RAM patch that turns
// "data" of the game's start-up line into "mods" (its guard `guard`), and a payload over
// a sector of the disc's system area that nothing reads, with the stock bytes' SHA-256.
struct PatchedTree {
  ProgramTree tree;
  explicit PatchedTree(const std::string &guard) {
    tree.write_game_toml({{psx_test_sample_disc()}});
    const std::string exe = text_of(psx_test_sample_exe()), bin = text_of(psx_test_sample_disc("bin"));
    const size_t at = exe.find("data loaded from the disc");
    EXPECT_NE(at, std::string::npos);
    char address[16];
    std::snprintf(address, sizeof address, "0x%08X", 0x80010000u + (unsigned)(at - 2048));
    const std::string payload = "psxvarn test mod";
    const uint64_t offset = 5 * 2352 + 24;
    const std::string folder = "mods/installed/greeting/1.0.0/";
    tree.write(folder + "payload.bin", payload);
    tree.write(folder + "manifest.toml",
               "format_version = 7\nid = \"greeting\"\nversion = \"1.0.0\"\nname = \"Greeting\"\n"
               "save_compatibility = \"isolated\"\n[[target]]\ngame_id = \"PLCT_000.01\"\ndisc_sha256 = \"" +
                   sha(bin) + "\"\n[[feature]]\nid = \"words\"\nname = \"Words\"\n"
                   "[[patch]]\nfeature = \"words\"\ntarget = \"main_exe\"\naddress = " + address +
                   "\nexpected = \"" + hex(guard) + "\"\nreplace = \"" + hex("mods") + "\"\n"
                   "[[overlay]]\nfeature = \"words\"\ntarget = \"disc_raw\"\noffset = " + std::to_string(offset) +
                   "\nfile = \"payload.bin\"\nsha256 = \"" + sha(payload) + "\"\nexpected_sha256 = \"" +
                   sha(bin.substr(offset, payload.size())) + "\"\n");
    tree.write("mods/state.toml", "format_version = 2\n[[package]]\nid = \"greeting\"\n[[feature]]\n"
                                  "package_id = \"greeting\"\nid = \"words\"\nenabled = true\n");
  }
  std::string run() {
    std::string out;
    EXPECT_EQ(tree.run({"--headless"}, &out, {"PSX_FRAME_LIMIT=50"}), 0) << out;
    return out;
  }
};

}  // namespace

TEST(ModPlanStart, ARamPatchOfTheGameTakesEffect) {
  PatchedTree t("data");
  const std::string out = t.run();
  const std::string fp = fingerprint(out);
  ASSERT_EQ(fp.size(), 64u) << out;
  EXPECT_TRUE(appear_in_order(out, {"psxvarn: mods: plan " + fp + ": 1 writes, 1 disc overlays, 0 plugins",
                                    "psxvarn: mods:   greeting 1.0.0 (words)\n",
                                    "psxvarn: save states are kept apart for mod content " + fp + "\n",
                                    "psxvarn: applied mod plan " + fp + "\n",
                                    "tty: pellacort: mods loaded from the disc (texture 64x64)\n"}));
  EXPECT_EQ(out.find("data loaded"), std::string::npos) << out;
}

TEST(ModPlanStart, AGuardThatFailsLeavesTheGameAsShipped) {
  PatchedTree t("datb");
  const std::string out = t.run();
  const std::string fp = fingerprint(out);
  const size_t at = text_of(psx_test_sample_exe()).find("data loaded from the disc");
  char line[160];
  std::snprintf(line, sizeof line, "psxvarn: mod plan %s rejected at 0x%08X (expected-byte guard failed; booting "
                "unmodified)\n", fp.c_str(), 0x80010000u + (unsigned)(at - 2048) + 3);
  EXPECT_TRUE(appear_in_order(out, {line, "tty: pellacort: data loaded from the disc"}));
  EXPECT_EQ(out.find("applied mod plan"), std::string::npos) << out;
}

namespace {

// The sample game's sky-top colour as its code builds it: the low half of the colour
// word in the immediates of its addiu instructions (each patched behind the stock word).
std::vector<size_t> sky_colour_sites(const std::string &exe) {
  std::vector<size_t> sites;
  for (size_t i = 2048; i + 4 <= exe.size(); i += 4) {
    const uint32_t w = (uint8_t)exe[i] | (uint8_t)exe[i + 1] << 8 | (uint8_t)exe[i + 2] << 16 |
                       (uint32_t)(uint8_t)exe[i + 3] << 24;
    if ((w >> 26) == 0x09 && (w & 0xFFFF) == 0x1E14) sites.push_back(i);
  }
  return sites;
}

// A pixel near the top of the sky in a headless run's last frame, with the sky package
// on or off.
std::vector<uint8_t> sky_pixel(ProgramTree &tree, bool enabled, std::string *out) {
  tree.write("mods/state.toml", "format_version = 2\n[[package]]\nid = \"sky\"\n[[feature]]\npackage_id = \"sky\"\n"
                                "id = \"red\"\nenabled = " + std::string(enabled ? "true" : "false") + "\n");
  const std::string png = tree.file(enabled ? "on.png" : "off.png");
  EXPECT_EQ(tree.run({"--headless"}, out, {"PSX_FRAME_LIMIT=120", "PSX_FRAME_PNG=" + png}), 0) << *out;
  std::vector<uint8_t> rgba;
  int w = 0, h = 0;
  if (!psx_test_read_png(png, &rgba, &w, &h) || w < 8 || h < 8) return {};
  const size_t at = ((size_t)(h / 6) * w + w / 2) * 4;  // the sky below the clouds
  return {rgba[at], rgba[at + 1], rgba[at + 2]};
}

}  // namespace

TEST(ModPlanStart, ARamPatchChangesWhatTheGameDraws) {
  ProgramTree tree;
  tree.write_game_toml({{psx_test_sample_disc()}});
  const std::string exe = text_of(psx_test_sample_exe()), bin = text_of(psx_test_sample_disc("bin"));
  const std::vector<size_t> sites = sky_colour_sites(exe);
  ASSERT_FALSE(sites.empty());
  std::string manifest = "format_version = 7\nid = \"sky\"\nversion = \"1.0.0\"\nname = \"Sky\"\n"
                         "save_compatibility = \"isolated\"\n[[target]]\ngame_id = \"PLCT_000.01\"\ndisc_sha256 = \"" +
                         sha(bin) + "\"\n[[feature]]\nid = \"red\"\nname = \"Red sky\"\n";
  for (size_t at : sites) {
    char address[16];
    std::snprintf(address, sizeof address, "0x%08X", 0x80010000u + (unsigned)(at - 2048));
    // Red 0x14 -> 0xF0 in the sky's top colour.
    manifest += "[[patch]]\nfeature = \"red\"\ntarget = \"main_exe\"\naddress = " + std::string(address) +
                "\nexpected = \"" + hex(exe.substr(at, 4)) + "\"\nreplace = \"" + hex("\xF0\x1E" + exe.substr(at + 2, 2)) +
                "\"\n";
  }
  tree.write("mods/installed/sky/1.0.0/manifest.toml", manifest);
  std::string off_out, on_out;
  const std::vector<uint8_t> off = sky_pixel(tree, false, &off_out), on = sky_pixel(tree, true, &on_out);
  ASSERT_EQ(off.size(), 3u) << off_out;
  ASSERT_EQ(on.size(), 3u) << on_out;
  EXPECT_NE(on_out.find("psxvarn: applied mod plan "), std::string::npos) << on_out;
  EXPECT_GT(on[0], off[0] + 100) << "the sky's top turns red: " << +off[0] << "," << +off[1] << "," << +off[2]
                                  << " -> " << +on[0] << "," << +on[1] << "," << +on[2] << "\n" << on_out;
  EXPECT_EQ(on[2], off[2]) << "its blue is as shipped";
}

// The bundled package's disc overlays reach what the game reads: its recoloured texture
// changes the picture, and without the package two runs draw the same one.
TEST(ModPlanStart, DiscOverlaysChangeWhatTheGameReads) {
  ModdedTree t;
  auto picture = [&](bool enabled) {
    t.tree.write("mods/state.toml",
                 "format_version = 2\n[[package]]\nid = \"pellacort-palettes\"\n[[feature]]\npackage_id = "
                 "\"pellacort-palettes\"\nid = \"palettes\"\nenabled = " +
                     std::string(enabled ? "true" : "false") + "\n[feature.values]\nstone = \"moss\"\nred_frame = \"true\"\n");
    std::string out;
    EXPECT_EQ(t.tree.run({"--headless"}, &out, {"PSX_FRAME_LIMIT=90"}), 0) << out;
    EXPECT_NE(out.find("tty: pellacort: data loaded from the disc"), std::string::npos) << out;
    EXPECT_EQ(out.find("rejected at LBA"), std::string::npos) << out;
    return text_of(t.tree.file("frame.png"));
  };
  const std::string stock = picture(false), again = picture(false), modded = picture(true);
  ASSERT_FALSE(stock.empty());
  EXPECT_EQ(stock, again);
  EXPECT_NE(modded, stock);
}
