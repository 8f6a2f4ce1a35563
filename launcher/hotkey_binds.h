// The launcher's host hotkeys: their display names, their labels read from the [KeyMap]
// section of the launcher settings file (the section the game's hotkey map reads), the
// capture of a new key for one of them and the write of that key back to the file.
#pragma once

struct LauncherModel;

constexpr int kLauncherHotkeyCount = 18;

// Entry i of the 18 hotkey names ("Fullscreen" ... "Fast-forward toggle"); "" past the end.
const char *launcher_hotkey_name(int index);
// The 18 labels of the model from the defaults and the file's [KeyMap] section.
void launcher_binds_load_hotkeys(LauncherModel *model, const char *config_path);
// Writes the key (SDL key code, SDL modifier mask; code 0 unbinds) into [KeyMap] and the label.
void launcher_binds_set_hotkey(LauncherModel *model, int index, int key, int mods);

// The hotkey being captured (-1 none); starting one ends any other.
void launcher_model_begin_hk_capture(LauncherModel *model, int index);
void launcher_model_cancel_hk_capture(LauncherModel *model);
int launcher_model_hk_capture_index(const LauncherModel *model);
// A key pressed while a hotkey capture runs: Escape cancels, a modifier alone waits, any
// other key is bound. True when the key was taken by the capture.
bool launcher_model_hk_capture_key(LauncherModel *model, int key, int mods);
