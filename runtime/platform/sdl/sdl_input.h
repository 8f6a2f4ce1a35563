// Keyboard and mouse queries through SDL: key and scancode names in both directions and
// the mouse button state. Key codes, scancodes and button numbers are SDL3's, which on
// this SDL are the same values.
#pragma once
#include <cstdint>
#include <string>

// Number of entries of SDL's keyboard state array.
constexpr int kPlatScancodeCount = 512;

// Key code for a key name; 0 when unknown.
int plat_sdl_key_from_name(const char *name);
// Scancode for a scancode name; 0 when unknown.
int plat_sdl_scancode_from_name(const char *name);
// SDL's name of a key code or scancode; empty when it has none.
std::string plat_sdl_key_name(int key);
std::string plat_sdl_scancode_name(int scancode);
// Held mouse buttons: bit n-1 set while button n (1 left, 2 middle, 3 right, 4 and 5
// side) is down.
uint32_t plat_sdl_mouse_buttons();
