// The NES keybinds.ini and the Game Boy runtime_prefs.ini as their games read them. The NES
// store changes one key at a time through the INI editor so the user's comments and the
// game's gamepad sections stay; the Game Boy store rewrites its sixteen keys in place.
#include <SDL.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/stores/console_binds.h"
#include "launcher/stores/ini_edit.h"
#include "launcher/stores/launcher_text.h"
#include "runtime/platform/plat_files.h"

// The result is "None" for 0, for a code outside SDL's range and for one SDL leaves unnamed, so
// callers can print or save it without checking for null or empty text. "None" also survives a
// trip through the NES file: nes_kb_name_to_scancode knows no key of that name and gives back 0.
const char *rui_console_binds_scancode_name(int code) {
  if (code <= 0 || code >= SDL_NUM_SCANCODES) return "None";
  const char *name = SDL_GetScancodeName((SDL_Scancode)code);
  return name && *name ? name : "None";
}

// Codes 513 to 517 stand for mouse buttons, so 514 gives "Mouse2"; they lie above SDL's scancodes
// and would otherwise show as unbound. Other labels are built in one static buffer, so a caller
// must use or copy the text before asking for the next one.
const char *scancode_label(int code) {
  static char text[32];
  static const char *const kMouseNames[5] = {"Mouse1", "Mouse2", "Mouse3", "Mouse4", "Mouse5"};
  if (code >= 513 && code <= 517) return kMouseNames[code - 513];
  const char *name = rui_console_binds_scancode_name(code);
  lm_copy(text, std::strcmp(name, "None") ? name : "(unbound)");
  return text;
}

// Names SDL knows, then the short aliases the games' files use.
int nes_kb_name_to_scancode(const char *name) {
  if (!name || !*name) return 0;
  const SDL_Scancode sc = SDL_GetScancodeFromName(name);
  if (sc != SDL_SCANCODE_UNKNOWN) return (int)sc;
  std::string l;
  // Lower-casing lets "LShift" meet the alias "lshift". The cap of 31 characters is well beyond
  // the longest alias, so it cannot turn a known name into an unknown one.
  for (const char *p = name; *p && l.size() < 31; p++) l += (char)std::tolower((unsigned char)*p);
  static const struct {
    const char *alias;
    int code;
  } kAliases[] = {{"enter", 40}, {"return", 40}, {"tab", 43},       {"space", 44}, {"lshift", 225},
                  {"rshift", 229}, {"lctrl", 224}, {"rctrl", 228},  {"backslash", 49}, {"esc", 41},
                  {"escape", 41}, {"backspace", 42}};
  for (const auto &a : kAliases)
    if (l == a.alias) return a.code;
  // 0 is the unbound code, so a name that neither SDL nor the alias table knows unbinds the input
  // instead of leaving its default.
  return 0;
}

