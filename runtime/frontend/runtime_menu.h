// The software "Game menu" for multi-disc games: choose a disc and insert it while the
// game keeps running, or resume. A runtime menu of three items over the disc tray, drawn
// by its software renderer into a 640 x 480 ARGB image over the game. It stands in while
// no OpenGL in-game menu is attached (attaching one switches it off). Emulation thread.
#pragma once

#include <cstdint>

// Builds the menu for the session (none when the tray holds fewer than two discs).
void psx_runtime_menu_init();
// Refused (0) without a menu or with the fallback off; else preselects the mounted disc.
int psx_runtime_menu_open();
void psx_runtime_menu_close();
int psx_runtime_menu_is_open();
int psx_runtime_menu_selected_disc();
// The runtime menu's inputs: 0 menu, 1 back, 2 up, 3 down, 4 left, 5 right, 6 accept,
// pressed; other codes are ignored.
void psx_runtime_menu_input(int code, int repeat);
// 1 when 1 <= n <= the disc count and the menu is open.
int psx_runtime_menu_select_disc(int n);
// Inserts the selected disc: 1 and the menu closes; 0 keeps it open with a status line.
int psx_runtime_menu_insert();
void psx_runtime_menu_set_fallback_enabled(int on);
// The menu's texts as shown: its subtitle and status line (empty when none).
const char *psx_runtime_menu_subtitle();
const char *psx_runtime_menu_status();
// 0 when the menu is not open; else the 640 x 480 image.
int psx_runtime_menu_overlay_image(const uint32_t **pixels, int *width, int *height);
