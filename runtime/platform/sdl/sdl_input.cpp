// Keyboard, mouse and game-controller queries on SDL2.
#include "runtime/platform/sdl/sdl_input.h"

#include <SDL2/SDL.h>

// Stateless wrappers that hand each query to SDL, answer null names themselves and turn null
// strings from SDL into empty ones.
static_assert(SDL_NUM_SCANCODES == kPlatScancodeCount, "keyboard state size");

int plat_sdl_key_from_name(const char *name) { return name ? (int)SDL_GetKeyFromName(name) : 0; }

int plat_sdl_scancode_from_name(const char *name) { return name ? (int)SDL_GetScancodeFromName(name) : 0; }

std::string plat_sdl_key_name(int key) {
  const char *n = SDL_GetKeyName((SDL_Keycode)key);
  return n ? n : "";
}

std::string plat_sdl_scancode_name(int scancode) {
  // Stops 0, negatives and 512 upwards, so the cast below yields only scancodes within SDL's
  // table.
  if (scancode <= 0 || scancode >= SDL_NUM_SCANCODES) return std::string();
  const char *n = SDL_GetScancodeName((SDL_Scancode)scancode);
  return n ? n : "";
}

int plat_sdl_gamepad_button_count() { return SDL_CONTROLLER_BUTTON_MAX; }

int plat_sdl_gamepad_button_from_name(const char *name) {
  return name ? (int)SDL_GameControllerGetButtonFromString(name) : -1;
}

// SDL updates this state only when events are pumped.
uint32_t plat_sdl_mouse_buttons() { return SDL_GetMouseState(nullptr, nullptr); }
