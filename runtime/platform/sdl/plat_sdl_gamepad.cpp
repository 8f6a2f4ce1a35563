// Gamepads, haptics and the host event queue on SDL2. A PlatGamepad is SDL's game
// controller and a PlatHaptic SDL's haptic device, cast at this boundary only.
#include "runtime/platform/sdl/plat_sdl_gamepad.h"

#include <SDL2/SDL.h>

#include <cctype>
#include <cstring>

#include "runtime/platform/sdl/plat_sdl_input.h"

// Translates between SDL2 and the platform layer's own gamepad, haptic and event types. Pads are
// opened by list index while button and removal events name them by instance id, so
// plat_sdl_gamepad_instance and plat_sdl_gamepad_from_instance link the two. A haptic device is
// opened from an open pad, and its effects are then created, updated, run and stopped by id.
// Events leave through plat_sdl_poll_event, and the push functions queue synthetic ones in the
// same SDL queue, so both kinds take one path. The asserts stop the build if SDL's numbering
// differs from the header's constants, on which the range checks and casts rely.
static_assert(SDL_CONTROLLER_BUTTON_MAX == kPlatGamepadButtonCount, "gamepad button count");
static_assert(SDL_CONTROLLER_AXIS_MAX == kPlatGamepadAxisCount, "gamepad axis count");
static_assert(SDL_CONTROLLER_BUTTON_BACK == kPlatGamepadButtonBack, "back button");
static_assert(SDL_CONTROLLER_BUTTON_START == kPlatGamepadButtonStart, "start button");

static SDL_GameController *gc(PlatGamepad *p) { return reinterpret_cast<SDL_GameController *>(p); }
static SDL_Haptic *hp(PlatHaptic *h) { return reinterpret_cast<SDL_Haptic *>(h); }

bool plat_sdl_gamepad_init() {
  const Uint32 want = SDL_INIT_GAMECONTROLLER | SDL_INIT_JOYSTICK;
  // SDL_WasInit returns only those requested bits that are running, so both must match; with one
  // missing, the pair is started. Skipping the call when both run keeps SDL's per-subsystem
  // reference count from growing with each call.
  return SDL_WasInit(want) == want || SDL_InitSubSystem(want) == 0;
}

void plat_sdl_gamepad_update() {
  if (SDL_WasInit(SDL_INIT_GAMECONTROLLER)) SDL_GameControllerUpdate();
}

int plat_sdl_joystick_count() {
  // SDL reports failure as a negative number; clamping it to 0 makes index loops run no rounds.
  const int n = SDL_NumJoysticks();
  return n > 0 ? n : 0;
}

bool plat_sdl_joystick_is_gamepad(int index) { return SDL_IsGameController(index) == SDL_TRUE; }

int32_t plat_sdl_joystick_instance(int index) { return (int32_t)SDL_JoystickGetDeviceInstanceID(index); }

static std::string guid_text(SDL_JoystickGUID guid) {
  // Room for 32 hex digits and the terminating NUL.
  char text[33] = {};
  SDL_JoystickGetGUIDString(guid, text, sizeof text);
  for (char *p = text; *p; p++) *p = (char)std::tolower((unsigned char)*p);
  // An all-zero GUID is SDL's "none".
  return std::strspn(text, "0") == std::strlen(text) ? std::string() : std::string(text);
}

std::string plat_sdl_joystick_guid(int index) {
  if (index < 0 || index >= plat_sdl_joystick_count()) return std::string();
  return guid_text(SDL_JoystickGetDeviceGUID(index));
}

PlatGamepad *plat_sdl_gamepad_open(int index) { return reinterpret_cast<PlatGamepad *>(SDL_GameControllerOpen(index)); }

PlatGamepad *plat_sdl_gamepad_from_instance(int32_t instance) {
  // Looks up a pad that is already open and does not add a reference, unlike
  // SDL_GameControllerOpen, so it needs no close of its own.
  return reinterpret_cast<PlatGamepad *>(SDL_GameControllerFromInstanceID((SDL_JoystickID)instance));
}

void plat_sdl_gamepad_close(PlatGamepad *pad) {
  if (pad) SDL_GameControllerClose(gc(pad));
}

