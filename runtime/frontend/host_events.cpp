// Host event drain, keyboard hotkeys of the host key map, gamepad hotkey chords and the
// debug input injectors.
#include "runtime/frontend/host_events.h"

#include <cstdio>

#include "runtime/config/host_keymap.h"
#include "runtime/config/keybinds.h"
#include "runtime/devices/cdrom.h"
#include "runtime/devices/disc_tray.h"
#include "runtime/frontend/fps_telemetry.h"
#include "runtime/frontend/game_menu_host.h"
#include "runtime/frontend/host_osd.h"
#include "runtime/frontend/host_toggles.h"
#include "runtime/frontend/host_window.h"
#include "runtime/frontend/local_mouse.h"
#include "runtime/frontend/menu_host.h"
#include "runtime/frontend/player_input.h"
#include "runtime/frontend/savestate_host.h"
#include "runtime/frontend/session_run.h"
#include "runtime/frontend/settings_entry.h"
#include "runtime/platform/sdl/plat_sdl_input.h"
#include "runtime/state/rewind.h"

// The defaults are chord codes, 1000 plus a button mask. 1272 is mask 272, bits 8 and 4; 2040 is
// mask 1040, bits 10 and 4; 1528 is mask 528, bits 9 and 4. Bit 4 is Back in SDL's numbering. A
// code of 0 leaves the slot unbound.
static struct {
  int32_t hotkey_pad_rewind = 1272;
  int32_t hotkey_pad_save_state_menu = 2040;
  int32_t hotkey_pad_fast_forward = 1528;
  int32_t hotkey_pad_fast_forward_toggle = 0;
  uint32_t direct_shortcut_allowed = 0;
} s_host_events;

void host_events_set_hotkey_pad_rewind(int32_t v) { s_host_events.hotkey_pad_rewind = v; }
int32_t host_events_hotkey_pad_save_state_menu() { return s_host_events.hotkey_pad_save_state_menu; }
void host_events_set_hotkey_pad_save_state_menu(int32_t v) { s_host_events.hotkey_pad_save_state_menu = v; }
void host_events_set_hotkey_pad_fast_forward(int32_t v) { s_host_events.hotkey_pad_fast_forward = v; }
void host_events_set_hotkey_pad_fast_forward_toggle(int32_t v) { s_host_events.hotkey_pad_fast_forward_toggle = v; }
uint32_t host_events_direct_shortcut_allowed() { return s_host_events.direct_shortcut_allowed; }
void host_events_set_direct_shortcut_allowed(uint32_t v) { s_host_events.direct_shortcut_allowed = v; }

static PsxHostInputSink s_sink = nullptr;
static void *s_sink_user = nullptr;
// Claimed buttons that have been held without a break since they were claimed; they stay kept from
// the game until let go, even if the shortcut is withdrawn meanwhile.
static uint32_t s_claim_latched = 0;
static bool s_ff_toggle_was_down = false;
static bool s_rewind_was_down = false;

// "C" by key code (printable keys' codes are their characters) or, when no keyboard
// layout gives key codes, by scancode.
constexpr int32_t kKeyC = 'c';
constexpr int32_t kScancodeC = 6;

void psx_host_set_input_sink(PsxHostInputSink sink, void *user) {
  s_sink = sink;
  s_sink_user = user;
}

// Without a sink, or for a null event, nothing is consumed. The sink's answer is reduced to 0 or
// 1.
int psx_host_input_sink_dispatch(const PlatEvent *event) {
  return s_sink && event ? (s_sink(event, s_sink_user) != 0) : 0;
}

static void toggle_fullscreen() {
  PsxWindowFullscreen *record = host_window_mode();
  // From any full-screen mode the target is windowed (0). From windowed it is the configured
  // full-screen mode when that is positive, else mode 1.
  const int target = record->mode != 0 ? 0 : host_window_fullscreen() > 0 ? host_window_fullscreen() : 1;
  const char *text = target ? "Fullscreen" : "Windowed";
  if (plat_sdl_window_fullscreen_set(host_window(), record, target) != 0) text = "Fullscreen change failed";
  host_osd_push(text, 1500);
}

// Through the disc tray, as every other re-insert, so that its log has it. A drive with
// no image has nothing to re-insert (one whose lid is still open has).
static void disc_reinsert() {
  if (cdrom_mounted_sector_count() == 0) {
    host_osd_push("No disc in the drive to reinsert", 1500);
    return;
  }
  const bool ok = psx_disc_tray_cycle(0, DISC_TRAY_HOTKEY_REINSERT) == DISC_TRAY_OK;
  host_osd_push(ok ? "CD reinsert" : "Disc changes are unavailable in this game mode.", 1500);
}

