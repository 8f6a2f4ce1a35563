// The N64 input.cfg and the Genesis input sections of settings.ini, each in the format of
// the console runtime that reads it (the generic keybinds.ini is varnui_keybinds'). The N64
// file belongs to its store and is rewritten whole; the Genesis writer changes only the
// player's own section of a file the runtime shares with its other settings.
#include <SDL.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/stores/console_binds.h"
#include "launcher/stores/ini_edit.h"
#include "runtime/platform/plat_files.h"

namespace {

// ---- N64 ----

struct N64Bind {
  // kind indexes kN64KindText; value is the scancode, button or axis number that follows the colon
  // in the file.
  int kind, value;
};
// The position here is the input index of both default tables and of s_binds, so a reordering has
// to be made in all of them. The names are also the file's keys and are matched exactly.
const char *const kN64InputKey[18] = {"A",       "B",         "Z",        "START",   "DPAD_UP",     "DPAD_DOWN",
                                      "DPAD_LEFT", "DPAD_RIGHT", "L",      "R",       "C_UP",        "C_DOWN",
                                      "C_LEFT",  "C_RIGHT",   "STICK_UP", "STICK_DOWN", "STICK_LEFT", "STICK_RIGHT"};
const char *const kN64KindText[8] = {"none", "key", "button", "axis+", "axis-", "joybtn", "joyaxis+", "joyaxis-"};
constexpr N64Bind kNone{0, -1};
// [input][slot]
const N64Bind kN64DefaultsKb[18][2] = {
    {{1, 27}, kNone},  {{1, 29}, kNone}, {{1, 225}, {1, 44}}, {{1, 40}, {1, 88}}, {{1, 82}, kNone}, {{1, 81}, kNone},
    {{1, 80}, kNone},  {{1, 79}, kNone}, {{1, 20}, kNone},    {{1, 8}, kNone},    {{1, 12}, kNone}, {{1, 14}, kNone},
    {{1, 13}, kNone},  {{1, 15}, kNone}, {{1, 26}, kNone},    {{1, 22}, kNone},   {{1, 4}, kNone},  {{1, 7}, kNone}};
// Z is the one input with two defaults here: axes 4 and 5, which rui_n64_binds_label shows as LT
// and RT.
const N64Bind kN64DefaultsPad[18][2] = {
    {{2, 0}, kNone},  {{2, 1}, kNone},  {{3, 4}, {3, 5}}, {{2, 6}, kNone}, {{2, 11}, kNone}, {{2, 12}, kNone},
    {{2, 13}, kNone}, {{2, 14}, kNone}, {{2, 9}, kNone},  {{2, 10}, kNone}, {{4, 3}, kNone}, {{3, 3}, kNone},
    {{4, 2}, kNone},  {{3, 2}, kNone},  {{4, 1}, kNone},  {{3, 1}, kNone},  {{4, 0}, kNone}, {{3, 0}, kNone}};
// Indexed by device (0 keyboard, 1 gamepad), input and slot. One copy serves the process: the
// first call loads it from its path, and later calls use it whatever path they pass.
N64Bind s_binds[2][18][2];
bool s_n64_loaded;

const char *n64_path(const char *path) { return path && *path ? path : "input.cfg"; }

void n64_defaults(int device) {
  // Replaces both slots of all 18 inputs; the tables must keep the shape of s_binds[device] for
  // this copy to be valid.
  std::memcpy(s_binds[device], device ? kN64DefaultsPad : kN64DefaultsKb, sizeof s_binds[device]);
}

void n64_save_file(const char *path) {
  std::string t =
      "# Zorvanite input bindings - managed by the launcher's\n"
      "# per-controller rebinding menu. Format: <dev>.<input>.<idx>=<field>\n"
      "#   dev:   kb (keyboard) | pad (controller, shared by all gamepads)\n"
      "#   field: key:<scancode> | button:<n> | axis+:<n> | axis-:<n> | none\n";
  // Slot 0 must be written before slot 1, because reading a slot 0 line clears slot 1. Unbound
  // slots are written as "none" too, so that a cleared binding does not return as its default on
  // the next load.
  for (int d = 0; d < 2; d++)
    for (int i = 0; i < 18; i++)
      for (int s = 0; s < 2; s++) {
        const N64Bind b = s_binds[d][i][s];
        t += std::string(d ? "pad." : "kb.") + kN64InputKey[i] + "." + std::to_string(s) + "=";
        t += b.kind > 0 && b.kind < 8 ? std::string(kN64KindText[b.kind]) + ":" + std::to_string(b.value) : "none";
        t += "\n";
      }
  plat_write_file_atomic(n64_path(path), t, nullptr);
}

void n64_ensure(const char *path) {
  if (!s_n64_loaded) rui_n64_binds_init(path);
}

bool n64_ok(int device, int input, int slot) {
  return device >= 0 && device < 2 && input >= 0 && input < 18 && slot >= 0 && slot < 2;
}

bool whole_decimal(const std::string &s, long *out) {
  // The length limit includes the sign. A lone "-", a leading "+" and blanks are refused, so a
  // value has to be digits to its end.
  if (s.empty() || s.size() > 10) return false;
  size_t i = s[0] == '-' ? 1 : 0;
  if (i == s.size() || s.find_first_not_of("0123456789", i) != std::string::npos) return false;
  *out = std::strtol(s.c_str(), nullptr, 10);
  return true;
}

}  // namespace