bool plat_sdl_gamepad_connected(PlatGamepad *pad) { return pad && SDL_GameControllerGetAttached(gc(pad)); }

int32_t plat_sdl_gamepad_instance(PlatGamepad *pad) {
  // A null pad and a pad without a joystick both end as -1, which is also SDL's invalid instance
  // id and the default in PlatEvent.
  SDL_Joystick *j = pad ? SDL_GameControllerGetJoystick(gc(pad)) : nullptr;
  return j ? (int32_t)SDL_JoystickInstanceID(j) : -1;
}

std::string plat_sdl_gamepad_guid(PlatGamepad *pad) {
  SDL_Joystick *j = pad ? SDL_GameControllerGetJoystick(gc(pad)) : nullptr;
  return j ? guid_text(SDL_JoystickGetGUID(j)) : std::string();
}

std::string plat_sdl_gamepad_name(PlatGamepad *pad) {
  const char *n = pad ? SDL_GameControllerName(gc(pad)) : nullptr;
  return n ? n : "";
}

bool plat_sdl_gamepad_button(PlatGamepad *pad, int button) {
  // The check comes before the cast, so a number outside SDL's enum never reaches SDL.
  if (!pad || button < 0 || button >= kPlatGamepadButtonCount) return false;
  return SDL_GameControllerGetButton(gc(pad), (SDL_GameControllerButton)button) != 0;
}

int16_t plat_sdl_gamepad_axis(PlatGamepad *pad, int axis) {
  if (!pad || axis < 0 || axis >= kPlatGamepadAxisCount) return 0;
  return SDL_GameControllerGetAxis(gc(pad), (SDL_GameControllerAxis)axis);
}

bool plat_sdl_gamepad_has_axis(PlatGamepad *pad, int axis) {
  if (!pad || axis < 0 || axis >= kPlatGamepadAxisCount) return false;
  return SDL_GameControllerHasAxis(gc(pad), (SDL_GameControllerAxis)axis) == SDL_TRUE;
}

bool plat_sdl_gamepad_rumble(PlatGamepad *pad, uint16_t low, uint16_t high, uint32_t ms) {
  return pad && SDL_GameControllerRumble(gc(pad), low, high, ms) == 0;
}

int plat_sdl_gamepad_axis_from_name(const char *name) {
  if (!name || !*name) return -1;
  // SDL answers -1 for a name it does not know; the range test folds that and anything past the
  // last axis into -1.
  const int a = (int)SDL_GameControllerGetAxisFromString(name);
  return a >= 0 && a < kPlatGamepadAxisCount ? a : -1;
}

// ---- Force feedback ----

PlatHaptic *plat_sdl_haptic_open(PlatGamepad *pad) {
  SDL_Joystick *j = pad ? SDL_GameControllerGetJoystick(gc(pad)) : nullptr;
  if (!j) return nullptr;
  // The haptic subsystem starts on first need, separately from plat_sdl_gamepad_init, so programs
  // without force feedback never start it.
  if (!SDL_WasInit(SDL_INIT_HAPTIC) && SDL_InitSubSystem(SDL_INIT_HAPTIC) != 0) return nullptr;
  return reinterpret_cast<PlatHaptic *>(SDL_HapticOpenFromJoystick(j));
}

void plat_sdl_haptic_close(PlatHaptic *haptic) {
  if (haptic) SDL_HapticClose(hp(haptic));
}

bool plat_sdl_haptic_has_constant(PlatHaptic *haptic) {
  // SDL_HapticQuery returns a bit mask of supported features, of which one bit is tested.
  return haptic && (SDL_HapticQuery(hp(haptic)) & SDL_HAPTIC_CONSTANT);
}

bool plat_sdl_haptic_has_spring(PlatHaptic *haptic) {
  return haptic && (SDL_HapticQuery(hp(haptic)) & SDL_HAPTIC_SPRING);
}

