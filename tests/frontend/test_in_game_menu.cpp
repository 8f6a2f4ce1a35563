// The in-game menu in the running program: psxvarn windowed on the virtual X display with
// a two-disc game, driven by real key presses sent to its window, watched through its
// debug server (the menu host's state, the frame counter, present shots). With OpenGL the
// game's own menu ("varn-ui") opens over the game and pauses it, a live setting shows in
// the next frames, a restart setting is saved and the program starts again when the menu
// closes, and quitting from the menu ends with 0 and the memory cards written; every other
// item and hotkey, a row each in one run (the disc, the pointer, the graphics preset, the
// pause, the re-insert key, the prompt beside Resume, the launcher coming back); a mod
// option of the Mods section applies live where its mod takes it. With the software
// renderer the OpenLauncher key opens the software Game menu over the picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/frontend/game_window.h"

namespace {

// Of the horizontally neighbouring pixel pairs (2i, 2i + 1) of the picture's middle, the
// share that differ: a 2x nearest-neighbour picture has none, a filtered one many.
double pair_differences(const Picture &p) {
  size_t pairs = 0, differ = 0;
  for (int y = p.h / 4; y < 3 * p.h / 4; y++)
    for (int x = p.w / 4; x + 1 < 3 * p.w / 4; x += 2) {
      pairs++;
      differ += std::memcmp(p.at(x, y), p.at(x + 1, y), 3) != 0;
    }
  return pairs ? (double)differ / (double)pairs : 0.0;
}

}  // namespace

TEST(InGameMenu, OpensOverTheOpenGLGamePausesAppliesRestartsAndQuits) {
  PSX_TEST_NEED_DISPLAY();
  RunningGame game(two_discs(), "--no-launcher", "", {"--renderer", "opengl", "--window-title", "varn menu gl"});
  ASSERT_TRUE(game.ready()) << game.output();
  X11Keys keys;
  if (!keys.attach_named("varn menu gl")) GTEST_SKIP() << "libX11, libXtst and the window's focus are needed";
  EXPECT_NE(game.output().find("psxvarn: in-game menu ready (varn-ui)"), std::string::npos) << game.output();
  EXPECT_EQ(menu(game, "default_selection"), 1);
  EXPECT_EQ(menu(game, "present_linear"), 1);
  const Picture before = shot(game, "before.png");
  ASSERT_GT(before.w, 0);

  // F10 opens the menu over the game, which stands still meanwhile.
  press(keys, "F10");
  ASSERT_TRUE(wait_for([&] { return menu(game, "open") == 1 && menu(game, "pause_depth") == 1; })) << game.output();
  EXPECT_EQ(menu(game, "ui_capture"), 1);
  const long long held = frame(game);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(frame(game), held) << "paused";
  const Picture open = shot(game, "open.png");
  // The menu's panels (the PlayStation palette's panel colour) cover much of the window,
  // its title is drawn in the highlight colour; neither is in the game's picture.
  const size_t panel_open = count_near(open, 18, 24, 38), panel_before = count_near(before, 18, 24, 38);
  const size_t title_open = count_near(open, 46, 125, 255), title_before = count_near(before, 46, 125, 255);
  EXPECT_GT(panel_open, (size_t)open.w * open.h / 5) << panel_before;
  EXPECT_GT(title_open, 40u) << title_before;
  EXPECT_LT(panel_before, (size_t)open.w * open.h / 50);

  // Graphics > Linear filter off: applied at once, the game's next frames are unfiltered.
  const double filtered = pair_differences(before);
  presses(keys, {"Down", "Return", "Return"});
  ASSERT_TRUE(wait_for([&] { return menu(game, "present_linear") == 0; }));
  press(keys, "F10");
  ASSERT_TRUE(wait_for([&] { return menu(game, "open") == 0 && frame(game) > held + 5; }));
  EXPECT_EQ(menu(game, "pause_depth"), 0);
  const Picture sharp = shot(game, "sharp.png");
  EXPECT_GT(filtered, 0.02) << "the linear filter blends neighbours";
  EXPECT_LT(pair_differences(sharp), filtered / 4) << "nearest-neighbour pixels come in pairs";
  EXPECT_EQ(setting(game, "antialiasing"), "false") << text_of(game.tree().file("settings.toml"));

  // Ctrl+L opens it too; Render thread is a restart setting: saved, and the program starts
  // again when the menu closes.
  press_ctrl(keys, "l");
  ASSERT_TRUE(wait_for([&] { return menu(game, "open") == 1; }));
  presses(keys, {"Down", "Return", "Down", "Down", "Down", "Return"});
  ASSERT_TRUE(wait_for([&] { return setting(game, "render_thread") == "true"; }))
      << text_of(game.tree().file("settings.toml"));
  press_ctrl(keys, "l");
  game.read_token();
  ASSERT_TRUE(game.ready()) << game.output();
  ASSERT_TRUE(wait_for([&] { return frame(game) > 100; })) << game.output();
  EXPECT_EQ(menu(game, "render_thread"), 1) << "the restarted run took the setting";

  // System > Quit game, pressed twice: exit status 0 and the memory cards on disk.
  X11Keys again;  // the restarted run's window
  ASSERT_TRUE(again.attach_named("varn menu gl"));
  press(again, "F10");
  ASSERT_TRUE(wait_for([&] { return menu(game, "open") == 1; }));
  presses(again, {"Down", "Down", "Return", "Down", "Down", "Down", "Return", "Return"});
  EXPECT_EQ(game.wait_exit(), 0) << game.output();
  const std::string out = game.output();
  EXPECT_NE(out.find("psxvarn: in-game menu -> relaunch for restart-only settings"), std::string::npos) << out;
  size_t cards = 0;
  std::error_code ec;
  for (const auto &e : std::filesystem::directory_iterator(game.tree().file("cards"), ec))
    cards += e.is_regular_file() && e.file_size() == 131072;
  EXPECT_GE(cards, 1u) << "the cards are written at the end";
}