void rui_n64_binds_init(const char *path) {
  n64_defaults(0);
  n64_defaults(1);
  // Set before the file is read, so a missing file counts as loaded and the defaults stay in
  // force.
  s_n64_loaded = true;
  std::string text;
  if (!ini_read_whole(n64_path(path), &text)) return;
  for (std::string line : ini_split_lines(text)) {
    if (line.size() > 255) continue;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    // Nothing is trimmed around "=": in "kb.A.0 = key:4" the slot text becomes "0 " and the line
    // is skipped.
    const std::string name = line.substr(0, eq), field = line.substr(eq + 1);
    const size_t first = name.find('.'), last = name.rfind('.');
    // Two separate dots are needed: "kb.C_UP.0" splits into device "kb", input "C_UP" and slot
    // "0", while a name with a single dot has first equal to last.
    if (first == std::string::npos || first == last) continue;
    const std::string dev = name.substr(0, first), input = name.substr(first + 1, last - first - 1);
    const std::string slot_text = name.substr(last + 1);
    const int device = dev == "kb" ? 0 : dev == "pad" ? 1 : -1;
    int in = -1;
    for (int i = 0; i < 18; i++)
      if (input == kN64InputKey[i]) in = i;
    if (device < 0 || in < 0 || (slot_text != "0" && slot_text != "1")) continue;
    const int slot = slot_text[0] - '0';
    // Kind -1 marks a field whose word matches no kind. Such a line is skipped before anything is
    // stored, so the binding keeps what it had.
    N64Bind b{-1, 0};
    if (field == "none") {
      b = kNone;
    } else {
      const size_t colon = field.find(':');
      long v;
      if (colon == std::string::npos || !whole_decimal(field.substr(colon + 1), &v)) continue;
      // Starts at 1 because "none" takes no number and was handled above; "axis+:4" becomes kind
      // 3, value 4.
      for (int k = 1; k < 8; k++)
        if (field.compare(0, colon, kN64KindText[k]) == 0 && std::strlen(kN64KindText[k]) == colon) b = {k, (int)v};
      if (b.kind < 0) continue;
    }
    s_binds[device][in][slot] = b;
    // A file that lists only slot 0 leaves a single binding.
    if (slot == 0) s_binds[device][in][1] = kNone;
  }
}

void rui_n64_binds_get(const char *path, int device, int input, int slot, int *kind, int *value) {
  n64_ensure(path);
  // An index out of range reads as unbound: kind 0, value -1.
  const N64Bind b = n64_ok(device, input, slot) ? s_binds[device][input][slot] : kNone;
  if (kind) *kind = b.kind;
  if (value) *value = b.value;
}

void rui_n64_binds_set(const char *path, int device, int input, int slot, int kind, int value) {
  n64_ensure(path);
  if (!n64_ok(device, input, slot)) return;
  // A kind outside 1 to 7 unbinds the slot, and its value is dropped. The other slot of the input
  // is left as it is.
  s_binds[device][input][slot] = kind > 0 && kind < 8 ? N64Bind{kind, value} : kNone;
  n64_save_file(path);
}

void rui_n64_binds_reset_device(const char *path, int device) {
  n64_ensure(path);
  if (device < 0 || device > 1) return;
  n64_defaults(device);
  // The file holds both devices, so the other one is written back from memory unchanged.
  n64_save_file(path);
}

