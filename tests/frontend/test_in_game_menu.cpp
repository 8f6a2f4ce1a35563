// The in-game menu in the running program: psxvarn windowed on the virtual X display with
// a two-disc game, driven by real key presses sent to its window, watched through its
// debug server (the menu host's state, the frame counter, present shots). With OpenGL the
// game's own menu ("varn-ui") opens over the game and pauses it, a live setting shows in
// the next frames, a restart setting is saved and the program starts again when the menu
// closes, and quitting from the menu ends with 0 and the memory cards written; the Disc
// section changes the disc; return to the launcher ends the session; a mod option of the
// Mods section applies live where its mod takes it. With the software
// renderer the OpenLauncher key opens the software Game menu over the picture.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "tests/frontend/running_game.h"
#include "tests/support/golden_image.h"
#include "tests/support/x11_keys.h"
#include "tests/support/test_support.h"

namespace {

// Sanitizer builds run the program several times slower.
#ifdef PSX_SANITIZE
constexpr int kWaitMs = 90000;
#else
constexpr int kWaitMs = 20000;
#endif

bool wait_for(const std::function<bool()> &done, int ms = kWaitMs) {
  for (int waited = 0; waited < ms; waited += 20) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

struct Picture {
  std::vector<uint8_t> rgba;
  int w = 0, h = 0;
  const uint8_t *at(int x, int y) const { return &rgba[((size_t)y * w + x) * 4]; }
};

// The next presented picture, through the debug server's present shot.
Picture shot(RunningGame &game, const std::string &name) {
  Picture p;
  const std::string reply = game.ask("\"cmd\":\"present_shot\",\"id\":1,\"path\":\"" + name + "\"");
  const long long seq = number_of(reply, "seq");
  EXPECT_GE(seq, 0) << reply;
  EXPECT_TRUE(wait_for([&] { return number_of(game.ask("\"cmd\":\"present_shot_seq\",\"id\":2"), "seq") > seq; }))
      << "no present took the shot";
  EXPECT_TRUE(psx_test_read_png(game.tree().file("screenshots/" + name), &p.rgba, &p.w, &p.h)) << name;
  return p;
}

long long frame(RunningGame &game) { return number_of(game.ask("\"cmd\":\"frame\",\"id\":3"), "frame"); }
long long menu(RunningGame &game, const char *key) { return number_of(game.ask("\"cmd\":\"menu_host\",\"id\":4"), key); }

// Pixels near a colour (each channel within 10).
size_t count_near(const Picture &p, int r, int g, int b) {
  size_t n = 0;
  for (int y = 0; y < p.h; y++)
    for (int x = 0; x < p.w; x++) {
      const uint8_t *c = p.at(x, y);
      n += std::abs(c[0] - r) <= 10 && std::abs(c[1] - g) <= 10 && std::abs(c[2] - b) <= 10;
    }
  return n;
}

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

// The value after "key =" in settings.toml ("" when the key is not there).
std::string setting(const RunningGame &game, const std::string &key) {
  for (const std::string &line : psx_test_lines(text_of(game.tree().file("settings.toml")))) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos || line.compare(0, key.size(), key) != 0 || line.find_first_not_of(' ', key.size()) != eq)
      continue;
    const size_t v = line.find_first_not_of(' ', eq + 1);
    return v == std::string::npos ? "" : line.substr(v);
  }
  return "";
}

void press(X11Keys &keys, const char *key) {
  keys.key(key, true);
  keys.key(key, false);
  std::this_thread::sleep_for(std::chrono::milliseconds(120));  // the menu takes it at the next turn
}

void presses(X11Keys &keys, std::initializer_list<const char *> list) {
  for (const char *k : list) press(keys, k);
}

std::vector<std::string> two_discs() { return {psx_test_sample_disc(), psx_test_sample_disc()}; }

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
  keys.key("Control_L", true);
  press(keys, "l");
  keys.key("Control_L", false);
  ASSERT_TRUE(wait_for([&] { return menu(game, "open") == 1; }));
  presses(keys, {"Down", "Return", "Down", "Down", "Down", "Return"});
  ASSERT_TRUE(wait_for([&] { return setting(game, "render_thread") == "true"; }))
      << text_of(game.tree().file("settings.toml"));
  keys.key("Control_L", true);
  press(keys, "l");
  keys.key("Control_L", false);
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

TEST(InGameMenu, ChangesTheDiscAndReturnsToTheLauncher) {
  PSX_TEST_NEED_DISPLAY();
  RunningGame game(two_discs(), "--no-launcher", "", {"--renderer", "opengl", "--window-title", "varn menu disc"});
  ASSERT_TRUE(game.ready()) << game.output();
  X11Keys keys;
  if (!keys.attach_named("varn menu disc")) GTEST_SKIP() << "libX11, libXtst and the window's focus are needed";
  EXPECT_EQ(menu(game, "disc_mounted"), 1);
  // Disc: Selected disc 2, Insert disc and resume.
  press(keys, "F10");
  ASSERT_TRUE(wait_for([&] { return menu(game, "open") == 1; }));
  presses(keys, {"Down", "Down", "Down", "Return", "Right", "Down", "Return"});
  ASSERT_TRUE(wait_for([&] { return menu(game, "disc_mounted") == 2 && menu(game, "open") == 0; })) << game.output();
  // System > Return to launcher, twice: the session ends on the launcher's path.
  press(keys, "F10");
  ASSERT_TRUE(wait_for([&] { return menu(game, "open") == 1; }));
  presses(keys, {"Down", "Down", "Return", "Down", "Down", "Return", "Return"});
  EXPECT_EQ(game.wait_exit(), 0) << game.output();
  const std::string out = game.output();
  EXPECT_NE(out.find("psxvarn: in-game menu disc 2 -> 0"), std::string::npos) << out;
  EXPECT_NE(out.find("psxvarn: in-game menu -> frontend loop"), std::string::npos) << out;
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
// private voice, the notice board's record reaches guest RAM from the disc, and the
// resident pack is prepared once and read from its cache by the next run.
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

  // The next start: the lamps are blue and the row near; and a start with the same mods
  // reads the resident pack from its cache (its key follows the mods' plan).
  std::string next_out;
  ASSERT_EQ(game.tree().run({"--headless"}, &next_out, {"PSX_FRAME_LIMIT=200", cache}), 0) << next_out;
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
  EXPECT_EQ(far_lamps(start), 0u) << "the row starts near";
  const uint8_t *blue = nearest_lamp(start);
  EXPECT_LT(blue[0], 60) << "blue: the lamps' immediate site took the selector";
  EXPECT_GT(blue[2], 220);
}
