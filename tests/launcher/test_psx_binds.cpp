// The PlayStation's bind stores as the launcher keeps them: the gamepad mapping store on
// input.ini (seeded, healed, upgraded, carried over, names kept safe), the keyboard store
// on keybinds.ini (made, repaired, written back), both read back by the game's own
// readers; and the capture state machine fed events as the frame loop feeds them.
#include <SDL.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "launcher/model/launcher_console_bind_model.h"
#include "launcher/model/launcher_bind_labels.h"
#include "launcher/model/launcher_controller_sources.h"
#include "launcher/model/launcher_model.h"
#include "launcher/stores/launcher_text.h"
#include "launcher/model/launcher_psx_bind_model.h"
#include "launcher/stores/psx_binds.h"
#include "launcher/window/launcher_capture.h"
#include "launcher/ui/launcher_input.h"
#include "runtime/config/host_keymap.h"
#include "runtime/config/input_config.h"
#include "runtime/config/keybinds.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/test_support.h"

namespace {

// An exact search, case and spacing included, so the expected texts also fix the column padding
// and line ends of the files written.
bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// 32 hexadecimal digits. The last eight, 01000000, come back further down in the name given to a
// nameless pad.
const char kGuid[] = "03000000de2800000112000001000000";

// The base section as the store writes it: 24 rows, each name padded to ten characters before the
// equals sign, then an empty line. The first piece is made a std::string because two character
// pointers cannot be added.
std::string mapping_block(const char *down = "dpdown") {
  return std::string("[mapping]\nup        = dpup\ndown      = ") + down +
         "\nleft      = dpleft\nright     = dpright\ntriangle  = y\ncircle    = b\ncross     = a\nsquare    = x\n"
         "l1        = leftshoulder\nl2        = lefttrigger\nr1        = rightshoulder\nr2        = righttrigger\n"
         "l3        = leftstick\nr3        = rightstick\nstart     = start\nselect    = back\nls_up     = lefty-\n"
         "ls_down   = lefty+\nls_left   = leftx-\nls_right  = leftx+\nrs_up     = righty-\nrs_down   = righty+\n"
         "rs_left   = rightx-\nrs_right  = rightx+\n\n";
}

}  // namespace

