// Keyboard, mouse and game-controller queries through SDL: key and scancode names in both
// directions, game-controller button names, and the mouse button state. Key codes,
// scancodes and button numbers are SDL3's, which on this SDL are the same values.
#pragma once
#include <cstdint>
#include <string>

// Number of entries of SDL's keyboard state array.
constexpr int kPlatScancodeCount = 512;

// SDL3 scancodes of the keys the frontend's own pause menus read.
enum PlatScancode : int {
  kPlatScL = 15,
  kPlatScS = 22,
  kPlatSc1 = 30,
  kPlatSc0 = 39,
  kPlatScReturn = 40,
  kPlatScEscape = 41,
  kPlatScBackspace = 42,
  kPlatScSpace = 44,
  kPlatScMinus = 45,
  kPlatScEquals = 46,
  kPlatScRight = 79,
  kPlatScLeft = 80,
  kPlatScDown = 81,
  kPlatScUp = 82,
};
// SDL3 game-controller buttons and axes those menus read.
enum PlatPadButton : int {
  kPlatPadSouth = 0,
  kPlatPadEast = 1,
  kPlatPadWest = 2,
  kPlatPadBack = 4,
  kPlatPadLeftStick = 7,
  kPlatPadRightStick = 8,
  kPlatPadDpadUp = 11,
  kPlatPadDpadDown = 12,
  kPlatPadDpadLeft = 13,
  kPlatPadDpadRight = 14,
};
enum PlatPadAxis : int { kPlatAxisLeftX = 0 };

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

// Synthetic input queued in SDL's event queue, read by the frontend's next event poll
// like real input (the pads, sampled from SDL's key and gamepad state, do not see it).
// Event types are SDL3's numbers, which on this SDL are the same: key 0x300 down, 0x301
// up; gamepad button 0x651 down, 0x652 up; mouse motion 0x400, button 0x401 down, 0x402
// up, wheel 0x403. Each answers 1 when SDL queued every event, 0 for an unknown name or
// when SDL refused (no event subsystem).
//
// One key event for the key whose scancode has this name, with the key code SDL derives
// from it (no modifiers), addressed to `window_id` (0: none).
int plat_sdl_push_key(const char *name, int down, uint32_t window_id);
// One button event for the gamepad button of this name on gamepad `instance`.
int plat_sdl_push_gamepad_button(const char *name, int down, int32_t instance);
// A pointer motion to x,y, then a vertical wheel step of `wheel` there, or with `wheel` 0
// a left click (press and release) there. Stops at the first event refused.
int plat_sdl_push_mouse(float x, float y, int wheel, uint32_t window_id);
