// Keyboard, mouse and game-controller queries through SDL: key and scancode names in both
// directions, game-controller button names, and the mouse button state. Key codes,
// scancodes and button numbers are SDL3's, which on this SDL are the same values.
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
// Game-controller buttons this SDL knows (21 on SDL2, 26 on SDL3): button numbers are
// 0..count-1.
int plat_sdl_gamepad_button_count();
// SDL's number of a game-controller button name ("a", "dpup", "leftshoulder", ...); -1
// for a name SDL does not know, or null.
int plat_sdl_gamepad_button_from_name(const char *name);
// Held mouse buttons: bit n-1 set while button n (1 left, 2 middle, 3 right, 4 and 5
// side) is down.
uint32_t plat_sdl_mouse_buttons();
