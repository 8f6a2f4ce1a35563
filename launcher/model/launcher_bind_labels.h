// The bind labels of the launcher model: the configured player's keys and pad controls and
// the NES camera keys, as the active profile's stores hold them.
#pragma once

struct LauncherModel;

// Reloads the labels of the player being configured (players are 1-based; another player
// changes nothing).
void reload_player_display(LauncherModel *model, int player);
// Reloads every label the stores back (the configured player's and the camera keys').
void launcher_binds_refresh(LauncherModel *model);
// The NES camera keys 0..11 (not when the game holds its binds itself).
void launcher_binds_refresh_camera(LauncherModel *model);