// Follows one store through its life: a missing file is seeded, older or clashing files are
// brought into shape, and a file with its own pad section is read, changed and emptied again.
// Input numbers are in the launcher's order, so 6 is cross and 16 is ls_up.
TEST(PsxPadBinds, SeedHealUpgradeAndCarryOver) {
  TempDir dir;
  const std::string path = dir.file("input.ini");
  // No file: the seed with the [controller] section, then the 24 defaults, no [gamepads].
  rui_psx_pad_binds_init(path.c_str());
  const std::string seeded = psx_test_read_text(path);
  // rfind with position 0 can match only at the very start, so this tests for a prefix.
  EXPECT_EQ(seeded.rfind("; PSXVarn input mapping. PSX buttons are active when any listed\n", 0), 0u) << seeded;
  EXPECT_TRUE(has(seeded, "\n[controller]\nenabled = true\ndevice = 0\ndeadzone = 3277\n\n" + mapping_block()))
      << seeded;
  EXPECT_FALSE(has(seeded, "\n[gamepads]\n"));

  // A file without stick rows is upgraded. The healing rows therefore carry ls_up = lefty-, which
  // marks the file as current, so that a rewrite there can only come from the two directions
  // sharing a control. In the row that frees a default, up and down both return to their own d-pad
  // directions.
  struct Case {
    const char *name;
    std::string before;
    bool rewritten;
    std::vector<std::string> after;
  } cases[] = {
      {"digital-only file upgraded",
       "[mapping]\nup = dpup\ndown = dpdown\ncross = b\n",
       true,
       {"cross     = b\n", "ls_up     = lefty-\n", "rs_right  = rightx+\n"}},
      {"current file left alone", "[mapping]\ncross = b\nls_up = lefty-\n", false, {}},
      {"two directions on one control healed",
       "[mapping]\nup = dpup\ndown = dpup\nls_up = lefty-\n",
       true,
       {"down      = dpdown\n"}},
      {"healing frees the next default", "[mapping]\nup = dpdown\ndown = dpleft\nls_up = lefty-\n", true,
       {"up        = dpup\ndown      = dpdown\n"}},
      {"another control is the user's choice", "[mapping]\ndown = a\nls_up = lefty-\n", false, {}},
      {"foreign sections and lines above kept in order, blanks dropped",
       "; mine\n\n[controller]\n# note\nenabled = false\n\n[mapping]\ncross = b\n[other]\nk = v\n",
       true,
       {"; mine\n[controller]\n# note\nenabled = false\n[other]\nk = v\n[mapping]\n"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The first eight characters of the case name give the file name, for example "digital-.ini".
    // They differ between the rows, so each row has a file of its own.
    const std::string p = dir.file(std::string(c.name).substr(0, 8) + ".ini");
    psx_test_write_file(p, c.before);
    rui_psx_pad_binds_init(p.c_str());
    const std::string text = psx_test_read_text(p);
    // A file that needs nothing must stay the same byte for byte, so the user's spacing and
    // missing rows survive. For rewritten files only the listed parts are checked.
    if (!c.rewritten) {
      EXPECT_EQ(text, c.before);
    }
    for (const std::string &a : c.after) EXPECT_TRUE(has(text, a)) << text;
  }

  // A list is read as its first source, "disabled" as unbound; the [gamepads] name wins.
  const std::string p = dir.file("lists.ini");
  psx_test_write_file(p, std::string("[mapping]\ncross = a, b\ncircle = disabled\nls_up = lefty-\n[mapping.") + kGuid +
                             "]\nname = Inside\ncross = none\n[gamepads]\n" + kGuid + " = Listed Pad\n");
  rui_psx_pad_binds_init(p.c_str());
  char label[32], name[64];
  // An empty GUID asks for the base mapping. Of "a, b" only the first source is shown.
  rui_psx_pad_binds_label(p.c_str(), "", 6, label, sizeof label);
  EXPECT_STREQ(label, "a");
  rui_psx_pad_binds_label(p.c_str(), kGuid, 6, label, sizeof label);
  EXPECT_STREQ(label, "a") << "the pad's unbound input shows the base mapping";
  rui_psx_pad_binds_name(p.c_str(), kGuid, name, sizeof name);
  EXPECT_STREQ(name, "Listed Pad");
  // Binds input 16 to an axis: kind 2, axis 1, direction -1, which reads back as lefty-.
  rui_psx_pad_binds_set(p.c_str(), kGuid, 16, 2, 1, -1);
  rui_psx_pad_binds_label(p.c_str(), kGuid, 16, label, sizeof label);
  EXPECT_STREQ(label, "lefty-");
  const std::string text = psx_test_read_text(p);
  // The file now holds the store's own spelling: the "disabled" read for circle has become "none",
  // and [gamepads] stands above the base section.
  EXPECT_TRUE(has(text, "circle    = none\n")) << text;
  EXPECT_TRUE(has(text, "[gamepads]\n" + std::string(kGuid) + " = Listed Pad\n\n[mapping]\n")) << text;
  EXPECT_TRUE(has(text, "[mapping." + std::string(kGuid) + "]\ndeadzone  = 10\nname_custom = 0\n")) << text;

  // A nameless pad is listed by its GUID's tail; deleting the only pad drops [gamepads].
  rui_psx_pad_binds_save_profile(p.c_str(), kGuid, "Gamepad", 0, 25);
  // "Gamepad" counts as no name, so the listing builds one from an ellipsis and the end of the
  // GUID.
  rui_psx_pad_binds_rename(p.c_str(), kGuid, "Gamepad");
  char guid[40];
  ASSERT_EQ(rui_psx_pad_binds_known_at(p.c_str(), 0, guid, sizeof guid, name, sizeof name), 1);
  // The literal is split on purpose. A hexadecimal escape takes every hex digit that follows, so
  // \xA6 joined to 01000000 would be read as one overlong escape.
  EXPECT_STREQ(name,
               "Controller \xE2\x80\xA6"
               "01000000");
  // The 25 came with the saved profile, and renaming the pad afterwards did not reset it.
  EXPECT_EQ(rui_psx_pad_binds_deadzone(p.c_str(), kGuid), 25);
  rui_psx_pad_binds_delete(p.c_str(), kGuid);
  EXPECT_EQ(rui_psx_pad_binds_known_count(p.c_str()), 0);
  EXPECT_FALSE(has(psx_test_read_text(p), "\n[gamepads]\n"));
}

// A device's name and GUID come from outside (SDL, a file someone else wrote): neither can
// put a line or a section of its own into the file the game reads.
TEST(PsxPadBinds, InjectedNamesAndGuidsCannotAddKeys) {
  TempDir dir;
  const std::string p = dir.file("input.ini");
  rui_psx_pad_binds_init(p.c_str());
  // The name brings two line breaks and a section header. The breaks are dropped and the remainder
  // stays on the pad's own line, where it is only part of the name.
  rui_psx_pad_binds_remember(p.c_str(), kGuid, "Pad\r\n[mapping]\r\ncross = start", -1);
  rui_psx_pad_binds_rename(p.c_str(), "abc]\n[mapping", "x");
  // Here the GUID itself holds a line break, as does the one in the rename above. Neither becomes
  // a known pad, so the count below stays 1.
  rui_psx_pad_binds_set(p.c_str(), "0300\ncross = start", 6, 1, 6, 0);
  const std::string text = psx_test_read_text(p);
  EXPECT_TRUE(has(text, std::string(kGuid) + " = Pad[mapping]cross = start\n")) << text;
  // The first and the last occurrence are at the same place, so there is no second base section.
  EXPECT_EQ(text.find("\n[mapping]\n"), text.rfind("\n[mapping]\n")) << "one base section";
  EXPECT_EQ(rui_psx_pad_binds_known_count(p.c_str()), 1);
  // The game reads the file: cross keeps its default, the name added no key.
  input_config_load((dir.path() + "/").c_str());
  // The game numbers the buttons in its own order: cross is row 4 here and input 6 in the
  // launcher. Button 0 is SDL's A, the default.
  ASSERT_EQ(controller_map[4].name, std::string("cross"));
  EXPECT_EQ(controller_map[4].sources, (std::vector<ControllerSource>{{kSourceButton, 0}}));
  EXPECT_EQ(input_config_map_for(kGuid)[4].sources, (std::vector<ControllerSource>{{kSourceButton, 0}}));
}

// Each case writes the same file anew, and the edits after the loop start from what the last case
// left there. The store counts players from 0 and the game's reader from 1.
TEST(PsxKeyBinds, MadeRepairedAndWrittenBack) {
  TempDir dir;
  const std::string p = dir.file("keybinds.ini");
  rui_psx_binds_init(p.c_str());
  const std::string made = psx_test_read_text(p);
  EXPECT_EQ(made.rfind("# PSXVarn Keyboard Keybinds (keyboard -> DualShock).\n", 0), 0u);
  EXPECT_TRUE(has(made, "# Use SDL key names, or \"None\" to leave an input unbound.\n\n[player1]\nup        = Up\n"));
  EXPECT_TRUE(has(made, "select    = Right Shift\n"));
  EXPECT_TRUE(has(made, "rs_right  = None\n\n[player5]\n"));
  // The search starts at the first section because the comment lines above it contain a comma of
  // their own.
  EXPECT_EQ(made.find(',', made.find("[player1]")), std::string::npos) << "no alternates";

  // Player 2 has all 24 inputs listed without a primary key; only up has an alternate, J. Player 1
  // holds a real bind, so the file as a whole is not taken for empty and is not rewritten.
  std::string unbound_player2 = "[player1]\ncross = K\n[player2]\n";
  for (const char *k : {"up",    "down",    "left",    "right",    "triangle", "circle",  "cross",   "square",
                        "l1",    "l2",      "r1",      "r2",       "l3",       "r3",      "start",   "select",
                        "ls_up", "ls_down", "ls_left", "ls_right", "rs_up",    "rs_down", "rs_left", "rs_right"})
    unbound_player2 += std::string(k) + (std::string(k) == "up" ? " = None, J\n" : " = None\n");
  // Player and input are counted from 0, in the launcher's order. Keys are SDL scancodes, such as
  // 82 for Up and 27 for X, and 0 means unbound. Mouse buttons follow above the scancodes, at 512
  // plus the button, so Mouse3 is 515.
  struct Case {
    const char *name;
    std::string before;
    bool rewritten;
    int player, input, primary, alternate;
  } cases[] = {
      {"only uncounted inputs: defaults", "[player1]\nup = W\nstart = Tab\nselect = Q\n", true, 0, 0, 82, 0},
      {"player without primaries takes the defaults, keeps alternates", unbound_player2, false, 1, 0, 82,
       SDL_SCANCODE_J},
      {"read player kept", unbound_player2, false, 0, 6, SDL_SCANCODE_K, 0},
      {"capital P is no player section", "[Player1]\ncross = K\n[player1]\ncircle = L\n", false, 0, 6, 27, 0},
      {"rmb is Mouse3", "[player1]\ncross = rmb, lshift\n", false, 0, 6, 515, 225},
      {"a leading comma is an alternate", "[player1]\ncross = , Q\n", false, 0, 6, 0, SDL_SCANCODE_Q},
      {"the comma key by its name", "[player1]\ncross = Comma\n", false, 0, 6, 54, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    psx_test_write_file(p, c.before);
    rui_psx_binds_init(p.c_str());
    // Repair in memory and rewriting are separate matters: player 2 gets the default Up key
    // although the file on disk keeps its text.
    EXPECT_EQ(psx_test_read_text(p) != c.before, c.rewritten);
    EXPECT_EQ(rui_psx_binds_get_slot(p.c_str(), c.player, c.input, 0), c.primary);
    EXPECT_EQ(rui_psx_binds_get_slot(p.c_str(), c.player, c.input, 1), c.alternate);
  }
  // Written back by the game's names; an alternate equal to the primary clears it.
  rui_psx_binds_set_slot(p.c_str(), 0, 5, 1, 515);
  // Square gets K as its primary first, so that the next call, which sets the same key as the
  // alternate, has something to clear. The result is "None, K".
  rui_psx_binds_set_slot(p.c_str(), 0, 7, 0, SDL_SCANCODE_K);
  rui_psx_binds_set_slot(p.c_str(), 0, 7, 1, SDL_SCANCODE_K);
  const std::string text = psx_test_read_text(p);
  EXPECT_TRUE(has(text, "circle    = S, Mouse3\n")) << text;
  // The key is written by name because a bare comma separates the primary from the alternate.
  EXPECT_TRUE(has(text, "cross     = Comma\n")) << text;
  EXPECT_TRUE(has(text, "square    = None, K\n")) << text;
  // The game's reader takes the same file (its own order: cross 4, circle 5, square 6).
  psx_keybinds_init((dir.path() + "/").c_str());
  EXPECT_EQ(psx_keybinds_get_button(1, 4), 54);
  EXPECT_EQ(psx_keybinds_get_button_alt(1, 5), 515);
  // The cleared primary reaches the game as 0 while K stays usable as the alternate, so an empty
  // first slot does not hide the second.
  EXPECT_EQ(psx_keybinds_get_button(1, 6), 0);
  EXPECT_EQ(psx_keybinds_get_button_alt(1, 6), SDL_SCANCODE_K);
}

namespace {

// A PlayStation launcher model over binds in a temporary folder.
struct PsxModel {
  // Declared first because the two paths below are built from it, and members are initialised in
  // the order of declaration.
  TempDir dir;
  // The game record keeps a pointer into keys, so the string must stay unchanged as long as the
  // model is used. The path in pads is never handed to the model; the tests expect the pad binds
  // in input.ini beside the keyboard file.
  std::string keys = dir.file("keybinds.ini"), pads = dir.file("input.ini");
  VarnLauncherCGameInfo game{};
  std::unique_ptr<LauncherModel> m{new LauncherModel};
  LauncherGamepadInfo pad{};
  PsxModel() {
    game.system_name = "PLAYSTATION";
    game.keybinds_path = keys.c_str();
    game.max_players = 2;
    // Static because the game record stores only the pointer, which is read after the constructor
    // has returned.
    static const char *const kShortcuts[] = {"Rewind", "Save states", "Fast-forward", "Fast-forward toggle"};
    game.assist_labels = kShortcuts;
    game.assist_count = 4;
    game.pad_modes_offered = game.pad_mode_choice_offered = 1;
    // The initialisation comes first, since the binds are loaded into a model whose profile has
    // already been chosen.
    launcher_model_init(m.get(), nullptr, &game, nullptr);
    launcher_binds_load(m.get(), nullptr, keys.c_str());
    // The same 5 goes into the pad events built below, which is how an event is matched to this
    // pad.
    pad.instance_id = 5;
    lm_copy(pad.name, "Test Pad");
    lm_copy(pad.guid, kGuid);
  }
  // Puts player 0 on the pad and then loads that pad's labels. Tests that capture pad input call
  // this first, because a player on the keyboard captures keys.
  void on_pad() {
    launcher_model_set_source(m.get(), 0, 2, pad.instance_id, pad.name, pad.guid);
    reload_player_display(m.get(), 1);
  }
  // Feeds one event the way the frame loop would, with the test pad as the only connected one. No
  // window and no SDL event queue are involved.
  void event(const SDL_Event &e) { launcher_capture_route(m.get(), e, &pad, 1); }
  // Fills in the scancode only; the key symbol and the modifiers stay 0. A test that needs those,
  // such as a hotkey with Ctrl, builds its own event.
  void key(SDL_Scancode code, bool repeat = false) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = code;
    e.key.repeat = repeat;
    event(e);
  }
  void button(int b) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERBUTTONDOWN;
    e.cbutton.which = 5;
    e.cbutton.button = (uint8_t)b;
    event(e);
  }
  // The value becomes 16 bits wide as in SDL, so callers must stay within -32768 to 32767.
  void axis(int a, int value) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERAXISMOTION;
    e.caxis.which = 5;
    e.caxis.axis = (uint8_t)a;
    e.caxis.value = (int16_t)value;
    event(e);
  }
};

}  // namespace

