// Host hotkeys: the [KeyMap] section of config.ini (up to four key-plus-modifier
// bindings per action), defaults for what the file does not say, and the frontend's
// questions: does this key event trigger an action, is it held, what is its label.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

enum HostKeymapAction {
  kHostKeyFullscreen = 0,
  kHostKeyTurbo,
  kHostKeyVolumeUp,
  kHostKeyVolumeDown,
  kHostKeyDisplayPerf,
  kHostKeyRewind,
  kHostKeySaveStateMenu,
  kHostKeyScanlines,
  kHostKeyTurboToggle,
  kHostKeyCaptureMark,
  kHostKeyOpenLauncher,
  kHostKeyActionCount
};

// Modifier groups in SDL's bits (left and right keys of a group together).
constexpr int32_t kHostModShift = 0x0003;
constexpr int32_t kHostModCtrl = 0x00C0;
constexpr int32_t kHostModAlt = 0x0300;

struct HostKeyBinding {
  int32_t key;       // SDL key code
  int32_t scancode;  // SDL scancode, 0 when the name has none
  int32_t mods;      // union of the groups above
};

// config.ini beside the executable when that is a regular file, else in the current
// folder when that is one, else empty (defaults only).
std::string host_keymap_config_path(const std::string &exe_dir);

// Clears every action, reads the file (null or empty path, or a file that cannot be
// read: skipped), then gives the defaults to actions the file neither bound nor unbound.
void host_keymap_load(const char *path);

// Whether a key event triggers the action: same modifier groups, and the same key code
// or (when the event has one) the same scancode.
int host_keymap_match_event(int action, int32_t key, int32_t scancode, int32_t mods);
// The same by key code alone.
int host_keymap_match(int action, int32_t key, int32_t mods);
// Whether the action's key is held in SDL's 512-entry keyboard state with these modifiers.
int host_keymap_down(int action, const uint8_t *keyboard_state, int32_t mods);
// The first binding as text ("Ctrl+Shift+SLASH"), cut to the buffer.
const char *host_keymap_label(int action, char *buf, size_t size);