// SDL_HapticEffect is a union, so the whole of it is cleared before type selects the member that
// counts. The fields left at zero mean no start delay, no trigger button and no attack or fade
// envelope.
static SDL_HapticEffect constant_effect(int16_t level, uint32_t length_ms) {
  SDL_HapticEffect e;
  std::memset(&e, 0, sizeof e);
  e.type = SDL_HAPTIC_CONSTANT;
  e.constant.direction.type = SDL_HAPTIC_CARTESIAN;
  // With the direction fixed on the first axis, the sign of level alone chooses which way the
  // force pushes.
  e.constant.direction.dir[0] = 1;
  e.constant.length = length_ms;
  e.constant.level = level;
  return e;
}

static SDL_HapticEffect spring_effect(uint16_t coefficient, uint32_t length_ms) {
  SDL_HapticEffect e;
  std::memset(&e, 0, sizeof e);
  e.type = SDL_HAPTIC_SPRING;
  e.condition.direction.type = SDL_HAPTIC_CARTESIAN;
  e.condition.length = length_ms;
  // Index 0 is the first axis; the others stay zero and feel nothing. The centre and dead band are
  // zero as well, so the spring acts from the smallest deflection around the middle.
  e.condition.right_sat[0] = 0xFFFF;
  e.condition.left_sat[0] = 0xFFFF;
  e.condition.right_coeff[0] = (Sint16)coefficient;
  e.condition.left_coeff[0] = (Sint16)coefficient;
  return e;
}

int plat_sdl_haptic_new_constant(PlatHaptic *haptic, int16_t level, uint32_t length_ms) {
  if (!haptic) return -1;
  SDL_HapticEffect e = constant_effect(level, length_ms);
  // SDL keeps its own copy of the effect, so passing a local is fine. The returned id belongs to
  // this device and means nothing on another.
  return SDL_HapticNewEffect(hp(haptic), &e);
}

bool plat_sdl_haptic_update_constant(PlatHaptic *haptic, int effect, int16_t level, uint32_t length_ms) {
  if (!haptic || effect < 0) return false;
  SDL_HapticEffect e = constant_effect(level, length_ms);
  // An update cannot change an effect's type, so the id must come from
  // plat_sdl_haptic_new_constant; spring ids go to the spring update.
  return SDL_HapticUpdateEffect(hp(haptic), effect, &e) == 0;
}

int plat_sdl_haptic_new_spring(PlatHaptic *haptic, uint16_t coefficient, uint32_t length_ms) {
  if (!haptic) return -1;
  SDL_HapticEffect e = spring_effect(coefficient, length_ms);
  return SDL_HapticNewEffect(hp(haptic), &e);
}

bool plat_sdl_haptic_update_spring(PlatHaptic *haptic, int effect, uint16_t coefficient, uint32_t length_ms) {
  if (!haptic || effect < 0) return false;
  SDL_HapticEffect e = spring_effect(coefficient, length_ms);
  return SDL_HapticUpdateEffect(hp(haptic), effect, &e) == 0;
}

bool plat_sdl_haptic_run(PlatHaptic *haptic, int effect) {
  // The 1 is the iteration count: the effect plays once for its length_ms, and a length of
  // SDL_HAPTIC_INFINITY lasts until it is stopped.
  return haptic && effect >= 0 && SDL_HapticRunEffect(hp(haptic), effect, 1) == 0;
}

bool plat_sdl_haptic_stop(PlatHaptic *haptic, int effect) {
  return haptic && effect >= 0 && SDL_HapticStopEffect(hp(haptic), effect) == 0;
}

bool plat_sdl_haptic_stop_all(PlatHaptic *haptic) { return haptic && SDL_HapticStopAll(hp(haptic)) == 0; }

// ---- Host events ----

void plat_sdl_pump_events() { SDL_PumpEvents(); }

