// The launcher's settings screens reached through the real program under the X server:
// a scripted visit changes settings on the settings view, plays, and the running session
// uses them; a second visit shows them kept in settings.toml and config.ini. The Shader
// row offers the presets shipped beside the program, and the one chosen runs in the game.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "tests/frontend/game_window.h"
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
    "click:421,548;wait:2;click:340,581;wait:2;"  // VSync: Off
    "click:519,576;wait:2;"                       // Rewind: on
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

// Pictures of the settings screens, each checked for what it must show (boxes of the
// 1100 x 880 window); copied to LAUNCHER_SHOTS_DIR when that is set, for a look by eye.
TEST_F(LauncherSettings, Pictures) {
  tree.write("settings.toml", "[video]\nrenderer = \"software\"\n");
  const std::string d = tree.path();
  ASSERT_EQ(run("wait:3;view:settings;wait:3;shot:" + d + "/settings_software.png;" + std::string(kChangeScript) +
                "shot:" + d + "/settings_changed.png;click:407,688;wait:2;shot:" + d + "/settings_vsync_open.png;" +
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
  std::map<std::string, PsxPicture> shot;
  for (const char *name : {"settings_software", "settings_changed", "settings_vsync_open", "settings_hotkey_capture",
                           "dashboard_cta", "settings_system"}) {
    const std::string png = tree.file(std::string(name) + ".png");
    shot.emplace(name, PsxPicture(png));
    ASSERT_EQ(shot.at(name).w, 1100) << png;
    ASSERT_EQ(shot.at(name).h, 880) << png;
    if (keep && *keep)
      std::filesystem::copy_file(png, std::string(keep) + "/" + name + ".png",
                                 std::filesystem::copy_options::overwrite_existing);
  }
  // The theme's accent (a ticked box, the disc), its focus ring, its warning text, and
  // the title bar of a window over the screen.
  constexpr uint32_t kAccent = 0xE0457B, kFocus = 0xFFD24A, kWarn = 0xF0A83C, kTitle = 0x294A7A;
  const PsxPicture &software = shot.at("settings_software"), &changed = shot.at("settings_changed");
  // The changes show: Rewind ticked (its box further down once the OpenGL rows are there),
  // the volume's reading and the Rewind hotkey's button.
  // With the OpenGL rows the display card scrolls, and its scroll bar moves the right-hand
  // cards 7 units to the left: the hotkey buttons are compared where each screen has them.
  const auto differing_at = [](const PsxPicture &a, int ax, int ay, const PsxPicture &b, int bx, int by, int w,
                               int h) {
    int n = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c)
          if (a.rgba[((size_t)(ay + y) * a.w + ax + x) * 4 + c] != b.rgba[((size_t)(by + y) * b.w + bx + x) * 4 + c]) {
            ++n;
            break;
          }
    return n;
  };
  EXPECT_EQ(software.count(508, 564, 532, 588, kAccent), 0);
  EXPECT_GT(changed.count(500, 704, 524, 728, kAccent), 20);
  EXPECT_GT(changed.differing(software, 960, 176, 1035, 200), 50) << "the volume";
  EXPECT_GT(differing_at(changed, 712, 426, software, 719, 426, 130, 24), 50) << "the Rewind hotkey";
  // (A few pixels of the text's edges fall differently at the moved position.)
  EXPECT_LT(differing_at(changed, 712, 286, software, 719, 286, 130, 24), 10) << "the Fullscreen hotkey";
  // The VSync list is open below its row, over the rows there, and nothing else moved.
  const PsxPicture &vsync = shot.at("settings_vsync_open");
  EXPECT_GT(vsync.differing(changed, 298, 666, 518, 750), 2000);
  EXPECT_EQ(vsync.differing(changed, 555, 90, 1086, 780), 0);
  // The Rewind hotkey's button waits for a key; the rest of the screen is as it was.
  const PsxPicture &capture = shot.at("settings_hotkey_capture");
  EXPECT_GT(capture.differing(changed, 712, 426, 842, 450), 500);
  EXPECT_EQ(capture.differing(changed, 0, 0, 1100, 425) + capture.differing(changed, 0, 451, 1100, 880), 0);
  // The dashboard: the disc's picture and Play as the call to action, in the focus ring.
  const PsxPicture &dashboard = shot.at("dashboard_cta");
  EXPECT_GT(dashboard.count(130, 100, 300, 330, kAccent), 300);
  EXPECT_EQ(software.count(130, 100, 300, 330, kAccent), 0);
  EXPECT_GT(dashboard.count(870, 796, 1090, 852, kFocus), 200);
  // Without a BIOS the set-up window stands over the settings and names the BIOS needed.
  const PsxPicture &system = shot.at("settings_system");
  EXPECT_GT(system.count(232, 192, 868, 213, kTitle), 5000);
  EXPECT_GT(system.count(244, 318, 296, 334, kWarn, 8), 0) << "\"Needed\"";
  EXPECT_EQ(software.count(232, 192, 868, 213, kTitle), 0);
}

// The display card's Shader row lists the presets of assets/shaders beside the program;
// choosing Grayscale and playing runs it over the game's picture, and settings.toml keeps it.
TEST(LauncherShaderRow, OffersTheShippedPresetsAndTheChosenOneRunsInTheGame) {
  PSX_TEST_NEED_DISPLAY();
  const auto ship_presets = [](const ProgramTree &tree) {
    psx_test_copy(psx_test_build_dir() + "/assets/shaders", tree.file("assets/shaders"));
  };
  // The settings view's coordinates at 1100 x 880 with OpenGL: the row's drop-down, then
  // its third entry (None, Crt Scanlines, Grayscale).
  const std::string script = "QLX_SCRIPT=wait:3;view:settings;wait:3;click:190,508;wait:3;click:130,582;wait:3;"
                             "key:backspace;wait:2;key:space;wait:30";
  RunningGame game({psx_test_sample_disc()}, "--launcher", "", {},
                   {script, "QLX_TEST_HIDDEN=1", "QLX_FORCE_USABLE_BOUNDS=1920x1200"}, "", ship_presets);
  ASSERT_TRUE(game.ready()) << game.output();
  EXPECT_NE(game.output().find("psxvarn: post shader '" + game.tree().file("assets/shaders/grayscale.glslp") +
                               "' (1 passes)"),
            std::string::npos)
      << game.output();
  EXPECT_EQ(setting(game, "post_shader"), "\"assets/shaders/grayscale.glslp\"")
      << text_of(game.tree().file("settings.toml"));
  // Every pixel of the picture grey, and the picture not empty.
  const Picture p = shot(game, "grey.png");
  ASSERT_GT(p.w, 0);
  size_t coloured = 0, lit = 0;
  for (int y = 0; y < p.h; y++)
    for (int x = 0; x < p.w; x++) {
      const uint8_t *c = p.at(x, y);
      coloured += std::abs(c[0] - c[1]) > 2 || std::abs(c[1] - c[2]) > 2;
      lit += c[0] > 40;
    }
  EXPECT_EQ(coloured, 0u);
  EXPECT_GT(lit, (size_t)p.w * p.h / 10);
}
