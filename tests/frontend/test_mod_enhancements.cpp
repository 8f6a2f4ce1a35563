// The built-in enhancements reached from the program: their bundled packages (written by
// tools/mkenhancements.py beside the program) read as the store reads them, and one,
// enabled in state.toml with its options, runs its plugin at the session's set-up, whose
// request the session takes up; the widescreen HUD size as the debug server reports it;
// the sample game's own widescreen package, on by default, widening its hills; and its
// skyline package, off by default, drawing host background records.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "runtime/mods/mod_package_manager.h"
#include "tests/frontend/program_tree.h"
#include "tests/frontend/running_game.h"

namespace fs = std::filesystem;

namespace {

constexpr const char *kCdSpeed = "mods/bundled/psx.enhancement.cd-speed/1.0.0";

void copy_package(const ProgramTree &tree, const std::string &folder) {
  psx_test_copy(psx_test_build_dir() + "/" + folder, tree.file(folder));
}

}  // namespace

TEST(ModEnhancements, TheCdSpeedPackageSetsInstantReads) {
  ProgramTree tree;
  tree.write_game_toml({{psx_test_sample_disc()}});
  copy_package(tree, kCdSpeed);
  const std::string state =
      "format_version = 2\n[[package]]\nid = \"psx.enhancement.cd-speed\"\n[[feature]]\npackage_id = "
      "\"psx.enhancement.cd-speed\"\nid = \"cd-speed\"\nenabled = true\n[feature.values]\n";
  tree.write("mods/state.toml", state + "instant = \"true\"\n");
  std::string out;
  ASSERT_EQ(tree.run({"--headless"}, &out), 0) << out;
  EXPECT_TRUE(appear_in_order(out, {"psxvarn: mods:   psx.enhancement.cd-speed 1.0.0 (cd-speed)\n",
                                    "psxvarn: mod disc speed divisor=0 (applied post-BIOS, instant budget 32/frame)\n",
                                    "psxvarn runtime: executing from PC="}));
  tree.write("mods/state.toml", state + "multiplier = \"2\"\n");
  ASSERT_EQ(tree.run({"--headless"}, &out), 0) << out;
  EXPECT_NE(out.find("psxvarn: mod disc speed divisor=2 ("), std::string::npos) << out;
  // Switched off, the user's console speed stays.
  tree.write("mods/state.toml", "format_version = 2\n");
  ASSERT_EQ(tree.run({"--headless"}, &out), 0) << out;
  EXPECT_EQ(out.find("mod disc speed"), std::string::npos) << out;
}

// The fast-loading package turns load acceleration on for the session, at its multiplier
// (4 by default, none when uncapped); the debug server's turbo-load switch then answers
// on. Switched off, the program offers no load acceleration, as before.
TEST(ModEnhancements, TheFastLoadingPackageTurnsLoadAccelerationOn) {
  const std::string state =
      "format_version = 2\n[[package]]\nid = \"psx.enhancement.fast-loading\"\n[[feature]]\npackage_id = "
      "\"psx.enhancement.fast-loading\"\nid = \"fast-loading\"\nenabled = true\n[feature.values]\n";
  const struct {
    std::string values, line;
  } cases[] = {
      {"", "psxvarn: mod selected 4x load acceleration (0 release frames)\n"},
      {"uncapped = \"true\"\n", "psxvarn: mod selected uncapped load acceleration (0 release frames)\n"},
  };
  for (const auto &c : cases) {
    RunningGame game({psx_test_sample_disc()}, "--headless", "", {}, {}, "", [&](const ProgramTree &tree) {
      copy_package(tree, "mods/bundled/psx.enhancement.fast-loading/1.0.0");
      tree.write("mods/state.toml", state + c.values);
    });
    ASSERT_TRUE(game.ready()) << game.output();
    const std::string reply = game.ask("\"cmd\":\"turbo_loads\",\"id\":2");
    game.stop();
    EXPECT_NE(reply.find("\"enabled\":1,"), std::string::npos) << reply;
    EXPECT_TRUE(appear_in_order(game.output(), {"psxvarn: mods:   psx.enhancement.fast-loading 1.0.0 (fast-loading)\n",
                                                c.line}))
        << game.output();
  }
  ProgramTree tree;
  tree.write_game_toml({{psx_test_sample_disc()}});
  copy_package(tree, "mods/bundled/psx.enhancement.fast-loading/1.0.0");
  tree.write("mods/state.toml", "format_version = 2\n");
  std::string out;
  ASSERT_EQ(tree.run({"--headless"}, &out), 0) << out;
  EXPECT_EQ(out.find("load acceleration"), std::string::npos) << out;
}

