// Gamepads, joysticks, rumble, haptic force feedback and the host event queue through
// SDL, in SDL3's shape (instance ids, gamepad button and axis numbers, true on success)
// on SDL2. SDL2 knows fewer gamepad buttons than SDL3: every count and guard comes from
// kPlatGamepadButtonCount, which is SDL2's compiled count.
#pragma once
#include <cstdint>
#include <string>

struct SDL_Window;
struct PlatGamepad;  // an open gamepad (SDL's game controller)
struct PlatHaptic;   // an open force-feedback device

// SDL2's gamepad buttons: south, east, west, north, back, guide, start, left stick, right
// stick, left shoulder, right shoulder, d-pad up, down, left, right, misc, four paddles
// and the touchpad. SDL3 adds nothing below 21 that SDL2 lacks, but has 26.
constexpr int kPlatGamepadButtonCount = 21;
constexpr int kPlatGamepadButtonBack = 4;
constexpr int kPlatGamepadButtonStart = 6;
// Left X, left Y, right X, right Y, left trigger, right trigger.
constexpr int kPlatGamepadAxisCount = 6;

// Starts the gamepad and joystick subsystems (kept when running); false on failure.
bool plat_sdl_gamepad_init();
// Reads every gamepad's state anew (the event drain does it too).
void plat_sdl_gamepad_update();

// The joystick list, by index, as SDL has it now.
int plat_sdl_joystick_count();
bool plat_sdl_joystick_is_gamepad(int index);
int32_t plat_sdl_joystick_instance(int index);
// Lower-case 32-digit GUID text; empty for a bad index.
std::string plat_sdl_joystick_guid(int index);

// Opens the gamepad at a list index; null on failure.
PlatGamepad *plat_sdl_gamepad_open(int index);
// The gamepad already open for an instance id (SDL keeps one per joystick); null if none.
PlatGamepad *plat_sdl_gamepad_from_instance(int32_t instance);
void plat_sdl_gamepad_close(PlatGamepad *pad);
bool plat_sdl_gamepad_connected(PlatGamepad *pad);
int32_t plat_sdl_gamepad_instance(PlatGamepad *pad);
std::string plat_sdl_gamepad_guid(PlatGamepad *pad);
// The gamepad's name; empty when it has none.
std::string plat_sdl_gamepad_name(PlatGamepad *pad);
// A button (0..kPlatGamepadButtonCount-1) held; buttons outside the range are never held.
bool plat_sdl_gamepad_button(PlatGamepad *pad, int button);
// An axis value (-32768..32767); 0 for an axis outside the range.
int16_t plat_sdl_gamepad_axis(PlatGamepad *pad, int axis);
bool plat_sdl_gamepad_has_axis(PlatGamepad *pad, int axis);
// Both motors for `ms` milliseconds (0 stops them); false with SDL's error when refused.
bool plat_sdl_gamepad_rumble(PlatGamepad *pad, uint16_t low, uint16_t high, uint32_t ms);
// SDL's axis for a name ("leftx", "righttrigger" ...); -1 when unknown (buttons:
// plat_sdl_gamepad_button_from_name of plat_sdl_input.h).
int plat_sdl_gamepad_axis_from_name(const char *name);

// ---- Force feedback ----

// Opens the haptic device behind a gamepad's joystick, starting the haptic subsystem
// when needed; null without one.
PlatHaptic *plat_sdl_haptic_open(PlatGamepad *pad);
void plat_sdl_haptic_close(PlatHaptic *haptic);
bool plat_sdl_haptic_has_constant(PlatHaptic *haptic);
bool plat_sdl_haptic_has_spring(PlatHaptic *haptic);
// A constant force along the first axis (direction (1, 0, 0)); -1 on failure, else the
// effect id. Updating keeps the id.
int plat_sdl_haptic_new_constant(PlatHaptic *haptic, int16_t level, uint32_t length_ms);
bool plat_sdl_haptic_update_constant(PlatHaptic *haptic, int effect, int16_t level, uint32_t length_ms);
// A spring with full saturation both ways on the first axis and the given coefficient.
int plat_sdl_haptic_new_spring(PlatHaptic *haptic, uint16_t coefficient, uint32_t length_ms);
bool plat_sdl_haptic_update_spring(PlatHaptic *haptic, int effect, uint16_t coefficient, uint32_t length_ms);
bool plat_sdl_haptic_run(PlatHaptic *haptic, int effect);
bool plat_sdl_haptic_stop(PlatHaptic *haptic, int effect);
bool plat_sdl_haptic_stop_all(PlatHaptic *haptic);

