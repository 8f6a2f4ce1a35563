// The game's in-game menu provider "varn-ui": the standard runtime menu titled "Game menu"
// over the frontend's menu host (video settings, pause, quit, return to the launcher,
// disc change), fed with the host's key and gamepad events (F10 or Ctrl+L, or Back with
// the left stick, toggle it) and drawn with ImGui on its own context over the game's
// OpenGL frame. Every entry point takes the provider's one mutex.
#pragma once

#include <mutex>

struct PsxMenuProvider;
struct PlatEvent;
struct VarnRuntimeUi;

const PsxMenuProvider *varn_ui_psx_menu_provider();
// Offers the provider to the frontend as its built-in in-game menu (program start-up).
void varn_ui_psx_menu_install();
// Code 0 toggles the menu; other codes are menu inputs pressed without repeat.
void varn_ui_psx_menu_input(int code);

namespace rui_psx {
std::mutex &lock();
VarnRuntimeUi *model();   // caller holds the lock
void input(int code);     // caller holds the lock
int sdl_event(const PlatEvent *event);
void draw(int width, int height);
void release_gl();
}  // namespace rui_psx