// A key-down against the host key map; only the first matching item acts.
static void key_down(const PlatEvent &e) {
  const bool first = !e.repeat;
  auto match = [&](int action) { return host_keymap_match_event(action, e.key, e.scancode, e.mods) != 0; };
  // When the menu does not open, the key is not used up and goes on through the tests below, so
  // another action bound to the same key can still act.
  if (first && match(kHostKeyOpenLauncher) && game_menu_open_by_key()) {
    return;
  } else if (first && match(kHostKeyRewind)) {
    psx_rewind_toggle();
  } else if (first && match(kHostKeySaveStateMenu)) {
    // The key counts as matched even while the rewind browser is open; it then does nothing,
    // rather than reaching a later binding.
    if (!psx_rewind_is_open()) savestate_menu_toggle(e.scancode);
  } else if ((e.mods & kHostModCtrl) && (e.key == kKeyC || e.scancode == kScancodeC)) {
    disc_reinsert();
  } else if (first && match(kHostKeyTurboToggle)) {
    host_toggles_fast_forward_flip();
  } else if (first && match(kHostKeyCaptureMark)) {
    host_osd_push("Capture mark needs a debug-tools build", 2000);
  } else if (first && match(kHostKeyDisplayPerf)) {
    fps_telemetry_toggle();
  } else if (match(kHostKeyVolumeUp)) {
    // Repeats are let through for the volume keys, so holding one keeps stepping by 5.
    host_volume_adjust(5);
  } else if (match(kHostKeyVolumeDown)) {
    host_volume_adjust(-5);
  } else if (first && match(kHostKeyScanlines)) {
    // The strength is passed back unchanged. The notice reads the setting again after the call, so
    // it names the state actually reached.
    psx_video_set_scanlines(!menu_host_video_scanlines(), menu_host_video_scanline_strength());
    host_osd_push(menu_host_video_scanlines() ? "Scanlines on" : "Scanlines off", 1200);
  } else if (first && match(kHostKeyFullscreen) && host_window()) {
    toggle_fullscreen();
  }
}

void host_device_event(const PlatEvent &e) {
  // Closing comes before the refresh, so that the devices are chosen again with the lost gamepad
  // already released. The loss of some other gamepad only causes the refresh.
  if (e.kind == PLAT_EVENT_PAD_REMOVED && e.instance == player_input_slot(0).instance_id) player_input_close(&player_input_slot(0));
  if (e.kind == PLAT_EVENT_PAD_REMOVED || e.kind == PLAT_EVENT_PAD_ADDED) player_input_refresh_devices();
}

int drain_host_events() {
  PlatEvent e;
  while (plat_sdl_poll_event(&e)) {
    // The sink is asked first, then the local mouse. An event that either consumes goes no
    // further, and that holds for hotkeys, gamepad changes and the window's close alike.
    if (psx_host_input_sink_dispatch(&e)) continue;
    if (psx_local_mouse_event(e)) continue;
    switch (e.kind) {
      case PLAT_EVENT_QUIT: session_run_host_quit("sdl_window_close");
      case PLAT_EVENT_KEY_DOWN: key_down(e); break;
      default: host_device_event(e); break;
    }
  }
  return 1;
}

// A direct rewind shortcut needs rewind on and not blocked for the title.
static bool rewind_shortcut_allowed() { return psx_rewind_enabled() && !psx_rewind_title_blocked(); }

static bool pad_button(int button) { return plat_sdl_gamepad_button(player_input_slot(0).gamepad, button); }

