// The PlayStation profile's part of the launcher bind model: its two stores (keybinds.ini
// and the input.ini beside it) joined to the model's players, labels and gamepads. The
// bind model's common operations (console_bind_model.h) hand the "psx" profile here.
#pragma once

struct LauncherModel;
struct LauncherGamepadInfo;

// Called by the common operations for the "psx" profile (players 1-based).
void launcher_psx_binds_load(LauncherModel *model);
void launcher_psx_binds_set_button_slot(LauncherModel *model, int player, int input, int slot, int code);
void launcher_psx_binds_set_pad_button(LauncherModel *model, int player, int input, int kind, int control, int direction);
void launcher_psx_binds_reset_player(LauncherModel *model, int player);

// Attaches each visible gamepad player to a connected pad (or a remembered one) and keeps
// its pad name current; the frame loop calls it after every poll.
void launcher_binds_sync_psx_pad_sources(LauncherModel *model, const LauncherGamepadInfo *pads, int count);
// Before the game starts: every gamepad player's pad written to input.ini with its name
// and deadzone, so the game finds it.
void launcher_binds_prepare_psx_launch(LauncherModel *model, const LauncherGamepadInfo *pads, int count);
void launcher_binds_hydrate_psx_pad_names(LauncherModel *model);
void launcher_binds_apply_psx_pad_profile(LauncherModel *model, int player_index);
void launcher_binds_save_psx_gamepad(LauncherModel *model, int player);
void launcher_binds_rename_psx_gamepad(LauncherModel *model, int player, const char *name);
void launcher_binds_delete_psx_gamepad(LauncherModel *model, int player);
void launcher_binds_save_psx_keyboard(LauncherModel *model, int player);
// The pads the PlayStation mapping store knows (input.ini beside the keyboard binds), in
// the store's order: their GUIDs, display names and whether the user chose the name.
int launcher_binds_psx_known_count();
int launcher_binds_psx_known_at(int n, char *guid, int guid_size, char *name, int name_size);
int launcher_binds_psx_name_is_custom(const char *guid);
