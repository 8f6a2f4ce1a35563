// The menu host: the table through which an in-game menu reads the video settings and
// asks for changes, the record of those settings split into what applies live and what
// needs a restart, and the operation that applies and saves them. The callbacks never act
// on the running game: they post requests under one mutex, and the host pause service
// carries them out at the next VBlank on the emulation thread. Also the overlay draw
// registry the OpenGL renderer calls from its present thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// Video settings the menu shows and applies (the frontend's globals).
void menu_host_set_video_texfilter(int32_t v);  // 0 nearest, 1 bilinear, 3 xBR
int32_t menu_host_video_fmv_filter();
void menu_host_set_video_fmv_filter(int32_t v);  // 0 nearest, 1 bilinear, 2 sharp, 3 bicubic
int32_t menu_host_video_scanlines();
void menu_host_set_video_scanlines(int32_t v);
float menu_host_video_scanline_strength();
void menu_host_set_video_scanline_strength(float v);  // 0..1
int32_t menu_host_video_dynres();
void menu_host_set_video_dynres(int32_t v);
int32_t menu_host_frame_generation();
void menu_host_set_frame_generation(int32_t v);
int32_t menu_host_video_renderer();
void menu_host_set_video_renderer(int32_t v);      // 0 software, 1 OpenGL, 2 Vulkan
int32_t menu_host_video_internal_res();  // as settings.toml internal_resolution
int32_t menu_host_present_thread();
void menu_host_set_present_thread(int32_t v);
int32_t menu_host_render_thread();
void menu_host_set_render_thread(int32_t v);
int32_t menu_host_present_thread_slots();
void menu_host_set_present_thread_slots(int32_t v);  // frames in flight, image slots
int32_t menu_host_render_thread_frames();
void menu_host_set_render_thread_frames(int32_t v);
int32_t menu_host_mod_texfilter();
void menu_host_set_mod_texfilter(int32_t v);  // -1: no mod fixed the filter

struct PsxHostVideoSettings {
  int32_t fullscreen;  // live bit 0: 0 windowed, 1 borderless, 2 exclusive
  int32_t texture_filter;  // live bit 1
  int32_t fmv_filter;      // live bit 2
  int32_t scanlines;       // live bit 3
  int32_t scanline_strength;  // live bit 3: percent
  int32_t antialiasing;        // live bit 4
  int32_t dynamic_resolution;  // live bit 5
  int32_t frame_generation;    // live bit 6
  int32_t renderer;             // restart bit 0
  int32_t internal_resolution;  // restart bit 1
  int32_t supersampling;        // restart bit 1
  int32_t render_thread;        // restart bit 2
  int32_t present_thread;       // restart bit 2
};

namespace PSXVarnV4 {
struct VideoSettings;
}
// The video globals from what start-up decided (`renderer` after the command line).
void menu_host_take_over_video_settings(const PSXVarnV4::VideoSettings &video, int renderer);

// Live fields that differ (bits as above); 0 when either is missing.
uint32_t psx_host_video_live_changes(const PsxHostVideoSettings *a, const PsxHostVideoSettings *b);
// Restart fields that differ (bits as above); 0 when either is missing.
uint32_t psx_host_video_restart_bits(const PsxHostVideoSettings *a, const PsxHostVideoSettings *b);
// The current settings from the globals; the first call in the process also takes the
// boot record that restart needs are judged against.
void psx_video_current(PsxHostVideoSettings *out);
// Applies the live fields, saves every field into the user's settings.toml (not when that
// file does not read as TOML: the user must fix it and it stays as it is), and returns
// the restart bits against the boot record.
uint32_t psx_video_apply_live(const PsxHostVideoSettings *settings);
// The user's settings.toml the menu saves into (empty: nothing is saved).
void menu_host_set_settings_path(const std::filesystem::path &path);

