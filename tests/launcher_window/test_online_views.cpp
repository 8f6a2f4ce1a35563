// The online views in launcher visits: with no netplay table (as the program's entry
// runs the launcher) the dashboard has no NETPLAY button, the lobby browser is only its
// footer and the lobby view draws nothing; with a fake table the button shows and a room
// is drawn. Checked in the screenshots the scripted driver takes.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/launcher.h"
#include "launcher/window/launcher_window.h"
#include "tests/support/golden_image.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/test_support.h"

namespace {

constexpr uint32_t kControl = 0x243041;

VarnLauncherCNetplayMember seat(int slot, const char *name) {
  VarnLauncherCNetplayMember m{};
  m.slot = slot;
  std::snprintf(m.name, sizeof m.name, "%s", name);
  m.ready = 1;
  m.latency_ms = 40;
  return m;
}

VarnLauncherCNetplayCallbacks fake_table() {
  VarnLauncherCNetplayCallbacks t{};
  t.in_lobby = [](void *) { return 1; };
  t.is_host = [](void *) { return 1; };
  t.member_count = [](void *) { return 2; };
  t.get_member = [](void *, int32_t i, VarnLauncherCNetplayMember *out) {
    *out = seat(i, i ? "Guest" : "Host");
    out->host = i == 0;
    out->local = i == 0;
    std::snprintf(out->country, sizeof out->country, "%s", i ? "zz" : "de");
    return 1;
  };
  return t;
}

struct OnlineViews : ::testing::Test {
  TempDir dir;
  std::string disc, config;
  VarnLauncherCGameInfo game{};
  VarnLauncherCSettings settings{};
  VarnLauncherCNetplayCallbacks table = fake_table();
  std::vector<std::string> set;
  void SetUp() override {
    const char *d = std::getenv("DISPLAY");
    if (!d || !*d) GTEST_SKIP() << "no X display (run under xvfb-run)";
    disc = dir.file("game.cue");
    config = dir.file("config.ini");
    psx_test_write_file(disc, "FILE \"game.bin\" BINARY\n");
    game.title = "Pellacort";
    game.system_name = "PLAYSTATION";
    game.media_noun = "Disc";
    game.config_path = config.c_str();
    env("QLX_TEST_HIDDEN", "1");
    env("QLX_FORCE_USABLE_BOUNDS", "1920x1200");
  }
  void TearDown() override {
    for (const auto &name : set) ::unsetenv(name.c_str());
  }
  void env(const char *name, const std::string &value) {
    ::setenv(name, value.c_str(), 1);
    set.push_back(name);
  }
  int visit(const std::string &script) {
    env("QLX_SCRIPT", script);
    char out[1024] = {};
    return varn_launcher_run_window("Pellacort", &settings, &game, nullptr, disc.c_str(), out, sizeof out);
  }
  struct Shot {
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    // Pixels of the box (x0, y0)-(x1, y1) of exactly / other than the colour.
    // `tolerance` allows each channel to differ by that much (a filtered glyph).
    int count(int x0, int y0, int x1, int y1, uint32_t colour, bool equal, int tolerance = 0) const {
      int n = 0;
      for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) {
          const uint8_t *p = &rgba[((size_t)y * w + x) * 4];
          bool same = true;
          for (int k = 0; k < 3; k++) same = same && std::abs(p[k] - (int)((colour >> (16 - 8 * k)) & 255)) <= tolerance;
          n += same == equal;
        }
      return n;
    }
    // Pixels that differ from their row's background (the window's left margin shows it:
    // the background changes only from row to row).
    int drawn(int x0, int y0, int x1, int y1) const {
      int n = 0;
      for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) {
          const uint8_t *p = &rgba[((size_t)y * w + x) * 4], *bg = &rgba[((size_t)y * w + 6) * 4];
          n += p[0] != bg[0] || p[1] != bg[1] || p[2] != bg[2];
        }
      return n;
    }
  };
  Shot read(const std::string &path) {
    Shot s;
    EXPECT_TRUE(psx_test_read_png(path, &s.rgba, &s.w, &s.h)) << path;
    return s;
  }
};

}  // namespace

// The footer's row: the band above the window's bottom edge. NETPLAY stands 182 units
// left of Play, which ends at the content's right edge.
TEST_F(OnlineViews, NoTableShowsNoOnlineView) {
  const std::string dash = dir.file("dash.png"), np = dir.file("np.png"), lobby = dir.file("lobby.png");
  ASSERT_EQ(visit("wait:2;shot:" + dash + ";view:netplay;wait:2;shot:" + np + ";view:lobby;wait:2;shot:" + lobby +
                  ";quit"),
            1);
  const Shot d = read(dash), n = read(np), l = read(lobby);
  ASSERT_EQ(d.w, 1100);
  const int band0 = d.h - 80, band1 = d.h - 30, play = d.w - 14 - 210;
  EXPECT_EQ(d.count(play - 182, band0, play - 12, band1, kControl, true), 0) << "no NETPLAY button";
  // The lobby view without a lobby: an empty body and no footer buttons.
  EXPECT_EQ(l.drawn(20, 120, l.w - 20, l.h - 110), 0) << "nothing drawn in the lobby's body";
  EXPECT_EQ(l.count(20, band0, l.w - 20, band1, kControl, true), 0) << "no lobby footer";
  // The lobby browser: nothing in the body, the online footer's buttons below it.
  EXPECT_EQ(n.drawn(20, 120, n.w - 20, n.h - 110), 0) << "the browser body is empty";
  EXPECT_GT(n.count(20, band0, 700, band1, kControl, true), 1000) << "Network Settings and Refresh";
}