// The run asks for the 24 inputs in the order of kPsxGamepadBindOrder, which is not their
// numbering. Each accepted key stores a bind and moves on to the next input; the last one ends the
// run.
TEST(PsxCapture, MapAllOrderOnTheKeyboard) {
  PsxModel t;
  LauncherModel *m = t.m.get();
  launcher_model_set_source(m, 0, 1, 0, nullptr, nullptr);
  launcher_model_begin_map_all(m);
  for (int k = 0; k < 24; k++) {
    SCOPED_TRACE(k);
    ASSERT_EQ(m->capture_active, 1);
    ASSERT_EQ(m->capture_from_pad, 0);
    EXPECT_EQ(m->capture_index, kPsxGamepadBindOrder[k]);
    // At the fourth step a repeat of G arrives before the real key, D. The index must not move, or
    // every later key would land one input too far.
    if (k == 3) t.key(SDL_SCANCODE_G, true);  // a held key's repeats bind nothing
    EXPECT_EQ(m->capture_index, kPsxGamepadBindOrder[k]);
    // Step k gets the k-th letter, A to X. The ninth, I, goes to Cross and the last, X, to r3,
    // whose launcher index is 13.
    t.key((SDL_Scancode)(SDL_SCANCODE_A + k));
  }
  EXPECT_EQ(m->capture_active, 0);
  EXPECT_EQ(m->map_all_active, 0);
  // The step is back at 0, so the next run starts from the first input again.
  EXPECT_EQ(m->map_all_step, 0);
  EXPECT_EQ(rui_psx_binds_get(t.keys.c_str(), 0, 6), SDL_SCANCODE_A + 8) << "Cross is the ninth asked for";
  EXPECT_TRUE(has(psx_test_read_text(t.keys), "r3        = X\n"));
  EXPECT_STREQ(m->key_label[13][0], "X");
}