namespace {

// The position in this list is the input number used by the NES functions, the two default tables,
// kOrder and the second index of s_nes_binds. Index 6 is "start", and kNesDefaultsP1[6] is 40, the
// code the alias table gives for "return". A change of order here must be made in all of them.
const char *const kNesInputName[8] = {"up", "down", "left", "right", "a", "b", "start", "select"};
const int kNesDefaultsP1[8] = {82, 81, 80, 79, 29, 27, 40, 49};
const int kNesDefaultsP2[8] = {26, 22, 4, 7, 14, 15, 49, 229};
// These names pair by position with kNesCameraDefaults, s_nes_camera_binds and s_nes_camera_seen.
const char *const kNesCameraKeyName[12] = {"look_up",        "look_down",     "look_left", "look_right",
                                           "roll_left",      "roll_right",    "zoom_in",   "zoom_out",
                                           "sprite_smaller", "sprite_larger", "reset",     "toggle"};
const int kNesCameraDefaults[12] = {96, 90, 92, 94, 95, 97, 87, 86, 89, 91, 93, 98};

// Getters answer from these arrays and setters change them before writing the file. The first
// index is the player counted from 0, so section [player1] fills row 0.
int s_nes_binds[4][8];
int s_nes_camera_binds[12];
// Marks the camera keys found while reading, so that init adds just the missing ones. A key
// present with the value None counts as seen and stays unbound.
bool s_nes_camera_seen[12];
int s_nes_zapper_mouse = 1, s_nes_zapper_crosshair = 1;
bool s_nes_binds_init;

// Players 3 and 4 have no default keys: all eight of their inputs start at 0.
void nes_defaults_for(int player) {
  for (int i = 0; i < 8; i++)
    s_nes_binds[player][i] = player == 0 ? kNesDefaultsP1[i] : player == 1 ? kNesDefaultsP2[i] : 0;
}

// The text is built from the arrays in memory, not from the default tables, so init must fill
// s_nes_binds and s_nes_camera_binds before calling this.
std::string nes_default_file() {
  std::string t =
      "# NES Controller Keybinds\n"
      "# Edit key names to customize. Use SDL key names.\n"
      "# Common keys: Z, X, Tab, Return, Up, Down, Left, Right\n"
      "# A, B, C, ..., W, S, D, K, L, Space, Left Shift, Right Shift\n\n";
  static const int kOrder[8] = {4, 5, 7, 6, 0, 1, 2, 3};  // a, b, select, start, up, down, left, right
  for (int p = 0; p < 2; p++) {
    t += "[player" + std::to_string(p + 1) + "]\n";
    for (int i : kOrder) t += std::string(kNesInputName[i]) + " = " + rui_console_binds_scancode_name(s_nes_binds[p][i]) + "\n";
    t += "\n";
  }
  t += "[zapper]\n"
       "# Mouse as the Zapper light gun (default on for Zapper games):\n"
       "# left click = trigger, mouse position = aim.  Set false to disable.\n"
       "mouse = true\n"
       "# Show a crosshair at the aim point (and hide the OS cursor).\n"
       "crosshair = true\n\n"
       "[camera]\n"
       "# Optional Voxel/3D camera keys. Gamepad look defaults to the right stick.\n";
  for (int i = 0; i < 12; i++)
    t += std::string(kNesCameraKeyName[i]) + " = " + rui_console_binds_scancode_name(s_nes_camera_binds[i]) + "\n";
  t += "\n"
       "# Gamepad bindings (SDL game-controller button names).\n"
       "# Values may list multiple buttons separated by commas, e.g. \"a, b\".\n"
       "# Valid names: a b x y back start guide leftshoulder rightshoulder\n"
       "#   leftstick rightstick dpup dpdown dpleft dpright (use \"none\" to unbind).\n"
       "# deadzone: left-stick threshold 0-32767.  analog: stick also moves the d-pad.\n"
       "# Names are positional (a=bottom, b=right, x=left, y=top on an Xbox pad).\n\n";
  for (int p = 1; p <= 2; p++)
    t += "[gamepad" + std::to_string(p) +
         "]\na = a,b\nb = x,y\nselect = back\nstart = start\nup = dpup\ndown = dpdown\nleft = dpleft\n"
         "right = dpright\ndeadzone = 16000\nanalog = true\n\n";
  return t;
}

std::string lower(std::string s) {
  for (char &c : s) c = (char)std::tolower((unsigned char)c);
  return s;
}

void nes_ensure(const char *path) {
  // The public NES getters and setters come through here first. The file is read on the first
  // call; after that the arrays answer, and another path changes where a setter writes but not
  // what is held. To read a different file, call rui_nes_binds_init.
  if (!s_nes_binds_init) rui_nes_binds_init(path);
}

// How the games read their files: the NES game its sections by exact name and its keys in
// any case, the Game Boy games their keys exactly; both skip lines from 256 bytes.
constexpr IniMatch kNesLines{true, false, 256}, kGbLines{true, true, 256};

// The key goes where the NES game reads it.
int nes_ini_set(const char *path, const char *section, const char *key, const char *value) {
  return launcher_ini_kv_write(path, section, key, value, kNesLines);
}

bool nes_player_ok(int player, int input) { return player >= 0 && player < 4 && input >= 0 && input < 8; }

}  // namespace

