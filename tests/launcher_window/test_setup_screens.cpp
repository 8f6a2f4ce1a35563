// The dashboard's verdict block, the built-in browser, the first-run wizard, its progress
// modal and the disc roster, in launcher visits driven by the launcher's script in a
// hidden window (no dialog program on PATH, so every pick goes through the built-in
// browser). Screens are checked by their screenshots: the colour each state's text is
// drawn in shows in the picture.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "launcher/launcher.h"
#include "launcher/ui/launcher_pickers.h"
#include "launcher/window/launcher_window.h"
#include "launcher/ui/launcher_wizard.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/golden_image.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

// The colours the theme draws each state's text in.
constexpr uint32_t kOk = 0x4CC38A, kWarn = 0xF0A83C, kRed = 0xF15252, kMuted = 0x8A96A8, kAccent = 0xE0457B;

int32_t g_disc_status = 1;

int32_t verify_disc(const char *, VarnLauncherCDiscVerify *out) {
  std::snprintf(out->serial, sizeof out->serial, "PLCT-00001");
  std::snprintf(out->region, sizeof out->region, "NTSC-U");
  out->status = g_disc_status;
  out->recognized = g_disc_status == 1 || g_disc_status == 3;
  return 1;
}

// A BIOS named "retail.bin" needs preparing until g_prepared; a missing file is not usable;
// the empty path is the built-in BIOS unless g_builtin_refused.
std::atomic<bool> g_prepared{false}, g_release{false}, g_builtin_refused{false};
std::atomic<int> g_prepare_calls{0};

int32_t verify_bios(const char *path, VarnLauncherCBiosVerify *out) {
  *out = VarnLauncherCBiosVerify{};
  if (!path || !*path) {
    out->usable = !g_builtin_refused;
    std::snprintf(out->message, sizeof out->message, "%s",
                  g_builtin_refused ? "This game needs a retail BIOS." : "Using bundled OpenBIOS.");
    return 1;
  }
  if (!fs::is_regular_file(path)) {
    std::snprintf(out->message, sizeof out->message, "BIOS file not found.");
    return 1;
  }
  const bool retail = std::strstr(path, "retail.bin") != nullptr;
  out->usable = !retail || g_prepared;
  out->prepare_available = retail && !g_prepared;
  std::snprintf(out->message, sizeof out->message, "%s",
                !retail      ? "SCPH-1001 (CRC OK)."
                : g_prepared ? "SCPH-1001 (CRC OK, ready)."
                             : "SCPH-1001 (CRC OK). Prepare it once for this build (about a minute); then it is "
                               "ready every launch.");
  return 1;
}

// Holds until the test releases it, reporting half-way progress meanwhile.
int32_t prepare_bios(const char *, char *, size_t, VarnLauncherProgress progress, void *user) {
  g_prepare_calls++;
  progress(user, 0.5f, "Compiling the BIOS for this build: module 1 of 2…");
  while (!g_release) SDL_Delay(5);
  g_prepared = true;
  return 1;
}

