// The session's connection to the host: the run mode's presentation (none when headless;
// the game window and its software presentation otherwise), the video settings it is
// made from, and the frontend's VBlank callback installed in the GPU model. Owns the
// game window and the window-mode record. Main (emulation) thread only.
#pragma once
#include <cstdint>
#include <string>

#include "runtime/platform/sdl/plat_sdl_window.h"

// Video settings (game.toml and settings.toml set them before the session's host set-up).
int32_t host_window_video_scale();
void host_window_set_video_scale(int32_t v);       // internal resolution scale, 1 and up
int32_t host_window_video_aa();
void host_window_set_video_aa(int32_t v);          // smooth texture scaling
int32_t host_window_video_aspect_num();
void host_window_set_video_aspect_num(int32_t v);  // display aspect
int32_t host_window_video_aspect_den();
void host_window_set_video_aspect_den(int32_t v);
void host_window_set_video_win_w(int32_t v);  // asked window width; 0: from the display
int32_t host_window_fullscreen();
void host_window_set_fullscreen(int32_t v);   // 0 windowed, 1 borderless desktop, 2 exclusive
// The renderer contexts in the window (OpenGL, Vulkan); 0 while the software
// presentation is in use.
uint8_t host_window_vk_active();
uint8_t host_window_gl_active();
void host_window_set_gl_active(uint8_t v);

struct HostSetup {
  std::string title = "Pellacort";  // the window's title
  // Where input.ini, keybinds.ini and config.ini are (the program's folder); empty: the
  // built-in input maps, binds and hotkeys.
  std::string config_dir;
  std::string argv0;  // where the window icon is looked for when the program's folder is unknown
  int32_t deadzone = -1;  // the resolved stick deadzone; below 0 input.ini's stays
  int32_t audio_rate = 44100;       // the host device rate asked for
  double audio_buffer_ms = 180;     // the audio ring's target latency
};

// Connects the session to the host as the run mode asks: the audio path first (headless
// runs open no audio device); then headless runs open nothing (a hidden OpenGL run only a
// hidden window for its context, and refuses without one);
// windowed ones open the game window (hidden with launch_hidden_window()), set its mode, probe
// the display's cadence and create the software presentation. Then installs the VBlank
// callback. 0 after the failure's message (the program then ends with exit code 1).
int host_set_up(const HostSetup &setup);
// Reads input.ini and keybinds.ini again from where the host set-up read them (the
// in-game menu's "reload bindings"); nothing when it read the built-in ones.
void host_reload_bindings();
// The game window, or null (headless).
SDL_Window *host_window();
// Whether the program's icon was set on the game window.
bool host_window_has_icon();
// The window's mode record (windowed unless set otherwise).
PsxWindowFullscreen *host_window_mode();
// Destroys the game window (the presentation first) and the hidden OpenGL run's window,
// and clears the handles.
void host_window_destroy();
