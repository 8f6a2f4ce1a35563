// The launcher's window layer: SDL with a GL 3.3 core window sized to the user's display
// (hidden for scripted test runs with "QLX_TEST_HIDDEN"), its logical, pixel and scale
// metrics, the icon, presenting, closing; the frame loop that hosts the views in it, and
// the scripted UI driver that automated runs steer it with.
#pragma once
#include <cstdint>

struct SDL_Window;
struct LauncherModel;
struct LauncherTheme;

struct LauncherPlatform {
  SDL_Window *window = nullptr;
  void *gl_context = nullptr;
  int32_t logical_width = 0, logical_height = 0;  // what the frame lays out in
  int32_t pixel_width = 0, pixel_height = 0;      // the GL viewport
  float ui_scale = 1.0f;                          // forced scale, else the display's
  float window_scale = 1.0f;                      // window units per logical unit
  uint8_t quit_requested = 0;                     // the user closed the window
};

// The first window size for a request of w x h on a usable display area of bw x bh:
// shrunk to fit 64 units inside it (keeping the aspect, with the 820 x 600 floor on
// displays large enough for it); the request itself when it fits or no bounds are known.
void launcher_window_fit_size(int w, int h, int bw, int bh, int *out_w, int *out_h);
// "QLX_FORCE_USABLE_BOUNDS" as "WxH" with both above 0: true with the size.
bool launcher_forced_usable_bounds(int *w, int *h);
// "QLX_FORCE_SCALE" when it reads above 1 and at most 4, else 0.
float launcher_forced_scale();

bool launcher_platform_open(LauncherPlatform *platform, const char *title, int width, int height);
void launcher_platform_refresh_metrics(LauncherPlatform *platform);
void launcher_platform_set_icon(LauncherPlatform *platform, const char *path);
void launcher_platform_present(LauncherPlatform *platform);
// Closes the window; shuts SDL down too unless told to keep it.
void launcher_platform_close(LauncherPlatform *platform);
void launcher_platform_set_quit_sdl(int quit);

// Runs frames until the model holds an action (1 play, 2 closed, 3 play after relaunch)
// and returns it.
int launcher_backend_run(LauncherPlatform *platform, LauncherModel *model, const LauncherTheme *theme);
const char *launcher_backend_name();
// A test's look at the loop: called once a frame, before events are taken.
void launcher_backend_set_frame_hook(void (*hook)(int frame, void *user), void *user);

// The scripted driver ("QLX_SCRIPT": commands separated by ";", one per frame).
void launcher_debug_init();
bool launcher_debug_active();
// Runs the next command; true once the script is finished, which closes the launcher.
bool launcher_debug_step(LauncherPlatform *platform, LauncherModel *model);
// The same without a model: commands that need one stay next in line.
bool launcher_debug_step_pending(LauncherPlatform *platform);
// A PNG of the back buffer: 1 when written.
int launcher_capture_png(const char *path, int width, int height);