// ---- Host events ----

enum PlatEventKind : uint8_t {
  PLAT_EVENT_OTHER,
  PLAT_EVENT_QUIT,  // the window's close or a quit request
  PLAT_EVENT_KEY_DOWN,
  PLAT_EVENT_KEY_UP,
  PLAT_EVENT_PAD_ADDED,
  PLAT_EVENT_PAD_REMOVED,  // `instance` is the joystick instance id
  PLAT_EVENT_PAD_BUTTON_DOWN,
  PLAT_EVENT_PAD_BUTTON_UP,
  PLAT_EVENT_MOUSE_MOTION,  // dx, dy: relative motion
  PLAT_EVENT_MOUSE_BUTTON_DOWN,
  PLAT_EVENT_MOUSE_BUTTON_UP,
  PLAT_EVENT_MOUSE_WHEEL,  // dy: the vertical steps, up positive
  PLAT_EVENT_WINDOW_AWAY,  // the window was hidden, minimised or lost the keyboard focus
};
struct PlatEvent {
  PlatEventKind kind = PLAT_EVENT_OTHER;
  int32_t key = 0, scancode = 0, mods = 0;  // key events (SDL key code, scancode, modifiers)
  bool repeat = false;                      // an auto-repeated key-down
  int32_t instance = -1;                    // gamepad events
  int32_t button = -1;                      // gamepad and mouse button events (mouse: 1-5)
  uint32_t window_id = 0;                   // key, mouse and window events
  uint64_t time_ns = 0;                     // the event's stamp, on plat_sdl_ticks_ns's clock
  float dx = 0, dy = 0;
  float x = 0, y = 0;       // mouse events: the pointer in the window, in window units
  bool real_mouse = false;  // mouse events of a mouse, not the touch or pen pseudo-mouse
};
// Gathers pending host input into SDL's state (keyboard, gamepads) without taking events.
void plat_sdl_pump_events();
// Takes the next queued host event; false when the queue is empty.
bool plat_sdl_poll_event(PlatEvent *event);
// Queues a key event for a key name (its scancode and key code), addressed to `window`;
// 0 for an unknown name, else 1 when queued, -1 when SDL refused.
int plat_sdl_push_key(const char *name, bool down, SDL_Window *window);
// Queues a gamepad button event for SDL's button name on `instance`; 0 for an unknown name.
int plat_sdl_push_gamepad_button(const char *name, bool down, int32_t instance);
// Queues a mouse motion to (x, y) (by the distance from the last queued one, the first
// from (0, 0)), then a wheel of `wheel` or, without one, a left click.
int plat_sdl_push_mouse(SDL_Window *window, int x, int y, int wheel);
// The clock of event stamps, in nanoseconds.
uint64_t plat_sdl_ticks_ns();
// Held mouse buttons wherever the pointer is (bit n-1 for button n).
uint32_t plat_sdl_global_mouse_buttons();
// The window with the keyboard focus, or null.
SDL_Window *plat_sdl_keyboard_focus();
uint32_t plat_sdl_window_id(SDL_Window *window);
// Relative mouse mode (the pointer hidden and held in the window) on or off.
bool plat_sdl_set_relative_mouse(SDL_Window *window, bool on);
// SDL's keyboard state (kPlatScancodeCount entries) and held modifiers.
const uint8_t *plat_sdl_keyboard_state();
int32_t plat_sdl_key_mods();
