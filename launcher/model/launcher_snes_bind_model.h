// The SNES profile's part of the launcher bind model (players 1..2, on a gamepad with a
// GUID for the profile operations): the layout store is snes_pad_profiles.h.
#pragma once

struct LauncherModel;
struct LauncherGamepadInfo;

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
