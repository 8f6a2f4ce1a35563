// The save-state menu's host side: the opener, the pause loop and the input guard (see
// savestate_host.h).
#include "runtime/frontend/savestate_host.h"

#include <cstdio>

#include "runtime/config/host_keymap.h"
#include "runtime/debug/freeze_watchdog.h"
#include "runtime/frontend/frame_pacer.h"
#include "runtime/frontend/host_events.h"
#include "runtime/frontend/host_osd.h"
#include "runtime/frontend/player_input.h"
#include "runtime/frontend/present.h"
#include "runtime/frontend/rumble.h"
#include "runtime/frontend/savestate_input_guard.h"
#include "runtime/frontend/session_run.h"
#include "runtime/platform/host_clock.h"
#include "runtime/platform/sdl/plat_sdl_gamepad.h"
#include "runtime/platform/sdl/plat_sdl_input.h"
#include "runtime/state/rewind.h"
#include "runtime/state/savestate.h"
#include "runtime/state/savestate_menu.h"
#include "runtime/state/savestate_slots.h"

namespace {

constexpr uint32_t kStepRepeatMs = 160;

struct Host {
  bool open = false;
  int slot = 0;
  int32_t open_key = 0;       // scancode of the key that opened the menu, until released
  bool ignore_chord = false;  // the chord that opened the menu, until released once
  bool chord_was = false, load_was = false, save_was = false, cancel_was = false;
  bool shortcut_was = false;  // the per-VBlank edge of the chord
  int held_dir = 0;
  uint64_t last_step_ms = 0;
};
Host h;

bool chord_down() { return host_events_hotkey_shortcut_down(kPadHotkeySaveStateMenu, host_events_hotkey_pad_save_state_menu()) != 0; }

void select_slot(int slot) {
  h.slot = (slot + SAVESTATE_SLOTS) % SAVESTATE_SLOTS;
  psx_savestate_menu_set_state(h.open, h.slot);
}

void close_menu() {
  h.open = false;
  psx_savestate_menu_set_state(0, h.slot);
}

void back_out() {
  close_menu();
  host_osd_push("Save states closed", 800);
}

// The character key: by key code or, when no keyboard layout gives key codes, by the
// scancode of its place on a US keyboard.
bool is_key(const PlatEvent &e, int32_t key, int32_t scancode) { return e.key ? e.key == key : e.scancode == scancode; }

// The slot a digit row key names ('1'..'9', '0', '-', '='), or -1.
int slot_key(const PlatEvent &e) {
  for (int slot = 0; slot < 9; slot++)
    if (is_key(e, '1' + slot, kPlatSc1 + slot)) return slot;
  if (is_key(e, '0', kPlatSc0)) return 9;
  if (is_key(e, '-', kPlatScMinus)) return 10;
  if (is_key(e, '=', kPlatScEquals)) return 11;
  return -1;
}

void key_down(const PlatEvent &e) {
  if (e.repeat || (h.open_key && e.scancode == h.open_key)) return;
  const int direct = slot_key(e);
  if (direct >= 0) {
    select_slot(direct);
  } else if (host_keymap_match_event(kHostKeySaveStateMenu, e.key, e.scancode, e.mods) || e.scancode == kPlatScEscape ||
             e.scancode == kPlatScBackspace) {
    back_out();
  } else if (e.scancode == kPlatScLeft || e.scancode == kPlatScUp) {
    select_slot(h.slot - 1);
  } else if (e.scancode == kPlatScRight || e.scancode == kPlatScDown) {
    select_slot(h.slot + 1);
  } else if (e.scancode == kPlatScReturn || e.scancode == kPlatScSpace) {
    savestate_menu_submit((e.mods & kHostModShift) != 0);
  } else if (is_key(e, 'l', kPlatScL)) {
    savestate_menu_submit(0);
  } else if (is_key(e, 's', kPlatScS)) {
    savestate_menu_submit(1);
  }
}

void take_events() {
  PlatEvent e;
  while (h.open && plat_sdl_poll_event(&e)) {
    switch (e.kind) {
      case PLAT_EVENT_QUIT: session_run_host_quit("sdl_window_close");
      case PLAT_EVENT_KEY_DOWN: key_down(e); break;
      case PLAT_EVENT_KEY_UP:
        if (e.scancode == h.open_key) h.open_key = 0;
        break;
      default: host_device_event(e); break;
    }
  }
}

void read_pad() {
  PlatGamepad *pad = player_input_slot(0).gamepad;
  if (!pad) return;
  auto button = [&](int b) { return plat_sdl_gamepad_button(pad, b); };
  const int x = plat_sdl_gamepad_axis(pad, kPlatAxisLeftX);
  int dir = 0;
  if (button(kPlatPadDpadRight) || button(kPlatPadDpadDown) || x >= 16001)
    dir = 1;
  else if (button(kPlatPadDpadLeft) || button(kPlatPadDpadUp) || x < -16000)
    dir = -1;
  const bool load = button(kPlatPadSouth), save = button(kPlatPadWest), chord = chord_down();
  bool cancel = button(kPlatPadEast);
  if (h.ignore_chord) {
    if (!chord) h.ignore_chord = false;
  } else if (chord && !h.chord_was) {
    cancel = true;
  }
  const bool load_edge = load && !h.load_was, save_edge = save && !h.save_was, cancel_edge = cancel && !h.cancel_was;
  h.chord_was = chord;
  h.load_was = load;
  h.save_was = save;
  h.cancel_was = cancel;
  if (load_edge) savestate_menu_submit(0);
  if (h.open && save_edge) savestate_menu_submit(1);
  if (h.open && cancel_edge) back_out();
  if (!h.open) return;
  const uint64_t now = psx_host_mono_ms();
  if (dir == 0) {
    h.held_dir = 0;
  } else if (dir != h.held_dir || now - h.last_step_ms >= kStepRepeatMs) {
    h.held_dir = dir;
    h.last_step_ms = now;
    select_slot(h.slot + dir);
  }
}

}  // namespace

