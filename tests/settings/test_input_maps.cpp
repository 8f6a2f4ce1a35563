// Host hotkeys (config.ini [KeyMap]) and keyboard binds (keybinds.ini): loading,
// matching, labels, round trips and the pad word computed from a key state.
#include <fstream>

#include "runtime/config/host_keymap.h"
#include "runtime/config/keybinds.h"
#include "tests/settings/settings_test_files.h"
#include "tests/support/test_support.h"

// Returning a std::string lets labels be compared by value. It relies on host_keymap_label giving
// a string, not null, even for an action out of range such as 11.
static std::string label(int action) {
  char buf[64];
  return host_keymap_label(action, buf, sizeof buf);
}

// Printable keys use their lower-case ASCII code. Other keys are bit 30 plus the scancode: F8 has
// scancode 65, which is 0x41, hence 0x40000041.
constexpr int32_t kReturn = 0x0D, kF = 0x66, kTab = 0x09, kF8 = 0x40000041;
// Left and right Alt are separate bits, while a binding just says Alt, so the matcher has to
// accept either one.
constexpr int32_t kLAlt = 0x0100, kRAlt = 0x0200, kLCtrl = 0x0040, kLShift = 0x0001, kNumLock = 0x1000;

// The key map is one table for the whole process. TearDown puts the defaults back so that bindings
// loaded by one test do not reach the next.
class HostKeymap : public ::testing::Test {
 protected:
  void TearDown() override { host_keymap_load(nullptr); }
  void load(const std::string &text) {
    put(dir.file("config.ini"), text);
    host_keymap_load(dir.file("config.ini").c_str());
  }
  TempDir dir;
};

TEST_F(HostKeymap, DefaultsWithoutAFile) {
  host_keymap_load(nullptr);
  EXPECT_TRUE(host_keymap_match(kHostKeyTurbo, kTab, 0));
  // The event form takes the key code, the scancode and the modifier state. Fullscreen has two
  // default bindings, and either one matches.
  EXPECT_TRUE(host_keymap_match_event(kHostKeyFullscreen, kReturn, 40, kLAlt));
  EXPECT_TRUE(host_keymap_match_event(kHostKeyFullscreen, kF, 9, kLCtrl));
  // F alone belongs to this action and Ctrl+F to fullscreen, so modifiers must agree exactly or
  // one key press would trigger both.
  EXPECT_TRUE(host_keymap_match(kHostKeyDisplayPerf, kF, 0));
  EXPECT_TRUE(host_keymap_match(kHostKeyOpenLauncher, 0x40000043, 0));
  // The label shows the first binding; Ctrl+F, the second one, does not appear.
  EXPECT_EQ(label(kHostKeyFullscreen), "Alt+RETURN");
  EXPECT_EQ(label(kHostKeyVolumeUp), "KEYPAD +");
  EXPECT_EQ(label(kHostKeyCaptureMark), "Ctrl+M");
  EXPECT_EQ(label(kHostKeyRewind), "F8");
  host_keymap_load(dir.file("absent.ini").c_str());
  EXPECT_TRUE(host_keymap_match(kHostKeyTurbo, kTab, 0));
}

