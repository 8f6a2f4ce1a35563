// The frontend's side of the local mouse policy: the one policy instance, the game
// window and the host state it observes, the host callbacks (relative mouse mode, the
// keyboard binds' suppression, on-screen notices) and the turning of host events into
// calls of the policy. Also the plugin interface's three policy functions. Emulation
// thread only.
#pragma once
#include <cstdint>

#include "runtime/mods/local_mouse_policy.h"

struct PlatEvent;
struct SDL_Window;

extern "C" {
// 1 when installed; else a line on standard error and 0.
int psx_mod_set_local_mouse_policy(const RODAdoMousePolicy *policy);
int psx_mod_set_local_mouse_persistent_capture(unsigned on);
int psx_mod_set_local_mouse_capture_across_transitions(unsigned on);
}

bool psx_local_mouse_installed();
// Each VBlank while a policy is installed (and from the pause and menu loops with live
// false): binds the game window and takes the host state.
void psx_local_mouse_begin(SDL_Window *window, bool live);
// True when the event belongs to the policy or to a control it took from the binds.
bool psx_local_mouse_event(const PlatEvent &event);
// From player 1's sampling: the pad's presence, kind, buttons and right stick bytes,
// which an active policy may overwrite.
void psx_local_mouse_pad(bool connected, bool analog, uint16_t buttons, uint8_t &right_x, uint8_t &right_y);
// Capture dropped; the pad counts as absent until its next sample.
void psx_local_mouse_reset();
// The policy forgotten with the host state and the window (shutdown, a new session).
void psx_local_mouse_clear();
