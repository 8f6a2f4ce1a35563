// Host hotkeys of the launcher over the [KeyMap] section of the launcher settings file:
// names, labels, the capture of a new key and its write through the launcher's INI editor.
#include "launcher/hotkey_binds.h"

#include <SDL.h>

#include <cstdio>
#include <string>

#include "launcher/console_bind_model.h"
#include "launcher/ini_edit.h"
#include "launcher/launcher_model.h"
#include "runtime/support/text_copy.h"

// Three tables share one index, the hotkey number, and one program-wide record holds the hotkey
// being captured and the settings path. Loading gives the model the default labels, lays the
// file's [KeyMap] lines over them and remembers the path, which later writes use. A capture names
// a hotkey; the next key that is not a modifier ends it and goes to launcher_binds_set_hotkey,
// which writes the file first and then the label.
static const char *const kHotkeyNames[kLauncherHotkeyCount] = {
    "Fullscreen",       "Reset",        "Pause",      "Pause (dimmed)",   "Fast-forward",      "Window bigger",
    "Window smaller",   "Volume up",    "Volume down", "FPS readout",     "Toggle renderer",   "Solar level up",
    "Solar level down", "Resume live solar", "Rewind", "Save states menu", "Open launcher", "Fast-forward toggle"};
// The names used in the file, in the order of kHotkeyNames; the two can differ, as entry 4 is
// shown as "Fast-forward" but stored as "Turbo".
static const char *const kHotkeyKey[kLauncherHotkeyCount] = {
    "Fullscreen",   "Reset",         "Pause",      "PauseDimmed",   "Turbo",       "WindowBigger",
    "WindowSmaller", "VolumeUp",     "VolumeDown", "DisplayPerf",   "ToggleRenderer", "SolarBrighter",
    "SolarDimmer",  "SolarLive",     "Rewind",     "SaveStateMenu", "OpenLauncher", "TurboToggle"};
static const char *const kHotkeyDefault[kLauncherHotkeyCount] = {
    "Alt+Return", "Ctrl+R", "Shift+P", "P", "Tab", "", "", "Keypad +", "Keypad -", "F", "R", "", "", "", "F8",
    "F7",         "Ctrl+L", "F9"};

static struct {
  int capture = -1;
  std::string config_path = "config.ini";
} s;

const char *launcher_hotkey_name(int i) { return i >= 0 && i < kLauncherHotkeyCount ? kHotkeyNames[i] : ""; }

// An empty value, "None" and "(unbound)", in upper or lower case, all show as "(unbound)".
static void set_label(LauncherModel *m, int i, const std::string &value) {
  const bool none = value.empty() || ini_eq_ci(value, "None") || ini_eq_ci(value, "(unbound)");
  psx_copy_text(m->hotkey_label[i], sizeof m->hotkey_label[i], none ? "(unbound)" : value.c_str());
}

void launcher_binds_load_hotkeys(LauncherModel *m, const char *config_path) {
  if (!m) return;
  s.config_path = config_path && *config_path ? config_path : "config.ini";
  s.capture = -1;
  for (int i = 0; i < kLauncherHotkeyCount; i++)
    psx_copy_text(m->hotkey_label[i], sizeof m->hotkey_label[i], kHotkeyDefault[i]);
  std::string text;
  // An unreadable file leaves the defaults just copied.
  if (!ini_read_whole(s.config_path.c_str(), &text)) return;
  bool in_keymap = false;
  for (const std::string &raw : ini_split_lines(text)) {
    const std::string line = ini_trim(raw);
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      // Each section header sets this anew, so lines after the next section are skipped and a
      // second [KeyMap] section counts too.
      in_keymap = ini_eq_ci(ini_section_name(line), "KeyMap");
      continue;
    }
    const size_t eq = line.find('=');
    if (!in_keymap || eq == std::string::npos) continue;
    const std::string key = ini_trim(line.substr(0, eq));
    std::string value = line.substr(eq + 1);
    const size_t hash = value.find('#');
    // Text after the value's first # is a comment: "F8 # rewind" gives "F8".
    if (hash != std::string::npos) value.erase(hash);
    value = ini_trim(value);
    // Unknown keys match nothing; when a key occurs twice, the later line wins.
    for (int i = 0; i < kLauncherHotkeyCount; i++)
      if (ini_eq_ci(key, kHotkeyKey[i])) set_label(m, i, value);
  }
}

void launcher_binds_set_hotkey(LauncherModel *m, int i, int key, int mods) {
  if (!m || i < 0 || i >= kLauncherHotkeyCount) return;
  std::string text = "None";
  // Code 0 and a key SDL has no name for both leave the text at "None".
  const char *name = key ? SDL_GetKeyName((SDL_Keycode)key) : "";
  if (name && *name) {
    text.clear();
    if (mods & KMOD_CTRL) text += "Ctrl+";
    if (mods & KMOD_ALT) text += "Alt+";
    if (mods & KMOD_SHIFT) text += "Shift+";
    // The modifiers come in a fixed order whichever was pressed first: F5 with Shift and Ctrl
    // gives "Ctrl+Shift+F5".
    text = (text + name).substr(0, 63);
  }
  // A failed write leaves the old label, so the screen doesn't show a binding the file lacks.
  if (launcher_ini_kv_write(s.config_path.c_str(), "KeyMap", kHotkeyKey[i], text.c_str())) set_label(m, i, text);
}

void launcher_model_begin_hk_capture(LauncherModel *m, int i) {
  if (m && i >= 0 && i < kLauncherHotkeyCount) s.capture = i;
}
void launcher_model_cancel_hk_capture(LauncherModel *m) {
  if (m) s.capture = -1;
}
int launcher_model_hk_capture_index(const LauncherModel *m) { return m ? s.capture : -1; }

bool launcher_model_hk_capture_key(LauncherModel *m, int key, int mods) {
  if (!m || s.capture < 0) return false;
  if (key == SDLK_ESCAPE) {
    s.capture = -1;
    return true;
  }
  const bool modifier = key == SDLK_LCTRL || key == SDLK_RCTRL || key == SDLK_LSHIFT || key == SDLK_RSHIFT ||
                        key == SDLK_LALT || key == SDLK_RALT || key == SDLK_LGUI || key == SDLK_RGUI;
  // The key is taken but the capture goes on, so Ctrl can be held while the main key is awaited.
  if (modifier) return true;
  const int i = s.capture;
  s.capture = -1;
  launcher_binds_set_hotkey(m, i, key, mods);
  return true;
}