TEST(ModEnhancements, EveryBundledPackageReadsAndNamesItsPlugin) {
  PSXVarnV4::ModPackageManager store;
  store.set_root(psx_test_build_dir() + "/mods");
  std::string error;
  ASSERT_TRUE(store.scan(&error)) << error;
  EXPECT_TRUE(store.scan_messages.empty()) << store.scan_messages.front();
  for (const char *id : {"fast-loading", "cd-speed", "pgxp", "bezel", "8mb-ram", "memory-hold", "hd-textures", "stereo",
                         "motion-smoothing", "widescreen", "widescreen-hud"}) {
    const PSXVarnV4::ModPackage *p = store.selected_package(std::string("psx.enhancement.") + id);
    ASSERT_NE(p, nullptr) << id;
    ASSERT_EQ(p->plugins.size(), 1u) << id;
    EXPECT_EQ(p->plugins[0].id, std::string("psx.") + id);
  }
}

// The memory hold reads and writes guest RAM through the plugin interface each VBlank: a
// headless run with it enabled holds the word above the game's stack at its value.
TEST(ModEnhancements, TheMemoryHoldKeepsAGuestWord) {
  ProgramTree tree;
  tree.write_game_toml({{psx_test_sample_disc()}});
  copy_package(tree, "mods/bundled/psx.enhancement.memory-hold/1.0.0");
  const std::string state =
      "format_version = 2\n[[package]]\nid = \"psx.enhancement.memory-hold\"\n[[feature]]\npackage_id = "
      "\"psx.enhancement.memory-hold\"\nid = \"memory-hold\"\nenabled = true\n[feature.values]\n";
  tree.write("mods/state.toml", state + "address = \"2149580792\"\nvalue = \"1515852340\"\nwidth = \"4\"\n");
  std::string out;
  ASSERT_EQ(tree.run({"--headless"}, &out), 0) << out;
  EXPECT_TRUE(appear_in_order(out, {"psxvarn: mods:   psx.enhancement.memory-hold 1.0.0 (memory-hold)\n",
                                    "psxvarn: memory hold 0x801FFFF8: 0x0 -> 0x5A5A1234\n"}))
      << out;
  // A location outside main RAM is refused at activation and nothing is written.
  tree.write("mods/state.toml", state + "address = \"2149580800\"\nwidth = \"4\"\n");
  ASSERT_EQ(tree.run({"--headless"}, &out), 0) << out;
  EXPECT_NE(out.find("psxvarn: memory hold refused (address 0x80200000, width 4)\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("psxvarn: memory hold 0x"), std::string::npos) << out;
}

// The HUD size package in the running game: "proportional" switches the widescreen layer's
// proportional HUD on (game.toml keeps the original size), as the GPU state command shows.
TEST(ModEnhancements, TheWidescreenHudPackageMakesTheHudProportional) {
  for (const char *size : {"proportional", "original"}) {
    SCOPED_TRACE(size);
    RunningGame game({psx_test_sample_disc()}, "--headless", "", {}, {}, "", [size](const ProgramTree &tree) {
      copy_package(tree, "mods/bundled/psx.enhancement.widescreen-hud/1.0.0");
      tree.write("mods/state.toml", std::string("format_version = 2\n[[package]]\nid = \"psx.enhancement.widescreen-hud\"\n"
                                                "[[feature]]\npackage_id = \"psx.enhancement.widescreen-hud\"\nid = "
                                                "\"widescreen-hud\"\nenabled = true\n[feature.values]\nsize = \"") +
                                        size + "\"\n");
    });
    ASSERT_TRUE(game.ready()) << game.output();
    const std::string gpu = game.ask("\"cmd\":\"gpu_state\",\"id\":1");
    EXPECT_EQ(number_of(gpu, "proportional"), std::string(size) == "proportional" ? 1 : 0) << gpu;
    game.stop();
    EXPECT_NE(game.output().find(std::string("psxvarn: mod selected ") + size + " widescreen HUD size\n"),
              std::string::npos)
        << game.output();
  }
}

// The sample game.toml's widescreen tables, as a user's game configuration would carry
// them (empty when the file does not have them).
static std::string game_toml_widescreen_tables() {
  std::ifstream f(psx_test_source_dir() + "/game.toml");
  std::stringstream whole;
  whole << f.rdbuf();
  const std::string text = whole.str();
  const size_t from = text.find("[widescreen]\n"), to = text.find("[quality.low]");
  if (from == std::string::npos || to == std::string::npos || from >= to) return "";
  return "\n" + text.substr(from, to - from);
}

// The sample game's widescreen package is on without any selection: the program, with the
// game's own game.toml widescreen tables and 16:9 in settings.toml, widens the hills' stretch
// (which the game works out from its camera) by the adaptive margin, so the wide picture
// shows the hills from edge to edge; without the package the game's stretch ends at the
// 4:3 edges and the margins show the sky. Either way the cloud layer's streamed tile
// columns reach into the margins.
TEST(ModEnhancements, TheSampleWidescreenPackageRunsTheHillsAcrossTheWideScreen) {
  const char *d = std::getenv("DISPLAY");
  if (!d || !*d) GTEST_SKIP() << "no X display (the test command runs these under xvfb-run)";
  const std::string tables = game_toml_widescreen_tables();
  ASSERT_FALSE(tables.empty());
  constexpr int kHillsRow = 99;  // every tile's bottom row (guest/game/hills.h)
  const auto hills = [](const unsigned char *p) {  // RGB(48, 56, 104)
    return std::abs(p[0] - 48) < 8 && std::abs(p[1] - 56) < 8 && std::abs(p[2] - 104) < 8;
  };
  // The causeway (RGB(40, 220, 200)) runs into the right margin in front of the hills.
  const auto causeway = [](const unsigned char *p) { return p[1] > 180 && p[2] > 160 && p[0] < 100; };
  for (const bool package : {true, false}) {
    SCOPED_TRACE(package ? "with the package" : "without it");
    // 16:9 by the bundled widescreen package.
    RunningGame game({psx_test_sample_disc()}, "--hidden-window", "", {}, {}, tables,
                     [package](const ProgramTree &tree) {
                       if (package) copy_package(tree, "mods/bundled/pellacort-widescreen/1.0.0");
                       tree.enable_wide_picture();
                     });
    ASSERT_TRUE(game.ready()) << game.output();
    EXPECT_NE(game.ask("\"cmd\":\"ws_backdrop_margin\",\"id\":1").find(package ? "\"adaptive\"" : "\"off\""),
              std::string::npos);
    std::string reply;
    for (int i = 0; i < 500 && reply.find("\"ok\":true") == std::string::npos; i++) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      std::filesystem::remove(game.tree().file("diagnostics/hills.png"));
      reply = game.ask("\"cmd\":\"wide_shot\",\"id\":2,\"path\":\"hills.png\"");
    }
    ASSERT_NE(reply.find("\"ok\":true"), std::string::npos) << reply;
    int w = 0, h = 0, n = 0;
    unsigned char *px = stbi_load(game.tree().file("diagnostics/hills.png").c_str(), &w, &h, &n, 3);
    ASSERT_NE(px, nullptr);
    ASSERT_EQ(w, 426);
    ASSERT_GT(h, kHillsRow);
    // The cloud layer's tile columns (game.toml's [widescreen.bg2d], guest/game/tiles.c)
    // stream into the margins in either run: across its top 32 rows, clouds (light greys).
    int clouds = 0;
    for (int y = 0; y < 32; y++)
      for (int x = 0; x < w; x += x == 52 ? 321 : 1) {
        const unsigned char *p = px + ((size_t)y * w + x) * 3;
        clouds += p[0] >= 128 && p[1] >= 144 && p[2] >= 208;
      }
    EXPECT_GT(clouds, 200) << "clouds in the margins";
    int left = 0, right = 0, right_sky = 0;
    for (int x = 0; x < 53; x++) {
      const unsigned char *l = px + ((size_t)kHillsRow * w + x) * 3, *r = px + ((size_t)kHillsRow * w + 373 + x) * 3;
      left += hills(l);
      right += hills(r);
      right_sky += !hills(r) && !causeway(r);
    }
    stbi_image_free(px);
    if (package) {
      EXPECT_EQ(left, 53) << "the hills run on to the left edge";
      EXPECT_GT(right, 0);
      EXPECT_EQ(right_sky, 0) << "and to the right one, behind the causeway";
    } else {
      EXPECT_LT(left, 16) << "the game's stretch ends at the 4:3 edge";
      EXPECT_LT(right, 16);
      EXPECT_GT(right_sky, 0);
    }
    game.stop();
    EXPECT_EQ(game.output().find("pellacort-widescreen") != std::string::npos, package) << game.output();
  }
}

// The sample game's skyline package, off by default, enabled in the mods folder's state:
// its plugin's host background records, linked into the game's ordering table at the
// scene function's entry, are drawn by the program behind the hills. At 16:9 the
// skyline's 384-column stretch is centred in the 426-column picture between paddings of
// 21 columns, each building placed by its skyline x (past 11 bits) and its record's
// shift; at 4:3 the records hold screen x and every building stands where the wide
// picture shows it 53 columns further right. Copied but not enabled, nothing is drawn.
TEST(ModEnhancements, TheSkylinePackageDrawsHostBackgroundRecords) {
  const char *d = std::getenv("DISPLAY");
  if (!d || !*d) GTEST_SKIP() << "no X display (the test command runs these under xvfb-run)";
  const std::string tables = game_toml_widescreen_tables();
  ASSERT_FALSE(tables.empty());
  struct Shot {
    int w = 0, h = 0;
    std::vector<unsigned char> rgb;
    // The skyline's two tones, RGB(24, 20, 56) and RGB(40, 36, 72), as 15-bit colours show them.
    bool skyline(int x, int y) const {
      const unsigned char *p = &rgb[((size_t)y * w + x) * 3];
      return (p[0] == 24 && p[1] == 16 && p[2] == 56) || (p[0] == 40 && p[1] == 32 && p[2] == 72);
    }
    // The first skyline row of a column above its base (row 100), or -1.
    int top(int x) const {
      for (int y = 40; y < 100; y++)
        if (skyline(x, y)) return y;
      return -1;
    }
  };
  const auto shoot = [&](const char *aspect, bool enabled) {
    Shot s;
    RunningGame game({psx_test_sample_disc()}, "--hidden-window", "", {}, {}, tables,
                     [enabled, aspect](const ProgramTree &tree) {
                       copy_package(tree, "mods/bundled/pellacort-skyline/1.0.0");
                       if (enabled) tree.enable_mod("pellacort-skyline", "skyline");
                       if (std::string(aspect) != "4:3") tree.enable_wide_picture(aspect);
                     });
    EXPECT_TRUE(game.ready()) << game.output();
    if (!game.ready()) return s;
    std::string reply;
    for (int i = 0; i < 500 && reply.find("\"ok\":true") == std::string::npos; i++) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      std::filesystem::remove(game.tree().file("diagnostics/skyline.png"));
      reply = game.ask("\"cmd\":\"screenshot\",\"id\":2,\"path\":\"skyline.png\"");
    }
    EXPECT_NE(reply.find("\"ok\":true"), std::string::npos) << reply;
    int n = 0;
    unsigned char *px = stbi_load(game.tree().file("diagnostics/skyline.png").c_str(), &s.w, &s.h, &n, 3);
    if (px) s.rgb.assign(px, px + (size_t)s.w * s.h * 3);
    stbi_image_free(px);
    game.stop();
    EXPECT_EQ(game.output().find("pellacort-skyline 1.0.0 (skyline)") != std::string::npos, enabled) << game.output();
    return s;
  };
  const Shot wide = shoot("16:9", true), plain = shoot("4:3", true), off = shoot("16:9", false);
  ASSERT_EQ(wide.w, 426);
  ASSERT_EQ(plain.w, 320);
  ASSERT_EQ(off.w, 426);
  ASSERT_GE(wide.h, 100);
  int outside = 0, left = 0, right = 0, none = 0;
  for (int y = 40; y < 100; y++)
    for (int x = 0; x < 426; x++) {
      outside += (x < 21 || x >= 405) && wide.skyline(x, y);
      none += off.skyline(x, y);
    }
  // Every building reaches up to row 86; the hills stand in front from about column 50.
  for (int x = 21; x < 37; x++) left += wide.skyline(x, 90);
  for (int x = 389; x < 405; x++) right += wide.skyline(x, 90);
  EXPECT_EQ(outside, 0) << "the paddings";
  EXPECT_EQ(left, 16) << "the stretch begins at column 21";
  EXPECT_GT(right, 8) << "and runs on to column 404";
  EXPECT_EQ(none, 0) << "off unless enabled";
  // Where both pictures show a building's top beside the cube, it is the same row. The
  // hills scroll in front of the skyline and the two runs are shot at whatever frame the
  // debug server answers in, so a few columns may have a hill's top over the building's.
  int matched = 0, same = 0;
  std::string differ;
  for (int x = 30; x < 150; x++) {
    const int a = wide.top(x + 53), b = plain.top(x);
    if (a < 0 || b < 0) continue;
    matched++;
    if (a == b) same++;
    else differ += " " + std::to_string(x) + ":" + std::to_string(a) + "/" + std::to_string(b);
  }
  EXPECT_GE(same, 20) << "columns where the tops differ:" << differ;
  EXPECT_LE(matched - same, matched / 10) << "columns where the tops differ:" << differ;
}
