// Host events and hotkeys: keyboard hotkeys of the host key map pushed as real SDL
// events and drained, the input sink, the debug injectors, the gamepad hotkey chords on
// a virtual gamepad, and the two toggles.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runtime/config/host_keymap.h"
#include "runtime/devices/cdrom.h"
#include "runtime/devices/disc_tray.h"
#include "runtime/frontend/debug_hooks.h"
#include "runtime/frontend/fps_telemetry.h"
#include "runtime/frontend/host_events.h"
#include "runtime/frontend/host_osd.h"
#include "runtime/frontend/host_toggles.h"
#include "runtime/frontend/pad_ext.h"
#include "runtime/frontend/player_input.h"
#include "runtime/frontend/rewind_host.h"
#include "runtime/frontend/savestate_host.h"
#include "runtime/frontend/savestate_input_guard.h"
#include "runtime/state/rewind.h"
#include "runtime/state/savestate.h"
#include "runtime/state/savestate_menu.h"
#include "runtime/state/savestate_slots.h"
#include "tests/input/virtual_pad.h"
#include "tests/support/sample_session.h"
#include "tests/support/test_support.h"

class Hotkeys : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(plat_sdl_gamepad_init());
    host_keymap_load(nullptr);  // the defaults
    host_toggles_reset();
    SDL_SetModState(KMOD_NONE);
    drain_host_events();
  }
  void TearDown() override {
    SDL_SetModState(KMOD_NONE);
    host_toggles_reset();
    psx_host_set_input_sink(nullptr, nullptr);
  }
  // A key press (down and up) by SDL's scancode name, with `mods` held.
  static void press(const char *name, SDL_Keymod mods = KMOD_NONE) {
    SDL_SetModState(mods);
    ASSERT_EQ(psx_debug_push_host_key(name, 1), 1) << name;
    ASSERT_EQ(psx_debug_push_host_key(name, 0), 1) << name;
    drain_host_events();
    SDL_SetModState(KMOD_NONE);
  }
  static void repeat(const char *name) {
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.repeat = 1;
    e.key.keysym.scancode = SDL_GetScancodeFromName(name);
    e.key.keysym.sym = SDL_GetKeyFromScancode(e.key.keysym.scancode);
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    drain_host_events();
  }
};

TEST_F(Hotkeys, KeysFireTheirActions) {
  // TurboToggle (F9): the latch with the speed, then off.
  press("F9");
  EXPECT_EQ(host_toggles_manual_turbo_latched(), 1);
  EXPECT_STREQ(host_osd_notice(), "Fast forward: 4x (locked)");
  EXPECT_EQ(host_events_fast_forward_held(), 1);
  repeat("F9");  // a held key does not toggle again
  EXPECT_EQ(host_toggles_manual_turbo_latched(), 1);
  press("F9");
  EXPECT_EQ(host_toggles_manual_turbo_latched(), 0);
  EXPECT_STREQ(host_osd_notice(), "Fast forward: off");

  // VolumeUp and VolumeDown (keypad + and -) also act on repeats.
  host_volume_set(50);
  press("Keypad +");
  repeat("Keypad +");
  EXPECT_EQ(host_volume_get(), 60);
  const uint32_t *gauge = nullptr;
  int w = 0, h = 0;
  EXPECT_EQ(host_osd_volume_image(&gauge, &w, &h), 1);  // the gauge shows
  press("Keypad -");
  EXPECT_EQ(host_volume_get(), 55);
  host_volume_set(100);

  // DisplayPerf (F) flips the readout.
  const int fps = fps_telemetry_enabled();
  press("F");
  EXPECT_EQ(fps_telemetry_enabled(), !fps);
  EXPECT_STREQ(host_osd_notice(), fps ? "FPS readout off" : "FPS readout on");

  // CaptureMark (Ctrl+M); plain M is nothing.
  host_osd_push("-", 5000);
  press("M");
  EXPECT_STREQ(host_osd_notice(), "-");
  press("M", KMOD_LCTRL);
  EXPECT_STREQ(host_osd_notice(), "Capture mark needs a debug-tools build");

  // Ctrl+C: the drive replays its lid on the disc it holds, through the tray's log;
  // without one, nothing but the notice that says so.
  const uint64_t logged = psx_disc_tray_log(nullptr);
  cdrom_init("");
  press("C", KMOD_RCTRL);
  EXPECT_STREQ(host_osd_notice(), "No disc in the drive to reinsert");
  EXPECT_EQ(psx_disc_tray_log(nullptr), logged);
  cdrom_init(psx_test_sample_disc().c_str());
  press("C", KMOD_LCTRL);
  EXPECT_STREQ(host_osd_notice(), "CD reinsert");
  const DiscTrayLogEntry *log = nullptr;
  ASSERT_EQ(psx_disc_tray_log(&log), logged + 1);
  EXPECT_EQ(log[logged % DISC_TRAY_LOG_ENTRIES].origin, DISC_TRAY_HOTKEY_REINSERT);
  cdrom_init("");

  // An input sink that takes everything: no action.
  psx_host_set_input_sink([](const PlatEvent *, void *) { return 1; }, nullptr);
  press("F9");
  EXPECT_EQ(host_toggles_manual_turbo_latched(), 0);
}