TEST_F(HostKeymap, FileBindingsUnbindingAndSections) {
  // The text mixes a lower-case section name, carriage returns and leading blanks, none of which
  // may keep a binding from being read.
  load("; comment\n"
       "Turbo = F1\n"  // before any section: ignored
       "[Other]\nRewind = F2\n"
       "[keymap]\r\n"
       "  Fullscreen = Alt+Return\r\n"
       "Turbo = None\n"
       "SaveStateMenu = (unbound)\n"
       "rewind = ctrl+alt+f\n"
       "VolumeUp = Shift+/, Nosuchkey, F3, F4, F5, F6\n"
       "Nonsense = F9\n"
       "Scanlines\n");
  EXPECT_TRUE(host_keymap_match_event(kHostKeyFullscreen, kReturn, 40, kLAlt));
  // Right Alt satisfies Alt, and Num Lock is left out of the comparison. An extra Ctrl, on the
  // next line, does count and spoils the match.
  EXPECT_TRUE(host_keymap_match_event(kHostKeyFullscreen, kReturn, 40, kRAlt | kNumLock));
  EXPECT_FALSE(host_keymap_match_event(kHostKeyFullscreen, kReturn, 40, kLAlt | kLCtrl));
  EXPECT_FALSE(host_keymap_match_event(kHostKeyFullscreen, kReturn, 40, 0));
  EXPECT_FALSE(host_keymap_match_event(kHostKeyFullscreen, kF, 9, kLCtrl));  // the file replaced both defaults
  // Turbo = None: no key at all; an unbound action has an empty label, not its default.
  EXPECT_FALSE(host_keymap_match(kHostKeyTurbo, kTab, 0));
  EXPECT_EQ(label(kHostKeyTurbo), "");
  EXPECT_EQ(label(kHostKeySaveStateMenu), "");
  EXPECT_TRUE(host_keymap_match(kHostKeyRewind, kF, kLCtrl | kLAlt));
  EXPECT_FALSE(host_keymap_match(kHostKeyRewind, kF8, 0));
  // The label has its own spelling of modifiers and key, whatever the case used in the file.
  EXPECT_EQ(label(kHostKeyRewind), "Ctrl+Alt+F");
  // An unknown key is dropped; four bindings at most.
  EXPECT_EQ(label(kHostKeyVolumeUp), "Shift+SLASH");
  // The unknown key takes no slot: Shift+/, F3, F4 and F5 fill the four, and F6 is the fifth and
  // is lost. Had Nosuchkey counted, F5 would be missing as well.
  EXPECT_TRUE(host_keymap_match(kHostKeyVolumeUp, 0x4000003C /* F3 */, 0));
  EXPECT_TRUE(host_keymap_match(kHostKeyVolumeUp, 0x4000003E /* F5 */, 0));
  EXPECT_FALSE(host_keymap_match(kHostKeyVolumeUp, 0x4000003F /* F6 */, 0));
  // Lines the map does not understand leave their actions at the defaults.
  EXPECT_TRUE(host_keymap_match(kHostKeyScanlines, 0x4000003F, 0));
  EXPECT_TRUE(host_keymap_match(kHostKeyTurboToggle, 0x40000042, 0));
}

TEST_F(HostKeymap, SectionNameMustBeExactlyKeyMap) {
  // A name that merely begins with KeyMap is another section, so Turbo keeps Tab. Case does not
  // matter, as the second load shows.
  load("[KeyMap2]\nTurbo = F1\n");
  EXPECT_TRUE(host_keymap_match(kHostKeyTurbo, kTab, 0));
  load("[KEYMAP]\nTurbo = F1\n");
  EXPECT_FALSE(host_keymap_match(kHostKeyTurbo, kTab, 0));
}

TEST_F(HostKeymap, EventScancodeHeldAndLabels) {
  load("[KeyMap]\nRewind = Shift+F8\nDisplayPerf = Ctrl+Shift+/\nScanlines = Keypad Enter\n");
  // Scancode 0 matches by key code only; a positive scancode may match alone.
  EXPECT_TRUE(host_keymap_match_event(kHostKeyRewind, kF8, 0, kLShift));
  // 65 is the scancode of F8, so the binding is found although the key code 12345 belongs to
  // nothing bound here.
  EXPECT_TRUE(host_keymap_match_event(kHostKeyRewind, 12345, 65, kLShift));
  EXPECT_FALSE(host_keymap_match_event(kHostKeyRewind, 12345, 0, kLShift));
  // The key state is indexed by scancode, not by key code, so F8 is entry 65. Modifiers are not
  // read from it but passed separately.
  uint8_t keys[512] = {};
  keys[65] = 1;
  EXPECT_TRUE(host_keymap_down(kHostKeyRewind, keys, kLShift));
  EXPECT_FALSE(host_keymap_down(kHostKeyRewind, keys, 0));
  EXPECT_FALSE(host_keymap_down(kHostKeyRewind, nullptr, kLShift));
  // Valid actions run from 0 to 10, so 11 and -1 are the nearest values outside on either side.
  EXPECT_FALSE(host_keymap_match(11, kF8, 0));
  EXPECT_FALSE(host_keymap_match(-1, kF8, 0));
  EXPECT_EQ(label(kHostKeyDisplayPerf), "Ctrl+Shift+SLASH");
  EXPECT_EQ(label(kHostKeyScanlines), "KEYPAD ENTER");
  EXPECT_EQ(label(11), "");
  // Six bytes hold five characters and the terminator, so the label is cut after the first
  // modifier. With a null buffer the result is an empty string, not null.
  char small[6];
  EXPECT_STREQ(host_keymap_label(kHostKeyDisplayPerf, small, sizeof small), "Ctrl+");
  EXPECT_STREQ(host_keymap_label(kHostKeyDisplayPerf, nullptr, 8), "");
}