// One row of a run: what the player does, then what must have followed.
struct MenuRow {
  const char *what;
  std::function<void()> act, check;
};

// The highlight colour's pixels in the band from y0 to y1: how many, their leftmost and
// rightmost x.
struct Span {
  size_t n = 0;
  int left = 1 << 30, right = -1;
};
static bool near(const uint8_t *c, int r, int g, int b) {
  return std::abs(c[0] - r) <= 10 && std::abs(c[1] - g) <= 10 && std::abs(c[2] - b) <= 10;
}
static Span highlight_in(const Picture &p, int y0, int y1) {
  Span s;
  for (int y = std::max(0, y0); y < std::min(p.h, y1); y++)
    for (int x = 0; x < p.w; x++)
      if (near(p.at(x, y), 46, 125, 255)) s.n++, s.left = std::min(s.left, x), s.right = std::max(s.right, x);
  return s;
}

// Every item and hotkey of the menu a two-disc game gets, in one windowed OpenGL run
// with graphics presets (a custom setting made from Ultra, Low detected for the machine)
// and a 640 x 480 window, whose menu is the one-column layout the coordinates below
// click: each row acts as a player does (keys on the X display, clicks through the debug
// server's pointer) and checks the state that follows, the picture, or the files.
TEST(InGameMenu, EveryItemAndHotkeyTakesEffect) {
  PSX_TEST_NEED_DISPLAY();
  const std::string settings =
      "[video]\nwindow_width = 640\nquality_preset = \"custom\"\nquality_base = \"ultra\"\n"
      "quality_detected = \"low\"\n";
  const std::string presets =
      "\n[quality.low]\ntexture_filtering = \"nearest\"\nantialiasing = false\n"
      "\n[quality.ultra]\ntexture_filtering = \"xbr\"\nantialiasing = true\n";
  // The launcher the menu returns to closes by itself after a few frames.
  RunningGame game(two_discs(), "--no-launcher", settings, {"--renderer", "opengl", "--window-title", "varn menu rows"},
                   {"QLX_SMOKE_FRAMES=20"}, presets);
  ASSERT_TRUE(game.ready()) << game.output();
  X11Keys keys;
  if (!keys.attach_named("varn menu rows")) GTEST_SKIP() << "libX11, libXtst and the window's focus are needed";
  auto click = [&](int x, int y) {
    EXPECT_NE(game.ask("\"cmd\":\"host_mouse\",\"id\":5,\"x\":" + std::to_string(x) + ",\"y\":" + std::to_string(y))
                  .find("\"ok\":true"),
              std::string::npos);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // pressed in one frame, released in the next
  };
  auto opened = [&] { ASSERT_TRUE(wait_for([&] { return menu(game, "open") == 1; })); };
  Picture status;
  const MenuRow rows[] = {
      {"F10 opens the menu and the game stands still",
       [&] { press(keys, "F10"); },
       [&] {
         ASSERT_TRUE(wait_for([&] { return menu(game, "open") == 1 && menu(game, "pause_depth") == 1; }));
         const long long held = frame(game);
         std::this_thread::sleep_for(std::chrono::milliseconds(300));
         EXPECT_EQ(frame(game), held);
       }},
      {"Disc: Selected disc 2, Insert disc and resume",
       [&] { presses(keys, {"Down", "Down", "Down", "Return", "Right", "Down", "Return"}); },
       [&] {
         ASSERT_TRUE(wait_for([&] { return menu(game, "disc_mounted") == 2 && menu(game, "open") == 0; }));
         EXPECT_NE(game.output().find("psxvarn: in-game menu disc 2 -> 0"), std::string::npos);
       }},
      {"the pointer: a click on Graphics opens it, a click on Linear filter turns it off",
       [&] {
         press(keys, "F10");
         opened();
         EXPECT_EQ(menu(game, "present_linear"), 1);
         click(300, 165);  // the section list's second row
         click(300, 165);  // the page's first row
       },
       [&] { EXPECT_TRUE(wait_for([&] { return menu(game, "present_linear") == 0; })); }},
      {"Graphics > Re-detect graphics preset applies the preset found for the machine",
       [&] {
         EXPECT_EQ(menu(game, "texture_filter"), 3) << "xBR, from Ultra";
         presses(keys, {"Down", "Down", "Down", "Down", "Return"});
       },
       [&] {
         EXPECT_TRUE(wait_for([&] { return menu(game, "texture_filter") == 0; })) << "nearest, from Low";
         EXPECT_TRUE(wait_for([&] { return setting(game, "quality_preset") == "\"low\""; }))
             << text_of(game.tree().file("settings.toml"));
       }},
      {"System > Pause in menu off: the game runs under the open menu",
       [&] { presses(keys, {"Escape", "Down", "Return", "Down", "Return"}); },
       [&] {
         ASSERT_TRUE(wait_for([&] { return menu(game, "pause_depth") == 0; }));
         EXPECT_EQ(menu(game, "open"), 1);
         const long long at = frame(game);
         EXPECT_TRUE(wait_for([&] { return frame(game) > at + 10; }));
       }},
      {"Ctrl+C re-inserts the disc through the tray, whose log has it",
       [&] {
         press(keys, "F10");
         ASSERT_TRUE(wait_for([&] { return menu(game, "open") == 0; })) << game.ask("\"cmd\":\"menu_host\",\"id\":4");
         press_ctrl(keys, "c");
       },
       [&] {
         EXPECT_TRUE(wait_for([&] {
           return game.ask("\"cmd\":\"disc_tray_log\",\"id\":6").find("\"origin\":\"hotkey_reinsert\",\"requested\":0") !=
                  std::string::npos;
         }));
       }},
      {"the first press on Return to launcher: its prompt shows beside the Resume button",
       [&] {
         press(keys, "F10");
         opened();
         presses(keys, {"Down", "Down", "Return", "Down", "Down", "Return"});
         status = shot(game, "status.png");
       },
       [&] {
         ASSERT_GT(status.w, 0);
         // The footer's line, below the page and above the window's bottom edge; the Resume
         // button at its right end is drawn in the panel's control colour.
         const int y0 = status.h * 390 / 480, y1 = status.h * 412 / 480;
         int button = status.w;
         for (int x = status.w / 2; x < status.w && button == status.w; x++)
           if (near(status.at(x, (y0 + y1) / 2), 22, 29, 46)) button = x;
         const Span text = highlight_in(status, y0, y1);
         EXPECT_GT(text.right - text.left, status.w / 4) << "the whole prompt is drawn";
         EXPECT_LT(text.right, button) << "and none of it under the button";
       }},
      {"the second press: the session ends and the launcher comes back",
       [&] { press(keys, "Return"); },
       [&] {
         EXPECT_EQ(game.wait_exit(), 0);
         EXPECT_TRUE(appear_in_order(game.output(), {"psxvarn: in-game menu -> frontend loop\n",
                                                     "psxvarn: returning to the launcher\n", "[launcher]",
                                                     "psxvarn: launcher closed; exiting.\n"}));
       }},
  };
  for (const MenuRow &row : rows) {
    SCOPED_TRACE(row.what);
    row.act();
    row.check();
    if (HasFatalFailure()) return;
  }
}

