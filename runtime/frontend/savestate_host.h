// The save-state menu's host side: opening and closing it from the hotkey and the pad
// chord, and the pause loop that runs while it is open (slot navigation, save, load,
// back); on leaving, the input guard keeps what closed it from the game. Owns the menu's
// open flag, its slot and the edge memory of its inputs. Emulation thread only.
#pragma once

#include <cstdint>

// Whether the menu is open (the per-VBlank callback then runs the pause loop).
int savestate_menu_is_open();
// The hotkey or the pad chord: closes an open menu ("Save states closed"), or opens it
// on the current slot. `opening_scancode` (0 for the pad chord) is the key whose presses
// are ignored until it is released.
void savestate_menu_toggle(int32_t opening_scancode);
// The pad chord's rising edge, once per VBlank (nothing while rewind is open).
void savestate_menu_poll_shortcut();
// Runs while the menu is open: one pass after another, each taking the events, the pad,
// presenting the held frame with the menu and sleeping 8 ms. On leaving the input guard
// starts (savestate_input_guard.h).
void savestate_menu_host_pause_loop();
// One pass of the loop (the loop's unit; tests drive it directly).
void savestate_menu_pause_pass();
// Saves to (`save`) or loads from the selected slot through the save-state requests; an
// accepted request closes the menu, a refused one keeps it open.
void savestate_menu_submit(int save);