TEST_F(HostKeymap, LabelsReadBack) {
  // A label of a named key is a spelling the map reads again.
  host_keymap_load(nullptr);
  std::string file = "[KeyMap]\n";
  // The order must follow the action numbers, because the index pairs each name with label(a). A
  // name out of place would bind its action to another one's key.
  const char *names[] = {"Fullscreen", "Turbo", "VolumeUp", "VolumeDown", "DisplayPerf", "Rewind",
                         "SaveStateMenu", "Scanlines", "TurboToggle", "CaptureMark", "OpenLauncher"};
  for (int a = 0; a < kHostKeyActionCount; a++) file += std::string(names[a]) + " = " + label(a) + "\n";
  // The labels are copied before the load, since the load replaces the table they are made from.
  std::vector<std::string> before;
  for (int a = 0; a < kHostKeyActionCount; a++) before.push_back(label(a));
  load(file);
  for (int a = 0; a < kHostKeyActionCount; a++) EXPECT_EQ(label(a), before[a]) << names[a];
  EXPECT_TRUE(host_keymap_match_event(kHostKeyFullscreen, kReturn, 40, kLAlt));
  EXPECT_FALSE(host_keymap_match_event(kHostKeyFullscreen, kF, 9, kLCtrl));  // only the first binding is labelled
}

TEST_F(HostKeymap, ConfigPathChoice) {
  EXPECT_EQ(host_keymap_config_path(dir.path()), "");
  // An empty file is enough: the choice depends on the file being there, not on what it holds.
  put(dir.file("config.ini"), "");
  EXPECT_EQ(host_keymap_config_path(dir.path()), dir.file("config.ini"));
}

// ---- keyboard binds ----

enum { kUp, kDown, kLeft, kRight, kCross, kCircle, kSquare, kTriangle, kL1 = 8, kStart = 14, kLsLeft = 18 };
// Scancodes, the indices into the key state arrays below. Zero is not a key here; it stands for an
// unbound control.
constexpr int kScX = 27, kScZ = 29, kScQ = 20, kScA = 4, kScUp = 82, kScLeft = 80, kScReturn = 40;

// Binds, session seats and suppressed controls are all process-wide, so they are reset before and
// after each test. Players count from 1, controls and codes from 0.
class Keybinds : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int p = 1; p <= kKeybindPlayers; p++) psx_keybinds_reset_player(p);
    psx_keybinds_clear_session_players();
    // Suppression is kept per player and code, so every pair is released, whichever ones a test
    // left behind.
    for (int p = 1; p <= kKeybindPlayers; p++)
      for (int c = 0; c < kKeybindCodeLimit; c++) psx_keybinds_release_control(p, c);
  }
  void TearDown() override { SetUp(); }
  TempDir dir;
};