TEST_F(Hotkeys, RebindingThroughConfigIni) {
  TempDir dir;
  {
    FILE *f = std::fopen(dir.file("config.ini").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("[KeyMap]\nTurboToggle = F10\n", f);
    std::fclose(f);
  }
  host_keymap_load(dir.file("config.ini").c_str());
  press("F9");
  EXPECT_EQ(host_toggles_manual_turbo_latched(), 0);
  press("F10");
  EXPECT_EQ(host_toggles_manual_turbo_latched(), 1);
}

TEST_F(Hotkeys, DebugInjectorsRefuseUnknownNames) {
  EXPECT_EQ(psx_debug_push_host_key("NoSuchKey", 1), 0);
  EXPECT_EQ(psx_debug_push_host_button("nosuchbutton", 1), 0);
  EXPECT_EQ(psx_debug_push_host_button("a", 1), 1);
  char buf[64];
  EXPECT_EQ(psx_debug_toggle_key(1, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "unavailable (debug tools not built)");
  drain_host_events();
}

TEST_F(Hotkeys, FastForwardSpeeds) {
  const struct {
    const char *value;
    const char *notice;
  } cases[] = {{nullptr, "Fast forward: 4x (locked)"}, {"20", "Fast forward: 4x (locked)"},
               {"0", "Fast forward: max (locked)"},    {"max", "Fast forward: max (locked)"},
               {"16", "Fast forward: 16x (locked)"},   {"1", "Fast forward: 4x (locked)"}};
  for (const auto &c : cases) {
    ScopedSwitch speed(PSX_SW_FAST_FORWARD_SPEED, c.value);
    host_toggles_reset();
    host_toggles_fast_forward_flip();
    EXPECT_STREQ(host_osd_notice(), c.notice) << (c.value ? c.value : "unset");
  }
  {
    ScopedSwitch on(PSX_SW_FPS_TELEMETRY, "1");
    host_toggles_reset();
    fps_telemetry_toggle();
    EXPECT_EQ(fps_telemetry_enabled(), 0);
    EXPECT_STREQ(host_osd_notice(), "FPS readout off");
  }
}

class PadHotkeys : public Hotkeys {
 protected:
  VirtualPad *pad = nullptr;
  void SetUp() override {
    Hotkeys::SetUp();
    pad = new VirtualPad();
    player_configure(0, "gamepad", 1, 3277);
    player_input_refresh_devices();
    drain_gamepad_events();
    ASSERT_NE(player_input_slot(0).gamepad, nullptr);
  }
  void TearDown() override {
    player_input_close(&player_input_slot(0));
    delete pad;
    drain_gamepad_events();
    player_configure(0, "keyboard", 1, 3277);
    host_events_set_direct_shortcut_allowed(0);
    player_input_set_p1_claimed_buttons(0);
    Hotkeys::TearDown();
  }
  void hold(std::initializer_list<int> buttons, int axis = -1, int16_t value = 0) {
    for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; b++) pad->button(b, false);
    for (int b : buttons) pad->button(b, true);
    pad->axis(0, 0);
    if (axis >= 0) pad->axis(axis, value);
    pad->update();
  }
};

TEST_F(PadHotkeys, ChordTable) {
  const int back = SDL_CONTROLLER_BUTTON_BACK, north = SDL_CONTROLLER_BUTTON_Y, rs = SDL_CONTROLLER_BUTTON_RIGHTSTICK;
  const struct {
    const char *what;
    int slot;
    int32_t code;
    std::initializer_list<int> held;
    int axis;
    int16_t value;
    uint32_t direct;
    int down;
  } cases[] = {
      {"code 0 is unbound", 2, 0, {back, north}, -1, 0, 0, 0},
      {"1000 is unbound", 2, 1000, {back}, -1, 0, 0, 0},
      {"negative is unbound", 2, -5, {back}, -1, 0, 0, 0},
      {"button with Back", 2, 4, {back, north}, -1, 0, 0, 1},
      {"button without Back", 2, 4, {north}, -1, 0, 0, 0},
      {"axis above 16000", 2, 101, {back}, 0, 16001, 0, 1},
      {"axis at 16000", 2, 101, {back}, 0, 16000, 0, 0},
      {"axis below -16000", 2, 100, {back}, 0, -16001, 0, 1},
      {"axis code without Back", 2, 101, {}, 0, 32767, 0, 0},
      {"other code under 1000", 2, 500, {back}, -1, 0, 0, 0},
      {"single chord needs Back", 2, 1008, {north}, -1, 0, 0, 0},
      {"single chord with Back", 2, 1008, {back, north}, -1, 0, 0, 1},
      {"single chord direct", 2, 1008, {north}, -1, 0, 4, 1},
      {"direct is per slot", 3, 1008, {north}, -1, 0, 4, 0},
      {"rewind is direct only while it is on", 0, 1008, {north}, -1, 0, 1, 0},
      {"1272: Back and right stick", 0, 1272, {back, rs}, -1, 0, 0, 1},
      {"1272 needs both", 0, 1272, {rs}, -1, 0, 1, 0},
      {"a button SDL2 lacks (21)", 2, 22, {back}, -1, 0, 0, 0},
      {"a chord with a button SDL2 lacks", 2, 1000 + (1 << 4) + (1 << 21), {back}, -1, 0, 0, 0},
      {"a chord beyond 26 buttons", 2, 1000 + (1 << 27), {back}, -1, 0, 0, 0},
  };
  for (const auto &c : cases) {
    hold(c.held, c.axis, c.value);
    host_events_set_direct_shortcut_allowed(c.direct);
    EXPECT_EQ(host_events_hotkey_shortcut_down(c.slot, c.code), c.down) << c.what;
  }
}

// A direct single-button fast-forward-toggle chord: its button is kept from the game
// while held, and it flips the latch once per press.
TEST_F(PadHotkeys, DirectShortcutClaimsItsButton) {
  host_events_set_hotkey_pad_fast_forward_toggle(1000 + (1 << SDL_CONTROLLER_BUTTON_Y));
  host_events_set_direct_shortcut_allowed(8);
  hold({SDL_CONTROLLER_BUTTON_Y});
  host_events_update_pad_hotkey_claims();
  host_events_poll_pad_shortcuts();
  EXPECT_EQ(player_input_p1_claimed_buttons(), 1u << SDL_CONTROLLER_BUTTON_Y);
  PsxNetPad sample{};
  ASSERT_EQ(player_input_capture_pad_slot_view(0, &sample, 0, 0), 1);
  EXPECT_EQ(sample.buttons, 0xFFFF) << "triangle is the shortcut's";
  EXPECT_EQ(host_toggles_manual_turbo_latched(), 1);
  host_events_update_pad_hotkey_claims();
  host_events_poll_pad_shortcuts();
  EXPECT_EQ(host_toggles_manual_turbo_latched(), 1) << "held: no second flip";
  hold({});
  host_events_update_pad_hotkey_claims();
  host_events_poll_pad_shortcuts();
  hold({SDL_CONTROLLER_BUTTON_Y});
  host_events_update_pad_hotkey_claims();
  host_events_poll_pad_shortcuts();
  EXPECT_EQ(host_toggles_manual_turbo_latched(), 0);
  host_events_set_hotkey_pad_fast_forward_toggle(0);
}

// Rewind on: the F8 key and the Back + right-stick chord open the browser, a direct
// chord works while the title does not block rewind, and the pad's East button closes
// it once the buttons held at opening were let go.
TEST_F(PadHotkeys, RewindKeyChordAndPadNavigation) {
  const int back = SDL_CONTROLLER_BUTTON_BACK, rs = SDL_CONTROLLER_BUTTON_RIGHTSTICK;
  psx_rewind_shutdown();
  psx_rewind_set_enabled(1);
  psx_rewind_configure(1, 0x80010000);
  ASSERT_EQ(psx_rewind_enabled(), 1);
  press("F8");
  EXPECT_EQ(psx_rewind_is_open(), 1);
  press("F8");
  EXPECT_EQ(psx_rewind_is_open(), 0);

  host_events_set_direct_shortcut_allowed(1);
  hold({SDL_CONTROLLER_BUTTON_Y});
  EXPECT_EQ(host_events_hotkey_shortcut_down(kPadHotkeyRewind, 1008), 1);
  psx_rewind_set_title_blocked(1);
  EXPECT_EQ(host_events_hotkey_shortcut_down(kPadHotkeyRewind, 1008), 0);
  psx_rewind_set_title_blocked(0);
  host_events_set_direct_shortcut_allowed(0);

  host_events_set_hotkey_pad_rewind(1272);
  hold({back, rs});
  host_events_poll_pad_shortcuts();
  EXPECT_EQ(psx_rewind_is_open(), 1);
  rewind_poll_nav(0);
  EXPECT_EQ(psx_rewind_is_open(), 1) << "Back and the right stick close it only after a release";
  hold({});
  rewind_poll_nav(10);
  hold({SDL_CONTROLLER_BUTTON_B});
  rewind_poll_nav(20);
  EXPECT_EQ(psx_rewind_is_open(), 0);
  hold({});
  host_events_poll_pad_shortcuts();
  psx_rewind_shutdown();
}

TEST_F(PadHotkeys, RemovingAnotherGamepadKeepsTheOpenOne) {
  PlatGamepad *open = player_input_slot(0).gamepad;
  {
    VirtualPad other(0x4321, "other pad");
    drain_host_events();
    EXPECT_EQ(player_input_slot(0).gamepad, open);
  }
  drain_host_events();
  EXPECT_EQ(player_input_slot(0).gamepad, open);
}

// The save-state menu by pad: the chord (Back + R1) opens it and, held on, does not close
// it; the D-pad steps at once and again only after 160 ms; East closes it; a chord that
// closes the menu, still held, does not open it again.
TEST_F(PadHotkeys, SaveStateMenuByPad) {
  const int back = SDL_CONTROLLER_BUTTON_BACK, r1 = SDL_CONTROLLER_BUTTON_RIGHTSHOULDER;
  hold({back, r1});
  host_events_poll_pad_shortcuts();
  ASSERT_EQ(savestate_menu_is_open(), 1);
  const int first = psx_savestate_menu_selected();
  savestate_menu_pause_pass();
  EXPECT_EQ(savestate_menu_is_open(), 1) << "the opening chord, still held";
  hold({SDL_CONTROLLER_BUTTON_DPAD_RIGHT});
  savestate_menu_pause_pass();
  EXPECT_EQ(psx_savestate_menu_selected(), (first + 1) % 12) << "a new direction steps at once";
  savestate_menu_pause_pass();
  EXPECT_EQ(psx_savestate_menu_selected(), (first + 1) % 12) << "held: not before 160 ms";
  SDL_Delay(170);
  savestate_menu_pause_pass();
  EXPECT_EQ(psx_savestate_menu_selected(), (first + 2) % 12);
  hold({SDL_CONTROLLER_BUTTON_B});
  savestate_menu_pause_pass();
  EXPECT_EQ(savestate_menu_is_open(), 0);
  EXPECT_STREQ(host_osd_notice(), "Save states closed");

  hold({});
  host_events_poll_pad_shortcuts();
  hold({back, r1});
  host_events_poll_pad_shortcuts();
  ASSERT_EQ(savestate_menu_is_open(), 1);
  hold({});
  savestate_menu_pause_pass();
  hold({back, r1});
  savestate_menu_host_pause_loop();  // a new press of the chord closes it
  EXPECT_EQ(savestate_menu_is_open(), 0);
  host_events_poll_pad_shortcuts();
  EXPECT_EQ(savestate_menu_is_open(), 0) << "still held: no reopening";
  hold({});
}

// The input guard after the menu: Circle, which closed it and is still held, reaches the
// game only once released, however long after the minimum of 90 ms; at most 700 ms.
TEST_F(PadHotkeys, TheGuardWithholdsHeldButtonsUntilReleased) {
  constexpr uint16_t kCircle = 0x2000;
  auto game_sees_circle = [] {
    PsxNetPad sample{};
    EXPECT_EQ(pad_ext_resolve(pad_ext_frontend_hooks(), 0, &sample), 1);
    return (sample.buttons & kCircle) == 0;
  };
  savestate_menu_toggle(0);
  hold({});
  savestate_menu_pause_pass();
  hold({SDL_CONTROLLER_BUTTON_B});
  savestate_menu_host_pause_loop();  // Circle closes it
  EXPECT_EQ(savestate_menu_is_open(), 0);
  EXPECT_FALSE(game_sees_circle()) << "withheld";
  SDL_Delay(150);
  EXPECT_FALSE(game_sees_circle()) << "still held, still withheld";
  hold({});
  EXPECT_FALSE(game_sees_circle());
  hold({SDL_CONTROLLER_BUTTON_B});
  EXPECT_TRUE(game_sees_circle()) << "pressed again after the release";

  savestate_input_guard_start();
  EXPECT_FALSE(game_sees_circle());
  SDL_Delay(720);
  EXPECT_TRUE(game_sees_circle()) << "the guard ends after 700 ms";
  hold({});
}

// The save-state menu's submit keys: Return on an empty slot says so and keeps the menu
// open, as does a save refused for the title; Shift+Return saves, which closes it.
TEST_F(Hotkeys, SaveStateMenuSubmitKeys) {
  TempDir dir;
  savestate_configure(dir.path().c_str(), 1, 0x80010000, "openbios", 0);
  savestate_menu_toggle(0);
  const std::string empty = "Slot " + std::to_string(psx_savestate_menu_selected() + 1) + " is empty";
  auto key = [](const char *name, SDL_Keymod mods = KMOD_NONE) {
    SDL_SetModState(mods);
    ASSERT_EQ(psx_debug_push_host_key(name, 1), 1) << name;
    ASSERT_EQ(psx_debug_push_host_key(name, 0), 1) << name;
    SDL_SetModState(KMOD_NONE);
    savestate_menu_pause_pass();
  };
  key("Return");
  EXPECT_EQ(savestate_menu_is_open(), 1);
  EXPECT_EQ(host_osd_notice(), empty);
  savestate_set_title_blocked(1);
  key("S");
  EXPECT_EQ(savestate_menu_is_open(), 1);
  EXPECT_STREQ(host_osd_notice(), "Save states are unavailable in this game mode");
  EXPECT_EQ(savestate_pending(), 0);
  savestate_set_title_blocked(0);
  key("Return", KMOD_LSHIFT);
  EXPECT_EQ(savestate_menu_is_open(), 0);
  EXPECT_EQ(savestate_pending(), 1) << "the save waits for the core's safe point";
  savestate_cancel_pending();
}