struct SetupScreens : ::testing::Test {
  TempDir dir, empty_path;
  std::string old_path;
  VarnLauncherCGameInfo game{};
  VarnLauncherCSettings settings{};
  std::vector<std::string> set;
  std::string out_path;
  void SetUp() override {
    const char *d = std::getenv("DISPLAY");
    if (!d || !*d) GTEST_SKIP() << "no X display (run under xvfb-run)";
    old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", empty_path.path().c_str(), 1);  // no dialog program: the built-in browser
    game.title = "Pellacort";
    game.system_name = "PLAYSTATION";
    game.media_noun = "Disc";
    game.config_path = nullptr;
    game.no_setup_files = 1;
    game.disc_verify = verify_disc;
    game.bios_verify = verify_bios;
    game.uses_bios = 1;
    game.bios_name = "SCPH-1001";
    g_disc_status = 1;
    g_prepared = g_release = g_builtin_refused = false;
    g_prepare_calls = 0;
    env("QLX_TEST_HIDDEN", "1");
    env("QLX_FORCE_USABLE_BOUNDS", "1920x1200");
    env("HOME", dir.path());
  }
  void TearDown() override {
    for (const auto &name : set) ::unsetenv(name.c_str());
    if (!old_path.empty()) ::setenv("PATH", old_path.c_str(), 1);
    launcher_backend_set_frame_hook(nullptr, nullptr);
    builtin_picker_finish(nullptr);
  }
  void env(const char *name, const std::string &value) {
    ::setenv(name, value.c_str(), 1);
    set.push_back(name);
  }
  int visit(const std::string &script, const std::string &media = "") {
    env("QLX_SCRIPT", script);
    char out[1024] = {};
    const int r = varn_launcher_run_window("Pellacort", &settings, &game, nullptr, media.c_str(), out, sizeof out);
    out_path = out;
    return r;
  }
  std::string disc(const std::string &name) {
    psx_test_write_file(dir.file(name), "FILE \"track 01.bin\" BINARY\n");
    return dir.file(name);
  }
  // Pixels of exactly this colour in the rows y0..y1 of a screenshot.
  static int count(const std::string &png, uint32_t colour, int y0 = 0, int y1 = 1 << 30, int x0 = 0,
                   int x1 = 1 << 30) {
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    if (!psx_test_read_png(png, &rgba, &w, &h)) return -1;
    int n = 0;
    for (int y = std::max(0, y0); y < std::min(h, y1); y++)
      for (int x = std::max(0, x0); x < std::min(w, x1); x++) {
        const uint8_t *p = &rgba[((size_t)y * w + x) * 4];
        n += ((uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2]) == colour;
      }
    return n;
  }
  // Where a screenshot goes: the test runner's outputs folder when it names one (the
  // pictures are kept for a look), else this test's folder.
  std::string shot(const std::string &name) {
    const char *kept = std::getenv("TEST_UNDECLARED_OUTPUTS_DIR");
    return kept && *kept ? (fs::path(kept) / name).string() : dir.file(name);
  }
};

}  // namespace

// Each disc state reads its own headline in its own colour: "No disc selected" (muted),
// "Disc not recognized" (warning), "Disc verification failed" (red) and "Disc verified".
TEST_F(SetupScreens, VerdictStatesShowTheirText) {
  const struct {
    int32_t status;
    bool media;
    uint32_t colour;
    const char *name;
  } cases[] = {{1, false, kMuted, "verdict_none.png"},
               {0, true, kWarn, "verdict_unrecognised.png"},
               {3, true, kRed, "verdict_wrong_game.png"},
               {1, true, kOk, "verdict_good.png"}};
  for (const auto &c : cases) {
    g_disc_status = c.status;
    const std::string png = shot(c.name);
    EXPECT_EQ(visit("wait:3;shot:" + png + ";quit", c.media ? disc("game.cue") : ""), 1);
    EXPECT_GT(count(png, c.colour, 0, 2000), 0) << c.name;
  }
}

// A folder holding Game.CUE, "track 01.bin", notes.txt and a subfolder.
void make_dumps(const std::string &folder) {
  fs::create_directories(folder + "/extra");
  psx_test_write_file(folder + "/Game.CUE", "FILE \"track 01.bin\" BINARY\n");
  psx_test_write_file(folder + "/track 01.bin", std::string(2352, 0));
  psx_test_write_file(folder + "/notes.txt", "notes\n");
}

// The disc patterns list the folder first, then the .cue and the .bin whatever their
// case, never the notes; with no patterns every file is listed.
TEST(BuiltinBrowser, ListsFoldersThenTheFilesThePatternsAllow) {
  TempDir dir;
  make_dumps(dir.path());
  PickRequest r;
  r.patterns = {"*.cue", "*.bin"};
  r.start_path = dir.path();
  open_builtin_picker(r);
  EXPECT_EQ(g_picker.dir, dir.path());
  EXPECT_EQ(g_picker.name, "");
  std::vector<std::string> names;
  for (const PickerEntry &e : launcher_builtin_picker_entries()) names.push_back((e.folder ? "+" : "") + fs::path(e.path).filename().string());
  EXPECT_EQ(names, (std::vector<std::string>{"+extra", "Game.CUE", "track 01.bin"}));
  g_picker.patterns.clear();
  EXPECT_EQ(launcher_builtin_picker_entries().size(), 4u);
  // A pattern of a star and a name matches that name; a bare pattern the whole name.
  g_picker.patterns = {"*notes.txt"};
  EXPECT_TRUE(builtin_picker_matches(dir.file("notes.txt")));
  g_picker.patterns = {"game.cue"};
  EXPECT_TRUE(builtin_picker_matches(dir.file("Game.CUE")));
  EXPECT_FALSE(builtin_picker_matches(dir.file("track 01.bin")));
  // A start at a file opens its folder with the file named; a folder pick names nothing.
  r.start_path = dir.file("Game.CUE");
  open_builtin_picker(r);
  EXPECT_EQ(g_picker.dir, dir.path());
  EXPECT_EQ(g_picker.name, dir.file("Game.CUE"));
  r.kind = PickRequest::FOLDER;
  open_builtin_picker(r);
  EXPECT_EQ(g_picker.name, "");
  EXPECT_EQ(g_picker.title, "Select folder");
  builtin_picker_finish(nullptr);
}