TEST_F(Keybinds, NamesAndCodes) {
  // Names are matched without regard to case, and several spellings may share a code. Mouse
  // buttons start at 513, beyond the 512 entries of a key state. Unknown names and None both give
  // 0, so a caller cannot tell them apart.
  struct Case {
    const char *name;
    int code;
  } cases[] = {{"X", 27},          {"Right Shift", 229}, {"return", 40},    {"Enter", 40},     {"LSHIFT", 225},
               {"esc", 41},        {"Backslash", 49},    {"None", 0},       {"", 0},           {"Mouse1", 513},
               {"mouse5", 517},    {"LMB", 513},         {"Mouse Middle", 514}, {"rmb", 515},  {"Mouse X2", 517},
               {"Comma", 54},      {"no such key", 0},   {"F12", 69}};
  for (const Case &c : cases) EXPECT_EQ(name_to_scancode(c.name), c.code) << c.name;
  EXPECT_EQ(name_to_scancode(nullptr), 0);
  // Control indices run from 0 to 23; 24 and -1 give an empty string rather than null.
  EXPECT_EQ(psx_keybinds_button_count(), 24);
  EXPECT_STREQ(psx_keybinds_button_name(4), "cross");
  EXPECT_STREQ(psx_keybinds_button_label(13), "R3 (stick)");
  EXPECT_STREQ(psx_keybinds_button_name(24), "");
  EXPECT_STREQ(psx_keybinds_button_label(-1), "");
}

TEST_F(Keybinds, PadWordAndSticksFromKeyState) {
  uint8_t keys[512] = {};
  // The pad word is active low: with nothing held all 16 bits are set, and a held control clears
  // its own bit.
  EXPECT_EQ(psx_keybinds_pad_word(keys, 1), 0xFFFF);
  keys[kScUp] = 1;
  keys[kScLeft] = 1;
  keys[kScX] = 1;
  keys[kScReturn] = 1;
  // Up clears 0x0010, left 0x0080, cross 0x4000 and start 0x0008, together 0x4098, which leaves
  // 0xBF67.
  EXPECT_EQ(psx_keybinds_pad_word(keys, 1), 0xFFFF & ~0x0010 & ~0x0080 & ~0x4000 & ~0x0008);
  EXPECT_EQ(psx_keybinds_dpad_active(keys, 1), 1);
  // 128 is the centre of an axis, 0 and 255 its two ends. The first pair is the left stick, the
  // second the right.
  uint8_t axes[4] = {128, 128, 128, 128};
  psx_keybinds_sticks(keys, 1, axes);  // the arrows drive the left stick too
  EXPECT_EQ(axes[0], 0);
  EXPECT_EQ(axes[1], 0);
  EXPECT_EQ(axes[2], 128);
  EXPECT_EQ(axes[3], 128);
  keys[79] = 1;  // Right with Left: right wins on X
  psx_keybinds_sticks(keys, 1, axes);
  EXPECT_EQ(axes[0], 255);
  // -1 cannot be mistaken for a pad word, which lies in 0..0xFFFF.
  EXPECT_EQ(psx_keybinds_pad_word(keys, 6), -1);
  EXPECT_EQ(psx_keybinds_pad_word(keys, 0), -1);
  EXPECT_EQ(psx_keybinds_pad_word(nullptr, 1), -1);
  uint8_t none[512] = {};
  EXPECT_EQ(psx_keybinds_dpad_active(none, 1), 0);
  psx_keybinds_sticks(keys, 9, axes);  // ignored
  psx_keybinds_sticks(nullptr, 1, axes);
}

