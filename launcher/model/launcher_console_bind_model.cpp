// The bind operations over the launcher model: which store serves the active profile and
// each captured key or pad control carried into its store, the labels reloaded after it;
// the PlayStation's and the SNES's pads answer through their own bind models. Operations
// for another profile, or for a player or input out of range, do nothing.
#include "launcher/model/launcher_console_bind_model.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/stores/console_binds.h"
#include "launcher/stores/ini_edit.h"
#include "launcher/stores/launcher_bind_files.h"
#include "launcher/model/launcher_bind_labels.h"
#include "launcher/model/launcher_controller_sources.h"
#include "launcher/model/launcher_model.h"
#include "launcher/stores/launcher_text.h"
#include "launcher/model/launcher_psx_bind_model.h"
#include "launcher/stores/psx_binds.h"
#include "launcher/model/launcher_snes_bind_model.h"
#include "launcher/stores/snes_pad_profiles.h"

namespace {

// Carries each bind change into the store of the active profile, then refreshes the labels the
// controller view shows. The profile's id picks both the store and its file path, so
// launcher_binds_load has to run first: it sets the paths and opens the store the other operations
// write to. Players are 1-based here, while the model's arrays and several stores count from 0,
// hence the many player - 1. Host hotkeys stand apart: they go to the launcher settings file
// whatever the profile, and are mirrored into the assist actions that share them.
std::string id_of(const LauncherModel *m) { return m && m->profile && m->profile->id ? m->profile->id : ""; }

const char *binds_path(const std::string &id) { return launcher_bind_files_keys(id.c_str()); }

void set_label(char out[32], const char *text) { lm_copy(out, 32, text); }

const char *n64_pad_path() { return launcher_bind_files_n64_pads(); }

// "Gamepad" is the placeholder launcher_model_set_source stores when it gets no name, so it counts
// as having none.
bool usable_name(const char *name) { return name && *name && std::strcmp(name, "Gamepad"); }

// A pad's name for a store when neither the user nor SDL gave one.
std::string fallback_name(const char *guid) {
  const size_t n = guid ? std::strlen(guid) : 0;
  // Keeps only the last eight characters behind an ellipsis (the three UTF-8 bytes), so a GUID
  // ending in 00007801 gives "Controller …00007801".
  if (n >= 8) return std::string("Controller \xE2\x80\xA6") + (guid + n - 8);
  if (n) return std::string("Controller ") + guid;
  return "Controller";
}

}  // namespace

// The host hotkeys: their keys in section KeyMap of the launcher settings file, which the
// game's hotkey map reads, and the labels shown before the file says otherwise.
static const char *const kHotkeyKey[18] = {
    "Fullscreen",  "Reset",          "Pause",      "PauseDimmed",   "Turbo",         "WindowBigger",
    "WindowSmaller", "VolumeUp",     "VolumeDown", "DisplayPerf",   "ToggleRenderer", "SolarBrighter",
    "SolarDimmer", "SolarLive",      "Rewind",     "SaveStateMenu", "OpenLauncher",  "TurboToggle"};
// Runs parallel to kHotkeyKey, so entry 4 (Tab) belongs to Turbo; the index is also the hotkey
// number used throughout the model. An empty string means there is no default key.
static const char *const kHotkeyDefault[18] = {"Alt+Return", "Ctrl+R", "Shift+P", "P", "Tab", "",   "",
                                               "Keypad +",   "Keypad -", "F",     "R", "",    "", "",
                                               "F8",         "F7",       "Ctrl+L", "F9"};

// The key code of a hotkey label ("Ctrl+Shift+F5" gives F5's scancode), 0 when unbound.
static int label_scancode(const char *label) {
  std::string key = label;
  // One pass strips the modifiers in the order launcher_binds_set_hotkey writes them, so
  // "Ctrl+Shift+F5" becomes "Shift+F5" and then "F5". The length test leaves a label alone when
  // nothing would remain after the prefix.
  for (const char *mod : {"Ctrl+", "Alt+", "Shift+"})
    if (key.size() > std::strlen(mod) && !key.compare(0, std::strlen(mod), mod)) key.erase(0, std::strlen(mod));
  if (key.empty() || key == "(unbound)") return 0;
  // The name gives a layout-dependent key code, which is turned into a scancode under the current
  // layout; a name SDL doesn't know ends as 0, the same as unbound.
  return (int)SDL_GetScancodeFromKey(SDL_GetKeyFromName(key.c_str()));
}

