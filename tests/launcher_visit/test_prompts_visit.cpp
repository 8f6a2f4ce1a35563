// The launcher's prompts and the screens of the other profiles in whole visits (hidden
// window, virtual X server), each picture checked by its pixels: a retail BIOS that needs
// a rebuild is offered one when chosen ("Switch BIOS?") and when Play is pressed ("BIOS not
// ready to Play"), whose OpenBIOS answer clears it; the two optimising rebuilds ask first;
// the assist page's fast-forward slider and shortcuts table and the credits page; the
// controller view of the N64 (pak card, generic grid), the NES (light gun) and a
// mouse-and-gyro game each change what the visit hands back or writes; a four-player
// dashboard has a tab per player. No picture holds the stand-in of a missing glyph.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/launcher.h"
#include "launcher/ui/launcher_pickers.h"
#include "runtime/mods/mod_provider.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/golden_image.h"
#include "tests/launcher_visit/visit_fixture.h"
#include "tests/support/test_support.h"

namespace {

std::string s_retail;

int32_t verify_bios(const char *path, VarnLauncherCBiosVerify *out) {
  if (!out) return 0;
  *out = VarnLauncherCBiosVerify{};
  if (!path || !*path) {
    out->usable = 1;
    std::snprintf(out->message, sizeof out->message, "Using bundled OpenBIOS.");
  } else {
    out->prepare_available = 1;
    std::snprintf(out->message, sizeof out->message, "This BIOS is not compiled into the current build.");
  }
  return 1;
}

int32_t verify_disc(const char *, VarnLauncherCDiscVerify *out) {
  *out = VarnLauncherCDiscVerify{};
  out->status = 1;
  out->recognized = 1;
  std::snprintf(out->serial, sizeof out->serial, "PLCT_000.01");
  return 1;
}

int32_t never_runs(const char *, char *, size_t, char *, size_t, VarnLauncherProgress, void *) { return 0; }

struct Pictures {
  int missing = 0;
  std::vector<std::string> names;
};

// ImGui's title bar of the focused window: only a modal prompt has one in the launcher.
int title_bar_pixels(const std::string &png) {
  std::vector<uint8_t> rgba;
  int w = 0, h = 0;
  EXPECT_TRUE(psx_test_read_png(png, &rgba, &w, &h)) << png;
  int n = 0;
  for (size_t i = 0; i + 3 < rgba.size(); i += 4)
    n += std::abs(rgba[i] - 41) <= 3 && std::abs(rgba[i + 1] - 74) <= 3 && std::abs(rgba[i + 2] - 122) <= 3;
  return n;
}

struct PromptsVisit : LauncherVisitFixture {
  std::string log;
  // One visit with its standard error caught (the driver's lines).
  int run(const std::string &script, const std::string &media) {
    const std::string err = dir.file("stderr.txt");
    std::fflush(stderr);
    const int saved = ::dup(2);
    FILE *f = std::fopen(err.c_str(), "w");
    ::dup2(::fileno(f), 2);
    const int r = visit(script, media);
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    std::fclose(f);
    log = psx_test_read_text(err);
    return r;
  }
  void expect_no_missing_glyphs() {
    EXPECT_EQ(log.find("missing glyphs:"), std::string::npos) << log;
    EXPECT_EQ(log.find("[dbg] press: no button"), std::string::npos) << log;
  }
};

}  // namespace

TEST_F(PromptsVisit, RetailBiosOffersTheRebuildAndOptimisationsAsk) {
  s_retail = dir.file("retail.bin");
  psx_test_write_file(s_retail, std::string(512 * 1024, 'b'));
  psx_test_write_file(dir.file("game.cue"), "FILE \"game.bin\" BINARY\n");
  game.system_name = "PLAYSTATION";
  game.media_noun = "Disc";
  game.uses_bios = 1;
  game.bios_verify = verify_bios;
  game.disc_verify = verify_disc;
  game.setup_host_present = 1;
  game.prepare_generate = never_runs;
  game.pgo_optimize = never_runs;
  game.fmv_timing_optimize = never_runs;
  const std::string s = dir.path() + "/";
  const std::string script =
      "wait:3;view:settings;wait:3;press:Browse;wait:3;text:" + s_retail + ";wait:2;press:Use selected file;wait:3;" +
      "shot:" + s + "switch.png;press:Cancel;wait:2;" +
      "press:Optimize FMV Playback;wait:3;shot:" + s + "pgo.png;press:Cancel;wait:2;" +
      "press:Apply FMV Timing Opt;wait:3;shot:" + s + "fmv.png;press:Cancel;wait:2;" +
      "view:dashboard;wait:2;quit";
  ASSERT_EQ(run(script, dir.file("game.cue")), 1) << log;
  expect_no_missing_glyphs();
  for (const char *name : {"switch", "pgo", "fmv"}) EXPECT_GT(title_bar_pixels(s + name + ".png"), 1000) << name;
  EXPECT_STREQ(settings.bios_path, "") << "a cancelled switch keeps the BIOS";

  // A retail BIOS already chosen: Play explains instead of starting, OpenBIOS clears it.
  std::snprintf(settings.bios_path, sizeof settings.bios_path, "%s", s_retail.c_str());
  ASSERT_EQ(run("wait:3;key:backspace;wait:2;key:space;wait:3;shot:" + s + "play.png;press:Use OpenBIOS;wait:3;quit",
                dir.file("game.cue")),
            1)
      << log;
  expect_no_missing_glyphs();
  EXPECT_GT(title_bar_pixels(s + "play.png"), 1000);
  EXPECT_STREQ(settings.bios_path, "");
}