TEST(PsxCapture, EscapeBackspaceAndRefusals) {
  PsxModel t;
  LauncherModel *m = t.m.get();
  launcher_model_set_source(m, 0, 1, 0, nullptr, nullptr);
  // 30 lies beyond the 24 inputs, so no capture starts and the call returns 24.
  EXPECT_EQ(launcher_model_begin_capture(m, 30), 24);
  EXPECT_EQ(m->capture_active, 0);
  // Escape ends the capture with the bind kept; Backspace unbinds.
  launcher_model_begin_capture_slot(m, 6, 0);
  t.key(SDL_SCANCODE_ESCAPE);
  EXPECT_EQ(m->capture_active, 0);
  // X is the default key of Cross, still in place because Escape stores nothing.
  EXPECT_EQ(rui_psx_binds_get(t.keys.c_str(), 0, 6), SDL_SCANCODE_X);
  launcher_model_begin_capture_slot(m, 6, 0);
  t.key(SDL_SCANCODE_BACKSPACE);
  EXPECT_EQ(m->capture_active, 0);
  EXPECT_EQ(rui_psx_binds_get(t.keys.c_str(), 0, 6), 0);
  EXPECT_STREQ(m->key_label[6][0], "(unbound)");
  // A mouse button binds the alternate slot.
  EXPECT_EQ(launcher_model_begin_capture_slot(m, 6, 1), 1);
  SDL_Event click{};
  click.type = SDL_MOUSEBUTTONDOWN;
  // SDL numbers the right button 3, stored as 512 + 3 = 515.
  click.button.button = 3;
  t.event(click);
  EXPECT_EQ(rui_psx_binds_get_slot(t.keys.c_str(), 0, 6, 1), 515);
  // A key capture takes no pad input, and a pad capture no key.
  launcher_model_begin_capture(m, 5);
  t.button(SDL_CONTROLLER_BUTTON_A);
  EXPECT_EQ(m->capture_active, 1);
  // Calls the model directly, past the event routing, to show that the model itself also refuses a
  // pad button during a key capture.
  launcher_model_set_captured_pad(m, 7);
  EXPECT_EQ(m->settings.pad_binds[0][5], 0);
  // Ends the capture still open, so that the shortcut capture below starts from a clean state.
  launcher_model_cancel_capture(m);
  // A host shortcut's capture stores the shortcut, never a pad input's key.
  launcher_model_begin_assist_capture(m, 1, 0);
  t.key(SDL_SCANCODE_F6);
  EXPECT_EQ(m->settings.assist_key_binds[1], SDL_SCANCODE_F6);
  // Shortcut 1 and input 1, Down, share a number. If the key were stored in the wrong place, Down
  // would now be F6.
  EXPECT_EQ(rui_psx_binds_get(t.keys.c_str(), 0, 1), SDL_SCANCODE_DOWN);
  // The binding is the button plus one, so 3 gives 4 and 0 is left to mean none. Button 40 does
  // not exist and gives 0.
  EXPECT_EQ(launcher_model_assist_pad_button_capture_binding(m, 0, 3), 4);
  EXPECT_EQ(launcher_model_assist_pad_button_capture_binding(m, 0, 40), 0);
}

