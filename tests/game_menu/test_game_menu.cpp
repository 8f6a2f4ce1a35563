// The game's menu provider over a recording menu host: who it attaches to, the items it
// builds, what its items ask of the host (pause, live and restart settings, quit, disc
// changes), its key and gamepad toggles; and the ImGui renderer's layouts and status
// countdown on a context without a GPU.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <string>
#include <thread>
#include <vector>

#include "launcher/ui_psx_menu.h"
#include "runtime/runtime_ui/runtime_ui.h"
#include "runtime/runtime_ui/imgui/runtime_ui_imgui.h"
#include "runtime/frontend/launcher_records.h"
#include "runtime/frontend/menu_host.h"
#include "runtime/platform/sdl/plat_sdl_gamepad.h"
#include "runtime/platform/sdl/plat_sdl_input.h"

namespace {

// What the provider asked of the host.
struct Record {
  int discs = 2, mounted = 1, insert_result = 0;
  bool refuse_pause = false;
  std::vector<int> pauses, exits, inserts;
  PsxHostVideoSettings video{}, applied{};
  uint32_t restart_bits = 0;
} r;

int set_paused(int p) {
  r.pauses.push_back(p);
  return p && r.refuse_pause ? 0 : 1;
}
int netplay() { return 0; }
void video_get(PsxHostVideoSettings *out) { *out = r.video; }
uint32_t video_apply(const PsxHostVideoSettings *v) {
  r.applied = *v;
  return v->render_thread != r.video.render_thread ? r.restart_bits : 0;
}
void request_exit(int kind) { r.exits.push_back(kind); }
int disc_count() { return r.discs; }
int disc_mounted() { return r.mounted; }
int disc_insert(int n) {
  r.inserts.push_back(n);
  return r.insert_result;
}

PsxMenuHost host(int builtin, uint32_t version = 1) {
  PsxMenuHost h{};
  h.version = version;
  h.set_paused = set_paused;
  h.netplay_active = netplay;
  h.video_get = video_get;
  h.video_apply = video_apply;
  h.request_exit = request_exit;
  h.disc_count = disc_count;
  h.disc_mounted = disc_mounted;
  h.disc_insert = disc_insert;
  h.builtin_provider = builtin;
  return h;
}

const PsxMenuProvider *P() { return varn_ui_psx_menu_provider(); }

PlatEvent key(int scancode, int mods = 0, bool repeat = false) {
  PlatEvent e;
  e.kind = PLAT_EVENT_KEY_DOWN;
  e.scancode = scancode;
  e.mods = mods;
  e.repeat = repeat;
  return e;
}
PlatEvent pad(int button, bool down) {
  PlatEvent e;
  e.kind = down ? PLAT_EVENT_PAD_BUTTON_DOWN : PLAT_EVENT_PAD_BUTTON_UP;
  e.button = button;
  return e;
}

constexpr int kF10 = 67, kL = 15, kReturn = 40, kDown = 81, kEscape = 41, kLeftCtrl = 0x0040;

class GameMenu : public testing::Test {
 protected:
  PsxMenuHost h = host(1);
  void SetUp() override {
    r = Record{};
    r.restart_bits = 4;
    ASSERT_EQ(P()->attach(nullptr, nullptr, nullptr, &h), 1);
  }
  void TearDown() override { P()->detach(nullptr); }
  int send(const PlatEvent &e) { return P()->event(nullptr, &e); }
  int open() { return P()->is_open(nullptr); }
  VarnRuntimeUi *ui() { return rui_psx::model(); }
  // Opens the menu and enters the named section.
  void enter(const char *section) {
    if (!open()) send(key(kF10));
    ASSERT_EQ(varn_runtime_ui_open_section(ui(), section), 1) << section;
  }
  void select(const char *id) {
    for (size_t i = 0; i < varn_runtime_ui_page_entry_count(ui()); i++) {
      const VarnRuntimeUiItem *it = varn_runtime_ui_page_entry(ui(), i, nullptr, 0);
      if (it && std::string(it->id) == id) {
        ui()->row = i;
        return;
      }
    }
    FAIL() << id << " is not on the page";
  }
};

std::vector<std::string> section_names(const VarnRuntimeUi *ui) {
  std::vector<std::string> out;
  for (size_t i = 0; i < ui->section_count; i++) out.push_back(ui->sections[i]);
  return out;
}

}  // namespace