void rui_nes_binds_init(const char *path) {
  // Defaults go in before the file is looked at, so a null path, a missing file or a file that
  // lists just a few keys leaves the remaining inputs at their defaults.
  for (int p = 0; p < 4; p++) nes_defaults_for(p);
  std::memcpy(s_nes_camera_binds, kNesCameraDefaults, sizeof s_nes_camera_binds);
  std::memset(s_nes_camera_seen, 0, sizeof s_nes_camera_seen);
  s_nes_zapper_mouse = s_nes_zapper_crosshair = 1;
  s_nes_binds_init = true;
  std::string text;
  if (!path || !*path) return;
  if (!ini_read_whole(path, &text)) {
    // The starter file is written when nothing exists at the path. A file that exists but could
    // not be read is left alone, and the defaults serve in memory.
    if (::access(path, F_OK) != 0) plat_write_file_atomic(path, nes_default_file(), nullptr);
    return;
  }
  enum { kNone, kPlayer, kZapper, kCamera } section = kNone;
  int player = 0;
  for (const std::string &raw : ini_split_lines(text)) {
    // A line of 255 bytes is read and one of 256 is passed over, the game's own limit, so the
    // launcher shows the bindings the game will use.
    if (raw.size() >= kNesLines.skipped_from) continue;
    const std::string line = ini_trim(raw);
    if (ini_blank_or_comment(line)) continue;
    if (line[0] == '[') {
      const std::string name = ini_section_name(line);
      // Clearing the section at each header makes the keys under sections not handled here, such
      // as [gamepad1], fall through to kNone and be ignored.
      section = kNone;
      // "player3" has seven characters, and '3' - '1' gives row 2. The length test refuses
      // "player10", which would otherwise pass as player 1.
      if (name.size() == 7 && name.compare(0, 6, "player") == 0 && name[6] >= '1' && name[6] <= '4') {
        section = kPlayer;
        player = name[6] - '1';
      } else if (name == "zapper") {
        section = kZapper;
      } else if (name == "camera") {
        section = kCamera;
      }
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string::npos || section == kNone) continue;
    const std::string key = lower(ini_trim(line.substr(0, eq)));
    const std::string value = ini_trim(line.substr(eq + 1));
    if (section == kPlayer) {
      for (int i = 0; i < 8; i++)
        if (key == kNesInputName[i]) s_nes_binds[player][i] = nes_kb_name_to_scancode(value.c_str());
    } else if (section == kZapper) {
      const std::string v = lower(value.substr(0, 15));
      // "1", "yes" and "true" switch the setting on in any letter case; another value, an empty
      // one included, switches it off.
      const int on = v == "1" || v == "yes" || v == "true";
      if (key == "mouse") s_nes_zapper_mouse = on;
      if (key == "crosshair") s_nes_zapper_crosshair = on;
    } else {
      for (int i = 0; i < 12; i++)
        if (key == kNesCameraKeyName[i]) {
          s_nes_camera_binds[i] = nes_kb_name_to_scancode(value.c_str());
          s_nes_camera_seen[i] = true;
        }
    }
  }
  // Files from before the camera keys gain them, with the rest of the file kept.
  for (int i = 0; i < 12; i++)
    if (!s_nes_camera_seen[i])
      nes_ini_set(path, "camera", kNesCameraKeyName[i], rui_console_binds_scancode_name(s_nes_camera_binds[i]));
}

int rui_nes_binds_get(const char *path, int player, int input) {
  nes_ensure(path);
  return nes_player_ok(player, input) ? s_nes_binds[player][input] : 0;
}

static void nes_write_key(const char *path, int player, int input) {
  const std::string section = "player" + std::to_string(player + 1);
  nes_ini_set(path, section.c_str(), kNesInputName[input], rui_console_binds_scancode_name(s_nes_binds[player][input]));
}

