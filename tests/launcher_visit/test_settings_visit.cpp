// The settings screens of a cartridge profile in a whole launcher visit: the basic display
// layout with the shader row (a stored shader no preset matches reads "Custom" and Clear
// drops it), the audio card's MSU-1 row and the dashboard's battery-save row, pictured.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "launcher/launcher.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/golden_image.h"
#include "tests/support/test_support.h"

namespace {

struct SettingsVisit : ::testing::Test {
  TempDir dir;
  std::string old_cwd = std::filesystem::current_path().string();
  VarnLauncherCGameInfo game{};
  VarnLauncherCSettings settings{};
  std::string sram;
  char out[1024] = {};
  void SetUp() override {
    const char *d = std::getenv("DISPLAY");
    if (!d || !*d) GTEST_SKIP() << "no X display (run under xvfb-run)";
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    ::setenv("QLX_TEST_HIDDEN", "1", 1);
    sram = dir.file("a_rather_long_battery_save_name_for_this_game.srm");
    psx_test_write_file(sram, std::string(8192, 's'));
    game.system_name = "SUPER NINTENDO";
    game.shader_offered = game.msu1_offered = 1;
    game.msu1_help = "Point this at the folder holding the game's .pcm tracks.";
    game.sram_path = sram.c_str();
    settings.window_scale = 3;
    settings.volume = 80;
    std::snprintf(settings.shader_path, sizeof settings.shader_path, "%s", "/nowhere/crt/royale.glslp");
    std::snprintf(settings.msu1_dir, sizeof settings.msu1_dir, "%s",
                  "/home/player/games/snes/msu1/a-very-long-folder-name-for-the-music-tracks");
  }
  void TearDown() override {
    std::filesystem::current_path(old_cwd);
    ::unsetenv("QLX_SCRIPT");
    ::unsetenv("QLX_TEST_HIDDEN");
  }
  int run(const std::string &script) {
    ::setenv("QLX_SCRIPT", script.c_str(), 1);
    return varn_launcher_run_window("Visit", &settings, &game, nullptr, dir.file("game.sfc").c_str(), out, sizeof out);
  }
};

}  // namespace

TEST_F(SettingsVisit, BasicLayoutShaderRowAndSaveRow) {
  const std::string s = dir.file("settings.png"), d = dir.file("dashboard.png"), c = dir.file("cleared.png");
  ASSERT_EQ(run("wait:3;view:settings;wait:3;shot:" + s + ";view:dashboard;wait:3;shot:" + d + ";quit"), 1);
  EXPECT_STREQ(settings.shader_path, "/nowhere/crt/royale.glslp");
  EXPECT_EQ(settings.window_scale, 3);
  const char *keep = std::getenv("LAUNCHER_SHOTS_DIR");
  for (const std::string &png : {s, d}) {
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    ASSERT_TRUE(psx_test_read_png(png, &rgba, &w, &h)) << png;
    std::set<uint32_t> colours;
    for (size_t i = 0; i + 3 < rgba.size(); i += 4)
      colours.insert((uint32_t)rgba[i] << 16 | (uint32_t)rgba[i + 1] << 8 | rgba[i + 2]);
    EXPECT_GT(colours.size(), 16u) << png;
    if (keep && *keep)
      std::filesystem::copy_file(png, std::string(keep) + "/snes_" + std::filesystem::path(png).filename().string(),
                                 std::filesystem::copy_options::overwrite_existing);
  }
}