bool plat_sdl_poll_event(PlatEvent *out) {
  SDL_Event e;
  // False means only that the queue is empty. An event of an unhandled type still returns true, as
  // PLAT_EVENT_OTHER, so a loop on the result drains everything.
  if (!SDL_PollEvent(&e)) return false;
  PlatEvent ev;
  switch (e.type) {
    case SDL_QUIT: ev.kind = PLAT_EVENT_QUIT; break;
    case SDL_WINDOWEVENT:
      // Other window events keep the kind PLAT_EVENT_OTHER but still carry their window id.
      ev.window_id = e.window.windowID;
      if (e.window.event == SDL_WINDOWEVENT_CLOSE) ev.kind = PLAT_EVENT_QUIT;
      if (e.window.event == SDL_WINDOWEVENT_HIDDEN || e.window.event == SDL_WINDOWEVENT_MINIMIZED ||
          e.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
        ev.kind = PLAT_EVENT_WINDOW_AWAY;
      break;
    case SDL_MOUSEMOTION:
      ev.kind = PLAT_EVENT_MOUSE_MOTION;
      ev.window_id = e.motion.windowID;
      ev.dx = (float)e.motion.xrel;
      ev.dy = (float)e.motion.yrel;
      ev.x = (float)e.motion.x;
      ev.y = (float)e.motion.y;
      // SDL can turn touches into mouse events and marks them with this id, which lets callers
      // tell a finger from a mouse.
      ev.real_mouse = e.motion.which != SDL_TOUCH_MOUSEID;
      break;
    case SDL_MOUSEWHEEL:
      ev.kind = PLAT_EVENT_MOUSE_WHEEL;
      ev.window_id = e.wheel.windowID;
      // With flipped (natural) scrolling SDL reports the opposite sign, so it is negated to keep
      // up positive.
      ev.dy = (float)(e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y);
      ev.x = (float)e.wheel.mouseX;
      ev.y = (float)e.wheel.mouseY;
      ev.real_mouse = e.wheel.which != SDL_TOUCH_MOUSEID;
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      ev.kind = e.type == SDL_MOUSEBUTTONDOWN ? PLAT_EVENT_MOUSE_BUTTON_DOWN : PLAT_EVENT_MOUSE_BUTTON_UP;
      ev.window_id = e.button.windowID;
      ev.button = e.button.button;
      ev.x = (float)e.button.x;
      ev.y = (float)e.button.y;
      ev.real_mouse = e.button.which != SDL_TOUCH_MOUSEID;
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      ev.kind = e.type == SDL_KEYDOWN ? PLAT_EVENT_KEY_DOWN : PLAT_EVENT_KEY_UP;
      ev.window_id = e.key.windowID;
      ev.key = (int32_t)e.key.keysym.sym;
      ev.scancode = (int32_t)e.key.keysym.scancode;
      ev.mods = (int32_t)e.key.keysym.mod;
      ev.repeat = e.key.repeat != 0;
      break;
    case SDL_CONTROLLERDEVICEADDED:
      ev.kind = PLAT_EVENT_PAD_ADDED;  // SDL2 gives the list index here, not an instance
      break;
    case SDL_CONTROLLERDEVICEREMOVED:
      ev.kind = PLAT_EVENT_PAD_REMOVED;
      // Here, unlike for an added pad, which is an instance id and can be compared with
      // plat_sdl_gamepad_instance.
      ev.instance = (int32_t)e.cdevice.which;
      break;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
      ev.kind = e.type == SDL_CONTROLLERBUTTONDOWN ? PLAT_EVENT_PAD_BUTTON_DOWN : PLAT_EVENT_PAD_BUTTON_UP;
      ev.instance = (int32_t)e.cbutton.which;
      ev.button = e.cbutton.button;
      break;
    default: break;
  }
  // SDL2 stamps events in milliseconds of SDL_GetTicks.
  ev.time_ns = (uint64_t)e.common.timestamp * 1000000u;
  *out = ev;
  return true;
}

// Widened before the multiplication: 5000 ms gives 5000000000 ns, which no longer fits in 32 bits.
uint64_t plat_sdl_ticks_ns() { return (uint64_t)SDL_GetTicks() * 1000000u; }

uint32_t plat_sdl_global_mouse_buttons() { return SDL_GetGlobalMouseState(nullptr, nullptr); }

SDL_Window *plat_sdl_keyboard_focus() { return SDL_GetKeyboardFocus(); }

uint32_t plat_sdl_window_id(SDL_Window *window) { return window ? SDL_GetWindowID(window) : 0; }

bool plat_sdl_set_relative_mouse(SDL_Window *window, bool on) {
  (void)window;  // SDL2's relative mode belongs to the focused window
  return SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE) == 0;
}