TEST(InGameMenu, TheSoftwarePresentationShowsTheGameMenuByItsKey) {
  PSX_TEST_NEED_DISPLAY();
  RunningGame game(two_discs(), "--no-launcher", "", {"--renderer", "software", "--window-title", "varn menu sw"});
  ASSERT_TRUE(game.ready()) << game.output();
  X11Keys keys;
  if (!keys.attach_named("varn menu sw")) GTEST_SKIP() << "libX11, libXtst and the window's focus are needed";
  const Picture before = shot(game, "before.png");
  press(keys, "F10");
  long long held = -1;
  ASSERT_TRUE(wait_for([&] {
    const long long a = frame(game);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    held = frame(game);
    return a == held;
  })) << "the game stands still under the menu";
  const Picture open = shot(game, "open.png");
  // The software menu's picture: the PlayStation palette's panel over the dimmed game.
  EXPECT_GT(count_near(open, 18, 23, 37), (size_t)open.w * open.h / 5) << count_near(before, 18, 23, 37);
  press(keys, "Escape");
  press(keys, "Escape");
  EXPECT_TRUE(wait_for([&] { return frame(game) > held + 5; })) << "closed, the game goes on";
}

namespace {

// Lamp pixels (one channel bright, another dark: amber, blue or red) of the posts
// between the fifth and the ninth, which only the far draw distance reaches, and the
// colour at the nearest post's lamp.
size_t far_lamps(const Picture &p) {
  const int sx = p.w / 320, sy = p.h / 240;
  size_t n = 0;
  for (int y = 125 * sy; y < 150 * sy; y++)
    for (int x = 222 * sx; x < 240 * sx; x++) {
      const uint8_t *c = p.at(x, y);
      n += std::max({c[0], c[1], c[2]}) >= 220 && std::min({c[0], c[1], c[2]}) <= 60;
    }
  return n;
}
const uint8_t *nearest_lamp(const Picture &p) { return p.at(p.w * 299 / 320, p.h * 106 / 240); }

long long counter(RunningGame &game, const std::string &name) {
  const std::string r = game.ask("\"cmd\":\"mod_counters\",\"id\":5");
  const size_t at = r.find("\"name\":\"" + name + "\"");
  return at == std::string::npos ? 0 : number_of(r.substr(at), "count");
}

}  // namespace