TEST_F(Keybinds, EditingMovesACodeOffTheOtherControls) {
  // The setters keep a code on one control of a player by taking it off its former place, primary
  // or alternate. The defaults may share codes, as the arrows do between the pad and the left
  // stick.
  psx_keybinds_set_button_alt(1, kCross, kScA);  // A is triangle's primary: taken off it
  EXPECT_EQ(psx_keybinds_get_button(1, kTriangle), 0);
  EXPECT_EQ(psx_keybinds_get_button_alt(1, kCross), kScA);
  psx_keybinds_set_button_alt(1, kCircle, kScQ);
  psx_keybinds_set_button(1, kSquare, kScQ);  // Q leaves L1 and the alternate of circle
  EXPECT_EQ(psx_keybinds_get_button(1, kSquare), kScQ);
  EXPECT_EQ(psx_keybinds_get_button(1, kL1), 0);
  EXPECT_EQ(psx_keybinds_get_button_alt(1, kCircle), 0);
  EXPECT_EQ(psx_keybinds_get_button(2, kL1), kScQ);  // other players keep theirs

  // A bad player is ignored by both setters.
  int before = psx_keybinds_get_button_alt(1, kStart);
  // Players run from 1 to 5, so 0 and 6 are the first values outside. Z is the default of square;
  // had a call been accepted, it would have moved to start.
  for (int bad : {0, 6, -3}) {
    psx_keybinds_set_button_alt(bad, kStart, kScZ);
    psx_keybinds_set_button(bad, kStart, kScZ);
  }
  EXPECT_EQ(psx_keybinds_get_button_alt(1, kStart), before);
  EXPECT_EQ(psx_keybinds_get_button(1, kSquare), kScQ);
  EXPECT_EQ(psx_keybinds_get_button(1, 4), kScX);  // Z did not move anything
  EXPECT_EQ(psx_keybinds_get_button(1, kSquare), kScQ);
  EXPECT_EQ(psx_keybinds_get_button_alt(1, 24), 0);
  EXPECT_EQ(psx_keybinds_get_button(7, 0), 0);

  uint8_t keys[512] = {};
  keys[kScA] = 1;  // the alternate asserts cross
  EXPECT_EQ(psx_keybinds_pad_word(keys, 1), 0xFFFF & ~0x4000);
  // The reset restores primaries and also clears alternates, otherwise A would sit on both cross
  // and triangle.
  psx_keybinds_reset_player(1);
  EXPECT_EQ(psx_keybinds_get_button(1, kTriangle), kScA);
  EXPECT_EQ(psx_keybinds_get_button_alt(1, kCross), 0);
}

TEST_F(Keybinds, SuppressionLastsUntilRelease) {
  uint8_t keys[512] = {};
  keys[kScX] = 1;
  psx_keybinds_suppress_control(1, kScX);
  EXPECT_EQ(psx_keybinds_control_suppressed(1, kScX), 1);
  EXPECT_EQ(psx_keybinds_pad_word(keys, 1), 0xFFFF);  // held but suppressed
  uint8_t host[512];
  psx_keybinds_host_keys(keys, host);
  EXPECT_EQ(host[kScX], 0);
  keys[kScX] = 0;
  // This call is what ends the suppression: the pad word notices that the key is up. Without a
  // reading between release and the next press, X would stay muted.
  EXPECT_EQ(psx_keybinds_pad_word(keys, 1), 0xFFFF);
  EXPECT_EQ(psx_keybinds_control_suppressed(1, kScX), 0);  // released: suppression over
  keys[kScX] = 1;
  EXPECT_EQ(psx_keybinds_pad_word(keys, 1), 0xFFFF & ~0x4000);
  psx_keybinds_host_keys(nullptr, host);
  EXPECT_EQ(host[kScX], 0);
  psx_keybinds_suppress_control(1, 600);  // out of range: nothing
  EXPECT_EQ(psx_keybinds_control_suppressed(1, 600), 0);
}

TEST_F(Keybinds, SessionSeatReplacesTheBinds) {
  // One code per control, in control order. The zeros leave the other 23 controls unbound for this
  // seat.
  int32_t row[24] = {};
  row[kCross] = kScZ;
  EXPECT_EQ(psx_keybinds_set_session_player(2, row), 1);
  EXPECT_EQ(psx_keybinds_set_session_player(6, row), 0);
  EXPECT_EQ(psx_keybinds_set_session_player(2, nullptr), 0);
  uint8_t keys[512] = {};
  keys[kScX] = 1;
  // X is cross in the player's own binds, but the seat replaces them as a whole, so X does nothing
  // until the seat is cleared.
  EXPECT_EQ(psx_keybinds_pad_word(keys, 2), 0xFFFF);
  keys[kScZ] = 1;
  EXPECT_EQ(psx_keybinds_pad_word(keys, 2), 0xFFFF & ~0x4000);
  psx_keybinds_clear_session_players();
  EXPECT_EQ(psx_keybinds_pad_word(keys, 2), 0xFFFF & ~0x4000 & ~0x8000);  // X cross, Z square
}

