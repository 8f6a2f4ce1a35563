// Launcher input: the connected gamepads (up to eight kept open through SDL's gamepad
// interface), each one's pressed buttons as a mask, whether one is at rest (so a held
// button is not taken as the answer to a capture or a navigation step), and one
// gyroscope reading when the game offers gyro input. Keyboard and mouse arrive as
// ordinary SDL events in the frame loop.
#pragma once
#include <cstdint>

#include "launcher/model/launcher_gamepad_info.h"

// Fills at most min(capacity, 8) records (the span zeroed first) and opens, keeps or
// closes the gamepads to match; the count filled.
int launcher_input_poll(LauncherGamepadInfo *list, int capacity, bool want_gyro);
// Bit i set while SDL gamepad button i (0..25) is pressed; 0 when not open here.
uint32_t launcher_input_gamepad_button_mask(uint32_t instance_id);
// 1 when every button is released and every axis is within 7,999 of rest (or the
// gamepad is not open here), else 0.
int launcher_input_gamepad_at_rest(uint32_t instance_id);
void launcher_input_shutdown();

// The frame loop's poll, kept for the controller screens and capture routing: the
// gamepads, their count in *count.
const LauncherGamepadInfo *launcher_input_poll_frame(bool want_gyro, int *count);
// The last such poll.
const LauncherGamepadInfo *launcher_pads(int *count);