void rui_nes_binds_set(const char *path, int player, int input, int scancode) {
  nes_ensure(path);
  if (!nes_player_ok(player, input)) return;
  // The array is changed first because nes_write_key takes the name it writes from there.
  s_nes_binds[player][input] = scancode;
  nes_write_key(path, player, input);
}

void rui_nes_binds_reset(const char *path, int player) {
  nes_ensure(path);
  if (player < 0 || player > 3) return;
  nes_defaults_for(player);
  // Each input is a separate edit of the file, which leaves the other players' sections as they
  // are.
  for (int i = 0; i < 8; i++) nes_write_key(path, player, i);
}

void rui_nes_zapper_get(const char *path, int *mouse, int *crosshair) {
  nes_ensure(path);
  if (mouse) *mouse = s_nes_zapper_mouse;
  if (crosshair) *crosshair = s_nes_zapper_crosshair;
}

void rui_nes_zapper_set(const char *path, int mouse, int crosshair) {
  nes_ensure(path);
  s_nes_zapper_mouse = mouse ? 1 : 0;
  s_nes_zapper_crosshair = crosshair ? 1 : 0;
  // Both keys are written on each call, even if one of them did not change.
  nes_ini_set(path, "zapper", "mouse", s_nes_zapper_mouse ? "true" : "false");
  nes_ini_set(path, "zapper", "crosshair", s_nes_zapper_crosshair ? "true" : "false");
}

int rui_nes_camera_bind_get(const char *path, int i) {
  nes_ensure(path);
  return i >= 0 && i < 12 ? s_nes_camera_binds[i] : 0;
}

void rui_nes_camera_bind_set(const char *path, int i, int scancode) {
  nes_ensure(path);
  if (i < 0 || i >= 12) return;
  s_nes_camera_binds[i] = scancode;
  nes_ini_set(path, "camera", kNesCameraKeyName[i], rui_console_binds_scancode_name(scancode));
}

void rui_nes_camera_bind_reset(const char *path) {
  nes_ensure(path);
  for (int i = 0; i < 12; i++) rui_nes_camera_bind_set(path, i, kNesCameraDefaults[i]);
}

// ---- Game Boy ----

namespace {

const char *const kGbActionName[8] = {"up", "down", "left", "right", "a", "b", "start", "select"};
// One row per action in kGbActionName order, with the primary key first and the secondary second.
// Start, row 6, is {40, 0}: it has no secondary key.
const int kGbDefaults[8][2] = {{82, 26}, {81, 22}, {80, 4}, {79, 7}, {29, 13}, {27, 14}, {40, 0}, {42, 229}};
// 0 means unbound and may stand in several slots. Another code stands in at most one of the
// sixteen; init, set_slot and reset each leave the table that way.
int s_gb_binds[8][2];
bool s_gb_binds_init;

// Gives the key as the file spells it: action 4, slot 1 is "keyboard.a.1".
std::string gb_key(int action, int slot) {
  return std::string("keyboard.") + kGbActionName[action] + "." + std::to_string(slot);
}

void gb_ensure(const char *path) {
  if (!s_gb_binds_init) rui_gb_binds_init(path);
}

}  // namespace

// Clears `scancode` from every binding other than (action, slot).
static void gb_take_key(int scancode, int action, int slot) {
  // Without this return, unbinding one slot would go looking for the other unbound ones, since
  // they share the value 0.
  if (!scancode) return;
  for (int a = 0; a < 8; a++)
    for (int s = 0; s < 2; s++)
      if ((a != action || s != slot) && s_gb_binds[a][s] == scancode) s_gb_binds[a][s] = 0;
}