// The table handed to a menu provider.
struct VarnLauncherCGameInfo;
struct VarnLauncherCSettings;
struct PsxMenuHost {
  uint32_t version;  // 1
  int (*set_paused)(int paused);
  int (*netplay_active)();
  void (*video_get)(PsxHostVideoSettings *out);
  uint32_t (*video_apply)(const PsxHostVideoSettings *settings);
  // Posts a mod change for the pause service: with an option, that option's new value
  // (answered with whether the feature can take it live: 1 or 0); without, the feature on
  // ("true") or off (answered 0). Refused (0) when mod, feature or value is missing.
  int (*mod_set)(const char *mod, const char *feature, const char *option, const char *value);
  void (*reload_bindings)();
  void (*request_exit)(int kind);  // 0 quit, 1 return to the launcher, 2 restart; others quit
  int (*disc_count)();
  int (*disc_mounted)();
  const char *(*disc_path)(int index);
  int (*disc_insert)(int n);  // -1 out of range, else 0 (posted)
  // The game-information record as the launcher gets it, for what a menu offers in game:
  // the system's names, the texture-filter choices, the mod provider and, when the game
  // has graphics presets, the quality slots (re-detection answers the tier found when the
  // menu was set up). Null is ignored.
  void (*launcher_game_info)(VarnLauncherCGameInfo *out);
  // The launcher's settings record from the current video settings and quality choice;
  // and a record applied as the launcher's Play would: posted for the next VBlank (its
  // quality choice taken over, its video settings applied and saved), answering the
  // restart bits as video_apply does.
  void (*launcher_settings_get)(VarnLauncherCSettings *out);
  uint32_t (*launcher_settings_apply)(const VarnLauncherCSettings *settings);
  const char *assets;         // "assets" beside the program
  int32_t builtin_provider;  // 1 when the built-in provider is used (none was registered)
};
const PsxMenuHost *psx_menu_host();

// A menu provider (the generic runtime menu's table). Events are the host's own records
// of SDL's events (keys, gamepad buttons; anything else comes as "other").
struct SDL_Window;
struct PlatEvent;
struct PsxMenuProvider {
  uint32_t version;  // 1
  const char *name;
  void *user;
  int (*attach)(void *user, SDL_Window *window, void *gl_context, const PsxMenuHost *host);
  int (*event)(void *user, const PlatEvent *event);
  int (*is_open)(void *user);
  void (*set_open)(void *user, int open);
  void (*draw)(void *user, int width, int height);
  void (*detach)(void *user);
};
// Registers a provider instead of the default (a version other than 1 is refused: 0);
// null clears it.
int psx_menu_set_provider(const PsxMenuProvider *provider);
const PsxMenuProvider *psx_menu_provider();
// The built-in provider used when none is registered; the layer above the frontend offers
// it at start-up (null: none).
void psx_menu_set_builtin_provider(const PsxMenuProvider *provider);
// Attaches the in-game menu at session set-up when a provider, OpenGL and a window are
// there and PSX_OVERLAY does not begin with "0"; 1 when attached.
int varn_overlay_setup(const char *argv0);
// Attaches `provider` to the window and context with the menu-host table; 1 on success:
// its event slot becomes the input sink and its draw slot the overlay draw hook.
int menu_host_attach(const PsxMenuProvider *provider, SDL_Window *window, void *gl_context);
// The attached provider, or null; its open state (0 without one).
const PsxMenuProvider *menu_host_attached();
int menu_host_menu_open();
// Session teardown: the provider detached, the draw hook, input sink and UI capture removed.
void menu_host_detach();

// One mod change the menu posted: an option's value, or (no option) the feature on or off.
struct MenuHostModChange {
  std::string package, feature, option, value;
  bool has_option = false;
};

// What the menu posted since the last take, each taken and cleared at once.
struct MenuHostPosts {
  bool has_video = false;
  PsxHostVideoSettings video{};
  bool has_launcher_settings = false;
  std::shared_ptr<VarnLauncherCSettings> launcher_settings;
  bool reload_binds = false;
  int exit_kind = 0;  // request_exit's kind + 1; 0 none
  int disc = 0;       // disc number to insert; 0 none
  bool pause_wanted = false;
  std::vector<MenuHostModChange> mods;  // in the order posted
};
MenuHostPosts menu_host_take_posts();
// The video settings a launcher record asks for over the current ones: its window mode
// (on keeps the current full-screen mode, 1 from windowed), filters, flags, renderer,
// resolution and threads.
PsxHostVideoSettings menu_host_video_from_launcher(const PsxHostVideoSettings &current,
                                                  const VarnLauncherCSettings &settings);
// Forgets the menu's wish to pause (a return to the launcher leaves no pause behind).
void menu_host_withdraw_pause();
// Refreshes the snapshot the menu reads from the globals.
void mh_refresh_snapshot();

// The menu host's state as JSON members (no braces) for the debug commands; snprintf's
// result.
int psx_debug_menu_host_json(char *buffer, size_t size);

// The overlay's draw hook for the OpenGL renderer; safe to replace from either thread.
void menu_host_overlay_set_draw_cb(void (*callback)(int width, int height, void *user), void *user);
void menu_host_overlay_draw(int width, int height);