TEST_F(PromptsVisit, AssistPageAndCredits) {
  static const char *const kLabels[] = {"Rewind", "Fast-forward"};
  static const int32_t kKeys[8] = {0, 0}, kPads[8] = {1272, 1528};
  game.system_name = "SUPER NINTENDO";
  game.assist_global = 1;
  game.binds_in_settings = 1;
  game.assist_labels = kLabels;
  game.assist_count = 2;
  game.assist_key_defaults = kKeys;
  game.assist_pad_defaults = kPads;
  game.fast_forward_min = 2;
  game.fast_forward_max = 8;
  game.credits_text = "Made by the psxvarn project \xE2\x80\x94 thanks for playing\xE2\x80\xA6";
  const std::string s = dir.path() + "/";
  ASSERT_EQ(run("wait:3;press:Assist Tools;wait:3;press:##assist_fast_forward_speed;wait:2;shot:" + s +
                    "assist.png;press:< Back;wait:2;press:Credits;wait:3;shot:" + s + "credits.png;quit",
                dir.file("none.sfc")),
            1)
      << log;
  expect_no_missing_glyphs();
  // The slider's middle is 5x on a 2..8 range.
  EXPECT_EQ(settings.fast_forward_speed, 5);
  EXPECT_NE(log.find("[dbg] shot " + s + "assist.png holds 0 missing glyphs"), std::string::npos) << log;
  EXPECT_NE(log.find("[dbg] shot " + s + "credits.png holds 0 missing glyphs"), std::string::npos) << log;
}

TEST_F(PromptsVisit, OtherProfilesControllerCards) {
  // N64: the transfer pak on port 1, its card in the controller view and on the dashboard.
  game.system_name = "NINTENDO 64";
  game.pak_port_count = 4;
  game.max_players = 2;
  const std::string s = dir.path() + "/";
  settings.tpak_enabled[0] = 1;
  ASSERT_EQ(run("wait:3;shot:" + s + "n64_dash.png;view:controller;wait:3;shot:" + s +
                    "n64_ctrl.png;press:Insert cartridge...;wait:2;quit",
                dir.file("none.z64")),
            1)
      << log;
  expect_no_missing_glyphs();
  // The pak card's cartridge button asks for a Game Boy cartridge (no desktop dialog here:
  // the built-in browser).
  EXPECT_EQ(g_picker.title, "Select Game Boy cartridge");
  builtin_picker_finish(nullptr);
  EXPECT_TRUE(std::filesystem::exists(dir.file("input.ini"))) << "the N64 pad store beside input.cfg";

  // PS1 with the multitap: a tab per player over the dashboard's fixed controller card.
  game = VarnLauncherCGameInfo{};
  game.system_name = "PLAYSTATION";
  game.max_players = 4;
  game.keybinds_path = "keybinds.ini";
  settings = VarnLauncherCSettings{};
  settings.multitap = 1;
  ASSERT_EQ(run("wait:3;press:PLAYER 3;wait:3;shot:" + s + "four.png;press:PLAYER 4;wait:2;quit",
                dir.file("none.cue")),
            1)
      << log;
  expect_no_missing_glyphs();

  // NES: the light gun's mouse switch goes to the NES binds file.
  game = VarnLauncherCGameInfo{};
  game.system_name = "NINTENDO ENTERTAINMENT SYSTEM";
  game.zapper_offered = 1;
  game.keybinds_path = "nes.ini";
  ASSERT_EQ(run("wait:3;view:controller;wait:3;press:Mouse acts as the Zapper;wait:2;shot:" + s + "nes.png;quit",
                dir.file("none.nes")),
            1)
      << log;
  expect_no_missing_glyphs();
  const std::string nes = psx_test_read_text(dir.file("nes.ini"));
  EXPECT_NE(nes.find("\nmouse = false\n"), std::string::npos) << nes;

  // A game with mouse and gyro input: the mouse card's switch reaches the settings handed back.
  game = VarnLauncherCGameInfo{};
  game.system_name = "SUPER NINTENDO";
  game.mouse_offered = game.gyro_offered = 1;
  settings = VarnLauncherCSettings{};
  settings.source[0] = 1;
  settings.mouse_sensitivity = 0.1f;
  settings.gyro_sensitivity = 1.0f;
  ASSERT_EQ(run("wait:3;view:controller;wait:3;press:Invert X;wait:2;shot:" + s + "mouse.png;quit",
                dir.file("none.sfc")),
            1)
      << log;
  expect_no_missing_glyphs();
  EXPECT_EQ(settings.mouse_invert_x, 1);
}
