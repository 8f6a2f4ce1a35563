// The rewind browser's pause loop, its navigation inputs and the held-frame present (see
// rewind_host.h).
#include "runtime/frontend/rewind_host.h"

#include "runtime/config/host_keymap.h"
#include "runtime/config/input_config.h"
#include "runtime/config/keybinds.h"
#include "runtime/debug/freeze_watchdog.h"
#include "runtime/frontend/frame_pacer.h"
#include "runtime/frontend/host_events.h"
#include "runtime/frontend/host_window.h"
#include "runtime/frontend/player_input.h"
#include "runtime/frontend/present.h"
#include "runtime/frontend/rumble.h"
#include "runtime/frontend/savestate_input_guard.h"
#include "runtime/frontend/session_run.h"
#include "runtime/platform/host_clock.h"
#include "runtime/platform/launch_state.h"
#include "runtime/platform/sdl/plat_sdl_gamepad.h"
#include "runtime/platform/sdl/plat_sdl_input.h"
#include "runtime/state/rewind.h"
#include "runtime/state/rewind_overlay.h"

namespace {

uint64_t (*s_now)() = psx_host_mono_ms;

// Pad word bits (active low).
enum : uint16_t { kPadSelect = 1u << 0, kPadR3 = 1u << 2, kPadRight = 1u << 5, kPadLeft = 1u << 7 };
enum : uint16_t { kPadCircle = 1u << 13, kPadCross = 1u << 14 };

// Player 1's pad word as the game would see it from their device; all released without one.
uint16_t player1_pad_word(const uint8_t *keys) {
  const PlayerInput &p = player_input_slot(0);
  if (p.device == 2 && p.gamepad) return player_input_pad_buttons(input_config_map_for(p.guid), p.gamepad, false, p.deadzone, 0);
  if (p.device == 1 && keys) {
    const int word = psx_keybinds_pad_word(keys, 1);
    if (word >= 0) return (uint16_t)word;
  }
  return 0xFFFF;
}

void handle_event(const PlatEvent &e) {
  switch (e.kind) {
    case PLAT_EVENT_QUIT: session_run_host_quit("sdl_window_close");
    case PLAT_EVENT_KEY_DOWN:
      // The Rewind key closes the browser again.
      if (!e.repeat && host_keymap_match_event(kHostKeyRewind, e.key, e.scancode, e.mods)) psx_rewind_toggle();
      break;
    default: host_device_event(e); break;
  }
}

}  // namespace

void rewind_host_set_clock(uint64_t (*now_ms)()) { s_now = now_ms ? now_ms : psx_host_mono_ms; }

uint64_t rewind_host_now_ms() { return s_now(); }

void rewind_poll_nav(double now_ms) {
  const uint8_t *keys = plat_sdl_keyboard_state();
  auto key = [&](int sc) { return keys && keys[sc]; };
  bool left = key(kPlatScLeft), right = key(kPlatScRight);
  bool accept = key(kPlatScReturn) || key(kPlatScSpace), cancel = key(kPlatScEscape) || key(kPlatScBackspace);
  const uint16_t word = player1_pad_word(keys);
  auto pressed = [&](uint16_t bits) { return (word & bits) != bits; };
  left = left || pressed(kPadLeft);
  right = right || pressed(kPadRight);
  accept = accept || pressed(kPadCross);
  cancel = cancel || pressed(kPadSelect) || pressed(kPadR3) || pressed(kPadCircle);
  if (PlatGamepad *pad = player_input_slot(0).gamepad) {
    auto button = [&](int b) { return plat_sdl_gamepad_button(pad, b); };
    const int x = plat_sdl_gamepad_axis(pad, 0);
    left = left || button(kPlatPadDpadLeft) || x < -16000;
    right = right || button(kPlatPadDpadRight) || x >= 16001;
    accept = accept || button(kPlatPadSouth);
    cancel = cancel || button(kPlatPadEast) || button(kPlatPadBack) || button(kPlatPadRightStick);
  }
  psx_rewind_nav_held(left, right, accept, cancel, now_ms);
}

void rewind_pause_present() {
  psx_rewind_present_tick((double)s_now());
  present_paused_frame();
}

void rewind_host_pause_loop() {
  // A wheel's force must not go on pushing while the game stands still.
  rumble_ffb_stop(&player_input_slot(0).jogcon_haptic);
  freeze_heartbeat_set_paused(1);
  while (psx_rewind_is_open()) {
    if (launch_headless()) {
      rewind_poll_nav((double)s_now());
      psx_host_sleep_ms(1);
      continue;
    }
    PlatEvent e;
    while (plat_sdl_poll_event(&e)) handle_event(e);
    rewind_poll_nav((double)s_now());
    rewind_pause_present();
    psx_host_sleep_ms(8);
  }
  freeze_heartbeat_set_paused(0);
  present_pause_ended();
  // The wall clock moved on while the game stood still: pacing starts again rather than
  // catching up.
  frame_pacer_state() = FramePacer{};
  savestate_input_guard_start();
}