TEST(GameMenuAttach, WhoItAttachesTo) {
  r = Record{};
  PsxMenuHost other = host(0, 2);
  EXPECT_EQ(P()->attach(nullptr, nullptr, nullptr, &other), 0) << "another version";
  r.discs = 1;
  PsxMenuHost builtin = host(1);
  EXPECT_EQ(P()->attach(nullptr, nullptr, nullptr, &builtin), 0) << "built-in, one disc: the host's own menu stays";
  PsxMenuHost registered = host(0);
  ASSERT_EQ(P()->attach(nullptr, nullptr, nullptr, &registered), 1);
  EXPECT_EQ(section_names(rui_psx::model()), (std::vector<std::string>{"Display", "Graphics", "System"}));
  r.discs = 2;
  ASSERT_EQ(P()->attach(nullptr, nullptr, nullptr, &builtin), 1);
  EXPECT_EQ(section_names(rui_psx::model()), (std::vector<std::string>{"Display", "Graphics", "System", "Disc"}));
  EXPECT_STREQ(P()->name, "varn-ui");
  P()->detach(nullptr);
  EXPECT_EQ(rui_psx::model(), nullptr);
}

TEST_F(GameMenu, TheGraphicsAndSystemPagesInOrder) {
  enter("Graphics");
  std::vector<std::string> labels;
  for (size_t i = 0; i < varn_runtime_ui_page_entry_count(ui()); i++)
    labels.push_back(varn_runtime_ui_page_entry(ui(), i, nullptr, 0)->label);
  EXPECT_EQ(labels, (std::vector<std::string>{"Linear filter", "FMV filtering", "Texture filtering", "Render thread"}));
  enter("System");
  labels.clear();
  for (size_t i = 0; i < varn_runtime_ui_page_entry_count(ui()); i++)
    labels.push_back(varn_runtime_ui_page_entry(ui(), i, nullptr, 0)->label);
  EXPECT_EQ(labels, (std::vector<std::string>{"Resume game", "Pause in menu", "Return to launcher", "Quit game"}));
}

TEST_F(GameMenu, OpeningPausesTheSubtitleNamesTheDiscClosingReleases) {
  r.mounted = 2;
  EXPECT_EQ(send(key(kF10)), 1);
  EXPECT_EQ(open(), 1);
  EXPECT_EQ(r.pauses, (std::vector<int>{1}));
  EXPECT_STREQ(ui()->desc.subtitle, "Mounted: Disc 2");
  EXPECT_EQ(ui()->in_section, 0);
  EXPECT_EQ(ui()->section, 0u) << "the first section highlighted";
  EXPECT_EQ(send(key(kF10)), 1);
  EXPECT_EQ(r.pauses, (std::vector<int>{1, 0}));
  EXPECT_TRUE(r.exits.empty());
}

TEST_F(GameMenu, ARefusedPauseSaysTheGameKeepsRunning) {
  r.refuse_pause = true;
  send(key(kF10));
  EXPECT_STREQ(ui()->status, "Online: the game keeps running");
  send(key(kF10));
  EXPECT_EQ(r.pauses, (std::vector<int>{1})) << "nothing held, nothing released";
}

TEST_F(GameMenu, ARestartSettingAsksForOneRestartWhenTheMenuCloses) {
  enter("Graphics");
  select("graphics.render_thread");
  send(key(kReturn));
  EXPECT_EQ(r.applied.render_thread, 1);
  EXPECT_STREQ(ui()->status, "Applies with a quick restart when you close the menu");
  send(key(kEscape));
  send(key(kEscape));  // back to the list, then closed
  EXPECT_EQ(open(), 0);
  EXPECT_EQ(r.exits, (std::vector<int>{2}));
  send(key(kF10));
  send(key(kF10));
  EXPECT_EQ(r.exits, (std::vector<int>{2})) << "no new change, no new restart";
  // A change undone before closing asks for nothing.
  enter("Graphics");
  select("graphics.render_thread");
  send(key(kReturn));
  send(key(kReturn));
  send(key(kF10));
  EXPECT_EQ(r.exits, (std::vector<int>{2}));
}

TEST_F(GameMenu, LiveSettingsGoToTheHostAtOnce) {
  enter("Graphics");
  select("graphics.linear_filter");
  send(key(kReturn));
  EXPECT_EQ(r.applied.antialiasing, 1);
  select("graphics.fmv_filter");
  send(key(kReturn));
  EXPECT_EQ(r.applied.fmv_filter, 1);
  enter("Display");
  send(key(kReturn));  // Fullscreen: Windowed -> Borderless
  EXPECT_EQ(r.applied.fullscreen, 1);
  EXPECT_STREQ(ui()->status, "Saved");
}

