// The cartridge consoles' bind files: the NES keybinds with light gun and camera keys, the
// Game Boy preferences with one key per binding, the N64 input.cfg, the Genesis sections
// of settings.ini and the generic two-player keybinds; and the launcher model's labels and
// edits over them.
#include <gtest/gtest.h>

#include <SDL.h>

#include <memory>
#include <string>

#include "launcher/model/launcher_console_bind_model.h"
#include "launcher/stores/console_binds.h"
#include "launcher/stores/launcher_bind_files.h"
#include "launcher/model/launcher_model.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/test_support.h"

// Drives the bind stores against files in a temporary directory, then compares what the getters
// return with the text left on disk. The NES, Game Boy, N64 and Genesis calls are given the file's
// path, while the generic store takes a path at init and afterwards answers from state it keeps.
// Keys are SDL scancodes, often as plain numbers (Z is 29, Q is 20), and 0 means no key. The last
// two tests reach the stores through a LauncherModel, which is initialised with the game info
// before its binds are loaded, and check its labels after edits.
static bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

TEST(NesBinds, DefaultFileIsCreatedAndReadBack) {
  TempDir dir;
  const std::string path = dir.file("keybinds.ini");
  rui_nes_binds_init(path.c_str());
  const std::string text = psx_test_read_text(path);
  // rfind with position 0 can match at the very start alone, so this is a prefix test.
  ASSERT_EQ(text.rfind("# NES Controller Keybinds\n", 0), 0u);
  EXPECT_TRUE(has(text, "[player1]\na = Z\nb = X\nselect = \\\nstart = Return\nup = Up\n"));
  EXPECT_TRUE(has(text, "[gamepad2]\na = a,b\n"));
  EXPECT_TRUE(has(text, "look_up = Keypad 8\n"));
  rui_nes_binds_set(path.c_str(), 1, 4, SDL_SCANCODE_Q);
  // A second init over an existing file has to keep the edit rather than write the defaults again.
  rui_nes_binds_init(path.c_str());
  EXPECT_EQ(rui_nes_binds_get(path.c_str(), 1, 4), SDL_SCANCODE_Q);
  // Button numbers do not follow the file's order: up is 0 although the file lists a first, and 6
  // is start, whose default Return is scancode 40.
  EXPECT_EQ(rui_nes_binds_get(path.c_str(), 0, 6), 40);
  // Players count from 0, so 2 is past the second player and reads as no key.
  EXPECT_EQ(rui_nes_binds_get(path.c_str(), 2, 0), 0);
  EXPECT_EQ(psx_test_read_text(path).find("# Names are positional") != std::string::npos, true);
}

TEST(NesBinds, OldFilesGainCameraKeysAndNamesParse) {
  TempDir dir;
  const std::string path = dir.file("keybinds.ini");
  // Covers a lower-case key name (lshift is 225), an unknown name, which unbinds down instead of
  // leaving its default, and two spellings of a flag, of which YES counts as true and on does not.
  const std::string before =
      "# mine\n[player1]\nup = lshift\ndown = NoSuchKey\n[Player1]\nleft = Q\n[zapper]\nmouse = YES\ncrosshair = on\n";
  psx_test_write_file(path, before);
  rui_nes_binds_init(path.c_str());
  EXPECT_EQ(rui_nes_binds_get(path.c_str(), 0, 0), 225);
  EXPECT_EQ(rui_nes_binds_get(path.c_str(), 0, 1), 0);
  EXPECT_EQ(rui_nes_binds_get(path.c_str(), 0, 2), 80);  // the capitalised section is not a player's
  // Both start at the opposite of the expected result, so a getter that leaves them untouched
  // fails.
  int mouse = 0, crosshair = 1;
  rui_nes_zapper_get(path.c_str(), &mouse, &crosshair);
  EXPECT_EQ(mouse, 1);
  EXPECT_EQ(crosshair, 0);
  const std::string after = psx_test_read_text(path);
  // The old text must survive byte for byte as a prefix; the missing camera section is added
  // behind it.
  EXPECT_EQ(after.rfind(before, 0), 0u);
  EXPECT_TRUE(has(after, "\n[camera]\nlook_up = Keypad 8\n"));
  EXPECT_TRUE(has(after, "toggle = Keypad 0\n"));
  EXPECT_EQ(nes_kb_name_to_scancode("ESC"), 41);
  EXPECT_EQ(nes_kb_name_to_scancode(""), 0);
}