// The sample game's title package, all on: the game menu is there for its options even
// with one disc. The draw distance, changed in the menu's Mods page, changes the picture
// at once (the scenery plugin takes it live); the lamps' colour, changed there too, waits
// for the next start. Meanwhile the title's other plugins show in the running game: a
// mouse motion moves the game's pointer, the bell plays in the left speaker alone on a
// private voice, the notice board's record reaches guest RAM from the disc (a read that
// beats the freeze watchdog's heart), and the resident pack is prepared once and read
// from its cache by a later run.
TEST(InGameMenu, TitleModOptionsChangeLiveAndTheTitleServicesShow) {
  PSX_TEST_NEED_DISPLAY();
  const auto title = [](const ProgramTree &t) {
    t.enable_features("pellacort-title", {{"scenery", ""}, {"pointer", ""}, {"chime", ""}, {"notice", ""}});
  };
  TempDir scratch;
  const std::string raw = scratch.file("device.raw"), cache = "PSX_RESIDENT_CACHE=" + scratch.file("cache");
  // The game's sites for the draw distance and the lamps' colour, as its game.toml lists them.
  const std::string sites = shipped_game_table("draw_distance") + shipped_game_table("mod_immediate");
  RunningGame game({psx_test_sample_disc()}, "--no-launcher", "",
                   {"--renderer", "opengl", "--window-title", "varn menu mods"},
                   {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + raw, cache}, sites, title);
  ASSERT_TRUE(game.ready()) << game.output();
  X11Keys keys;
  if (!keys.attach_named("varn menu mods")) GTEST_SKIP() << "libX11, libXtst and the window's focus are needed";
  EXPECT_NE(game.output().find("psxvarn: in-game menu ready (varn-ui)"), std::string::npos) << game.output();
  const Picture far = shot(game, "far.png");
  ASSERT_GT(far.w, 0);
  EXPECT_GT(far_lamps(far), 20u) << "all sixteen posts";
  EXPECT_GT(nearest_lamp(far)[0], 200) << "amber";
  EXPECT_LT(nearest_lamp(far)[2], 60);

  // Mods > Lamp row: Draw distance Near (live), Lamp colour Blue (the next start).
  press(keys, "F10");
  ASSERT_TRUE(wait_for([&] { return menu(game, "open") == 1; }));
  presses(keys, {"Down", "Down", "Down", "Return", "Return", "Down", "Right", "Down", "Right"});
  press(keys, "F10");
  ASSERT_TRUE(wait_for([&] { return menu(game, "open") == 0 && counter(game, "scenery.draw_distance_changes") == 1; }))
      << game.output();
  const long long closed = frame(game);
  ASSERT_TRUE(wait_for([&] { return frame(game) > closed + 5; }));
  const Picture near = shot(game, "near.png");
  EXPECT_EQ(far_lamps(near), 0u) << "only the four nearest posts";
  EXPECT_GT(nearest_lamp(near)[0], 200) << "still amber";
  const std::string state = text_of(game.tree().file("mods/state.toml"));
  EXPECT_NE(state.find("draw_distance = \"near\""), std::string::npos) << state;
  EXPECT_NE(state.find("lamp_colour = \"blue\""), std::string::npos) << state;

  // The mouse, captured by a click, moves the pointer: 40 right and 30 down of the stick's
  // centre, (168, 158) of 256 on the screen.
  const auto white = [](const Picture &p) {  // the crosshair's arms, one pixel of the game's wide
    size_t n = 0;
    for (int y = 136 * p.h / 240; y < 160 * p.h / 240; y++)
      for (int x = 200 * p.w / 320; x < 222 * p.w / 320; x++) n += std::min({p.at(x, y)[0], p.at(x, y)[1], p.at(x, y)[2]}) >= 170;
    return n;
  };
  const size_t pointer_before = white(near);
  ASSERT_TRUE(wait_for([&] {
    game.ask("\"cmd\":\"host_mouse\",\"id\":6,\"x\":10,\"y\":10");
    return counter(game, "pointer.captures") >= 1;
  })) << "a click takes the mouse";
  game.ask("\"cmd\":\"host_mouse\",\"id\":7,\"x\":50,\"y\":40");
  ASSERT_TRUE(wait_for([&] { return counter(game, "pointer.motions") >= 1; }))
      << game.ask("\"cmd\":\"mod_counters\",\"id\":5");
  const long long moved = frame(game);
  ASSERT_TRUE(wait_for([&] { return frame(game) > moved + 5; }));
  const Picture pointed = shot(game, "pointer.png");
  EXPECT_GT(white(pointed), pointer_before + 8) << "the crosshair at (210, 148)";

  // The notice board's record, from the resident pack, in guest RAM.
  EXPECT_NE(game.ask("\"cmd\":\"read_ram\",\"id\":8,\"addr\":\"0x80139C00\",\"len\":4").find("\"hex\":\"50425244\""),
            std::string::npos);
  EXPECT_NE(game.ask("\"cmd\":\"resident_status\",\"id\":9").find("\"state\":\"prepared\""), std::string::npos);
  game.stop();
  const std::string out = game.output();
  EXPECT_NE(out.find("psxvarn: in-game menu mod pellacort-title/scenery draw_distance = near (now)"),
            std::string::npos) << out;
  EXPECT_NE(out.find("psxvarn: in-game menu mod pellacort-title/scenery lamp_colour = blue (next start)"),
            std::string::npos) << out;

  // The resident pack's read of the disc beat the freeze watchdog's heart as it went.
  const std::string heartbeat = text_of(game.tree().file("psx_freeze_heartbeat.json"));
  EXPECT_GE(number_of(heartbeat, "host_progress_beats"), 1) << heartbeat;

  // The bell: loud in the left channel while the right one is silent (the game's own
  // chime is centred).
  std::ifstream f(raw, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  size_t left_only = 0;
  for (size_t i = 0; i + 3 < bytes.size(); i += 4) {
    const int l = (int16_t)(uint16_t)((uint8_t)bytes[i] | (uint8_t)bytes[i + 1] << 8);
    const int r = (int16_t)(uint16_t)((uint8_t)bytes[i + 2] | (uint8_t)bytes[i + 3] << 8);
    left_only += std::abs(l) > 1500 && std::abs(r) < 100;
  }
  EXPECT_GT(left_only, 2000u) << "a bell of a few hundredths of a second at least";

  // The next start: the lamps are blue; with the row's reach cut to 1,024 (the package's
  // own resolver writes it into the game's data) and the draw distance far again, it
  // shows the four nearest posts. A start with the same mods then reads the resident pack
  // from its cache (its key follows the mods' plan).
  std::string selection = text_of(game.tree().file("mods/state.toml"));
  const std::string near_line = "draw_distance = \"near\"";
  const size_t near_at = selection.find(near_line);
  ASSERT_NE(near_at, std::string::npos) << selection;
  selection.replace(near_at, near_line.size(), "draw_distance = \"far\"\nreach = 1024");
  game.tree().write("mods/state.toml", selection);
  std::string next_out;
  ASSERT_EQ(game.tree().run({"--headless"}, &next_out, {"PSX_FRAME_LIMIT=200", cache}), 0) << next_out;
  EXPECT_NE(next_out.find(": 1 writes, "), std::string::npos) << next_out;
  std::filesystem::remove(game.tree().file("diagnostics/debug-token"));  // the first run's
  DebugRun next(game.tree(), {"--headless"}, {"PSX_FRAME_LIMIT=2000000", "PSX_FRAME_PNG=" + scratch.file("x.png"), cache});
  ASSERT_TRUE(next.connected());
  std::string again;
  for (int i = 0; i < 3000 && again.find("\"packs\":[{") == std::string::npos; i++) {
    again = next.ask("\"cmd\":\"resident_status\",\"id\":2");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_NE(again.find("\"state\":\"verified\""), std::string::npos) << again;
  next.ask("\"cmd\":\"quit\",\"id\":3");
  EXPECT_EQ(next.finish(&next_out), 0) << next_out;
  Picture start;
  ASSERT_TRUE(psx_test_read_png(game.tree().file("frame.png"), &start.rgba, &start.w, &start.h));
  EXPECT_EQ(far_lamps(start), 0u) << "the row reaches four posts";
  const uint8_t *blue = nearest_lamp(start);
  EXPECT_LT(blue[0], 60) << "blue: the lamps' immediate site took the selector";
  EXPECT_GT(blue[2], 220);
}
