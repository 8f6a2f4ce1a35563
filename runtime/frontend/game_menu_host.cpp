// The software Game menu's host side (see game_menu_host.h).
#include "runtime/frontend/game_menu_host.h"

#include "runtime/config/host_keymap.h"
#include "runtime/debug/debug_server.h"
#include "runtime/frontend/host_events.h"
#include "runtime/frontend/host_pause.h"
#include "runtime/frontend/player_input.h"
#include "runtime/frontend/present.h"
#include "runtime/frontend/rumble.h"
#include "runtime/frontend/runtime_menu.h"
#include "runtime/frontend/savestate_host.h"
#include "runtime/frontend/session_run.h"
#include "runtime/platform/host_clock.h"
#include "runtime/platform/launch_state.h"
#include "runtime/platform/sdl/plat_sdl_gamepad.h"
#include "runtime/platform/sdl/plat_sdl_input.h"
#include "runtime/state/rewind.h"

namespace {

// The menu's input codes.
enum { kBack = 1, kUp = 2, kDown = 3, kLeft = 4, kRight = 5, kAccept = 6 };

// The buttons the loop reads, in one order: East, d-pad up, down, left, right, South.
constexpr int kButtons[] = {kPlatPadEast, kPlatPadDpadUp, kPlatPadDpadDown, kPlatPadDpadLeft, kPlatPadDpadRight,
                            kPlatPadSouth};
// Paired with kButtons by index, so both lists must change together: East at index 0 sends kBack,
// South at index 5 sends kAccept.
constexpr int kCodes[] = {kBack, kUp, kDown, kLeft, kRight, kAccept};
constexpr int kButtonCount = sizeof kButtons / sizeof kButtons[0];

// Shared by the VBlank poll and the pause loop. The loop sets it again on leaving, so a chord that
// closed the menu and is still held is not taken for a new press that reopens it.
bool s_chord_was = false;  // Back + left stick, as last seen

bool pad_down(int button) { return plat_sdl_gamepad_button(player_input_slot(0).gamepad, button); }
bool chord_down() { return pad_down(kPlatPadBack) && pad_down(kPlatPadLeftStick); }

bool menus_closed() { return !savestate_menu_is_open() && !psx_rewind_is_open(); }

void key_down(const PlatEvent &e) {
  // The opening key also closes the menu. Repeats are left out, or holding the key that opened it
  // would close it again at once.
  if (!e.repeat && host_keymap_match_event(kHostKeyOpenLauncher, e.key, e.scancode, e.mods)) {
    psx_runtime_menu_close();
    return;
  }
  int code = 0;
  if (e.scancode == kPlatScBackspace || e.scancode == kPlatScEscape)
    code = kBack;
  else if (e.scancode == kPlatScReturn || e.scancode == kPlatScSpace)
    code = kAccept;
  else if (e.scancode == kPlatScUp)
    code = kUp;
  else if (e.scancode == kPlatScDown)
    code = kDown;
  else if (e.scancode == kPlatScLeft)
    code = kLeft;
  else if (e.scancode == kPlatScRight)
    code = kRight;
  // Code 0 is a key the menu has no use for. Repeats are passed on marked as such, so the menu can
  // tell a held key from a new press.
  if (code) psx_runtime_menu_input(code, e.repeat ? 1 : 0);
}

void take_events() {
  PlatEvent e;
  // The open test comes before the poll: once an event closes the menu, the events behind it stay
  // queued for the next drain.
  while (psx_runtime_menu_is_open() && plat_sdl_poll_event(&e)) {
    switch (e.kind) {
      case PLAT_EVENT_QUIT:
        psx_runtime_menu_close();
        session_run_host_quit("sdl_window_close");
      case PLAT_EVENT_KEY_DOWN: key_down(e); break;
      default: host_device_event(e); break;
    }
  }
}

}  // namespace

int game_menu_open_by_key() { return menus_closed() && psx_runtime_menu_open(); }

void game_menu_poll_chord() {
  const bool chord = chord_down();
  // The last state is stored below even when another menu blocks the opening, so a chord held
  // until that menu closes must be released and pressed again.
  if (chord && !s_chord_was && menus_closed()) psx_runtime_menu_open();
  s_chord_was = chord;
}

void game_menu_host_loop() {
  if (!psx_runtime_menu_is_open()) return;
  rumble_ffb_stop(&player_input_slot(0).jogcon_haptic);
  host_pause_hold_begin();
  // Buttons already held as the menu opens do not act until pressed again.
  bool was[kButtonCount];
  for (int i = 0; i < kButtonCount; i++) was[i] = pad_down(kButtons[i]);
  // The chord may be what opened the menu and still be down; starting from its real state keeps it
  // from closing the menu in the first round.
  bool chord_was = chord_down();
  while (psx_runtime_menu_is_open()) {
    if (!launch_headless()) take_events();
    debug_server_poll();  // a tool drives the menu through the debug server too
    const bool chord = chord_down();
    if (chord && !chord_was) psx_runtime_menu_close();
    chord_was = chord;
    // The open test is repeated for each button because one input may close the menu, and the
    // remaining buttons must not reach it then.
    for (int i = 0; i < kButtonCount && psx_runtime_menu_is_open(); i++) {
      const bool down = pad_down(kButtons[i]);
      if (down && !was[i]) psx_runtime_menu_input(kCodes[i], 0);
      was[i] = down;
    }
    if (!launch_headless() || launch_headless_opengl()) present_paused_frame();
    // With a window the loop makes at most about 125 rounds a second; headless it naps 1 ms, so
    // debug server commands are answered sooner.
    psx_host_sleep_ms(launch_headless() ? 1 : 8);
  }
  s_chord_was = chord_down();
  present_pause_ended();
  host_pause_hold_end();
}