// An assist action that is a host hotkey keeps its key code in the settings record in
// step with the key map, so the record says what the game will answer to.
static void sync_assist_keys(LauncherModel *m, int hotkey) {
  // There is no early exit, because several assist actions may point at the same hotkey.
  for (int i = 0; i < m->assist_count; i++)
    if (m->assist_hotkeys[i] == hotkey) m->settings.assist_key_binds[i] = label_scancode(m->hotkey_label[hotkey]);
}

// Starts from the defaults and overlays what section KeyMap says, so a key missing from the file
// keeps its default label. If a key appears twice, the later line wins.
static void load_hotkey_labels(LauncherModel *m) {
  for (int i = 0; i < 18; i++) lm_copy(m->hotkey_label[i], kHotkeyDefault[i]);
  std::string text;
  ini_read_whole(launcher_binds_config_path(), &text);
  bool in_keymap = false;
  for (const std::string &raw : ini_split_lines(text)) {
    const std::string line = ini_trim(raw);
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      // Set again at every section header, so reading stops counting at the next section and
      // resumes if KeyMap appears again.
      in_keymap = ini_eq_ci(ini_section_name(line), "KeyMap");
      continue;
    }
    const size_t eq = line.find('=');
    if (!in_keymap || eq == std::string::npos) continue;
    const std::string key = ini_trim(line.substr(0, eq));
    std::string value = line.substr(eq + 1);
    // Cuts a trailing comment before trimming: "F5 # quick" leaves "F5". Without a '#', find gives
    // npos and the whole value is kept.
    value = ini_trim(value.substr(0, value.find('#')), false);
    for (int i = 0; i < 18; i++) {
      if (!ini_eq_ci(key, kHotkeyKey[i])) continue;
      // A key that is present but empty is unbound, unlike an absent one, which keeps its default.
      // All spellings become "(unbound)", the text label_scancode recognises.
      const bool none = value.empty() || ini_eq_ci(value, "None") || ini_eq_ci(value, "(unbound)");
      lm_copy(m->hotkey_label[i], none ? "(unbound)" : value.c_str());
    }
  }
  // Done after the whole file is read, so assist actions also pick up hotkeys that kept their
  // default.
  for (int i = 0; i < 18; i++) sync_assist_keys(m, i);
}

void launcher_binds_set_hotkey(LauncherModel *m, int hotkey, int key, int mods) {
  if (!m || hotkey < 0 || hotkey > 17) return;
  std::string text = "None";
  // Key 0 and a key SDL has no name for both leave the text at "None", which unbinds the hotkey.
  const char *name = key ? SDL_GetKeyName((SDL_Keycode)key) : "";
  if (name && *name) {
    // The masks are SDL's left and right bits together, so either Ctrl, Alt or Shift counts. F5
    // with mods 0x0041 (left Ctrl and left Shift) gives "Ctrl+Shift+F5".
    text = std::string(mods & 0x00C0 ? "Ctrl+" : "") + (mods & 0x0300 ? "Alt+" : "") + (mods & 0x0003 ? "Shift+" : "") +
           name;
    // Cut before both the file and the label are written, so the two receive the same text.
    if (text.size() > 63) text.resize(63);
  }
  launcher_ini_kv_write(launcher_binds_config_path(), "KeyMap", kHotkeyKey[hotkey], text.c_str());
  lm_copy(m->hotkey_label[hotkey], text == "None" ? "(unbound)" : text.c_str());
  sync_assist_keys(m, hotkey);
}

void launcher_binds_load(LauncherModel *m, const char *config_path, const char *keybinds_path) {
  // Comes before the null check and before binds_path: the paths are stored even without a model,
  // and the path looked up below depends on them.
  launcher_bind_files_set(config_path, keybinds_path);
  if (!m) return;
  const std::string id = id_of(m);
  const char *path = binds_path(id);
  if (id == "psx") {
    launcher_psx_binds_load(m);
  } else if (id == "n64") {
    rui_n64_binds_init(path);
    rui_n64_pad_binds_init(n64_pad_path());
  } else if (id == "nes") {
    if (m->binds_in_settings) {  // the game holds its binds itself
      m->zapper_mouse_on = m->settings.zapper_mouse >= 0;
      m->zapper_crosshair_on = m->settings.zapper_crosshair >= 0;
    } else {
      rui_nes_binds_init(path);
      // Both start at 1, so an option the getter leaves untouched counts as on.
      int mouse = 1, crosshair = 1;
      rui_nes_zapper_get(path, &mouse, &crosshair);
      m->zapper_mouse_on = mouse != 0;
      m->zapper_crosshair_on = crosshair != 0;
    }
  } else if (id == "genesis") {
    rui_genesis_binds_init(path);
  } else if (id == "gb" || id == "gbc") {
    rui_gb_binds_init(path);
  } else {
    varnui_keybinds_init(nullptr);
  }
  // config_player is 0-based and the label functions take 1-based players. The labels come last
  // because the stores must be open by then.
  reload_player_display(m, m->config_player + 1);
  launcher_binds_refresh_camera(m);
  load_hotkey_labels(m);
}