void rui_n64_binds_label(int kind, int value, char *out, int size) {
  if (!out || size <= 0) return;
  static const char *const kButtons[15] = {"A",  "B",  "X",  "Y",  "Back",     "Guide",      "Start",      "L3",
                                           "R3", "LB", "RB", "D-Pad Up", "D-Pad Down", "D-Pad Left", "D-Pad Right"};
  // Axes 4 and 5 have the same name in both tables, so their label does not show the direction.
  static const char *const kAxisPlus[6] = {"L-Stick Right", "L-Stick Down", "R-Stick Right", "R-Stick Down", "LT", "RT"};
  static const char *const kAxisMinus[6] = {"L-Stick Left", "L-Stick Up", "R-Stick Left", "R-Stick Up", "LT", "RT"};
  std::string t;
  const bool in6 = value >= 0 && value < 6;
  switch (kind) {
    case 1: {
      // The range check comes before the cast to SDL's enum. A code SDL has no name for is shown
      // by number, as in "Key 900".
      const char *n = value > 0 && value < SDL_NUM_SCANCODES ? SDL_GetScancodeName((SDL_Scancode)value) : "";
      t = n && *n ? n : "Key " + std::to_string(value);
      break;
    }
    case 2: t = value >= 0 && value < 15 ? kButtons[value] : "Button"; break;
    case 3: t = in6 ? kAxisPlus[value] : "Axis+"; break;
    case 4: t = in6 ? kAxisMinus[value] : "Axis-"; break;
    case 5: t = "Btn " + std::to_string(value); break;
    case 6: t = "Axis " + std::to_string(value) + "+"; break;
    case 7: t = "Axis " + std::to_string(value) + "-"; break;
    default: t = "\xE2\x80\x94"; break;
  }
  std::snprintf(out, (size_t)size, "%s", t.c_str());
}

// ---- Genesis ----

namespace {

struct GenPad {
  // kind 1 is a button and kind 2 an axis; any other kind is written as "none". direction is -1 or
  // 1 for an axis and 0 otherwise.
  int kind, control, direction;
};
// The position is the button index of the default tables, s_key and s_pad. The same names follow
// "key." and "pad." in the file.
const char *const kGenKeyName[12] = {"Up", "Down", "Left", "Right", "A", "B", "C", "Start", "X", "Y", "Z", "Mode"};
const int kGenDefaultKeyP1[12] = {82, 81, 80, 79, 29, 27, 6, 40, 4, 22, 7, 42};
const int kGenDefaultKeyP2[12] = {12, 14, 13, 15, 17, 16, 54, 229, 24, 18, 19, 56};
const GenPad kGenDefaultPad[12] = {{1, 11, 0}, {1, 12, 0}, {1, 13, 0}, {1, 14, 0}, {1, 1, 0}, {1, 0, 0},
                                   {1, 2, 0},  {1, 6, 0},  {1, 3, 0},  {1, 9, 0},  {1, 10, 0}, {1, 4, 0}};
int s_key[4][12];
GenPad s_pad[4][12];
bool s_init;

void gen_defaults(int p) {
  // Only the first two players have default keys; the third and fourth start with code 0. The
  // gamepad defaults are the same for all four.
  for (int b = 0; b < 12; b++) s_key[p][b] = p == 0 ? kGenDefaultKeyP1[b] : p == 1 ? kGenDefaultKeyP2[b] : 0;
  std::memcpy(s_pad[p], kGenDefaultPad, sizeof s_pad[p]);
}

void gen_ensure(const char *path) {
  if (!s_init) rui_genesis_binds_init(path);
}

bool gen_ok(int p, int b) { return p >= 0 && p < 4 && b >= 0 && b < 12; }

// Writes the form rui_genesis_binds_init parses: {2, 3, -1} becomes "axis:3:-".
std::string gen_pad_text(const GenPad &g) {
  if (g.kind == 1) return "button:" + std::to_string(g.control);
  if (g.kind == 2) return "axis:" + std::to_string(g.control) + ":" + (g.direction < 0 ? "-" : "+");
  return "none";
}

// How the runtime reads settings.ini: names exactly, lines from 512 bytes skipped.
constexpr IniMatch kGenLines{true, true, 512};

void gen_write_player(const char *path, int p) {
  std::string text;
  // The file is read again for each write, so settings changed in it since the load are carried
  // over. If nothing can be read, text stays empty and the result holds just this section.
  ini_read_whole(path, &text);
  std::vector<std::string> lines = ini_split_lines(text);
  const std::string section = "input.p" + std::to_string(p + 1);
  std::vector<std::pair<std::string, std::string>> fresh;  // key text, whole line
  for (int b = 0; b < 12; b++)
    fresh.emplace_back(std::string("key.") + kGenKeyName[b],
                       std::string("key.") + kGenKeyName[b] + " = " + std::to_string(s_key[p][b]));
  for (int b = 0; b < 12; b++)
    fresh.emplace_back(std::string("pad.") + kGenKeyName[b],
                       std::string("pad.") + kGenKeyName[b] + " = " + gen_pad_text(s_pad[p][b]));
  // The runtime reads sections and keys by exact name, a later line overriding an earlier
  // one: each key's line that counts is replaced, or the key joins the last such section.
  if (ini_find_key(lines, section, fresh[0].first, kGenLines).insert < 0) {
    if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
    lines.push_back("[" + section + "]");
    for (auto &f : fresh) lines.push_back(f.second);
    ini_write_lines(path, lines);
    return;
  }
  for (auto &f : fresh) {
    // Looked up afresh for each key, because an insertion moves the lines below it and would make
    // earlier positions wrong.
    const IniKeySpot spot = ini_find_key(lines, section, f.first, kGenLines);
    if (spot.line >= 0)
      lines[(size_t)spot.line] = f.second;
    else
      lines.insert(lines.begin() + spot.insert, f.second);
  }
  ini_write_lines(path, lines);
}

}  // namespace

