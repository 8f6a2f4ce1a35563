// The generic two-player keybinds.ini in the format of the console runtime that reads it:
// the file belongs to its store and is rewritten whole.
#include <SDL.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/stores/console_binds.h"
#include "launcher/stores/ini_edit.h"
#include "runtime/platform/plat_files.h"

namespace {

// Keeps a keyboard binding table of 16 buttons for each of two players and turns a keyboard state
// into a 12-bit button mask. varnui_keybinds_init settles the file path and loads the file over
// the table, or writes the file from the table when it cannot be read. Setting or resetting
// buttons changes only memory, so varnui_keybinds_save has to follow for the change to last. The
// index into kButtonName is the button number throughout, and the binding tables, view maps and
// mask order all depend on it.
const char *const kButtonName[16] = {"a",  "b",    "x",    "y",     "l",  "r",  "start", "select",
                                     "up", "down", "left", "right", "l2", "r2", "l3",    "r3"};
// SDL scancodes in kButtonName order. A 0 means no key, because varnui_keybinds_read_player skips
// codes that are not above 0.
const int s_default_binds[16] = {27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79, 20, 8, 0, 0};
int s_generic[2][16] = {{27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79, 20, 8, 0, 0},
                        {27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79, 20, 8, 0, 0}};
std::string s_ini_path;

// Maps a view position to a button number. The GBA view leaves out 2 and 3 (x and y), so its
// position 6 is button 4 (l), while the 12-button view has l at position 8.
const int kGbaViewIndex[10] = {8, 9, 10, 11, 0, 1, 4, 5, 6, 7};
const int kViewIndex[12] = {8, 9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7};

bool is_gba(const char *profile_id) { return profile_id && !std::strcmp(profile_id, "gba"); }

// Callers count players from 1, and a number other than 2 selects the first player's row.
int generic_player(int player) { return player == 2 ? 1 : 0; }

const char *generic_path() { return s_ini_path.empty() ? "keybinds.ini" : s_ini_path.c_str(); }

}  // namespace

int varnui_keybinds_view_count(const char *profile_id) { return is_gba(profile_id) ? 10 : 12; }

int varnui_keybinds_view_index(const char *profile_id, int input) {
  if (input < 0 || input >= varnui_keybinds_view_count(profile_id)) return 0;
  return is_gba(profile_id) ? kGbaViewIndex[input] : kViewIndex[input];
}

void varnui_keybinds_init(const char *source) {
  s_ini_path = "keybinds.ini";
  if (source) {
    const char *s = std::strrchr(source, '/'), *b = std::strrchr(source, '\\');
    const char *sep = s > b ? s : b;
    // Keeps the directory with its separator, so "games/a.ini" gives "games/keybinds.ini". Without
    // a separator, or with a directory part too long, the file stays in the working directory.
    if (sep && sep - source < 498) s_ini_path = std::string(source, (size_t)(sep - source) + 1) + "keybinds.ini";
  }
  std::string text;
  if (!ini_read_whole(s_ini_path.c_str(), &text)) {
    varnui_keybinds_save();
    return;
  }
  int player = -1;
  for (const std::string &raw : ini_split_lines(text)) {
    if (raw.size() > 255) continue;
    const std::string line = ini_trim(raw);
    if (ini_blank_or_comment(line)) continue;
    if (line[0] == '[') {
      const std::string name = ini_section_name(line);
      // Lines under a section other than these two are skipped until the next header, since player
      // is then -1.
      player = name == "player1" ? 0 : name == "player2" ? 1 : -1;
      continue;
    }
    const size_t eq = line.find('=');
    if (player < 0 || eq == std::string::npos) continue;
    std::string key = ini_trim(line.substr(0, eq));
    for (char &c : key) c = (char)std::tolower((unsigned char)c);
    const std::string value = ini_trim(line.substr(eq + 1));
    // The table is not reset before loading, so a button the file does not mention keeps its
    // current binding, and for a repeated key the last line counts.
    for (int i = 0; i < 16; i++)
      if (key == kButtonName[i]) s_generic[player][i] = nes_kb_name_to_scancode(value.c_str());
  }
  std::printf("[Keybinds] Loaded %s\n", s_ini_path.c_str());
}

int varnui_keybinds_button_count() { return 16; }

const char *varnui_keybinds_button_name(int i) { return i >= 0 && i < 16 ? kButtonName[i] : "?"; }

int varnui_keybinds_get_button(int player, int i) { return i >= 0 && i < 16 ? s_generic[generic_player(player)][i] : 0; }

void varnui_keybinds_set_button(int player, int i, int code) {
  if (i >= 0 && i < 16) s_generic[generic_player(player)][i] = code;
}

void varnui_keybinds_reset_player(int player) {
  std::memcpy(s_generic[generic_player(player)], s_default_binds, sizeof s_default_binds);
}

void varnui_keybinds_save() {
  std::string t =
      "# Controller Keybinds\n"
      "# Edit values to customize. Restart the game to apply.\n"
      "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
      "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
      "# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.\n"
      "#\n"
      "# l2/r2/l3/r3 are only used by systems with a deeper button set than\n"
      "# SNES (e.g. PSX L2/R2 shoulders, L3/R3 stick clicks); harmless if unused.\n"
      "#\n"
      "# Both players default to the same keys. Only a player whose Input\n"
      "# source is Keyboard reads them, so this is not a conflict unless you\n"
      "# put BOTH players on the keyboard -- rebind one if you do.\n\n";
  for (int p = 0; p < 2; p++) {
    t += "[player" + std::to_string(p + 1) + "]\n";
    for (int i = 0; i < 16; i++) {
      char line[96];
      std::snprintf(line, sizeof line, "%-7s = %s\n", kButtonName[i], rui_console_binds_scancode_name(s_generic[p][i]));
      t += line;
    }
    t += "\n";
  }
  // The path falls back to the working directory when varnui_keybinds_init has not run yet.
  if (plat_write_file_atomic(generic_path(), t, nullptr)) std::printf("[Keybinds] Wrote %s\n", generic_path());
}

int varnui_keybinds_read_player(const uint8_t *state, int player) {
  if (!state) return 0;
  // Bit 11 down to 0: b y select start up down left right a x l r.
  static const int kOrder[12] = {1, 3, 7, 6, 8, 9, 10, 11, 0, 2, 4, 5};
  const int *binds = s_generic[generic_player(player)];
  int mask = 0;
  for (int i = 0; i < 12; i++) {
    const int code = binds[kOrder[i]];
    // The range check comes before the lookup because a code is used directly as an index into the
    // keyboard state.
    if (code > 0 && code < SDL_NUM_SCANCODES && state[code]) mask |= 1 << (11 - i);
  }
  return mask;
}
