// The bundled sample mod package at start-up: the program finds it in the mods folder
// beside it, and, once state.toml enables it, resolves it for the sample disc and logs
// the plan; each selected option changes the plan's fingerprint, and with the package
// deselected there is no plan to report.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "tests/frontend/program_tree.h"
#include "tests/support/disc_fixture.h"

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
                                     "mods:   overlay disc_user+63498 (14 bytes) from pellacort-palettes/palettes\n",
                                     "mods:   overlay disc_user+63512 (8 bytes) from pellacort-palettes/palettes\n"}));
  const std::string gold = t.run(true, "gold", "false");
  EXPECT_TRUE(appear_in_order(gold, {": 0 writes, 1 disc overlays, 0 plugins, 0 resources\n",
                                     "mods:   overlay disc_user+63498 (14 bytes)"}))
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

TEST(ModPlanStart, AnInvalidOptionValueIsReportedNotApplied) {
  ModdedTree t;
  const std::string out = t.run(true, "crimson", "true");
  EXPECT_NE(out.find("mods: the mod plan cannot be used:\npellacort-palettes/palettes: invalid value for stone\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("mods: plan "), std::string::npos);
}