// Reads a code in the two forms of PadHotkeySlot's comment: 1..999 is one button or axis and needs
// Back, above 1000 is a button mask. With no gamepad, or for an unbound code, the answer is 0.
int host_events_hotkey_shortcut_down(int slot, int32_t code) {
  PlatGamepad *pad = player_input_slot(0).gamepad;
  if (!pad || code == 0) return 0;
  // The range test keeps the shift below valid. The direct permission matters only to
  // single-button masks; codes up to 999 need Back regardless.
  const bool direct = slot >= 0 && slot < 32 && (s_host_events.direct_shortcut_allowed >> slot & 1) &&
                      (slot != kPadHotkeyRewind || rewind_shortcut_allowed());
  if (code >= 1 && code <= 999) {
    if (!pad_button(kPlatGamepadButtonBack)) return 0;
    if (code <= 26) return pad_button(code - 1) ? 1 : 0;
    if (code >= 100 && code <= 111) {
      // Each axis has two codes, even for negative and odd for positive: 102 is axis 1 below
      // -16000, 103 is axis 1 above 16000.
      const int v = plat_sdl_gamepad_axis(pad, (code - 100) / 2);
      return (code & 1) ? v > 16000 : v < -16000;
    }
    return 0;
  }
  if (code <= 1000) return 0;
  const uint32_t mask = (uint32_t)(code - 1000);
  if (mask >> 26) return 0;
  // Buttons SDL2 does not have are never held.
  if (mask >> kPlatGamepadButtonCount) return 0;
  // A mask with one bit set has no bit in common with itself minus one. Such a chord needs Back
  // unless it is direct: 1001 is button 0 plus Back. A mask of several buttons asks only for those
  // it names.
  if ((mask & (mask - 1)) == 0 && !direct && !pad_button(kPlatGamepadButtonBack)) return 0;
  // Each named button must be down; further buttons held at the same time do not spoil the chord.
  for (int b = 0; b < kPlatGamepadButtonCount; b++)
    if ((mask >> b & 1) && !pad_button(b)) return 0;
  return 1;
}

// The button of a single-button chord, 0 for any other code.
static uint32_t single_claim(int32_t code) {
  // The default 1272 gives mask 272, and 272 & 271 is 256, so it is no single button and claims
  // nothing.
  if (code <= 1000) return 0;
  const uint32_t mask = (uint32_t)(code - 1000);
  return (mask & (mask - 1)) == 0 ? mask : 0;
}

// The bits 1, 2, 4 and 8 tested here are the slots 0 to 3 of PadHotkeySlot. Rewind has the same
// extra condition as in the shortcut test, so a button whose rewind shortcut is blocked stays with
// the game.
void host_events_update_pad_hotkey_claims() {
  uint32_t claims = 0;
  if ((s_host_events.direct_shortcut_allowed & 1) && rewind_shortcut_allowed()) claims |= single_claim(s_host_events.hotkey_pad_rewind);
  if (s_host_events.direct_shortcut_allowed & 2) claims |= single_claim(s_host_events.hotkey_pad_save_state_menu);
  if (s_host_events.direct_shortcut_allowed & 4) claims |= single_claim(s_host_events.hotkey_pad_fast_forward);
  if (s_host_events.direct_shortcut_allowed & 8) claims |= single_claim(s_host_events.hotkey_pad_fast_forward_toggle);
  uint32_t held = 0;
  for (int b = 0; b < kPlatGamepadButtonCount; b++)
    if (pad_button(b)) held |= 1u << b;
  // Current claims count whether or not the button is down, so the game misses even the first
  // frame of a press. Example: button 3 (mask 8) is claimed and held, and the latch becomes 8. If
  // the permission then goes, claims is 0 but 8 & 8 still withholds it; after the release held is
  // 0 and the game has the button back.
  player_input_set_p1_claimed_buttons((held & s_claim_latched) | claims);
  s_claim_latched = held & (claims | s_claim_latched);
}

void host_events_poll_pad_shortcuts() {
  savestate_menu_poll_shortcut();
  const bool rewind_down = host_events_hotkey_shortcut_down(kPadHotkeyRewind, s_host_events.hotkey_pad_rewind) != 0;
  // The chord only opens the browser. The last state is stored either way, so a chord still held
  // does not count as a new press.
  if (rewind_down && !s_rewind_was_down && !psx_rewind_is_open()) psx_rewind_toggle();
  s_rewind_was_down = rewind_down;
  const bool down = host_events_hotkey_shortcut_down(kPadHotkeyFastForwardToggle, s_host_events.hotkey_pad_fast_forward_toggle) != 0;
  if (down && !s_ff_toggle_was_down) host_toggles_fast_forward_flip();
  s_ff_toggle_was_down = down;
}

int host_events_fast_forward_held() {
  SDL_Window *window = host_window();
  // Keys count only while the window has the input focus, or when there is no window. The latch
  // and the gamepad shortcut below work without focus.
  if (!window || (plat_sdl_window_flags(window) & PLAT_WINDOW_INPUT_FOCUS)) {
    if (const uint8_t *state = plat_sdl_keyboard_state()) {
      uint8_t keys[kPlatScancodeCount];
      psx_keybinds_host_keys(state, keys);
      if (host_keymap_down(kHostKeyTurbo, keys, plat_sdl_key_mods())) return 1;
    }
  }
  return host_toggles_manual_turbo_latched() || host_events_hotkey_shortcut_down(kPadHotkeyFastForward, s_host_events.hotkey_pad_fast_forward);
}

