// One connected gamepad as the launcher's input poll reports it: the record the bind
// model and the screens share (the poll itself is the frame loop's).
#pragma once
#include <cstdint>

struct LauncherGamepadInfo {
  uint32_t instance_id;  // SDL's joystick instance id
  char name[64];         // "Gamepad" when SDL has none
  char guid[40];         // 32 hexadecimal digits
  int32_t gyro_valid;    // a gyroscope reading was taken this poll
  float gyro;            // rotation rate about z, radians a second
};
