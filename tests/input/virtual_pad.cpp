// SDL2 virtual gamepads for the input tests.
#include "tests/input/virtual_pad.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstring>

#include "runtime/platform/sdl/plat_sdl_gamepad.h"

// SDL hands back the userdata set in the constructor, which is the pad itself, so the object must
// stay at its address while attached. Returning 0 tells SDL the rumble succeeded.
static int on_rumble(void *user, Uint16 low, Uint16 high) {
  static_cast<VirtualPad *>(user)->rumble.push_back({low, high});
  return 0;
}

VirtualPad::VirtualPad(uint16_t product, const char *name) {
  EXPECT_TRUE(plat_sdl_gamepad_init()) << SDL_GetError();
  SDL_VirtualJoystickDesc d;
  // Leaves the callbacks not set below null.
  std::memset(&d, 0, sizeof d);
  d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  d.naxes = SDL_CONTROLLER_AXIS_MAX;
  d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
  d.vendor_id = 0x7777;
  d.product_id = product;
  // One bit per button: 21 buttons give 0x1FFFFF, and 6 axes give 0x3F below.
  d.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1;
  d.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
  d.name = name;
  d.userdata = this;
  d.Rumble = on_rumble;
  device_index_ = SDL_JoystickAttachVirtualEx(&d);
  EXPECT_GE(device_index_, 0) << SDL_GetError();
  // EXPECT does not leave the constructor. With joystick_ still null, attached() is false and
  // detach() does nothing.
  if (device_index_ < 0) return;
  joystick_ = SDL_JoystickOpen(device_index_);
  EXPECT_NE(joystick_, nullptr) << SDL_GetError();
  instance_ = joystick_ ? SDL_JoystickInstanceID(joystick_) : -1;
  // Triggers rest at their low end.
  axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
  axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
  update();
}

VirtualPad::~VirtualPad() { detach(); }

// May run twice, from a test and then from the destructor; the null joystick_ ends the second
// call.
void VirtualPad::detach() {
  if (!joystick_) return;
  SDL_JoystickClose(joystick_);
  joystick_ = nullptr;
  // The list index may have moved since; find the device by its instance.
  for (int i = 0; i < SDL_NumJoysticks(); i++)
    if (SDL_JoystickGetDeviceInstanceID(i) == instance_) SDL_JoystickDetachVirtual(i);
  update();
}

void VirtualPad::button(int b, bool down) { SDL_JoystickSetVirtualButton(joystick_, b, down ? 1 : 0); }

// The value is only stored here; readers see it after update().
void VirtualPad::axis(int a, int16_t value) { SDL_JoystickSetVirtualAxis(joystick_, a, value); }

void VirtualPad::update() {
  SDL_JoystickUpdate();
  SDL_GameControllerUpdate();
}

// Pumping first brings pending device changes into the queue, so the flushes catch them too. Only
// the controller and joystick ranges are dropped; other events stay queued.
void drain_gamepad_events() {
  SDL_PumpEvents();
  SDL_FlushEvents(SDL_CONTROLLERAXISMOTION, SDL_CONTROLLERDEVICEREMAPPED);
  SDL_FlushEvents(SDL_JOYAXISMOTION, SDL_JOYDEVICEREMOVED);
}
