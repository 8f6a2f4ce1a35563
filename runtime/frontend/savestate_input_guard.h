// The input guard: when a pause menu closes or a state loads, the buttons that did it are
// still held; the guard keeps the game's pad neutral until they are released (at least
// 90 ms, at most 700 ms). Owns the guard's window. Emulation thread only.
#pragma once

#include <cstdint>

// Starts the guard now.
void savestate_input_guard_start();
// 1 while the guard holds: before its minimum end, then while a confirming key (Return,
// keypad Enter, Space, L), a key bound to player 1's pad or any gamepad button is held,
// never past its maximum end.
int savestate_input_guard_active();

// The guard's clock; tests give their own, null restores it.
void savestate_input_guard_set_clock(uint64_t (*now_ms)());