TEST_F(OnlineViews, AFakeTableShowsTheButtonAndTheRoom) {
  // The launcher looks for its flag sheet beside the program: here, this test program.
  namespace fs = std::filesystem;
  char *base = SDL_GetBasePath();
  const fs::path sheet = fs::path(base ? base : ".") / "assets/img/flags.png";
  SDL_free(base);
  std::error_code ec;
  fs::create_directories(sheet.parent_path(), ec);
  fs::copy_file(fs::path(psx_test_build_dir()) / "assets/img/flags.png", sheet,
                fs::copy_options::overwrite_existing, ec);
  ASSERT_FALSE(ec) << ec.message();
  game.netplay_offered = 1;
  game.netplay_callbacks = &table;
  std::snprintf(settings.player_name, sizeof settings.player_name, "Tester");  // no name prompt
  const std::string dash = dir.file("dash.png"), lobby = dir.file("lobby.png");
  // A table that says the user is in a room holds the lobby view from the first frame.
  ASSERT_EQ(visit("wait:2;shot:" + lobby + ";quit"), 1);
  const Shot l = read(lobby);
  EXPECT_GT(l.drawn(20, 120, l.w - 20, l.h - 110), 1000) << "the seat tables";
  EXPECT_GT(l.drawn(20, l.h - 80, 400, l.h - 30), 1000) << "Leave Lobby and Settings";
  // The host's country is drawn from the flag sheet as an emoji glyph: its gold stripe.
  EXPECT_GT(l.count(90, 130, 200, 190, 0xFFCE00, true, 24), 10) << "the German flag beside the host's name";
  table.in_lobby = [](void *) { return 0; };
  table.lobby_count = [](void *) { return 1; };
  table.get_lobby_entry = [](void *, int32_t, VarnLauncherCNetplayLobbyEntry *out) {
    std::snprintf(out->name, sizeof out->name, "Sunday League");
    out->room_size = 2, out->players = 1, out->latency_ms = 30;
    std::snprintf(out->host_country, sizeof out->host_country, "FR");
    return 1;
  };
  const std::string browser = dir.file("browser.png");
  ASSERT_EQ(visit("wait:2;view:dashboard;wait:2;shot:" + dash + ";view:netplay;wait:2;shot:" + browser + ";quit"), 1);
  const Shot d = read(dash), b = read(browser);
  const int play = d.w - 14 - 210;
  EXPECT_GT(d.count(play - 182, d.h - 80, play - 12, d.h - 30, kControl, true), 1000) << "the NETPLAY button";
  EXPECT_GT(b.drawn(20, 90, b.w - 20, 200), 1000) << "the lobby list with its row";
  EXPECT_GT(b.count(14, 90, 200, 200, 0x003893, true, 24), 5) << "the French flag of the row's host";
}

// A guest's View Mods lists the host's plan with what is missing and the Download button.
TEST_F(OnlineViews, GuestSeesTheHostsModPlan) {
  static VarnLauncherCModProvider provider{};
  game.mod_provider = &provider;
  game.netplay_offered = 1;
  game.netplay_callbacks = &table;
  std::snprintf(settings.player_name, sizeof settings.player_name, "Tester");
  table.is_host = [](void *) { return 0; };
  table.plan_count = [](void *) { return 1; };
  table.plan_missing_count = [](void *) { return 1; };
  table.get_plan_entry = [](void *, int32_t, VarnLauncherCNetplayPlanEntry *out) {
    std::snprintf(out->display_name, sizeof out->display_name, "Faster Loads");
    std::snprintf(out->version, sizeof out->version, "1.2");
    return 1;
  };
  const std::string before = dir.file("before.png"), shot = dir.file("mods.png");
  ASSERT_EQ(visit("wait:2;shot:" + before + ";click:375,825;wait:3;shot:" + shot + ";quit"), 1);
  const Shot a = read(before), b = read(shot);
  const int warn_before = a.count(200, 150, 900, 700, 0xF0A83C, true, 8);
  const int warn_after = b.count(200, 150, 900, 700, 0xF0A83C, true, 8);
  EXPECT_GT(warn_after, warn_before + 50) << "the missing mod's row and the warning under the list";
}