TEST(GbBinds, OneKeyOneBindingAndRewritesInPlace) {
  TempDir dir;
  const std::string path = dir.file("runtime_prefs.ini");
  // Both lines claim scancode 82, which is also up's default. Button 4 (a) keeps it and button 0
  // (up) ends with no key.
  psx_test_write_file(path, "volume=3\nkeyboard.a.0=key:82\n  keyboard.up.0 = key:82\n");
  rui_gb_binds_init(path.c_str());
  EXPECT_EQ(rui_gb_binds_get_slot(path.c_str(), 4, 0), 82);
  EXPECT_EQ(rui_gb_binds_get_slot(path.c_str(), 0, 0), 0);
  rui_gb_binds_reset(path.c_str());
  rui_gb_binds_set(path.c_str(), 2, 29);  // Z moves from a to left
  EXPECT_EQ(rui_gb_binds_get(path.c_str(), 2), 29);
  EXPECT_EQ(rui_gb_binds_get(path.c_str(), 4), 0);
  // 512 is SDL_NUM_SCANCODES, one past the last valid scancode, so the call must change nothing.
  rui_gb_binds_set(path.c_str(), 2, 512);
  EXPECT_EQ(rui_gb_binds_get(path.c_str(), 2), 29);
  const auto lines = psx_test_lines(psx_test_read_text(path));
  // One volume line plus two slots for each of the eight buttons makes 17.
  ASSERT_GE(lines.size(), 17u);
  EXPECT_EQ(lines[0], "volume=3");
  EXPECT_EQ(lines[1], "keyboard.a.0=none");
  // The indented line with spaces around "=" was recognised as this key and replaced where it
  // stood, not duplicated further down.
  EXPECT_EQ(lines[2], "keyboard.up.0=key:82");
  EXPECT_TRUE(has(psx_test_read_text(path), "keyboard.left.0=key:29\n"));
  EXPECT_TRUE(has(psx_test_read_text(path), "keyboard.start.1=none\n"));
}

TEST(N64Binds, FileFormatSlotsAndLabels) {
  TempDir dir;
  const std::string path = dir.file("input.cfg");
  psx_test_write_file(path, "kb.A.0=key:4\nkb.A.1=key:20\npad.B.1=button:3\npad.B.0=button:2\nkb.L.0 = key:9\n");
  rui_n64_binds_init(path.c_str());
  int kind, value;
  rui_n64_binds_get(path.c_str(), 0, 0, 1, &kind, &value);
  // Packs two results into one check: kind 1 (a key) and value 20 give 1020. L defaults to 20 as
  // well, so this store, unlike the Game Boy's, lets two buttons share a key.
  EXPECT_EQ(kind * 1000 + value, 1020);
  rui_n64_binds_get(path.c_str(), 1, 1, 1, &kind, &value);
  EXPECT_EQ(kind, 0);  // slot 0 after slot 1 clears it
  rui_n64_binds_get(path.c_str(), 0, 8, 0, &kind, &value);
  EXPECT_EQ(value, 20);  // spaces around "=": ignored, the default stays
  // Kind 0 clears slot 0 of START. Slot 1 keeps its key 88, and the init below must read "none"
  // back as unbound instead of restoring the default.
  rui_n64_binds_set(path.c_str(), 0, 3, 0, 0, 0);
  const std::string text = psx_test_read_text(path);
  EXPECT_EQ(text.rfind("# Zorvanite input bindings", 0), 0u);
  EXPECT_TRUE(has(text, "\nkb.START.0=none\nkb.START.1=key:88\n"));
  EXPECT_TRUE(has(text, "\npad.Z.0=axis+:4\n"));
  rui_n64_binds_init(path.c_str());
  rui_n64_binds_get(path.c_str(), 0, 3, 0, &kind, &value);
  EXPECT_EQ(kind, 0);
  char label[32];
  rui_n64_binds_label(3, 1, label, sizeof label);
  EXPECT_STREQ(label, "L-Stick Down");
  // Kind 2 is a pad button; a number without a name of its own falls back to the plain word.
  rui_n64_binds_label(2, 20, label, sizeof label);
  EXPECT_STREQ(label, "Button");
}

