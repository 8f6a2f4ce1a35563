// Keyboard, mouse and game-controller queries on SDL2.
#include "runtime/platform/sdl/plat_sdl_input.h"

#include <SDL2/SDL.h>

// Translates key, scancode and pad-button names to SDL numbers and back, and queues synthetic
// input. The push functions resolve a name where they take one, fill a zeroed event and hand it to
// push(), which reduces SDL's answer to 1 or 0. The assertion stops the build if the header's
// array size and SDL's ever differ.
static_assert(SDL_NUM_SCANCODES == kPlatScancodeCount, "keyboard state size");

int plat_sdl_key_from_name(const char *name) { return name ? (int)SDL_GetKeyFromName(name) : 0; }

int plat_sdl_scancode_from_name(const char *name) { return name ? (int)SDL_GetScancodeFromName(name) : 0; }

std::string plat_sdl_key_name(int key) {
  const char *n = SDL_GetKeyName((SDL_Keycode)key);
  return n ? n : "";
}

std::string plat_sdl_scancode_name(int scancode) {
  // Scancode 0 is SDL's unknown key, and SDL_NUM_SCANCODES is one past the last valid value.
  if (scancode <= 0 || scancode >= SDL_NUM_SCANCODES) return std::string();
  const char *n = SDL_GetScancodeName((SDL_Scancode)scancode);
  return n ? n : "";
}

int plat_sdl_gamepad_button_count() { return SDL_CONTROLLER_BUTTON_MAX; }

int plat_sdl_gamepad_button_from_name(const char *name) {
  return name ? (int)SDL_GameControllerGetButtonFromString(name) : -1;
}

uint32_t plat_sdl_mouse_buttons() { return SDL_GetMouseState(nullptr, nullptr); }

// SDL_PushEvent gives 1 when queued, 0 when an event filter dropped the event and a negative
// number on error; the last two both become 0.
static int push(SDL_Event *e) { return SDL_PushEvent(e) == 1 ? 1 : 0; }

int plat_sdl_push_key(const char *name, int down, uint32_t window_id) {
  const SDL_Scancode sc = SDL_GetScancodeFromName(name ? name : "");
  if (sc == SDL_SCANCODE_UNKNOWN) return 0;
  SDL_Event e = {};
  e.key.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.timestamp = SDL_GetTicks();
  e.key.windowID = window_id;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.scancode = sc;
  // The key code follows the current keyboard layout, so one scancode can give different codes.
  e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
  return push(&e);
}

int plat_sdl_push_gamepad_button(const char *name, int down, int32_t instance) {
  const SDL_GameControllerButton b = SDL_GameControllerGetButtonFromString(name ? name : "");
  if (b == SDL_CONTROLLER_BUTTON_INVALID) return 0;
  SDL_Event e = {};
  e.cbutton.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
  e.cbutton.timestamp = SDL_GetTicks();
  e.cbutton.which = instance;
  e.cbutton.button = (Uint8)b;
  e.cbutton.state = down ? SDL_PRESSED : SDL_RELEASED;
  return push(&e);
}

int plat_sdl_push_mouse(float x, float y, int wheel, uint32_t window_id) {
  SDL_Event e = {};
  e.motion.type = SDL_MOUSEMOTION;
  e.motion.timestamp = SDL_GetTicks();
  e.motion.windowID = window_id;
  e.motion.x = (Sint32)x;
  e.motion.y = (Sint32)y;
  if (!push(&e)) return 0;
  if (wheel) {
    e = {};
    e.wheel.type = SDL_MOUSEWHEEL;
    e.wheel.timestamp = SDL_GetTicks();
    e.wheel.windowID = window_id;
    e.wheel.y = wheel;
    // Both wheel fields carry the same step, whichever one a reader uses.
    e.wheel.preciseY = (float)wheel;
    e.wheel.mouseX = (Sint32)x;
    e.wheel.mouseY = (Sint32)y;
    return push(&e);
  }
  // Reached only with wheel 0: down is 1 for the press, then 0 for the release. Events queued
  // before a refusal stay queued.
  for (int down = 1; down >= 0; down--) {
    e = {};
    e.button.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.timestamp = SDL_GetTicks();
    e.button.windowID = window_id;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = (Sint32)x;
    e.button.y = (Sint32)y;
    if (!push(&e)) return 0;
  }
  return 1;
}
