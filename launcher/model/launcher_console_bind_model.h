// The launcher's bind operations for every profile: loading the active profile's stores and
// carrying a captured key or pad control into the right store (the labels they leave are
// bind_labels.h's). The PlayStation's and the SNES's own pad operations are in
// psx_bind_model.h and snes_bind_model.h.
#pragma once

struct LauncherModel;

// Stores the settings-file and keyboard-binds paths (null or empty: each profile's own
// default) and loads the active profile's stores and labels.
void launcher_binds_load(LauncherModel *model, const char *config_path, const char *keybinds_path);
void launcher_binds_set_button(LauncherModel *model, int player, int input, int code);
void launcher_binds_set_button_slot(LauncherModel *model, int player, int input, int slot, int code);
void launcher_binds_set_pad_button(LauncherModel *model, int player, int input, int kind, int control, int direction);
void launcher_binds_reset_player(LauncherModel *model, int player);
// N64: one binding field (kinds as the N64 store's) of input 0..17, slot 0..1; the pad
// device when the kind is not a key and the player is on a gamepad.
void launcher_binds_set_field(LauncherModel *model, int player, int input, int slot, int kind, int value);
// NES camera keys 0..11 and the light gun (not when the game holds its binds itself).
void launcher_binds_set_camera(LauncherModel *model, int key, int code);
void launcher_binds_reset_camera(LauncherModel *model);
// Host hotkey 0..17 (in the order of section KeyMap's keys) bound to an SDL key code with
// SDL's modifier mask, or unbound by key 0; written to section KeyMap of the launcher
// settings file as the game's hotkey map reads it ("Ctrl+Shift+F5", "None").
void launcher_binds_set_hotkey(LauncherModel *model, int hotkey, int key, int mods);
// N64 gamepad profiles in the input.ini beside the N64 binds (players 1-based, on a pad
// with a GUID): the pad's name, custom flag and deadzone stored; a name the user chose;
// the pad forgotten (every player on it goes back to the keyboard).
void launcher_binds_save_n64_gamepad(LauncherModel *model, int player);
void launcher_binds_rename_n64_gamepad(LauncherModel *model, int player, const char *name);
void launcher_binds_delete_n64_gamepad(LauncherModel *model, int player);
