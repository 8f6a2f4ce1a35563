// The input guard (see savestate_input_guard.h).
#include "runtime/frontend/savestate_input_guard.h"

#include "runtime/config/keybinds.h"
#include "runtime/frontend/player_input.h"
#include "runtime/platform/host_clock.h"
#include "runtime/platform/sdl/plat_sdl_gamepad.h"

namespace {

// Monotonic milliseconds; 0 = off.
struct {
  // Both are set by start and cleared by stop together, so testing max_until alone tells whether
  // the guard is on.
  uint64_t min_until = 0, max_until = 0;
} s_guard;

uint64_t (*s_now)() = psx_host_mono_ms;

constexpr uint64_t kMinMs = 90, kMaxMs = 700;
// Return, keypad Enter, Space and L confirm in the menus.
constexpr int kConfirmScancodes[] = {40, 88, 44, 15};

bool confirm_or_pad_key_held() {
  const uint8_t *keys = plat_sdl_keyboard_state();
  if (!keys) return false;
  for (int sc : kConfirmScancodes)
    if (keys[sc]) return true;
  const int word = psx_keybinds_pad_word(keys, 1);
  // Pad words are active low: 0xFFFF means no button is down.
  return word >= 0 && word != 0xFFFF;
}

void stop() { s_guard.min_until = s_guard.max_until = 0; }

}  // namespace

void savestate_input_guard_set_clock(uint64_t (*now_ms)()) { s_now = now_ms ? now_ms : psx_host_mono_ms; }

void savestate_input_guard_start() {
  const uint64_t now = s_now();
  // Started at 1000, the guard holds until 1090 whatever is pressed and ends by 1700. Starting
  // again moves both ends.
  s_guard.min_until = now + kMinMs;
  s_guard.max_until = now + kMaxMs;
}

int savestate_input_guard_active() {
  if (s_guard.max_until == 0) return 0;
  const uint64_t now = s_now();
  // Tested before the buttons, so one that stays held cannot keep the game's pad neutral for good.
  if (now >= s_guard.max_until) {
    stop();
    return 0;
  }
  if (now < s_guard.min_until) return 1;
  if (confirm_or_pad_key_held() || player_input_any_gamepad_button_held()) return 1;
  // Once everything is released the guard is off, and a new press before max_until reaches the
  // game.
  stop();
  return 0;
}