// The game panel's browse button opens the built-in browser at home, where the dumps
// are: a click on Game.CUE and "Use selected file" choose it, and Play hands it back.
TEST_F(SetupScreens, BuiltinBrowserPicksTheCue) {
  make_dumps(dir.file("dumps"));
  env("HOME", dir.file("dumps"));
  const std::string listing = shot("browser_listing.png"), chosen = shot("browser_chosen.png"),
                    back = shot("browser_picked_dashboard.png");
  EXPECT_EQ(visit("wait:2;press:Browse For Disc;wait:3;shot:" + listing + ";press:Game.CUE;wait:2;shot:" + chosen +
                  ";press:Use selected file;wait:3;shot:" + back + ";key:backspace;wait:2;key:space;wait:3"),
            0);
  EXPECT_EQ(out_path, dir.file("dumps/Game.CUE"));
  EXPECT_FALSE(g_picker.open);
  // The chosen row is highlighted; back on the dashboard the disc reads verified.
  EXPECT_GT(count(back, kOk, 300, 400), 0);
}

// A BIOS that needs preparing: the wizard says so and offers the preparation; while the job
// runs the progress modal shows its message and a half-filled bar; when it ends the wizard
// is back with the BIOS ready, and the visit hands that BIOS back.
TEST_F(SetupScreens, BiosPreparationShowsTheProgressModal) {
  game.setup_required = 1;
  game.setup_host_present = 1;
  game.bios_prepare = prepare_bios;
  const std::string retail = dir.file("retail.bin");
  psx_test_write_file(retail, std::string(512, 'b'));
  std::snprintf(settings.bios_path, sizeof settings.bios_path, "%s", retail.c_str());
  // The wizard fits its height to what it shows and stays where it is put, 640 wide.
  static ImGuiWindowFlags wizard_flags;
  static float wizard_width;
  wizard_flags = 0, wizard_width = 0;
  launcher_backend_set_frame_hook(
      [](int frame, void *) {
        if (frame == 30) g_release = true;
        const ImGuiWindow *w = ImGui::FindWindowByName("First-run setup");
        if (frame == 2 && w) wizard_flags = w->Flags, wizard_width = w->Size.x;
      },
      nullptr);
  const std::string needs = shot("bios_needs_preparation.png"), progress = shot("progress_modal.png"),
                    ready = shot("bios_ready.png");
  EXPECT_EQ(visit("wait:3;shot:" + needs + ";click:353,698;wait:8;shot:" + progress + ";wait:80;shot:" + ready +
                      ";quit",
                  disc("game.cue")),
            1);
  EXPECT_EQ(g_prepare_calls, 1);
  EXPECT_STREQ(settings.bios_path, retail.c_str());
  EXPECT_EQ(wizard_flags & (ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize),
            ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove);
  EXPECT_EQ(wizard_width, 640.0f);
  // The bar (14 rows) is filled about half of its 450 pixels.
  const int bar = count(progress, 0xE6B300);
  EXPECT_GT(bar, 14 * 180);
  EXPECT_LT(bar, 14 * 270);
  // Needing preparation the wizard warns ("Needed" and the BIOS message); once ready
  // nothing in it is a warning.
  EXPECT_GT(count(needs, kWarn, 150, 740, 231, 869), 0);
  EXPECT_EQ(count(ready, kWarn, 150, 740, 231, 869), 0);
  EXPECT_GT(count(ready, kOk, 150, 740, 231, 869), 0);
}

