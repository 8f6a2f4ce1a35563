// The launcher's screens through the real program under the X server, each picture checked
// by its pixels: the dashboard's pad art follows the pad mode chosen in the controller
// panel and the game then reads that pad; a fast-forward key bound in HOST SHORTCUTS is
// the key the game answers to; the skip prompt's box is drawn and its answer makes the
// next start go straight to the game; the restore prompt puts the game's defaults back
// (its paths too); the mods view names a package it left out; no screen draws the
// stand-in of a missing glyph, and the em dash is drawn as one.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/frontend/running_game.h"
#include "tests/support/golden_image.h"
#include "tests/support/x11_keys.h"

namespace {

struct Shot {
  std::vector<uint8_t> rgba;
  int w = 0, h = 0;
  // Pixels within `tol` of the colour inside [x0, x1) x [y0, y1).
  int count(int r, int g, int b, int tol, int x0, int y0, int x1, int y1) const {
    int n = 0;
    for (int y = std::max(0, y0); y < std::min(h, y1); y++)
      for (int x = std::max(0, x0); x < std::min(w, x1); x++) {
        const uint8_t *p = &rgba[((size_t)y * w + x) * 4];
        n += std::abs(p[0] - r) <= tol && std::abs(p[1] - g) <= tol && std::abs(p[2] - b) <= tol;
      }
    return n;
  }
  bool bright(int x, int y) const {
    const uint8_t *p = &rgba[((size_t)y * w + x) * 4];
    return p[0] > 170 && p[1] > 170 && p[2] > 170;
  }
  // A horizontal bar of text-bright pixels `min_len` or more long and at most two rows
  // thick, with no bright pixel two rows above or below it: the shape of a dash.
  bool has_dash(int min_len, int x0, int y0, int x1, int y1) const {
    for (int y = y0 + 3; y < y1 - 3; y++)
      for (int x = x0; x < x1; x++) {
        int run = 0;
        while (x + run < x1 && bright(x + run, y)) run++;
        if (run >= min_len && run <= 3 * min_len) {
          bool alone = true;
          for (int k = x; k < x + run && alone; k++) alone = !bright(k, y - 2) && !bright(k, y + 3);
          if (alone) return true;
        }
        x += run;
      }
    return false;
  }
};

Shot load(const std::string &path) {
  Shot s;
  EXPECT_TRUE(psx_test_read_png(path, &s.rgba, &s.w, &s.h)) << path;
  return s;
}

// ImGui's title bar of the focused window: only a modal prompt has one in the launcher.
int title_bar_pixels(const Shot &s) { return s.count(41, 74, 122, 3, 0, 0, s.w, s.h); }
// The analog pad's sticks (the digital pad has none).
int stick_pixels(const Shot &s) { return s.count(48, 52, 60, 3, 420, 90, s.w, 400); }

bool wait_for(const std::function<bool()> &done, int ms = 20000) {
  for (int waited = 0; waited < ms; waited += 20) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

const char *kBrokenManifest = "[package\nid = \"broken.pack\"\n";

}  // namespace

TEST(LauncherScreens, PanelsPromptsAndBindsReachTheGame) {
  const char *d = std::getenv("DISPLAY");
  if (!d || !*d) GTEST_SKIP() << "no X display (run under xvfb-run)";
  TempDir shots;
  const std::string s = shots.path() + "/";
  const std::string script =
      "wait:4;shot:" + s + "digital.png;press:Analog;wait:3;shot:" + s +
      "analog.png;press:Skip launcher on boot;wait:3;shot:" + s + "skip.png;press:Skip on Boot;wait:2;" +
      "view:mods;wait:3;shot:" + s + "mods.png;press:1 mod package could not be loaded;wait:2;" +
      "view:settings;wait:3;press:Restore Defaults;wait:3;shot:" + s + "restore.png;press:Cancel;wait:2;" +
      "view:controller;wait:3;press:F9;wait:2;key:F6;wait:3;shot:" + s + "controller.png;" +
      "view:dashboard;wait:3;key:backspace;wait:2;key:space;wait:3";
  RunningGame game({psx_test_sample_disc()}, "--launcher",
                   "[controller]\np1_device = \"gamepad\"\np1_mode = \"digital\"\n"
                   "[memcard]\ncard1 = \"mine.mcd\"\n[audio]\nvolume = 40\n",
                   {"--renderer", "software", "--window-title", "varn screens"},
                   {"QLX_SCRIPT=" + script, "QLX_TEST_HIDDEN=1", "QLX_FORCE_USABLE_BOUNDS=1920x1200"}, "",
                   [](const ProgramTree &tree) {
                     tree.write("mods/installed/broken.pack/1.0.0/manifest.toml", kBrokenManifest);
                   });
  ASSERT_TRUE(game.ready()) << game.output();
  const std::string &out = game.output();
  for (const char *name : {"digital", "analog", "skip", "mods", "restore", "controller"})
    EXPECT_NE(out.find(std::string("[dbg] shot ") + s + name + ".png holds 0 missing glyphs"), std::string::npos)
        << name << "\n" << out;
  EXPECT_EQ(out.find("missing glyphs:"), std::string::npos) << out;
  EXPECT_EQ(out.find("[dbg] press: no button"), std::string::npos) << out;

  // The pad art: the digital pad, then the analog one once Analog is chosen.
  const Shot digital = load(s + "digital.png"), analog = load(s + "analog.png");
  EXPECT_LT(stick_pixels(digital), 10);
  EXPECT_GT(stick_pixels(analog), 100);
  // The verdict's Region row shows an em dash, drawn as a dash (not a stand-in glyph).
  EXPECT_TRUE(digital.has_dash(10, 20, 90, 410, digital.h * 3 / 4));
  // The prompts' boxes; the dashboard itself has no title bar.
  EXPECT_EQ(title_bar_pixels(digital), 0);
  EXPECT_GT(title_bar_pixels(load(s + "skip.png")), 1000);
  EXPECT_GT(title_bar_pixels(load(s + "restore.png")), 1000);

  // The session reads the pad chosen in the panel, and the key bound in HOST SHORTCUTS is
  // in the key map it reads.
  const std::string sio = game.ask("\"cmd\":\"sio_state\",\"id\":3");
  EXPECT_NE(sio.find("\"pad_analog\":1"), std::string::npos) << sio;
  EXPECT_NE(text_of(game.tree().file("config.ini")).find("TurboToggle = F6\n"), std::string::npos);
  X11Keys keys;
  if (keys.attach_named("varn screens")) {
    // No notice up, then F6: the fast-forward latch confirms itself with one.
    const std::string osd = "\"cmd\":\"host_osd_shot\",\"id\":4,\"path\":\"osd.png\"";
    ASSERT_TRUE(wait_for([&] { return game.ask(osd).find("\"ok\":false") != std::string::npos; }));
    keys.key("F6", true);
    keys.key("F6", false);
    EXPECT_TRUE(wait_for([&] { return game.ask(osd).find("\"ok\":true") != std::string::npos; }, 5000));
  } else {
    std::fprintf(stderr, "LauncherScreens: no key presses in the game (libX11, libXtst and the window's focus are "
                         "needed)\n");
  }
  game.stop();
  const std::string toml = text_of(game.tree().file("settings.toml"));
  EXPECT_NE(toml.find("skip_launcher = true"), std::string::npos) << toml;

  // The next start goes straight to the game: the launcher's script never starts.
  std::string next;
  EXPECT_EQ(game.tree().run({}, &next, {"QLX_SCRIPT=wait:1;quit", "QLX_TEST_HIDDEN=1"}), 0) << next;
  EXPECT_EQ(next.find("[dbg] script"), std::string::npos) << next;

  // Restore Defaults: the whole record goes back to the game's, its card path included.
  EXPECT_EQ(game.tree().run({"--launcher"}, &next,
                            {"QLX_SCRIPT=wait:3;view:settings;wait:3;press:Restore Defaults;wait:2;"
                             "press:Restore Defaults;wait:2;quit",
                             "QLX_TEST_HIDDEN=1", "QLX_FORCE_USABLE_BOUNDS=1920x1200"}),
            0)
      << next;
  const std::string restored = text_of(game.tree().file("settings.toml"));
  EXPECT_NE(restored.find("\"cards/card1.mcd\""), std::string::npos) << restored;
  EXPECT_EQ(restored.find("mine.mcd"), std::string::npos) << restored;
  EXPECT_NE(restored.find("skip_launcher = false"), std::string::npos) << restored;
  EXPECT_NE(restored.find("volume = 100\n"), std::string::npos) << restored;
  const char *keep = std::getenv("LAUNCHER_SHOTS_DIR");
  if (keep && *keep)
    for (const char *name : {"digital", "analog", "skip", "mods", "restore", "controller"})
      std::filesystem::copy_file(s + name + ".png", std::string(keep) + "/screens_" + name + ".png",
                                 std::filesystem::copy_options::overwrite_existing);
}
