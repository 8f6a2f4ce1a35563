// The save-state menu's picture: a 640 x 480 ARGB overlay listing three of the twelve
// slots around the selected one with their thumbnails and times, drawn lazily after each
// change of the open state, the selected slot or the slots' contents.
#pragma once

#include <cstdint>

constexpr int SAVESTATE_MENU_W = 640;
constexpr int SAVESTATE_MENU_H = 480;

// Clamps the slot to 0..11; any change makes the picture be drawn again.
void psx_savestate_menu_set_state(int open, int slot);
void psx_savestate_menu_note_slots_changed();
int psx_savestate_menu_needs_present();
int psx_savestate_menu_selected();
// While open: the picture (drawn again when stale), 640 and 480; else 0 and nulls.
int psx_savestate_menu_overlay_image(const uint32_t **out_pixels, int *out_width, int *out_height);