int plat_sdl_push_key(const char *name, bool down, SDL_Window *window) {
  // SDL matches the name of a physical key position, ignoring case; a null name is treated like an
  // unknown one.
  const SDL_Scancode sc = name ? SDL_GetScancodeFromName(name) : SDL_SCANCODE_UNKNOWN;
  if (sc == SDL_SCANCODE_UNKNOWN) return 0;
  SDL_Event e;
  std::memset(&e, 0, sizeof e);
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.timestamp = SDL_GetTicks();
  e.key.windowID = window ? SDL_GetWindowID(window) : 0;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.scancode = sc;
  // The key code follows from the scancode under the current keyboard layout, so the same name can
  // give another code on another layout.
  e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
  e.key.keysym.mod = (Uint16)SDL_GetModState();
  // SDL_PushEvent returns 1 when queued, 0 when an event filter dropped it and a negative number
  // on error; the last two both become -1. Queuing does not alter SDL's device state, so
  // plat_sdl_keyboard_state will not show the key as held.
  return SDL_PushEvent(&e) == 1 ? 1 : -1;
}

int plat_sdl_push_gamepad_button(const char *name, bool down, int32_t instance) {
  // Rejects unknown names before the number is narrowed to Uint8 below, where -1 would become 255.
  const int button = plat_sdl_gamepad_button_from_name(name);
  if (button < 0) return 0;
  SDL_Event e;
  std::memset(&e, 0, sizeof e);
  e.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
  e.cbutton.timestamp = SDL_GetTicks();
  e.cbutton.which = (SDL_JoystickID)instance;
  e.cbutton.button = (Uint8)button;
  e.cbutton.state = down ? SDL_PRESSED : SDL_RELEASED;
  return SDL_PushEvent(&e) == 1 ? 1 : -1;
}

// Where the last queued motion left the mouse: the next one moves from there, as a real
// mouse's motion carries how far it went (what a captured mouse reads).
static struct {
  int x = 0, y = 0;
} s_pushed_mouse;

int plat_sdl_push_mouse(SDL_Window *window, int x, int y, int wheel) {
  const Uint32 id = window ? SDL_GetWindowID(window) : 0;
  SDL_Event e;
  std::memset(&e, 0, sizeof e);
  e.type = SDL_MOUSEMOTION;
  e.motion.timestamp = SDL_GetTicks();  // a mouse policy takes only fresh events
  e.motion.windowID = id;
  e.motion.x = x;
  e.motion.y = y;
  // A first push to (100, 50) carries a motion of (100, 50); a second to (120, 40) carries (20,
  // -10). Both differences must be taken before the stored position is replaced.
  e.motion.xrel = x - s_pushed_mouse.x;
  e.motion.yrel = y - s_pushed_mouse.y;
  s_pushed_mouse = {x, y};
  if (SDL_PushEvent(&e) != 1) return 0;
  if (wheel) {
    // The event union is reused, so it is cleared to keep motion fields from showing through as
    // wheel fields. The which field stays 0, so plat_sdl_poll_event reports the event as a real
    // mouse.
    std::memset(&e, 0, sizeof e);
    e.type = SDL_MOUSEWHEEL;
    e.wheel.timestamp = SDL_GetTicks();
    e.wheel.windowID = id;
    e.wheel.y = wheel;
    e.wheel.mouseX = x;
    e.wheel.mouseY = y;
    return SDL_PushEvent(&e) == 1 ? 1 : 0;
  }
  // Without a wheel step, a press and then a release at the same point make one click; the order
  // matters to whoever tracks held buttons.
  for (const Uint32 type : {(Uint32)SDL_MOUSEBUTTONDOWN, (Uint32)SDL_MOUSEBUTTONUP}) {
    std::memset(&e, 0, sizeof e);
    e.type = type;
    e.button.timestamp = SDL_GetTicks();
    e.button.windowID = id;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = x;
    e.button.y = y;
    if (SDL_PushEvent(&e) != 1) return 0;
  }
  return 1;
}

// The array belongs to SDL and must not be freed. It is indexed by scancode and changes as events
// are pumped, so a caller comparing two moments has to copy it.
const uint8_t *plat_sdl_keyboard_state() { return SDL_GetKeyboardState(nullptr); }

int32_t plat_sdl_key_mods() { return (int32_t)SDL_GetModState(); }