TEST(GenesisBinds, OwnSectionOnlyAndPadValues) {
  TempDir dir;
  const std::string path = dir.file("settings.ini");
  const std::string before = "[video]\nscale = 2\n\n[input.p1]\nkey.Up = 82\npad.B = axis:2:-\npad.A = none\n";
  psx_test_write_file(path, before);
  rui_genesis_binds_init(path.c_str());
  int kind, control, direction;
  rui_genesis_binds_get_pad(path.c_str(), 0, 5, &kind, &control, &direction);
  // Kind 2, control 2 and direction -1 give 200 + 20 - 1 = 219, matching "axis:2:-".
  EXPECT_EQ(kind * 100 + control * 10 + direction, 219);
  rui_genesis_binds_get_pad(path.c_str(), 0, 4, &kind, &control, &direction);
  EXPECT_EQ(kind, 0);
  rui_genesis_binds_set_key(path.c_str(), 1, gen_button_by_name("Mode"), 30);
  const std::string after = psx_test_read_text(path);
  // Editing the second player appends a whole [input.p2] section filled with defaults and leaves
  // the earlier text, including the partial first section, as it was.
  ASSERT_EQ(after.rfind(before + "\n[input.p2]\nkey.Up = 12\n", 0), 0u);
  EXPECT_TRUE(has(after, "key.Mode = 30\npad.Up = button:11\n"));
  rui_genesis_binds_set_key(path.c_str(), 0, 0, 26);
  const std::string p1 = psx_test_read_text(path);
  // Up is replaced in place, the user's pad lines keep their position, and missing keys are added
  // at the end of the section, before the next header.
  EXPECT_TRUE(has(p1, "[input.p1]\nkey.Up = 26\npad.B = axis:2:-\npad.A = none\nkey.Down = 81\n"));
  EXPECT_EQ(gen_button_by_name("mode"), -1);
}

TEST(GenericBinds, FileAndMask) {
  TempDir dir;
  // This file is never created; its path just tells the store which folder keybinds.ini belongs
  // in.
  const std::string source = dir.file("game.sfc");
  // The bindings live outside any object, so both players are reset to keep another test's keys
  // out of the default file.
  varnui_keybinds_reset_player(1);
  varnui_keybinds_reset_player(2);
  varnui_keybinds_init(source.c_str());
  const std::string text = psx_test_read_text(dir.file("keybinds.ini"));
  EXPECT_EQ(text.rfind("# Controller Keybinds\n", 0), 0u);
  EXPECT_TRUE(has(text, "[player1]\na       = X\nb       = Z\n"));
  EXPECT_TRUE(has(text, "l3      = None\n"));
  uint8_t keys[SDL_NUM_SCANCODES] = {};
  keys[SDL_SCANCODE_RETURN] = 1;
  // Return alone is held, so the mask has the single bit 8 set: 1 << 8 = 256.
  EXPECT_EQ(varnui_keybinds_read_player(keys, 1), 256);
  // Section names must match exactly, so Q never reaches player 1, while the key "A" and the value
  // "tab" are accepted in either case.
  psx_test_write_file(dir.file("keybinds.ini"), "[Player1]\na = Q\n[player2]\nA = tab\n");
  varnui_keybinds_init(source.c_str());
  EXPECT_EQ(varnui_keybinds_get_button(1, 0), SDL_SCANCODE_X);
  EXPECT_EQ(varnui_keybinds_get_button(2, 0), SDL_SCANCODE_TAB);
}

