// The local mouse policy's glue: one policy built on first use with the host callbacks,
// the bound window, and the host state gathered from the window, the keyboard binds and
// player 1's last pad sample.
#include "runtime/frontend/local_mouse.h"

#include <cstdio>

#include "runtime/config/keybinds.h"
#include "runtime/frontend/host_osd.h"
#include "runtime/platform/sdl/plat_sdl_gamepad.h"
#include "runtime/platform/sdl/plat_sdl_input.h"
#include "runtime/platform/sdl/plat_sdl_window.h"

using psx::MouseControl;

namespace {

// Connects one mouse policy to the host. The begin, event and pad entry points each store the
// facts they know in s_glue.host, run glue_update to refresh focus and the hold binding and pass
// the record on, then make their own policy call. The policy acts back through the host callbacks,
// which switch relative mouse mode, suppress a bind or show a notice. psx_local_mouse_begin must
// bind a window first: until then capture cannot be turned on, and keys, motion and button presses
// are not taken as the policy's.
struct Glue {
  SDL_Window *window = nullptr;
  psx::LocalMouseHost host;
};
Glue s_glue;

// The keybind code of a control: Escape and left Alt by scancode, mouse button k as 0x200 + k.
int keybind_code(MouseControl c) {
  if (c == psx::kMouseEscape) return kPlatScEscape;
  if (c == psx::kMouseLeftAlt) return 226;
  // Needs the button enumerators to be contiguous and equal to the host's button numbers 1 to 5,
  // since psx_local_mouse_event casts one to the other. Button 3 gives 0x203. Other controls give
  // 0, which callers treat as having no bind.
  if (c >= psx::kMouseLeft && c <= psx::kMouseX2) return 0x200 + (int)c;
  return 0;
}

bool host_capture(void *, bool on) {
  // With no window, turning capture off succeeds because nothing is held, and turning it on fails.
  if (!s_glue.window) return !on;
  return plat_sdl_set_relative_mouse(s_glue.window, on);
}

void host_suppress(void *, MouseControl c) {
  if (const int code = keybind_code(c)) psx_keybinds_suppress_control(1, code);
}

void host_notice(void *, const char *text) { host_osd_push(text, 2000); }

psx::LocalMousePolicy &policy() {
  // Built on the first call. The callbacks ignore their first argument and work on s_glue instead.
  static psx::LocalMousePolicy instance({nullptr, host_capture, host_suppress, host_notice});
  return instance;
}

void glue_update(uint64_t now) {
  psx::LocalMousePolicy &p = policy();
  SDL_Window *w = s_glue.window;
  const uint32_t flags = w ? plat_sdl_window_flags(w) : 0;
  // Keyboard focus alone is not enough: a hidden or minimized window counts as unfocused.
  s_glue.host.focused =
      w && plat_sdl_keyboard_focus() == w && !(flags & (PLAT_WINDOW_HIDDEN | PLAT_WINDOW_MINIMIZED));
  const int hold = keybind_code(p.hold_control());
  bool bound = false;
  // Looks through player 1's 24 actions, main and alternate binds, until one uses the hold
  // control. A code of 0 skips the search and leaves it unbound.
  for (int action = 0; hold && action < 24 && !bound; action++)
    bound = psx_keybinds_get_button(1, action) == hold || psx_keybinds_get_button_alt(1, action) == hold;
  s_glue.host.hold_bound = bound;
  p.update(now, s_glue.host);
}

bool glue_control(uint64_t event, uint64_t now, MouseControl c, bool down, bool repeat) {
  const int code = keybind_code(c);
  // Read before the release below ends the suppression. Otherwise the release of a control taken
  // from the binds would no longer be recognised and would pass through to them.
  const bool was = code && psx_keybinds_control_suppressed(1, code);
  if (!down && code) psx_keybinds_release_control(1, code);
  // The policy call stands first so that it runs even when was is true; swapping the operands
  // would short-circuit it.
  return policy().control(event, now, c, down, repeat) || was;
}

}  // namespace

extern "C" int psx_mod_set_local_mouse_policy(const RODAdoMousePolicy *record) {
  if (policy().install(record)) return 1;
  std::fprintf(stderr,
               "psxvarn: local mouse policy rejected (null/invalid, struct_size %u expected %u, or one is already "
               "registered)\n",
               record ? record->struct_size : 0u, (unsigned)sizeof(RODAdoMousePolicy));
  return 0;
}

extern "C" int psx_mod_set_local_mouse_persistent_capture(unsigned on) {
  // Values above 1 are refused without reaching the policy.
  return on <= 1 && policy().persistent_capture(on != 0);
}

extern "C" int psx_mod_set_local_mouse_capture_across_transitions(unsigned on) {
  return on <= 1 && policy().capture_across_transitions(on != 0);
}

bool psx_local_mouse_installed() { return policy().installed(); }

