// Host events and hotkeys: once per VBlank (and in every pause loop) the host event queue
// is drained: the window's close, the host key map's hotkeys, gamepads coming and going.
// Gamepad hotkeys (chords such as Back + R1) are polled. Also the input sink through
// which an overlay takes events away from the game, and the debug entry points that
// inject synthetic host input. Owns the pad hotkey codes and the sink. Emulation thread.
#pragma once
#include <cstdint>

#include "runtime/platform/sdl/plat_sdl_gamepad.h"

// Gamepad hotkey slots and their codes: 0 or less unbound; 1..26 SDL button (code - 1)
// with Back held; 100..111 axis (code - 100) / 2 past 16000 (odd) or -16000 (even) with
// Back held; 1000 unbound; above 1000 a chord, bit n of (code - 1000) = button n held.
enum PadHotkeySlot {
  kPadHotkeyRewind = 0,
  kPadHotkeySaveStateMenu,
  kPadHotkeyFastForward,
  kPadHotkeyFastForwardToggle
};
void host_events_set_hotkey_pad_rewind(int32_t v);
int32_t host_events_hotkey_pad_save_state_menu();
void host_events_set_hotkey_pad_save_state_menu(int32_t v);
void host_events_set_hotkey_pad_fast_forward(int32_t v);
void host_events_set_hotkey_pad_fast_forward_toggle(int32_t v);
// Bit n: slot n's single-button chord works without Back (set by mods).
uint32_t host_events_direct_shortcut_allowed();
void host_events_set_direct_shortcut_allowed(uint32_t v);

// Handles every queued host event; 1 (0 only on online-play exits, never here).
int drain_host_events();
// A gamepad coming or going (other events are ignored): player 1's is closed when it
// goes, and the player's devices are chosen again. Also for the pause loops' own drains.
void host_device_event(const PlatEvent &e);
// Whether a gamepad hotkey is held now on slot 0's gamepad.
int host_events_hotkey_shortcut_down(int slot, int32_t code);
// The per-VBlank pad-hotkey claims: the buttons of direct single-button chords are kept
// from the game until released (into player_input_p1_claimed_buttons()).
void host_events_update_pad_hotkey_claims();
// The per-VBlank pad shortcuts acted on at their rising edge (the save-state menu,
// rewind, the fast-forward toggle).
void host_events_poll_pad_shortcuts();
// Whether fast forward is held now: the Turbo key, the latch or the pad shortcut.
int host_events_fast_forward_held();

// An overlay's input sink: it sees each event first and consumes it by answering
// non-zero.
using PsxHostInputSink = int (*)(const PlatEvent *event, void *user);
void psx_host_set_input_sink(PsxHostInputSink sink, void *user);
int psx_host_input_sink_dispatch(const PlatEvent *event);