TEST(ConsoleBindModel, LabelsAndEditsReachTheProfilesStore) {
  TempDir dir;
  const std::string binds = dir.file("settings.ini");
  VarnLauncherCGameInfo game{};
  game.system_name = "GENESIS";
  // The struct holds a bare pointer into the string, so binds has to outlive its use.
  game.keybinds_path = binds.c_str();
  std::unique_ptr<LauncherModel> m(new LauncherModel);
  launcher_model_init(m.get(), nullptr, &game, nullptr);
  ASSERT_STREQ(m->profile->id, "genesis");
  launcher_binds_load(m.get(), nullptr, binds.c_str());
  EXPECT_STREQ(m->key_label[4][0], "Z");
  EXPECT_STREQ(m->pad_label[4], "b");
  launcher_binds_set_button(m.get(), 1, 4, SDL_SCANCODE_Q);
  EXPECT_STREQ(m->key_label[4][0], "Q");
  EXPECT_TRUE(has(psx_test_read_text(binds), "key.A = 20\n"));
  // Kind 2, axis 1, direction -1: SDL's axis 1 is the left stick's vertical one, hence the label
  // "lefty-".
  launcher_binds_set_pad_button(m.get(), 1, 4, 2, 1, -1);
  EXPECT_STREQ(m->pad_label[4], "lefty-");
  launcher_binds_reset_player(m.get(), 1);
  EXPECT_STREQ(m->key_label[4][0], "Z");
  EXPECT_TRUE(has(psx_test_read_text(binds), "pad.A = button:1\n"));
}

TEST(ConsoleBindModel, N64FieldsAndNesCameraKeys) {
  TempDir dir;
  const std::string cfg = dir.file("input.cfg");
  VarnLauncherCGameInfo game{};
  game.system_name = "NINTENDO 64";
  game.keybinds_path = cfg.c_str();
  std::unique_ptr<LauncherModel> m(new LauncherModel);
  launcher_model_init(m.get(), nullptr, &game, nullptr);
  launcher_binds_load(m.get(), nullptr, cfg.c_str());
  EXPECT_STREQ(m->key_label[0][0], "X");
  launcher_binds_set_button(m.get(), 1, 0, SDL_SCANCODE_B);
  EXPECT_STREQ(m->key_label[0][0], "B");
  // Set before the field edit below, which must still leave the keyboard line at key:5 (B) and
  // write slot 1 of the pad line.
  m->settings.source[0] = 2;
  launcher_binds_set_field(m.get(), 1, 0, 1, 2, 3);  // a pad button goes to the pad device
  EXPECT_TRUE(has(psx_test_read_text(cfg), "\nkb.A.0=key:5\n"));
  EXPECT_TRUE(has(psx_test_read_text(cfg), "\npad.A.1=button:3\n"));

  const std::string keys = dir.file("keybinds.ini");
  game.system_name = "NINTENDO";
  game.keybinds_path = keys.c_str();
  // The same model is initialised again for another system, so its labels must now come from the
  // NES file.
  launcher_model_init(m.get(), nullptr, &game, nullptr);
  launcher_binds_load(m.get(), nullptr, keys.c_str());
  EXPECT_STREQ(m->camera_label[0], "Keypad 8");
  launcher_binds_set_camera(m.get(), 0, SDL_SCANCODE_I);
  EXPECT_STREQ(m->camera_label[0], "I");
  EXPECT_TRUE(has(psx_test_read_text(keys), "look_up = I\n"));
  launcher_binds_reset_camera(m.get());
  EXPECT_STREQ(m->camera_label[0], "Keypad 8");
  // Takes neither model nor path, yet the NES file changes: it relies on the load above having
  // chosen the store.
  launcher_binds_set_zapper(0, 1);
  EXPECT_TRUE(has(psx_test_read_text(keys), "[zapper]\n"));
  EXPECT_TRUE(has(psx_test_read_text(keys), "mouse = false\n"));
}