// The BIOS on the dashboard: a chosen file that is not there is named as required with
// the check's message (a warning in the game card); the built-in BIOS needs no word.
TEST_F(SetupScreens, DashboardNamesAMissingBios) {
  const struct {
    const char *bios;
    bool warned;
    const char *name;
  } cases[] = {{"gone/SCPH1001.BIN", true, "bios_missing.png"}, {"", false, "bios_builtin.png"}};
  for (const auto &c : cases) {
    std::snprintf(settings.bios_path, sizeof settings.bios_path, "%s", c.bios[0] ? dir.file(c.bios).c_str() : "");
    const std::string png = shot(c.name);
    EXPECT_EQ(visit("wait:3;shot:" + png + ";quit", disc("game.cue")), 1);
    EXPECT_EQ(count(png, kWarn, 90, 770, 14, 414) > 0, c.warned) << c.name;
  }
}

// A two-disc game: the wizard's disc step is the roster, one row per disc; with one disc
// located it counts "1 of 2 located" as a warning, with both in the good colour.
TEST_F(SetupScreens, MultiDiscRosterListsBothDiscs) {
  const std::string one = disc("Pellacort (Disc 1).cue"), two = dir.file("Pellacort (Disc 2).cue");
  const VarnLauncherCDisc discs[] = {{1, nullptr, one.c_str()}, {2, nullptr, two.c_str()}};
  game.discs = discs;
  game.disc_count = 2;
  game.setup_required = 1;
  const std::string half = shot("roster_one_located.png"), both = shot("roster_both_located.png");
  EXPECT_EQ(visit("wait:3;shot:" + half + ";quit", one), 1);
  EXPECT_GT(count(half, kWarn, 100, 780, 231, 869), 0);
  disc("Pellacort (Disc 2).cue");
  EXPECT_EQ(visit("wait:3;shot:" + both + ";quit", one), 1);
  EXPECT_EQ(count(both, kWarn, 100, 780, 231, 869), 0);
  EXPECT_GT(count(both, kOk, 100, 780, 231, 869), 0);
  // Disc 2 is not where the game expects it but beside disc 1: "Find other discs" finds it.
  const std::string elsewhere = dir.file("elsewhere/Pellacort (Disc 2).cue"), found = shot("roster_found.png");
  const VarnLauncherCDisc moved[] = {{1, nullptr, one.c_str()}, {2, nullptr, elsewhere.c_str()}};
  game.discs = moved;
  EXPECT_EQ(visit("wait:3;click:318,488;wait:3;shot:" + found + ";quit", one), 1);
  EXPECT_EQ(count(found, kWarn, 100, 780, 231, 869), 0);
  EXPECT_GT(count(found, kOk, 100, 780, 231, 869), 0);
}

// The progress modal's message in two lines: a short one whole, a long one of multi-byte
// text cut on a character boundary with the ellipsis, and the cut text fits.
TEST(SetupProgress, MessageFitsTwoLinesOnACharacterBoundary) {
  ImGui::CreateContext();
  ImGuiIO &io = ImGui::GetIO();
  io.DisplaySize = ImVec2(800, 600);
  unsigned char *pixels = nullptr;
  int w = 0, h = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  ImGui::NewFrame();
  char out[264];
  launcher_setup_fit_two_lines("Copying track 01…", 400, out, sizeof out);
  EXPECT_STREQ(out, "Copying track 01…");
  std::string long_text;
  while (long_text.size() < 248) long_text += "é";  // two bytes each, 250 bytes in all with the last
  long_text += "é";
  launcher_setup_fit_two_lines(long_text.c_str(), 200, out, sizeof out);
  const std::string got = out;
  ASSERT_GT(got.size(), 3u);
  EXPECT_EQ(got.substr(got.size() - 3), "\xE2\x80\xA6");
  EXPECT_LT(got.size(), long_text.size());
  EXPECT_EQ((got.size() - 3) % 2, 0u);  // whole characters only
  EXPECT_LE(ImGui::CalcTextSize(out, nullptr, false, 200).y, 2 * ImGui::GetTextLineHeight() + 1);
  ImGui::EndFrame();
  ImGui::DestroyContext();
}