int savestate_menu_is_open() { return h.open ? 1 : 0; }

void savestate_menu_toggle(int32_t opening_scancode) {
  if (h.open) return back_out();
  h.open = true;
  h.open_key = opening_scancode;
  h.ignore_chord = true;
  // Buttons held as the menu opens act only once released and pressed again.
  h.load_was = h.save_was = h.cancel_was = true;
  psx_savestate_menu_set_state(1, h.slot);
}

void savestate_menu_poll_shortcut() {
  const bool down = chord_down();
  if (down && !h.shortcut_was && !psx_rewind_is_open()) savestate_menu_toggle(0);
  h.shortcut_was = down;
}

void savestate_menu_submit(int save) {
  if (savestate_title_blocked()) {
    host_osd_push("Save states are unavailable in this game mode", 1800);
    return;
  }
  int accepted = 0;
  if (save) {
    accepted = savestate_request_save(h.slot);
  } else if (!savestate_slot_exists(h.slot)) {
    char text[32];
    std::snprintf(text, sizeof text, "Slot %d is empty", h.slot + 1);
    host_osd_push(text, 1200);
    return;
  } else {
    savestate_input_guard_start();
    accepted = savestate_request_load(h.slot);
  }
  if (accepted && h.open) close_menu();
}

void savestate_menu_pause_pass() {
  if (!h.open) return;
  take_events();
  if (h.open) read_pad();
  present_paused_frame();
  psx_host_sleep_ms(8);
}

void savestate_menu_host_pause_loop() {
  if (!h.open) return;
  rumble_ffb_stop(&player_input_slot(0).jogcon_haptic);
  freeze_heartbeat_set_paused(1);
  h.held_dir = 0;
  // A key tapped quickly was released in the same drain that opened the menu: its
  // release never reaches the loop, and it would keep the key from closing the menu.
  const uint8_t *state = plat_sdl_keyboard_state();
  if (h.open_key > 0 && h.open_key < kPlatScancodeCount && (!state || !state[h.open_key])) h.open_key = 0;
  while (h.open) savestate_menu_pause_pass();
  freeze_heartbeat_set_paused(0);
  present_pause_ended();
  savestate_input_guard_start();
  // A chord still held as the menu closes does not open it again.
  h.shortcut_was = chord_down();
  // The wall clock moved on while paused: the pacer starts again rather than catching up.
  frame_pacer_state() = FramePacer{};
}
