// The debug commands that reach the program's frontend: host input injection (keys,
// gamepad buttons, the mouse, queued as ordinary SDL events), the host pause, the window
// size, the display aspect, the developer keys and the in-game menu host's state; and
// the frontend's orderly quit and presentation counters. The frontend sits above the
// diagnostics, so it registers what it offers here at start-up; a command whose slot is
// empty answers that it is unavailable.
#pragma once
#include <cstddef>
#include <cstdint>

struct DebugHostHooks {
  // Queue SDL events for the game window (see plat_sdl_push_key and its siblings); 1 when
  // SDL queued every event, 0 for an unknown name or a refusal.
  int (*push_key)(const char *name, int down);
  int (*push_button)(const char *name, int down);
  int (*push_mouse)(float x, float y, int wheel);
  // The host pause stack (at most 8 reasons): push answers 0 when refused.
  int (*pause_push)(const char *reason);
  void (*pause_pop)();
  int (*pause_depth)();
  // 1 when applied; 0 when refused (no window, a size outside 64..16384; an aspect that is
  // narrower than 4:3 or has a term outside 1..99, 0:0 only with adaptive).
  int (*window_size)(int w, int h);
  int (*display_aspect)(int num, int den, int adaptive);
  // Toggles developer key `code`; writes its state text; 1 when done.
  int (*toggle_key)(int code, char *state, size_t size);
  // Writes the menu host's members (without braces); the length written.
  int (*menu_host_json)(char *buf, size_t size);
  // Ends the program in order with status 0 (the runtime shut down first); never returns.
  void (*quit)();
  // For the freeze dumps: slow presents so far and whether vsync is off.
  uint32_t (*present_slow_count)();
  int (*present_vsync_disabled)();
  // The presenter's screenshot of its next present (present_shot_request: 0 when refused,
  // headless), its count of shots finished and whether the last one was written.
  int (*present_shot_request)(const char *path);
  uint32_t (*present_shot_seq)();
  int (*present_shot_ok)();
  // Native-wide presentation on or off (the projection follows at once).
  void (*set_native_wide)(int on);
};

// Called by the program entry once its window and pause stack exist; null empties it.
void handle_host_set_hooks(const DebugHostHooks *hooks);

// The frontend's quit, or exit(0) without one.
[[noreturn]] void handle_host_quit();
uint32_t handle_host_present_slow_count();
// 0 when the frontend offers no native-wide switch.
int handle_host_set_native_wide(int on);
int handle_host_present_vsync_disabled();

// Command handlers.
void handle_host_key(int id, const char *line);
void handle_host_button(int id, const char *line);
void handle_host_mouse(int id, const char *line);
void handle_debug_key(int id, const char *line);
void handle_host_pause(int id, const char *line);
void handle_menu_host(int id, const char *line);
void handle_window_size(int id, const char *line);
void handle_display_aspect(int id, const char *line);
void handle_present_shot(int id, const char *line);
void handle_present_shot_seq(int id, const char *line);
