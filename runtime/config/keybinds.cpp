// Keyboard binds and keybinds.ini.
#include "runtime/config/keybinds.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/config/config_text.h"
#include "runtime/platform/plat_files.h"
#include "runtime/platform/sdl/plat_sdl_input.h"

namespace {

struct KeybindButton {
  const char *name;
  const char *label;
  uint16_t mask;  // the control's bit in the active-low button word; 0 for stick directions
};

// The position in this table is the control number used in every KeybindRow. The first 16 entries
// are pad buttons with a mask and the last 8 are stick directions, so a new entry in between would
// shift existing rows.
const KeybindButton s_buttons[kKeybindButtons] = {
    {"up", "Up", 0x0010},
    {"down", "Down", 0x0040},
    {"left", "Left", 0x0080},
    {"right", "Right", 0x0020},
    {"cross", "Cross (X)", 0x4000},
    {"circle", "Circle (O)", 0x2000},
    {"square", "Square", 0x8000},
    {"triangle", "Triangle", 0x1000},
    {"l1", "L1", 0x0400},
    {"r1", "R1", 0x0800},
    {"l2", "L2", 0x0100},
    {"r2", "R2", 0x0200},
    {"l3", "L3 (stick)", 0x0002},
    {"r3", "R3 (stick)", 0x0004},
    {"start", "Start", 0x0008},
    {"select", "Select", 0x0001},
    {"ls_up", "L-Stick Up", 0},
    {"ls_down", "L-Stick Down", 0},
    {"ls_left", "L-Stick Left", 0},
    {"ls_right", "L-Stick Right", 0},
    {"rs_up", "R-Stick Up", 0},
    {"rs_down", "R-Stick Down", 0},
    {"rs_left", "R-Stick Left", 0},
    {"rs_right", "R-Stick Right", 0},
};

enum { kUp = 0, kDown, kLeft, kRight, kLsUp = 16, kLsDown, kLsLeft, kLsRight, kRsUp, kRsDown, kRsLeft, kRsRight };

// The arrow keys drive both the D-pad and the left stick.
const KeybindRow kDefaultRow = {{82, 81, 80, 79, 27, 22, 29, 4, 20, 26, 8, 21, 23, 28, 40, 229, 82, 81, 80, 79}};

}  // namespace

static KeybindRow s_binds[kKeybindPlayers] = {kDefaultRow, kDefaultRow, kDefaultRow, kDefaultRow, kDefaultRow};
static KeybindRow s_alt_binds[kKeybindPlayers];
// While s_session_active is set for a player, this row replaces both that player's primaries and
// alternates. It is never written to keybinds.ini or returned by the getters.
static KeybindRow s_session_binds[kKeybindPlayers];
static bool s_session_active[kKeybindPlayers];
// Indexed by key or mouse code, not by control, so one flag silences every ini bind of the player
// that uses the code.
static bool s_suppressed[kKeybindPlayers][kKeybindCodeLimit];
static std::string s_ini_path;

// keybinds.ini is a few kilobytes; anything far larger is not read.
static constexpr uint64_t kKeybindsIniCap = 1u << 20;

static bool valid_player(int player) { return player >= 1 && player <= kKeybindPlayers; }
static bool valid_control(int control) { return control >= 0 && control < kKeybindButtons; }
static bool valid_code(int code) { return code >= 1 && code < kKeybindCodeLimit; }

static std::string trim(const std::string &s) { return PSXVarnV4::trim_chars(s, " \t\r\n\f\v"); }

// SDL finds a name by comparing it with each of its five hundred; a file names the same
// few keys again and again, so the answers are kept (a few hundred at most).
static int lookup_scancode(const char *name);

// Failures are remembered as 0 as well. The cache compares spelling exactly, so "Tab" and "tab"
// take two entries; at 512 entries new names are still answered but no longer stored.
int name_to_scancode(const char *name) {
  if (!name || !*name) return 0;
  static std::unordered_map<std::string, int> s_known;
  const auto it = s_known.find(name);
  if (it != s_known.end()) return it->second;
  const int code = lookup_scancode(name);
  if (s_known.size() < 512) s_known.emplace(name, code);
  return code;
}