// With the frontend's own game information the texture filters are the game's three
// (xBR is value 3), and choosing one goes to the host as that value.
class GameMenuWithGameInfo : public GameMenu {
 protected:
  void SetUp() override {
    h.launcher_game_info = psx_menu_host()->launcher_game_info;
    ASSERT_NE(h.launcher_game_info, nullptr);
    GameMenu::SetUp();
  }
};

TEST_F(GameMenuWithGameInfo, TheTextureFiltersAreTheGamesThree) {
  enter("Graphics");
  select("graphics.texture_filter");
  const VarnRuntimeUiItem *item = varn_runtime_ui_page_entry(ui(), ui()->row, nullptr, 0);
  ASSERT_NE(item, nullptr);
  ASSERT_EQ(item->choice_count, 3u);
  EXPECT_STREQ(item->choices[2], "xBR");
  EXPECT_EQ(item->choice_values[2], 3);
  send(key(kReturn));  // Nearest -> Bilinear
  EXPECT_EQ(r.applied.texture_filter, 1);
  send(key(kReturn));  // Bilinear -> xBR
  EXPECT_EQ(r.applied.texture_filter, 3);
  VarnLauncherCGameInfo info{};
  h.launcher_game_info(&info);
  EXPECT_NE(info.mod_provider, nullptr) << "the launcher's mod screens have the same provider in game";
  EXPECT_STREQ(info.system_id, "psx");
  h.launcher_game_info(nullptr);
}

TEST_F(GameMenu, QuitNeedsTwoPressesThenAsksTheHost) {
  enter("System");
  select("system.quit");
  send(key(kReturn));
  EXPECT_STREQ(ui()->status, "Press again to quit");
  EXPECT_TRUE(r.exits.empty());
  send(key(kReturn));
  EXPECT_EQ(open(), 0);
  EXPECT_EQ(r.exits, (std::vector<int>{0}));
  enter("System");
  select("system.return_to_launcher");
  send(key(kReturn));
  send(key(kReturn));
  EXPECT_EQ(r.exits, (std::vector<int>{0, 1}));
}

TEST_F(GameMenu, DiscChoicesAndRefusals) {
  enter("Disc");
  select("media.disc");
  const VarnRuntimeUiItem *disc = varn_runtime_ui_page_entry(ui(), ui()->row, nullptr, 0);
  EXPECT_EQ(ui()->desc.set_value(nullptr, disc, 3), 0) << "disc 3 of two";
  EXPECT_EQ(ui()->desc.set_value(nullptr, disc, 0), 0);
  EXPECT_EQ(ui()->desc.set_value(nullptr, disc, 2), 1);
  select("media.insert");
  r.insert_result = 3;
  send(key(kReturn));
  EXPECT_STREQ(ui()->status, "Disc changes are unavailable in this game mode.");
  r.insert_result = -1;
  send(key(kReturn));
  EXPECT_STREQ(ui()->status, "That disc could not be inserted.");
  r.insert_result = 0;
  send(key(kReturn));
  EXPECT_EQ(r.inserts, (std::vector<int>{2, 2, 2}));
  EXPECT_EQ(open(), 0) << "inserted: the menu closes";
}

TEST_F(GameMenu, TheGamepadChordTogglesOnceEitherOrder) {
  EXPECT_EQ(send(pad(kPlatPadBack, true)), 0) << "closed: Back alone goes to the game";
  EXPECT_EQ(send(pad(kPlatPadLeftStick, true)), 1);
  EXPECT_EQ(open(), 1);
  EXPECT_EQ(send(pad(kPlatPadSouth, true)), 1) << "open: buttons are the menu's";
  EXPECT_EQ(open(), 1) << "another button while both are held does not toggle";
  send(pad(kPlatPadSouth, false));
  send(pad(kPlatPadBack, false));
  send(pad(kPlatPadLeftStick, false));
  send(pad(kPlatPadLeftStick, true));
  send(pad(kPlatPadBack, true));
  EXPECT_EQ(open(), 0) << "left stick first, then Back";
  send(pad(kPlatPadBack, false));
  send(pad(kPlatPadLeftStick, false));
}