TEST(PsxCapture, GamepadRulesForDpadSticksAndTriggers) {
  PsxModel t;
  LauncherModel *m = t.m.get();
  t.on_pad();
  char label[32];
  // Reads the label back from the file, not from the model, so each check also proves that the
  // bind was saved. It returns a copy because the buffer is shared by all calls.
  auto bound = [&](int input) {
    rui_psx_pad_binds_label(t.pads.c_str(), kGuid, input, label, sizeof label);
    return std::string(label);
  };
  // Cross refuses the d-pad and half a stick; a face button binds.
  launcher_model_begin_pad_capture(m, 6);
  t.button(SDL_CONTROLLER_BUTTON_DPAD_UP);
  t.axis(SDL_CONTROLLER_AXIS_LEFTX, 19999);
  t.axis(SDL_CONTROLLER_AXIS_LEFTX, 32767);  // a stick only binds the stick inputs
  // All three inputs were refused and the same capture is still waiting. A full push of the stick
  // fares no better than a partial one, so what counts is the kind of control.
  EXPECT_EQ(m->capture_active, 1);
  t.button(SDL_CONTROLLER_BUTTON_Y);
  EXPECT_EQ(m->capture_active, 0);
  EXPECT_EQ(bound(6), "y");
  // Up takes only d-pad up.
  launcher_model_begin_pad_capture(m, 0);
  // Neither another d-pad direction nor a face button is taken for Up, and neither of them ends
  // the capture.
  t.button(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
  t.button(SDL_CONTROLLER_BUTTON_A);
  EXPECT_EQ(m->capture_active, 1);
  t.button(SDL_CONTROLLER_BUTTON_DPAD_UP);
  EXPECT_EQ(bound(0), "dpup");
  // L2 takes a trigger; L-Stick Up a stick, by direction.
  launcher_model_begin_pad_capture(m, 9);
  t.axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 30000);
  EXPECT_EQ(bound(9), "righttrigger+");
  launcher_model_begin_pad_capture(m, 16);
  // Either stick will do for an L-Stick input. The sign of the value picks the direction, so
  // -25000 on the right stick's Y axis gives "righty-".
  t.axis(SDL_CONTROLLER_AXIS_RIGHTY, -25000);
  EXPECT_EQ(bound(16), "righty-");
  // Backspace unbinds; the game reads the pad's section of the file.
  launcher_model_begin_pad_capture(m, 5);
  // Backspace is the keyboard's way to unbind during a pad capture, although ordinary keys are
  // ignored there.
  t.key(SDL_SCANCODE_BACKSPACE);
  EXPECT_EQ(bound(5), "b") << "an unbound input of the pad shows the base mapping";
  EXPECT_TRUE(has(psx_test_read_text(t.pads), "circle    = none\n"));
  EXPECT_TRUE(has(psx_test_read_text(t.pads), std::string(kGuid) + " = Test Pad\n"));
  input_config_load((t.dir.path() + "/").c_str());
  const ButtonMap &map = input_config_map_for(kGuid);
  EXPECT_EQ(map[4].sources, (std::vector<ControllerSource>{{kSourceButton, SDL_CONTROLLER_BUTTON_Y}}));
  EXPECT_EQ(map[kRowLsUp].sources, (std::vector<ControllerSource>{{kSourceAxisMinus, SDL_CONTROLLER_AXIS_RIGHTY}}));
  // For the game the pad's circle really has no source. Only the launcher's label falls back to
  // the base mapping.
  EXPECT_TRUE(map[5].sources.empty());
  EXPECT_EQ(controller_map[4].sources, (std::vector<ControllerSource>{{kSourceButton, 0}})) << "other pads keep a";
}