void psx_local_mouse_begin(SDL_Window *window, bool live) {
  psx::LocalMousePolicy &p = policy();
  if (!p.installed()) return;
  // Reset comes before the new window is stored, so a capture change it asks for still goes to the
  // old window.
  if (window != s_glue.window) p.reset();
  s_glue.window = window;
  s_glue.host.live = live;
  const uint64_t now = plat_sdl_ticks_ns();
  glue_update(now);
  // Uses the global button state, so a left button pressed or released outside the window is also
  // seen.
  p.sync_left(now, (plat_sdl_global_mouse_buttons() & 1u) != 0);
  const MouseControl hold = p.hold_control();
  if (hold == psx::kMouseNone) return;
  const uint8_t *keys = plat_sdl_keyboard_state();
  // Left Alt is looked up by scancode; any other hold control is read as the right button, bit 2
  // of the mouse mask.
  const bool held = hold == psx::kMouseLeftAlt ? keys && keys[226] : (plat_sdl_mouse_buttons() & 4u) != 0;
  // Sends a release whenever the hold control is physically up, so a release event that never
  // arrived cannot leave it held or its bind suppressed.
  if (!held) glue_control(0, now, hold, false, false);
}

bool psx_local_mouse_event(const PlatEvent &e) {
  const bool key = e.kind == PLAT_EVENT_KEY_DOWN || e.kind == PLAT_EVENT_KEY_UP;
  const bool button = (e.kind == PLAT_EVENT_MOUSE_BUTTON_DOWN || e.kind == PLAT_EVENT_MOUSE_BUTTON_UP) &&
                      e.button >= 1 && e.button <= 5;
  const bool down = e.kind == PLAT_EVENT_KEY_DOWN || e.kind == PLAT_EVENT_MOUSE_BUTTON_DOWN;
  psx::LocalMousePolicy &p = policy();
  if (!p.installed()) {
    // Only keep the binds' suppression consistent: a taken control stays taken until released.
    if (!key && !button) return false;
    const int code = key ? e.scancode : 0x200 + e.button;
    const bool taken = psx_keybinds_control_suppressed(1, code) != 0;
    if (!down) psx_keybinds_release_control(1, code);
    return taken;
  }
  const uint64_t now = plat_sdl_ticks_ns();
  glue_update(now);
  const bool ours = s_glue.window && e.window_id == plat_sdl_window_id(s_glue.window);
  switch (e.kind) {
    case PLAT_EVENT_WINDOW_AWAY:
      // Returns false after the reset, so the rest of the frontend still handles the event.
      if (ours) p.reset();
      return false;
    case PLAT_EVENT_KEY_DOWN:
    case PLAT_EVENT_KEY_UP: {
      if (!ours) return false;
      // Just these two keys can belong to the policy; others become kMouseNone and go on to the
      // binds.
      const MouseControl c = e.scancode == kPlatScEscape ? psx::kMouseEscape
                             : e.scancode == 226         ? psx::kMouseLeftAlt
                                                         : psx::kMouseNone;
      return c != psx::kMouseNone && glue_control(e.time_ns, now, c, down, e.repeat);
    }
    case PLAT_EVENT_MOUSE_MOTION:
      if (ours && e.real_mouse) p.motion(e.time_ns, now, e.dx, e.dy);
      return false;
    case PLAT_EVENT_MOUSE_BUTTON_DOWN:
    case PLAT_EVENT_MOUSE_BUTTON_UP:
      // A press must land in the game window, but a release is accepted from anywhere, so a button
      // pressed here and let go elsewhere does not stay down.
      if (!button || !e.real_mouse || (down && !ours)) return false;
      return glue_control(e.time_ns, now, (MouseControl)e.button, down, false);
    default: return false;
  }
}

void psx_local_mouse_pad(bool connected, bool analog, uint16_t buttons, uint8_t &right_x, uint8_t &right_y) {
  psx::LocalMousePolicy &p = policy();
  if (!p.installed()) return;
  s_glue.host.connected = connected;
  s_glue.host.analog = analog;
  // 128 is the stick's centre. Taken before p.sample may overwrite the bytes, so it reflects the
  // real pad and not the policy's own output.
  s_glue.host.stick_active = right_x != 128 || right_y != 128;
  // Pad bits are active low: 0xFFF7 is Start alone.
  s_glue.host.start_pressed = (buttons & 8) == 0;
  s_glue.host.pad_buttons = buttons;
  const uint64_t now = plat_sdl_ticks_ns();
  glue_update(now);
  p.sample(now, right_x, right_y);
}

void psx_local_mouse_reset() {
  policy().reset();
  // The window and live flag are kept, so the policy can go on without a new begin call.
  s_glue.host.connected = s_glue.host.analog = false;
}

void psx_local_mouse_clear() {
  // Cleared while s_glue still holds the window, since host_capture needs it to leave relative
  // mouse mode.
  policy().clear();
  s_glue = Glue{};
}
