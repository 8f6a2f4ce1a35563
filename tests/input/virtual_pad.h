// A real SDL2 virtual gamepad for tests: 21 buttons and 6 axes in SDL's gamepad order,
// attached while the object lives, with its rumble requests recorded.
#pragma once
#include <cstdint>
#include <vector>

struct _SDL_Joystick;

struct RumbleCall {
  uint16_t low, high;
};

class VirtualPad {
 public:
  explicit VirtualPad(uint16_t product = 0x1234, const char *name = "psxvarn test pad");
  ~VirtualPad();
  bool attached() const { return joystick_ != nullptr; }
  int32_t instance() const { return instance_; }
  void button(int b, bool down);
  void axis(int a, int16_t value);
  // Applies the set values (SDL reads virtual devices at its update).
  void update();
  void detach();
  std::vector<RumbleCall> rumble;

 private:
  int device_index_ = -1;
  int32_t instance_ = -1;
  _SDL_Joystick *joystick_ = nullptr;
};

// The device refresh after SDL's gamepad events were taken (so a later drain sees none).
void drain_gamepad_events();