TEST(PsxPadSources, SyncPrepareAndDelete) {
  PsxModel t;
  LauncherModel *m = t.m.get();
  // Two gamepad players and one pad: the second finds it claimed and takes it as well.
  m->settings.source[0] = m->settings.source[1] = 2;
  // Neither player has a GUID yet, so the sync hands out pads from the list it is given and copies
  // GUID and instance number into both players.
  launcher_binds_sync_psx_pad_sources(m, &t.pad, 1);
  EXPECT_STREQ(m->settings.gamepad_guid[0], kGuid);
  EXPECT_STREQ(m->settings.gamepad_guid[1], kGuid);
  EXPECT_EQ(m->pad_instance_id[1], 5u);
  EXPECT_EQ(m->settings.pad_mode[0], 1) << "a gamepad plays analog";
  m->settings.deadzone[0] = m->settings.deadzone[1] = 35;  // one pad: the last player's is written
  // Writes what the game will read at launch: the deadzone into the pad's section and the pad's
  // name into the list.
  launcher_binds_prepare_psx_launch(m, &t.pad, 1);
  EXPECT_EQ(rui_psx_pad_binds_deadzone(t.pads.c_str(), kGuid), 35);
  EXPECT_TRUE(has(psx_test_read_text(t.pads), "[gamepads]\n" + std::string(kGuid) + " = Test Pad\n"));
  // Deleting the pad both use puts both on the keyboard.
  launcher_binds_delete_psx_gamepad(m, 1);
  EXPECT_EQ(m->settings.source[0], 1);
  EXPECT_EQ(m->settings.source[1], 1);
  EXPECT_EQ(m->settings.pad_mode[1], 2);
  // The GUID is cleared as well, so the later sync has to choose a pad afresh.
  EXPECT_STREQ(m->settings.gamepad_guid[1], "");
  // No pad connected: the first pad the file remembers, named from it.
  rui_psx_pad_binds_rename(t.pads.c_str(), kGuid, "Old Friend");
  m->settings.source[1] = 2;
  // An empty list stands for no connected pad. The rename above has put the deleted GUID back into
  // the file, which makes it the one remembered pad.
  launcher_binds_sync_psx_pad_sources(m, nullptr, 0);
  EXPECT_STREQ(m->settings.gamepad_guid[1], kGuid);
  EXPECT_STREQ(m->pad_name[1], "Old Friend");
  // 0 because no device is open; the GUID and name alone come from the file.
  EXPECT_EQ(m->pad_instance_id[1], 0u);
  EXPECT_STREQ(launcher_model_player_src_label(m, 1), "Old Friend");
}

