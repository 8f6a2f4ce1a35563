// The launcher's entry: one visit of the launcher window over the caller's records, the
// online-play hand-off that bypasses the window, the launcher window's size file, the
// relaunch query and the hand-off status file.
#pragma once
#include <cstddef>

#include "runtime/frontend/launcher_records.h"

// 0 play with the chosen disc (its path in `out_path`), 1 closed (or a refused online-play
// hand-off), 2 no window could be opened, 3 play after a relaunch was requested.
int varn_launcher_run_window(const char *title, VarnLauncherCSettings *settings, const VarnLauncherCGameInfo *game_info,
                             const char *reserved, const char *current_path, char *out_path, size_t out_size);
// Non-zero keeps SDL initialised when the launcher window closes.
void varn_launcher_set_preserve_sdl(int preserve);
// The executable the last visit that ended with 3 left to start: 1 with it in `buffer`.
int varn_launcher_relaunch_exe(char *buffer, size_t size);
// The settings of the last visit as the launcher opened on them (loaded and normalised,
// before any change): 1 with them in *out, 0 when no visit opened a window.
int varn_launcher_opened_settings(VarnLauncherCSettings *out);
// Writes "<record>.status" beside an online-play launch record.
void handoff_status(const char *record_path, bool ok, const char *why);
// Hands the entry points to the program's entry (called from main at start-up).
void varn_launcher_install();

// launcher-window.ini: beside config.ini (empty without a config path or when the folder
// is too long); the size in it, each -1 when not set or refused.
void launcher_window_ini_path(const char *config_path, char *out, size_t size);
void launcher_window_ini_read(const char *path, int *width, int *height);
void launcher_window_ini_write(const char *path, int width, int height);