TEST_F(Keybinds, FileReadingAndPaths) {
  // A missing file is written from the current binds.
  psx_keybinds_init((dir.path() + "/psxvarn.bin").c_str());
  ASSERT_TRUE(std::filesystem::is_regular_file(dir.file("keybinds.ini")));
  std::string written = slurp(dir.file("keybinds.ini"));
  EXPECT_EQ(written.rfind("# PSXVarn Keyboard Keybinds (keyboard -> DualShock).\n", 0), 0u);
  EXPECT_NE(written.find("\n[player1]\nup        = Up\n"), std::string::npos) << written;
  EXPECT_NE(written.find("select    = Right Shift\n"), std::string::npos);
  EXPECT_NE(written.find("rs_right  = None\n"), std::string::npos);

  put(dir.file("keybinds.ini"),
      "[player1]\n"
      "CROSS = Z\n"
      "circle = X, Mouse1\n"
      "[Player2]\n"
      "cross = Q\n"
      "[player3]\n"
      "start = None\n"
      "[player4]\n" +
          [] {
            // Naming all 24 controls as None leaves player 4 with no bind at all, which is taken
            // as a reason to use the defaults. Player 3 unbinds one control, and that is kept.
            std::string all;
            for (int c = 0; c < 24; c++) all += std::string(psx_keybinds_button_name(c)) + " = None\n";
            return all;
          }() +
          "[player9]\ncross = Q\n");
  psx_keybinds_init(dir.path().c_str());  // a folder
  EXPECT_EQ(psx_keybinds_get_button(1, kCross), kScZ);
  // The part before the comma is the primary, the part after it the alternate.
  EXPECT_EQ(psx_keybinds_get_button(1, kCircle), kScX);
  EXPECT_EQ(psx_keybinds_get_button_alt(1, kCircle), 513);
  EXPECT_EQ(psx_keybinds_get_button(2, kCross), kScX);  // [Player2] is not a player section
  EXPECT_EQ(psx_keybinds_get_button(3, kStart), 0);
  EXPECT_EQ(psx_keybinds_get_button(3, kCross), kScX);  // untouched controls keep their binds
  EXPECT_EQ(psx_keybinds_get_button(4, kCross), kScX);  // nothing bound at all: defaults
  EXPECT_EQ(psx_keybinds_get_button(4, kLsLeft), kScLeft);

  // Saving and reading again keeps every bind, alternates included.
  psx_keybinds_set_button_alt(5, kTriangle, 54);  // the comma key
  psx_keybinds_set_button(5, kStart, 517);
  ASSERT_EQ(psx_keybinds_save(), 1);
  std::string saved = slurp(dir.file("keybinds.ini"));
  EXPECT_NE(saved.find("circle    = X, Mouse1\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("triangle  = A, Comma\n"), std::string::npos) << saved;
  // These are copies because psx_keybinds_get points at the live table, which the reset and the
  // second init overwrite.
  KeybindRow primary[kKeybindPlayers];
  std::copy(psx_keybinds_get(), psx_keybinds_get() + kKeybindPlayers, primary);
  int alt[kKeybindPlayers][kKeybindButtons];
  for (int p = 0; p < kKeybindPlayers; p++)
    for (int c = 0; c < kKeybindButtons; c++) alt[p][c] = psx_keybinds_get_button_alt(p + 1, c);
  // Resetting first means that binds equal to the copies can have come from nowhere but the file.
  for (int p = 1; p <= kKeybindPlayers; p++) psx_keybinds_reset_player(p);
  psx_keybinds_init(dir.file("psxvarn.exe").c_str());
  for (int p = 0; p < kKeybindPlayers; p++)
    for (int c = 0; c < kKeybindButtons; c++) {
      EXPECT_EQ(psx_keybinds_get()[p].codes[c], primary[p].codes[c]) << p << " " << c;
      EXPECT_EQ(psx_keybinds_get_button_alt(p + 1, c), alt[p][c]) << p << " " << c;
    }
  EXPECT_EQ(slurp(dir.file("keybinds.ini")), saved);  // reading does not rewrite
}