// SDL is asked first, so an alias applies only to a name SDL does not know. Mouse codes follow
// SDL's button order left, middle, right, which is why "rmb" is 515 and not 514.
static int lookup_scancode(const char *name) {
  int sdl = plat_sdl_scancode_from_name(name);
  if (sdl) return sdl;
  static const struct {
    const char *name;
    int code;
  } kAliases[] = {
      {"enter", 40},       {"return", 40},      {"tab", 43},          {"space", 44},      {"lshift", 225},
      {"rshift", 229},     {"lctrl", 224},      {"rctrl", 228},       {"lalt", 226},      {"ralt", 230},
      {"backslash", 49},   {"esc", 41},         {"escape", 41},       {"backspace", 42},  {"none", 0},
      {"mouse1", 513},     {"mouse2", 514},     {"mouse3", 515},      {"mouse4", 516},    {"mouse5", 517},
      {"lmb", 513},        {"mouse left", 513}, {"mmb", 514},         {"mouse middle", 514},
      {"rmb", 515},        {"mouse right", 515}, {"mouse x1", 516},   {"mouse x2", 517},
      // The comma keys are written by these names: their own names hold the value separator.
      {"comma", 54},       {"keypad comma", 133},
  };
  std::string key = PSXVarnV4::ascii_lower(std::string(name).substr(0, 31));
  for (const auto &a : kAliases)
    if (key == a.name) return a.code;
  return 0;
}

// write_ini stores these names, so a name has to lead back to its code through name_to_scancode:
// 514 gives "Mouse2", which the alias table turns into 514 again. Zero, negative and nameless
// codes become "None", which reads as 0.
std::string psx_keybinds_code_name(int code) {
  if (code >= kKeybindMouseFirst && code < kKeybindCodeLimit) return "Mouse" + std::to_string(code - 512);
  if (code == 54) return "Comma";
  if (code == 133) return "Keypad Comma";
  std::string n = code > 0 ? plat_sdl_scancode_name(code) : std::string();
  return n.empty() ? "None" : n;
}

static int write_ini() {
  static const char *const kHeader[] = {
      "# PSXVarn Keyboard Keybinds (keyboard -> DualShock).",
      "# Edit values and restart, or rebind live in the launcher's Controls page.",
      "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,",
      "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,",
      "# Backspace, Escape, Backslash. Use \"None\" to leave an input unbound.",
      "# Mouse buttons also bind: Mouse1 (left), Mouse2 (middle), Mouse3 (right),",
      "# Mouse4/Mouse5 (side); aliases LMB, MMB, RMB.",
      "# Each input accepts an optional SECOND binding after a comma - both",
      "# assert the input:  cross = X, Mouse1",
      "#",
      "# Buttons: up/down/left/right, cross/circle/square/triangle, l1/r1/l2/r2,",
      "# l3/r3 (stick clicks), start/select. ls_* / rs_* are the left/right",
      "# analog-stick DIRECTIONS driven from the keyboard (analog pad modes).",
      "#",
      "# Every player slot defaults to the same keyboard map. Rebind per slot",
      "# for simultaneous multi-keyboard play (route a port to \"Keyboard\").",
  };
  std::string text;
  for (const char *l : kHeader) text += std::string(l) + "\n";
  text += "\n";
  char line[256];
  for (int p = 0; p < kKeybindPlayers; p++) {
    text += "[player" + std::to_string(p + 1) + "]\n";
    for (int c = 0; c < kKeybindButtons; c++) {
      // The comma appears only with an alternate. A control with just an alternate is written as
      // "None, Mouse1", which keeps Mouse1 in second place on the next read.
      int alt = s_alt_binds[p].codes[c];
      if (alt)
        std::snprintf(line, sizeof line, "%-9s = %s, %s\n", s_buttons[c].name, psx_keybinds_code_name(s_binds[p].codes[c]).c_str(),
                      psx_keybinds_code_name(alt).c_str());
      else
        std::snprintf(line, sizeof line, "%-9s = %s\n", s_buttons[c].name, psx_keybinds_code_name(s_binds[p].codes[c]).c_str());
      text += line;
    }
    text += "\n";
  }
  if (!plat_write_file_atomic(s_ini_path, text, nullptr)) return 0;
  std::printf("[Keybinds] Wrote %s\n", s_ini_path.c_str());
  return 1;
}

// Before psx_keybinds_init has set the path, the file goes to the current directory, and later
// saves use the same relative name until init runs.
int psx_keybinds_save() {
  if (s_ini_path.empty()) s_ini_path = "keybinds.ini";
  return write_ini();
}