void launcher_binds_set_button_slot(LauncherModel *m, int player, int input, int slot, int code) {
  const std::string id = id_of(m);
  if (id == "psx") return launcher_psx_binds_set_button_slot(m, player, input, slot, code);
  // These profiles have one player and eight inputs. A null model has the id "" and is turned away
  // here too, before anything reads it.
  if ((id != "gb" && id != "gbc") || player != 1 || input < 0 || input > 7) return;
  rui_gb_binds_set_slot(binds_path(id), input, slot, code);
  reload_player_display(m, player);
}

void launcher_binds_set_button(LauncherModel *m, int player, int input, int code) {
  const std::string id = id_of(m);
  const char *path = binds_path(id);
  if (!m || player < 1 || player > 8) return;
  if (id == "psx") return launcher_psx_binds_set_button_slot(m, player, input, 0, code);
  if (id == "n64") {
    // Slot 0 and kind 1, a key; launcher_binds_set_field checks the input and reloads the labels
    // itself, hence the direct return.
    return launcher_binds_set_field(m, player, input, 0, 1, code);
  } else if (id == "nes") {
    if (input < 0 || input > 7) return;
    rui_nes_binds_set(path, player - 1, input, code);
  } else if (player > 2) {
    return;
  } else if (id == "genesis") {
    if (input < 0 || input > 11) return;
    rui_genesis_binds_set_key(path, player - 1, input, code);
  } else if (id == "gb" || id == "gbc") {
    return launcher_binds_set_button_slot(m, player, input, 0, code);
  } else {
    if (input < 0 || input >= varnui_keybinds_view_count(id.c_str())) return;
    // input is a position in the profile's own list of inputs; view_index translates it to the
    // store's numbering. This store takes 1-based players and is written to disk only by the save
    // that follows.
    varnui_keybinds_set_button(player, varnui_keybinds_view_index(id.c_str(), input), code);
    varnui_keybinds_save();
  }
  reload_player_display(m, player);
}

void launcher_binds_set_pad_button(LauncherModel *m, int player, int input, int kind, int control, int direction) {
  const std::string id = id_of(m);
  if (id == "snes") return launcher_binds_snes_set_pad_button(m, player, input, kind, control, direction);
  if (id == "psx") return launcher_psx_binds_set_pad_button(m, player, input, kind, control, direction);
  if (id == "n64") {
    if (!m || player < 1 || player > 8 || input < 0 || input > 17) return;
    const char *guid = m->settings.gamepad_guid[player - 1];
    // The pad's bindings are filed under its GUID, so without one there is nowhere to keep them.
    if (!guid[0]) return;
    rui_n64_pad_binds_set(n64_pad_path(), guid, input, kind, control, direction);
    rui_n64_pad_binds_remember(n64_pad_path(), guid, m->pad_name[player - 1], -1);
    // The N64 runner reads its pad device from input.cfg: the same binding goes there.
    const int field = kind == 1 ? 2 : kind == 2 ? (direction >= 0 ? 3 : 4) : 0;
    rui_n64_binds_set(binds_path("n64"), 1, input, 0, field, field ? control : -1);
    return reload_player_display(m, player);
  }
  if (id != "genesis" || player < 1 || player > 2 || input < 0 || input > 11) return;
  rui_genesis_binds_set_pad(binds_path(id), player - 1, input, kind, control, direction);
  reload_player_display(m, player);
}

