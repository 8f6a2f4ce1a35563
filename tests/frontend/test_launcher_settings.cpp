// The launcher's settings screens reached through the real program under the X server:
// a scripted visit changes settings on the settings view, plays, and the running session
// uses them; a second visit shows them kept in settings.toml and config.ini.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "tests/frontend/program_tree.h"
#include "tests/support/golden_image.h"

namespace {

struct LauncherSettings : ::testing::Test {
  ProgramTree tree;
  std::string out;
  void SetUp() override {
    const char *d = std::getenv("DISPLAY");
    if (!d || !*d) GTEST_SKIP() << "no X display (run under xvfb-run)";
    tree.write_game_toml({{psx_test_sample_disc()}});
  }
  int run(const std::string &script, std::vector<std::string> env = {}) {
    env.push_back("QLX_SCRIPT=" + script);
    env.push_back("QLX_TEST_HIDDEN=1");
    env.push_back("QLX_FORCE_USABLE_BOUNDS=1920x1200");
    return tree.run({"--launcher"}, &out, env);
  }
};

}  // namespace

// Clicks at the rows of the settings view (1100 x 880 window units), bottom row first so
// that rows appearing above (with OpenGL) do not move the ones still to click.
static const char kChangeScript[] =
    "wait:3;view:settings;wait:3;"
    "click:421,514;wait:2;click:340,547;wait:2;"  // VSync: Off
    "click:519,542;wait:2;"                       // Rewind: on
    "click:441,291;wait:2;"                       // Aspect ratio: 16:9
    "click:937,185;wait:2;click:937,185;wait:2;"  // Volume: 90 %
    "click:812,446;wait:2;key:f10;wait:2;"        // the Rewind hotkey: F10
    "click:421,196;wait:2;click:340,250;wait:2;"  // Internal resolution: 720p
    "click:421,168;wait:2;click:400,222;wait:3;"  // Renderer: OpenGL
    ;

static void expect_changed_session(const std::string &session, const char *aspect) {
  for (const std::string &member : {std::string("\"backend\":\"opengl\""), std::string("\"internal_resolution\":720"),
                                   "\"aspect\":\"" + std::string(aspect) + "\"", std::string("\"vsync\":0"),
                                   std::string("\"volume\":90"), std::string("\"rewind\":1"),
                                   std::string("\"rewind_key\":\"F10\"")})
    EXPECT_NE(session.find(member), std::string::npos) << member << " in " << session;
}

TEST_F(LauncherSettings, ChangedSettingsRunTheSessionAndPersist) {
  tree.write("settings.toml", "[video]\nrenderer = \"software\"\n");
  const std::string play = "key:backspace;wait:2;key:space;wait:30";
  ASSERT_EQ(run(std::string(kChangeScript) + play), 0) << out;
  EXPECT_NE(out.find("renderer backend requested: opengl"), std::string::npos) << out;
  expect_changed_session(session_record(tree), "16:9");
  const std::string toml = text_of(tree.file("settings.toml"));
  // The renderer's line as the file spelled it, the others added in the writer's.
  for (const char *line : {"renderer = \"opengl\"\n", "internal_resolution = \"720p\"\n",
                           "aspect_ratio      = \"16:9\"\n", "vsync             = \"immediate\"\n",
                           "rewind            = true\n", "volume = 90\n"})
    EXPECT_NE(toml.find(line), std::string::npos) << line << " in " << toml;
  EXPECT_NE(text_of(tree.file("config.ini")).find("[KeyMap]\nRewind = F10\n"), std::string::npos);

  // A second start shows what was kept and plays with it unchanged, leaving settings.toml
  // byte for byte. The wide picture is the launcher's to choose for its session (or a
  // mod's): start-up takes 16:9 from the file back to 4:3, as it says.
  std::filesystem::remove(tree.file("psx_last_run_report.json"));
  ASSERT_EQ(run("wait:3;" + play), 0) << out;
  EXPECT_NE(out.find("renderer backend requested: opengl"), std::string::npos) << out;
  EXPECT_NE(out.find("psxvarn: widescreen is mod-owned on PSX; clamping display aspect 16:9 -> 4:3\n"),
            std::string::npos)
      << out;
  expect_changed_session(session_record(tree), "4:3");
  EXPECT_EQ(text_of(tree.file("settings.toml")), toml);
}

// Pictures of the settings screens, each a drawn window (not one flat colour); copied to
// LAUNCHER_SHOTS_DIR when that is set, for a look by eye.
TEST_F(LauncherSettings, Pictures) {
  tree.write("settings.toml", "[video]\nrenderer = \"software\"\n");
  const std::string d = tree.path();
  ASSERT_EQ(run("wait:3;view:settings;wait:3;shot:" + d + "/settings_software.png;" + std::string(kChangeScript) +
                "shot:" + d + "/settings_changed.png;click:407,654;wait:2;shot:" + d + "/settings_vsync_open.png;" +
                "key:escape;wait:2;click:812,446;wait:2;shot:" + d + "/settings_hotkey_capture.png;key:escape;" +
                "wait:2;view:dashboard;wait:3;shot:" + d + "/dashboard_cta.png;quit"),
            0)
      << out;
  // Without the built-in BIOS the system panel asks for one.
  GameToml game{{psx_test_sample_disc()}};
  game.openbios = false;
  tree.write_game_toml(game);
  ASSERT_EQ(run("wait:3;view:settings;wait:3;shot:" + d + "/settings_system.png;quit"), 0) << out;
  const char *keep = std::getenv("LAUNCHER_SHOTS_DIR");
  for (const char *name : {"settings_software", "settings_changed", "settings_vsync_open", "settings_hotkey_capture",
                           "dashboard_cta", "settings_system"}) {
    const std::string png = tree.file(std::string(name) + ".png");
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    ASSERT_TRUE(psx_test_read_png(png, &rgba, &w, &h)) << png;
    EXPECT_EQ(w, 1100);
    std::set<uint32_t> colours;
    for (size_t i = 0; i + 3 < rgba.size(); i += 4)
      colours.insert((uint32_t)rgba[i] << 16 | (uint32_t)rgba[i + 1] << 8 | rgba[i + 2]);
    EXPECT_GT(colours.size(), 16u) << png;
    if (keep && *keep)
      std::filesystem::copy_file(png, std::string(keep) + "/" + name + ".png",
                                 std::filesystem::copy_options::overwrite_existing);
  }
}