TEST_F(GameMenu, CtrlLTogglesAndLAloneGoesToTheGame) {
  EXPECT_EQ(send(key(kL)), 0);
  EXPECT_EQ(open(), 0);
  EXPECT_EQ(send(key(kL, kLeftCtrl)), 1);
  EXPECT_EQ(open(), 1);
  EXPECT_EQ(send(key(kL, kLeftCtrl, true)), 1) << "a repeat is the menu's, and does not toggle";
  EXPECT_EQ(open(), 1);
  EXPECT_EQ(send(key(kDown)), 1);
  EXPECT_EQ(ui()->section, 1u);
  EXPECT_EQ(send(key(kL, kLeftCtrl)), 1);
  EXPECT_EQ(open(), 0);
  EXPECT_EQ(send(key(kDown)), 0) << "closed: keys are the game's";
}

TEST_F(GameMenu, DrawingNothingWithoutASize) {
  send(key(kF10));
  P()->draw(nullptr, 0, 480);  // no context is made, nothing is drawn
  EXPECT_EQ(ImGui::GetCurrentContext(), nullptr);
  varn_ui_psx_menu_input(0);
  EXPECT_EQ(open(), 0);
}

// ---- The ImGui renderer, on a context of its own without a GPU ----

namespace {

struct Frame {
  ImGuiContext *ctx = ImGui::CreateContext();
  Frame() {
    ImGui::GetIO().IniFilename = nullptr;
    unsigned char *px = nullptr;
    int w = 0, h = 0;
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&px, &w, &h);
  }
  ~Frame() { ImGui::DestroyContext(ctx); }
  void draw(VarnRuntimeUi *ui, float w, float h, float dt = 1.0f / 60.0f) {
    ImGuiIO &io = ImGui::GetIO();
    io.DisplaySize = ImVec2(w, h);
    io.DeltaTime = dt;
    ImGui::NewFrame();
    varn_runtime_ui_render_imgui(ui);
    ImGui::Render();
  }
};

bool child_exists(const char *id) {
  ImGuiWindow *parent = ImGui::FindWindowByName("##varn-runtime-ui");
  if (!parent) return false;
  for (ImGuiWindow *w : ImGui::GetCurrentContext()->Windows)
    if (w->ParentWindow == parent && std::string(w->Name).find(id) != std::string::npos && w->Active) return true;
  return false;
}

}  // namespace

TEST_F(GameMenu, TheImGuiLayoutByDisplaySize) {
  send(key(kF10));
  Frame f;
  f.draw(ui(), 1280, 720);
  ImGuiWindow *w = ImGui::FindWindowByName("##varn-runtime-ui");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->Size.x, 780);
  EXPECT_EQ(w->Size.y, 672);
  EXPECT_TRUE(child_exists("##sections")) << "two columns";
  f.draw(ui(), 600, 480);
  EXPECT_EQ(w->Size.x, 552);
  EXPECT_FALSE(child_exists("##sections")) << "one column";
  EXPECT_TRUE(child_exists("##content"));
}

TEST_F(GameMenu, TheStatusCountsDownInFrameTime) {
  send(key(kF10));
  Frame f;
  varn_runtime_ui_set_status(ui(), "x");
  f.draw(ui(), 1280, 720, 1.0f / 60.0f);
  EXPECT_EQ(ui()->status_frames, 179u);
  f.draw(ui(), 1280, 720, 1.0f / 30.0f);
  EXPECT_EQ(ui()->status_frames, 177u);
  for (int i = 0; i < 15; i++) f.draw(ui(), 1280, 720, 1.0f / 144.0f);
  EXPECT_EQ(ui()->status_frames, 171u) << "fifteen 144 Hz frames are six and a quarter at 60 Hz";
  EXPECT_GT(ui()->status_carry, 0.2f);
}

// The input path and the drawing path call from different threads; the provider's one
// lock keeps the menu whole (the sanitizer stage runs this under ThreadSanitizer).
TEST_F(GameMenu, EntryPointsFromTwoThreads) {
  std::thread input([&] {
    for (int i = 0; i < 2000; i++) {
      send(key(kF10));
      send(key(kDown));
    }
  });
  int seen_open = 0;
  for (int i = 0; i < 2000; i++) {
    seen_open += P()->is_open(nullptr);
    P()->set_open(nullptr, i % 3 == 0);
    varn_ui_psx_menu_input(VARN_RUI_INPUT_DOWN);
  }
  input.join();
  EXPECT_GE(seen_open, 0);
  P()->set_open(nullptr, 0);
  EXPECT_EQ(open(), 0);
  EXPECT_EQ(r.pauses.size() % 2, 0u) << "every pause taken was released";
}
