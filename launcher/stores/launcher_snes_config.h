// The Super Nintendo profile's settings file (config.ini): the game reads it itself; the
// launcher reads the values it shows into the settings record before the model is built
// and afterwards writes back, in place, only the values the user changed.
#pragma once

struct VarnLauncherCGameInfo;
struct VarnLauncherCSettings;

// The game's settings file: its config_path, or "config.ini" in the working folder.
const char *launcher_settings_path(const VarnLauncherCGameInfo *game_info);
// Whether the game's system name is "SUPER NINTENDO" (any case).
bool launcher_settings_supported(const VarnLauncherCGameInfo *game_info);
void launcher_settings_load(VarnLauncherCSettings *settings, const VarnLauncherCGameInfo *game_info);
void launcher_settings_save(const VarnLauncherCSettings *live, const VarnLauncherCSettings *baseline,
                            const VarnLauncherCGameInfo *game_info);