void rui_gb_binds_init(const char *path) {
  std::memcpy(s_gb_binds, kGbDefaults, sizeof s_gb_binds);
  s_gb_binds_init = true;
  std::string text;
  if (!path || !ini_read_whole(path, &text)) return;
  for (const std::string &raw : ini_split_lines(text)) {
    if (raw.size() >= kGbLines.skipped_from) continue;
    const std::string line = ini_trim(raw);
    if (ini_blank_or_comment(line)) continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = ini_trim(line.substr(0, eq)), value = ini_trim(line.substr(eq + 1));
    for (int a = 0; a < 8; a++)
      for (int s = 0; s < 2; s++) {
        if (key != gb_key(a, s)) continue;
        // "none" unbinds the slot and "key:82" sets 82. The length test allows one to three
        // digits, and the digit test refuses text such as "key:-5"; a refused value leaves what
        // the slot held before.
        if (value == "none") {
          s_gb_binds[a][s] = 0;
        } else if (value.compare(0, 4, "key:") == 0 && value.size() > 4 && value.size() < 8 &&
                   value.find_first_not_of("0123456789", 4) == std::string::npos) {
          s_gb_binds[a][s] = std::atoi(value.c_str() + 4);
        }
      }
  }
  // One key, one binding: a key the user chose beats a default, a primary slot a secondary,
  // a lower action a higher one.
  for (int a = 0; a < 8; a++)
    for (int s = 0; s < 2; s++) {
      const int code = s_gb_binds[a][s];
      if (!code) continue;
      int best_a = -1, best_s = -1, best_rank = 1 << 30;
      for (int b = 0; b < 8; b++)
        for (int t = 0; t < 2; t++) {
          if (s_gb_binds[b][t] != code) continue;
          // The lowest rank keeps the key. If the file gives 82 to A's primary slot while Up still
          // has it by default, Up ranks 100 + 0 + 0 = 100 and A ranks 0 + 0 + 4 = 4, so A keeps 82
          // and Up becomes unbound.
          const int rank = (kGbDefaults[b][t] == code) * 100 + t * 10 + b;
          if (rank < best_rank) best_rank = rank, best_a = b, best_s = t;
        }
      gb_take_key(code, best_a, best_s);
    }
}

static void gb_write_prefs(const char *path) {
  if (!path) return;
  std::string text;
  // With no file yet, the text stays empty and the sixteen keys are appended as new lines.
  ini_read_whole(path, &text);
  std::vector<std::string> lines = ini_split_lines(text);
  for (int a = 0; a < 8; a++)
    for (int s = 0; s < 2; s++) {
      const std::string key = gb_key(a, s);
      const std::string line = key + (s_gb_binds[a][s] ? "=key:" + std::to_string(s_gb_binds[a][s]) : "=none");
      // The file has no sections for the game: its reader takes the key's last line.
      const IniKeySpot spot = ini_find_key(lines, "", key, kGbLines);
      if (spot.line >= 0)
        lines[(size_t)spot.line] = line;
      else
        lines.push_back(line);
    }
  ini_write_lines(path, lines);
}

int rui_gb_binds_get_slot(const char *path, int action, int slot) {
  gb_ensure(path);
  return action >= 0 && action < 8 && slot >= 0 && slot < 2 ? s_gb_binds[action][slot] : 0;
}

int rui_gb_binds_get(const char *path, int action) { return rui_gb_binds_get_slot(path, action, 0); }

void rui_gb_binds_set_slot(const char *path, int action, int slot, int scancode) {
  gb_ensure(path);
  // A bad argument is refused before anything changes. Scancode 0 is accepted and unbinds the
  // slot; the mouse codes from 513 up are not accepted here.
  if (action < 0 || action > 7 || slot < 0 || slot > 1 || scancode < 0 || scancode > 511) return;
  // Taking the key away from its present holder first keeps one key on one binding. Giving 82 to A
  // leaves Up's primary slot unbound if it held 82, and the write that follows saves both changes.
  gb_take_key(scancode, action, slot);
  s_gb_binds[action][slot] = scancode;
  gb_write_prefs(path);
}

void rui_gb_binds_set(const char *path, int action, int scancode) { rui_gb_binds_set_slot(path, action, 0, scancode); }

void rui_gb_binds_reset(const char *path) {
  gb_ensure(path);
  // The default table repeats no code except 0, so it needs no pass for duplicates.
  std::memcpy(s_gb_binds, kGbDefaults, sizeof s_gb_binds);
  gb_write_prefs(path);
}
