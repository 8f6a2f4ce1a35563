// Video subsystem state and the OpenGL renderer probe through SDL.
#pragma once
#include <string>

// Whether SDL's video subsystem is initialised; start it (1 on success) and stop it.
int plat_sdl_video_active();
int plat_sdl_video_init();
void plat_sdl_video_quit();

// Opens a hidden 1x1 OpenGL 3.2 core-profile window titled `title`, reads the driver's
// renderer string and closes everything again; the caller's current context, if any,
// is current again afterwards. Empty on any failure. Needs the video subsystem.
std::string plat_sdl_gl_renderer(const char *title);
