// The SNES profile's gamepad layouts: one line per player in GamepadMap of the launcher
// settings file listing which pad control drives each of the 12 SNES buttons, and one
// Controller.<guid> section per pad with its saved layout, deadzone and name.
#pragma once
#include <cstddef>
#include <string>

struct LauncherModel;
struct LauncherGamepadInfo;

// Tokens in config order Up Down Left Right Select Start A B X Y L R.
void snes_gamepad_read_config_order(int player, std::string out[12]);
// The layout in the controller view's order Up Down Left Right A B X Y L R Start Select.
void snes_gamepad_read_controls(int player, std::string out[12]);
void snes_gamepad_reset_player(int player);
// The display label of a token, at most 31 characters.
std::string snes_gamepad_label(const std::string &token);
// One key of section Controller.<guid>: 1 when the value is non-empty.
int snes_profile_get(const char *guid, const char *key, char *out, size_t size);

// The SNES branch of binding a gamepad source: player 1..2, view input 0..11, kind 0 none,
// 1 button, 2 axis.
void launcher_binds_snes_set_pad_button(LauncherModel *model, int player, int input, int kind, int control,
                                        int direction);
int launcher_binds_snes_profile_exists(LauncherModel *model, int player);
void launcher_binds_apply_snes_pad_profile(LauncherModel *model, int player);
void launcher_binds_save_snes_gamepad(LauncherModel *model, int player);
void launcher_binds_rename_snes_gamepad(LauncherModel *model, int player, const char *name);
void launcher_binds_delete_snes_gamepad(LauncherModel *model, int player);
// After every gamepad poll: a SNES player on a gamepad without one gets the first connected
// pad the other player does not hold (and its profile); each player's pad name comes from
// its profile, else from the connected pad.
void launcher_binds_hydrate_snes_pad_names(LauncherModel *model, const LauncherGamepadInfo *pads, int count);
