// The mods view reached from the program: in the launcher the user opens Mods, enables the
// sample game's bundled palette package, ticks one of its options and presses Play; the
// game then draws the package's colours. Switching the feature off again in the launcher
// gives the stock picture; a refused selection keeps the launcher on the mods view; a
// feature's folder is picked under Files through the built-in browser.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/frontend/program_tree.h"
#include "tests/support/disc_fixture.h"

namespace fs = std::filesystem;

namespace {

constexpr const char *kPackage = "mods/bundled/pellacort-palettes/1.0.0";

struct LauncherMods : ::testing::Test {
  ProgramTree tree;
  std::string out;
  void SetUp() override {
    const char *d = std::getenv("DISPLAY");
    if (!d || !*d) GTEST_SKIP() << "no X display (run under xvfb-run)";
    tree.write_game_toml({{psx_test_sample_disc()}});
    tree.write("settings.toml", "[video]\nrenderer = \"software\"\n");
    fs::create_directories(tree.file(kPackage));
    for (const auto &e : fs::directory_iterator(psx_test_build_dir() + "/" + kPackage))
      fs::copy_file(e.path(), tree.file(kPackage) + "/" + e.path().filename().string());
  }
  // The launcher driven by `script`, then Play by its focus key; the game's picture after
  // 90 frames (also kept as `picture`).
  std::string play(const std::string &script, const std::string &picture) {
    const std::vector<std::string> env = {"QLX_SCRIPT=" + script + ";key:backspace;wait:2;key:space;wait:30",
                                          "QLX_TEST_HIDDEN=1", "QLX_FORCE_USABLE_BOUNDS=1920x1200",
                                          "PSX_FRAME_LIMIT=90", "PSX_LAUNCHER_BOOT_TIMING=1"};
    EXPECT_EQ(tree.run({"--launcher"}, &out, env), 0) << out;
    EXPECT_NE(out.find("rui:platform_closed"), std::string::npos) << out;
    // The game's picture is kept beside the launcher's screenshots.
    if (shot(picture) != tree.file("frame.png"))
      fs::copy_file(tree.file("frame.png"), shot(picture), fs::copy_options::overwrite_existing);
    return text_of(tree.file("frame.png"));
  }
  std::string shot(const std::string &name) {
    const char *kept = std::getenv("TEST_UNDECLARED_OUTPUTS_DIR");
    return kept && *kept ? std::string(kept) + "/" + name : tree.file(name);
  }
};

}  // namespace

TEST_F(LauncherMods, EnablingTheSamplePackageChangesTheGameAndDisablingRestoresIt) {
  const std::string stock = play("wait:3", "game_stock.png");
  ASSERT_FALSE(stock.empty()) << out;
  EXPECT_EQ(out.find("mods: plan"), std::string::npos) << out;
  // The feature's switch, then its "Red frame" option, then "Moss" from the stone colour's list.
  const std::string before = shot("launcher_mods_view.png"), after = shot("launcher_mods_enabled.png");
  const std::string modded = play("wait:3;view:mods;wait:3;shot:" + before +
                                  ";click:40,200;wait:3;click:378,308;wait:3;click:725,280;wait:3;shot:" +
                                  shot("launcher_mods_choice.png") + ";click:640,334;wait:3;shot:" + after,
                                  "game_modded.png");
  EXPECT_TRUE(appear_in_order(out, {"[dbg] shot -> " + after, "mods:   pellacort-palettes 1.0.0 (palettes)\n",
                                    "mods:   overlay disc_user+75786 (14 bytes) from pellacort-palettes/palettes\n",
                                    "mods:   overlay disc_user+75800 (8 bytes) from pellacort-palettes/palettes\n",
                                    "tty: pellacort: data loaded from the disc"}));
  const std::string state = text_of(tree.file("mods/state.toml"));
  EXPECT_NE(state.find("red_frame = \"true\""), std::string::npos) << state;
  EXPECT_NE(state.find("stone = \"moss\""), std::string::npos) << state;
  EXPECT_NE(modded, stock);
  // Switched off again in the launcher ("Disable all"): the stock picture.
  const std::string off = play("wait:3;view:mods;wait:3;click:223,130;wait:3;shot:" + shot("launcher_mods_off.png"),
                               "game_off.png");
  EXPECT_NE(text_of(tree.file("mods/state.toml")).find("enabled = false"), std::string::npos);
  EXPECT_EQ(out.find("mods: plan"), std::string::npos) << out;
  EXPECT_EQ(off, stock);
}

// A selection the mod runtime refuses stops Play in the launcher: the mods view opens with
// the reason and the game does not start.
TEST_F(LauncherMods, ARefusedSelectionKeepsTheLauncherOnTheModsView) {
  tree.write("mods/state.toml", "format_version = 2\n[[package]]\nid = \"pellacort-palettes\"\n[[feature]]\n"
                                "package_id = \"pellacort-palettes\"\nid = \"palettes\"\nenabled = true\n"
                                "[feature.values]\nstone = \"crimson\"\n");
  const std::string refused = shot("launcher_mods_refused.png");
  const std::vector<std::string> env = {"QLX_SCRIPT=wait:3;key:backspace;wait:2;key:space;wait:3;shot:" + refused,
                                        "QLX_TEST_HIDDEN=1", "QLX_FORCE_USABLE_BOUNDS=1920x1200"};
  ASSERT_EQ(tree.run({"--launcher"}, &out, env), 0) << out;
  EXPECT_TRUE(appear_in_order(out, {"[launcher] mods: preparation failed: pellacort-palettes/palettes: invalid value "
                                    "for stone\n",
                                    "[dbg] shot -> " + refused, "psxvarn: launcher closed; exiting.\n"}));
  EXPECT_EQ(out.find("ran Pellacort"), std::string::npos) << out;
}

// A feature's folder chosen under Files in the launcher: "Change folder" opens the
// built-in browser, a click into packs/cube and "Use this folder" hand it to the mod
// runtime, which keeps it in the state file when Play commits the selection.
TEST_F(LauncherMods, AFeatureFolderIsPickedUnderFiles) {
  const std::string hd = "mods/bundled/psx.enhancement.hd-textures/1.0.0";
  fs::create_directories(tree.file(hd));
  for (const auto &e : fs::directory_iterator(psx_test_build_dir() + "/" + hd))
    fs::copy_file(e.path(), tree.file(hd) + "/" + e.path().filename().string());
  fs::create_directories(tree.file("packs/cube"));
  const std::string browser = shot("files_browser.png"), picked = shot("files_picked.png");
  const std::vector<std::string> env = {
      "QLX_SCRIPT=wait:3;view:mods;wait:3;press:HD textures;wait:3;press:Change folder;wait:3;shot:" + browser +
          ";press:packs;wait:3;press:cube;wait:3;press:Use this folder;wait:3;shot:" + picked +
          ";key:backspace;wait:2;key:space;wait:30",
      "QLX_TEST_HIDDEN=1", "QLX_FORCE_USABLE_BOUNDS=1920x1200", "HOME=" + tree.path()};
  ASSERT_EQ(tree.run({"--launcher"}, &out, env), 0) << out;
  EXPECT_TRUE(appear_in_order(out, {"[dbg] shot -> " + browser, "[dbg] shot -> " + picked, "ran Pellacort"}));
  const std::string state = text_of(tree.file("mods/state.toml"));
  EXPECT_NE(state.find("pack = \"" + tree.file("packs/cube") + "\""), std::string::npos) << state;
}