void psx_keybinds_init(const char *base) {
  s_ini_path = PSXVarnV4::file_beside(base, "keybinds.ini");
  plat_remove_stale_temps(s_ini_path);  // left by a save that was killed part-way
  std::vector<uint8_t> bytes;
  if (!plat_read_file(s_ini_path, &bytes, nullptr, kKeybindsIniCap)) {
    write_ini();
    return;
  }
  int player = 0;  // 1..5 inside a [playerN] section
  // Lines as a reader with a 256-byte buffer hands them over.
  for (const std::string &raw : PSXVarnV4::text_lines(std::string(bytes.begin(), bytes.end()), 255)) {
    std::string line = trim(raw);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      std::string name = line.substr(1, line.find(']') == std::string::npos ? std::string::npos : line.find(']') - 1);
      // Reset for every header, so lines under "[player9]", "[Player1]" or any other unmatched
      // name are skipped instead of landing in the previous player's row.
      player = 0;
      if (name.rfind("player", 0) == 0) {
        long n = std::strtol(name.c_str() + 6, nullptr, 10);
        if (n >= 1 && n <= kKeybindPlayers) player = (int)n;
      }
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string::npos || !player) continue;
    std::string key = PSXVarnV4::ascii_lower(trim(line.substr(0, eq)));
    std::string value = trim(line.substr(eq + 1));
    size_t comma = value.find(',');
    std::string primary = trim(value.substr(0, comma));
    for (int c = 0; c < kKeybindButtons; c++)
      if (key == s_buttons[c].name) {
        // An unknown key name gives 0 and unbinds the control, and a line with one name clears any
        // earlier alternate. Controls the file leaves out keep what they held before the load.
        s_binds[player - 1].codes[c] = name_to_scancode(primary.c_str());
        s_alt_binds[player - 1].codes[c] =
            comma == std::string::npos ? 0 : name_to_scancode(trim(value.substr(comma + 1)).c_str());
      }
  }
  // A player whose primaries are all 0 gets the default row back, while a single bound primary is
  // enough to leave the others unbound. Alternates neither count here nor change.
  for (KeybindRow &row : s_binds) {
    bool any = false;
    for (int32_t code : row.codes) any |= code != 0;
    if (!any) row = kDefaultRow;
  }
  std::printf("[Keybinds] Loaded %s\n", s_ini_path.c_str());
}

// Tests the range before indexing, because session rows are stored without a check. Codes outside
// the keyboard and mouse ranges, 0 among them, read as not pressed; the first mouse code reads bit
// 0 of the button mask.
static bool pressed(int code, const uint8_t *state, uint32_t mouse) {
  if (code >= 1 && code < kPlatScancodeCount) return state[code] != 0;
  if (code >= kKeybindMouseFirst && code < kKeybindCodeLimit) return (mouse >> (code - kKeybindMouseFirst)) & 1;
  return false;
}

// A suppressed code never counts; releasing its key ends the suppression.
static bool counts(int p, int code, const uint8_t *state, uint32_t mouse) {
  if (!valid_code(code)) return false;
  bool down = pressed(code, state, mouse);
  // The poll that finds the key up clears the flag and still answers false; the next press counts.
  // So a key held down when suppressed stays silent until it has been let go once.
  if (s_suppressed[p][code]) {
    if (!down) s_suppressed[p][code] = false;
    return false;
  }
  return down;
}

static bool held(int p, int control, const uint8_t *state, uint32_t mouse) {
  // A session row has no alternates and passes by suppression altogether.
  if (s_session_active[p]) return pressed(s_session_binds[p].codes[control], state, mouse);
  // Both are asked: each may end its own code's suppression.
  const bool primary = counts(p, s_binds[p].codes[control], state, mouse);
  const bool alternate = counts(p, s_alt_binds[p].codes[control], state, mouse);
  return primary || alternate;
}

// Active low: 0xFFFF is nothing pressed, and up with cross gives 0xFFFF & ~0x0010 & ~0x4000 =
// 0xBFEF. The -1 for a null state or bad player cannot be mistaken for a word, which lies in
// 0..0xFFFF.
int psx_keybinds_pad_word(const uint8_t *state, int player) {
  if (!state || !valid_player(player)) return -1;
  uint32_t mouse = plat_sdl_mouse_buttons();
  int word = 0xFFFF;
  for (int c = 0; c < 16; c++)
    if (held(player - 1, c, state, mouse)) word &= ~s_buttons[c].mask;
  return word;
}

// Writes only the axes whose directions are held, so the caller must fill in rest values
// beforehand. Opposites are not averaged: left writes 0, then right writes 255 and wins, and
// likewise down over up.
void psx_keybinds_sticks(const uint8_t *state, int player, uint8_t axes[4]) {
  if (!state || !axes || !valid_player(player)) return;
  uint32_t mouse = plat_sdl_mouse_buttons();
  static const struct {
    int control, axis;
    uint8_t value;
  } kDirections[] = {{kLsLeft, 0, 0},   {kLsRight, 0, 255}, {kLsUp, 1, 0},   {kLsDown, 1, 255},
                     {kRsLeft, 2, 0},   {kRsRight, 2, 255}, {kRsUp, 3, 0},   {kRsDown, 3, 255}};
  for (const auto &d : kDirections)
    if (held(player - 1, d.control, state, mouse)) axes[d.axis] = d.value;
}

