// The launcher's window (an SDL window with its OpenGL context, hidden for scripted test
// runs), its frame loop over the model with the launcher's main frame, and the scripted
// UI driver that automated runs steer it with.
#pragma once
#include <cstdint>

struct SDL_Window;
struct LauncherModel;

struct LauncherPlatform {
  SDL_Window *window = nullptr;
  void *gl = nullptr;
  bool hidden = false;
};

// Opens the window at w x h logical units; false (and nothing open) on failure.
bool launcher_platform_open(LauncherPlatform *platform, const char *title, int w, int h);
void launcher_platform_set_icon(LauncherPlatform *platform, const char *path);
// The window's logical size.
bool launcher_platform_window_size(const LauncherPlatform *platform, int *w, int *h);
// Closes the window; shuts SDL down too unless told to keep it.
void launcher_platform_close(LauncherPlatform *platform);
void launcher_platform_set_quit_sdl(int quit);

// Runs frames until the model holds an action (1 play, 2 closed, 3 play after relaunch)
// and returns it.
int launcher_backend_run(LauncherPlatform *platform, LauncherModel *model);

// The scripted driver ("QLX_SCRIPT": commands separated by ";", one per frame).
void launcher_debug_init();
bool launcher_debug_active();
// Runs the next command; true once the script is finished, which closes the launcher.
bool launcher_debug_step(LauncherPlatform *platform, LauncherModel *model);
// A PNG of the back buffer: 1 when written.
int launcher_capture_png(const char *path, int width, int height);
