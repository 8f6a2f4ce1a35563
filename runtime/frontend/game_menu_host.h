// The software Game menu's host side (the disc menu of a multi-disc game): what opens it
// (the OpenLauncher host key, the gamepad's Back + left stick) and its pause loop, which
// drives it with keys and buttons and presents the held picture with the menu over it
// until it closes. Emulation thread.
#pragma once

// The OpenLauncher key pressed (not a repeat): opens the menu unless the save-state menu
// or the rewind browser is open; 1 when it opened (the key is then used up).
int game_menu_open_by_key();
// Once per VBlank: the gamepad chord opens the menu on its rising edge.
void game_menu_poll_chord();
// Runs while the menu is open; the guest does not advance meanwhile.
void game_menu_host_loop();