int psx_keybinds_dpad_active(const uint8_t *state, int player) {
  if (!state || !valid_player(player)) return 0;
  uint32_t mouse = plat_sdl_mouse_buttons();
  for (int c : {kUp, kDown, kLeft, kRight})
    if (held(player - 1, c, state, mouse)) return 1;
  return 0;
}

void psx_keybinds_host_keys(const uint8_t *state, uint8_t out[512]) {
  if (!out) return;
  if (!state) {
    std::memset(out, 0, kPlatScancodeCount);
    return;
  }
  std::memcpy(out, state, kPlatScancodeCount);
  // Only player 1's suppressed keys are blanked. The flags are read here, not cleared; that
  // happens in counts, when the binds are polled.
  for (int code = 1; code < kPlatScancodeCount; code++)
    if (s_suppressed[0][code]) out[code] = 0;
}

// Takes a code, not a control number. The flag ends by itself only when an ini bind of that player
// using the code is polled with the key up; a code the player has not bound stays flagged until
// psx_keybinds_release_control.
void psx_keybinds_suppress_control(int player, int code) {
  if (valid_player(player) && valid_code(code)) s_suppressed[player - 1][code] = true;
}

void psx_keybinds_release_control(int player, int code) {
  if (valid_player(player) && valid_code(code)) s_suppressed[player - 1][code] = false;
}

int psx_keybinds_control_suppressed(int player, int code) {
  return valid_player(player) && valid_code(code) && s_suppressed[player - 1][code];
}

// The row is copied, so the caller's array may go afterwards; it must hold as many codes as a
// KeybindRow. The codes are stored unchecked, and pressed ignores those beyond its ranges.
int psx_keybinds_set_session_player(int player, const int32_t *row) {
  if (!valid_player(player) || !row) return 0;
  std::memcpy(s_session_binds[player - 1].codes, row, sizeof s_session_binds[0].codes);
  s_session_active[player - 1] = true;
  return 1;
}

// Lowering the flags is enough: held goes back to the ini binds, and the old rows are not read
// until set again.
void psx_keybinds_clear_session_players() {
  for (bool &a : s_session_active) a = false;
}

const KeybindRow *psx_keybinds_get() { return s_binds; }

int psx_keybinds_button_count() { return kKeybindButtons; }

const char *psx_keybinds_button_name(int i) { return valid_control(i) ? s_buttons[i].name : ""; }

const char *psx_keybinds_button_label(int i) { return valid_control(i) ? s_buttons[i].label : ""; }

int psx_keybinds_get_button(int player, int control) {
  return valid_player(player) && valid_control(control) ? s_binds[player - 1].codes[control] : 0;
}

// Takes a code off every primary and alternate of the player except the one being set.
static void unbind_elsewhere(int p, int code, int32_t *keep) {
  // The kept slot is told apart by address, not value. Giving cross the code 82 clears it from
  // both up and ls_up of the default row.
  for (KeybindRow *row : {&s_binds[p], &s_alt_binds[p]})
    for (int32_t &c : row->codes)
      if (c == code && &c != keep) c = 0;
}

// Changes memory only; psx_keybinds_save writes the file. Choosing the control's own alternate as
// primary moves it, since the alternate slot is cleared. The code is stored without a range check,
// and 0 unbinds.
void psx_keybinds_set_button(int player, int control, int code) {
  if (!valid_player(player) || !valid_control(control)) return;
  int32_t *slot = &s_binds[player - 1].codes[control];
  if (code) unbind_elsewhere(player - 1, code, slot);
  *slot = code;
}

// A bad player reads player 1's alternates here, while psx_keybinds_get_button answers 0.
int psx_keybinds_get_button_alt(int player, int control) {
  if (!valid_control(control)) return 0;
  return s_alt_binds[valid_player(player) ? player - 1 : 0].codes[control];
}

void psx_keybinds_set_button_alt(int player, int control, int code) {
  // A bad player is ignored, as for the primary: writing player 1's row instead would
  // silently rebind someone else.
  if (!valid_player(player) || !valid_control(control)) return;
  int32_t *slot = &s_alt_binds[player - 1].codes[control];
  if (code) unbind_elsewhere(player - 1, code, slot);
  *slot = code;
}

// Leaves the player's session row and suppressed codes alone, and the file until the next save.
void psx_keybinds_reset_player(int player) {
  if (!valid_player(player)) return;
  s_binds[player - 1] = kDefaultRow;
  s_alt_binds[player - 1] = KeybindRow{};
}