int gen_button_by_name(const char *name) {
  // The name test in the loop condition makes a null name return -1.
  for (int b = 0; name && b < 12; b++)
    if (!std::strcmp(name, kGenKeyName[b])) return b;
  return -1;
}

void rui_genesis_binds_init(const char *path) {
  for (int p = 0; p < 4; p++) gen_defaults(p);
  s_init = true;
  std::string text;
  if (!ini_read_whole(path, &text)) return;
  int player = -1;
  for (const std::string &raw : ini_split_lines(text)) {
    // Tests the raw length with the limit the writer uses, so both agree on which lines count.
    if (raw.size() >= kGenLines.skipped_from) continue;
    const std::string line = ini_trim(raw);
    if (ini_blank_or_comment(line)) continue;
    if (line[0] == '[') {
      const std::string name = ini_section_name(line);
      // "input.p3" gives player 2. Any other section sets -1, so its keys are not taken for a
      // player's.
      player = name.size() == 8 && name.compare(0, 7, "input.p") == 0 && name[7] >= '1' && name[7] <= '4'
                   ? name[7] - '1'
                   : -1;
      continue;
    }
    const size_t eq = line.find('=');
    if (player < 0 || eq == std::string::npos) continue;
    const std::string key = ini_trim(line.substr(0, eq)), value = ini_trim(line.substr(eq + 1), false);
    // Five characters are the prefix plus at least one letter of a button name. After this check
    // the first letter alone tells the two kinds of key apart.
    if (key.size() < 5 || (key.compare(0, 4, "key.") != 0 && key.compare(0, 4, "pad.") != 0)) continue;
    const int b = gen_button_by_name(key.c_str() + 4);
    if (b < 0) continue;
    if (key[0] == 'k') {
      s_key[player][b] = std::atoi(value.c_str());
      continue;
    }
    // A value that is neither a button nor an axis unbinds the input, whereas the N64 reader keeps
    // the earlier binding.
    GenPad g{0, 0, 0};
    if (value.compare(0, 7, "button:") == 0) {
      g = {1, std::atoi(value.c_str() + 7), 0};
    } else if (value.compare(0, 5, "axis:") == 0) {
      const size_t colon = value.rfind(':');
      // atoi stops at the second colon, so "axis:3:-" gives axis 3, direction -1. Without a sign,
      // as in "axis:3", the direction is 1.
      g = {2, std::atoi(value.c_str() + 5), colon + 1 < value.size() && value[colon + 1] == '-' ? -1 : 1};
    }
    s_pad[player][b] = g;
  }
}

int rui_genesis_binds_get_key(const char *path, int p, int b) {
  gen_ensure(path);
  return gen_ok(p, b) ? s_key[p][b] : 0;
}

void rui_genesis_binds_get_pad(const char *path, int p, int b, int *kind, int *control, int *direction) {
  gen_ensure(path);
  const GenPad g = gen_ok(p, b) ? s_pad[p][b] : GenPad{0, 0, 0};
  if (kind) *kind = g.kind;
  if (control) *control = g.control;
  if (direction) *direction = g.direction;
}

void rui_genesis_binds_set_key(const char *path, int p, int b, int code) {
  gen_ensure(path);
  if (!gen_ok(p, b)) return;
  s_key[p][b] = code;
  gen_write_player(path, p);
}

void rui_genesis_binds_set_pad(const char *path, int p, int b, int kind, int control, int direction) {
  gen_ensure(path);
  if (!gen_ok(p, b)) return;
  // The direction is reduced to its sign, with 0 counting as plus, and is dropped for other kinds,
  // so memory holds what a reload would give.
  s_pad[p][b] = {kind, control, kind == 2 ? (direction < 0 ? -1 : 1) : 0};
  gen_write_player(path, p);
}

void rui_genesis_binds_reset(const char *path, int p) {
  gen_ensure(path);
  if (p < 0 || p > 3) return;
  // Restores keys and gamepad inputs together; the other players keep theirs, in memory and in the
  // file.
  gen_defaults(p);
  gen_write_player(path, p);
}