void launcher_binds_reset_player(LauncherModel *m, int player) {
  const std::string id = id_of(m);
  const char *path = binds_path(id);
  if (!m || player < 1 || player > 8) return;
  if (id == "psx") return launcher_psx_binds_reset_player(m, player);
  if (id == "n64") {
    const char *guid = m->settings.gamepad_guid[player - 1];
    // Pad bindings are written both under the GUID and to device 1, so both are reset together.
    // Otherwise only the keyboard, device 0, is reset.
    if (m->settings.source[player - 1] == 2 && guid[0]) {
      rui_n64_pad_binds_reset(n64_pad_path(), guid);
      rui_n64_binds_reset_device(path, 1);
    } else {
      rui_n64_binds_reset_device(path, 0);
    }
  } else if (id == "nes") {
    rui_nes_binds_reset(path, player - 1);
  } else if (player > 2) {
    return;
  } else if (id == "genesis") {
    rui_genesis_binds_reset(path, player - 1);
  } else if (id == "gb" || id == "gbc") {
    if (player != 1) return;
    rui_gb_binds_reset(path);
  } else {
    varnui_keybinds_reset_player(player);
    varnui_keybinds_save();
    // The SNES keeps its pad bindings in a store of their own, which the generic reset doesn't
    // touch; it counts players from 0.
    if (id == "snes") snes_gamepad_reset_player(player - 1);
  }
  reload_player_display(m, player);
}

void launcher_binds_set_field(LauncherModel *m, int player, int input, int slot, int kind, int value) {
  if (id_of(m) != "n64" || player < 1 || player > 8 || input < 0 || input > 17) return;
  // Keys go to device 0 even for a gamepad player; other kinds reach device 1 only when the
  // player's source is a gamepad.
  const int device = kind != 1 && m->settings.source[player - 1] == 2 ? 1 : 0;
  rui_n64_binds_set(binds_path("n64"), device, input, slot, kind, value);
  reload_player_display(m, m->config_player + 1);
}

static bool nes_camera(const LauncherModel *m) { return id_of(m) == "nes" && !m->binds_in_settings; }

void launcher_binds_set_camera(LauncherModel *m, int key, int code) {
  if (!nes_camera(m) || key < 0 || key > 11) return;
  rui_nes_camera_bind_set(binds_path("nes"), key, code);
  set_label(m->camera_label[key], scancode_label(code));
}

void launcher_binds_reset_camera(LauncherModel *m) {
  if (!nes_camera(m)) return;
  rui_nes_camera_bind_reset(binds_path("nes"));
  launcher_binds_refresh_camera(m);
}

// ---- N64 gamepad profiles --------------------------------------------------------------

static const char *n64_guid(LauncherModel *m, int player) {
  // The pointer answered refers into the settings record, so it changes meaning as soon as the
  // player's source does.
  if (id_of(m) != "n64" || player < 1 || player > 8) return nullptr;
  const char *guid = m->settings.gamepad_guid[player - 1];
  return m->settings.source[player - 1] == 2 && guid[0] ? guid : nullptr;
}

void launcher_binds_save_n64_gamepad(LauncherModel *m, int player) {
  const char *guid = n64_guid(m, player);
  if (!guid) return;
  char *pad_name = m->pad_name[player - 1];
  const std::string name = usable_name(pad_name) ? std::string(pad_name) : fallback_name(guid);
  // The custom flag is read back from the store and passed on, so saving doesn't alter whether the
  // name counts as the user's own.
  rui_n64_pad_binds_save_profile(n64_pad_path(), guid, name.c_str(), rui_n64_pad_binds_name_is_custom(n64_pad_path(), guid),
                                 std::clamp(m->settings.deadzone[player - 1], 0, 100));
  lm_copy(pad_name, 64, name.c_str());
  reload_player_display(m, m->config_player + 1);
}

void launcher_binds_rename_n64_gamepad(LauncherModel *m, int player, const char *name) {
  const char *guid = n64_guid(m, player);
  if (!guid || !name || !*name) return;
  rui_n64_pad_binds_rename(n64_pad_path(), guid, name);
  lm_copy(m->pad_name[player - 1], 64, name);
}

void launcher_binds_delete_n64_gamepad(LauncherModel *m, int player) {
  const char *held = n64_guid(m, player);
  if (!held) return;
  // A copy is needed because held points into gamepad_guid, which launcher_model_set_source
  // empties. With players 1 and 3 on the same pad, comparing with held after player 1 was switched
  // would no longer find player 3.
  const std::string guid = held;
  rui_n64_pad_binds_delete(n64_pad_path(), guid.c_str());
  for (int p = 0; p < 8; p++)
    if (m->settings.source[p] == 2 && guid == m->settings.gamepad_guid[p])
      launcher_model_set_source(m, p, 1, 0, nullptr, nullptr);
  reload_player_display(m, m->config_player + 1);
}