// Host hotkeys: labels from section KeyMap of the launcher settings file, a capture
// written back to it, and the game's hotkey map reading what was written.
TEST(PsxHotkeys, KeyMapLabelsCaptureAndTheGamesMap) {
  PsxModel t;
  LauncherModel *m = t.m.get();
  const std::string config = t.dir.file("config.ini");
  // The section is spelt in lower case, one line ends in a comment, and Turbo stands in a foreign
  // section. The labels must cope with all three: Turbo, hotkey 4, keeps its default Tab, while 14
  // is Rewind and 15 is SaveStateMenu.
  psx_test_write_file(config, "[keymap]\nRewind = none\nSaveStateMenu = F6 # mine\n[Other]\nTurbo = Q\n");
  launcher_binds_load(m, config.c_str(), t.keys.c_str());
  EXPECT_STREQ(m->hotkey_label[14], "(unbound)");
  EXPECT_STREQ(m->hotkey_label[15], "F6");
  EXPECT_STREQ(m->hotkey_label[4], "Tab") << "another section's line is not the hotkey's";
  launcher_model_begin_capture(m, 6);
  launcher_model_begin_hk_capture(m, 14);
  EXPECT_EQ(m->capture_active, 0) << "a hotkey capture ends a button capture";
  // Built by hand because a hotkey needs the key symbol and the modifier bits, which the key()
  // helper leaves at 0.
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.scancode = SDL_SCANCODE_LSHIFT;
  e.key.keysym.sym = SDLK_LSHIFT;
  t.event(e);  // a modifier alone binds nothing
  EXPECT_EQ(m->hotkey_capture_active, 1);
  e.key.keysym.scancode = SDL_SCANCODE_F5;
  e.key.keysym.sym = SDLK_F5;
  // The left-hand bits are set, yet the stored text says only Ctrl and Shift, without a side.
  e.key.keysym.mod = KMOD_LCTRL | KMOD_LSHIFT;
  t.event(e);
  EXPECT_EQ(m->hotkey_capture_active, 0);
  EXPECT_STREQ(m->hotkey_label[14], "Ctrl+Shift+F5");
  // Only the Rewind line changes. The header's spelling, the other hotkey and its comment stay as
  // the user wrote them.
  EXPECT_TRUE(has(psx_test_read_text(config), "[keymap]\nRewind = Ctrl+Shift+F5\nSaveStateMenu = F6 # mine\n"))
      << psx_test_read_text(config);
  host_keymap_load(config.c_str());
  // The game's own reader must understand the text the launcher wrote, including the order of the
  // modifiers; a different key must not match.
  EXPECT_TRUE(host_keymap_match(kHostKeyRewind, SDLK_F5, KMOD_LCTRL | KMOD_LSHIFT));
  EXPECT_FALSE(host_keymap_match(kHostKeyRewind, SDLK_F8, 0));
  // Backspace unbinds.
  launcher_model_begin_hk_capture(m, 14);
  // key() sends no symbol, so Backspace is recognised here by its scancode alone.
  t.key(SDL_SCANCODE_BACKSPACE);
  EXPECT_TRUE(has(psx_test_read_text(config), "Rewind = None\n"));
  EXPECT_STREQ(m->hotkey_label[14], "(unbound)");
}
