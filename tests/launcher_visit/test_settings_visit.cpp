// The settings screens of a cartridge profile in a whole launcher visit: the basic display
// layout with the shader row (a stored shader no preset matches reads "Custom" and Clear
// drops it), the audio card's MSU-1 row, and the dashboard of a ROM that cannot be read,
// pictured.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "launcher/launcher.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/golden_image.h"
#include "tests/launcher_visit/visit_fixture.h"
#include "tests/support/test_support.h"

namespace {

struct SettingsVisit : LauncherVisitFixture {
  std::string sram;
  void SetUp() override {
    LauncherVisitFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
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
  int run(const std::string &script) { return visit(script, dir.file("game.sfc")); }
};

}  // namespace

TEST_F(SettingsVisit, BasicLayoutShaderRowAndSaveRow) {
  const std::string s = dir.file("settings.png"), d = dir.file("dashboard.png"), c = dir.file("cleared.png");
  ASSERT_EQ(run("wait:3;view:settings;wait:3;shot:" + s + ";view:dashboard;wait:3;shot:" + d + ";quit"), 1);
  EXPECT_STREQ(settings.shader_path, "/nowhere/crt/royale.glslp");
  EXPECT_EQ(settings.window_scale, 3);
  // The first visit kept its window's place and size; this one takes the same size again.
  ASSERT_EQ(run("size:1100x688;wait:3;view:settings;wait:3;press:Clear;wait:3;shot:" + c + ";quit"), 1);
  EXPECT_STREQ(settings.shader_path, "") << "Clear drops the stored shader";
  const char *keep = std::getenv("LAUNCHER_SHOTS_DIR");
  for (const std::string &png : {s, d, c})
    if (keep && *keep)
      std::filesystem::copy_file(png, std::string(keep) + "/snes_" + std::filesystem::path(png).filename().string(),
                                 std::filesystem::copy_options::overwrite_existing);
  // Boxes of the 1100 x 688 window: the shader row's box, the MSU-1 row, the dashboard's
  // ROM headline; the theme's text and warning colours.
  constexpr uint32_t kText = 0xE8ECF2, kWarn = 0xF0A83C;
  const PsxPicture settings_shot(s), dashboard(d), cleared(c);
  ASSERT_EQ(settings_shot.w, 1100);
  ASSERT_EQ(dashboard.w, 1100);
  ASSERT_EQ(cleared.w, 1100);
  EXPECT_GT(settings_shot.count(90, 214, 280, 236, kText, 24), 20) << "the shader box reads Custom";
  EXPECT_GT(cleared.differing(settings_shot, 90, 214, 280, 236), 20) << "and after Clear something else";
  EXPECT_EQ(cleared.differing(settings_shot, 555, 90, 1086, 250), 0) << "the audio card stays";
  EXPECT_GT(settings_shot.count(596, 206, 975, 228, kText, 24), 50) << "the MSU-1 row";
  EXPECT_GT(dashboard.count(140, 102, 290, 122, kWarn, 8), 20) << "ROM unreadable";
  EXPECT_EQ(settings_shot.count(140, 102, 290, 122, kWarn, 8), 0);
}
