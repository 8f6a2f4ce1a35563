// Player devices and pad sampling: slot 0's host gamepad and keyboard turned into the
// pad sample the serial port presents to the game each VBlank.
#include "runtime/frontend/player_input.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/config/keybinds.h"
#include "runtime/devices/sio_pad.h"
#include "runtime/frontend/local_mouse.h"
#include "runtime/frontend/mod_pad.h"
#include "runtime/frontend/pad_ext.h"
#include "runtime/frontend/rumble.h"
#include "runtime/platform/sdl/plat_sdl_gamepad.h"
#include "runtime/platform/sdl/plat_sdl_input.h"
#include "runtime/state/selfcheck.h"
#include "runtime/state/start_trace.h"
#include "runtime/support/psx_switch.h"

static struct {
  PlayerInput players[kPlayerSlots];
  // Bit n stands for gamepad button index n. A claimed button is left out of player 1's pad word,
  // so it can serve another use without also reaching the game.
  uint32_t p1_claimed_buttons = 0;
  // The smallest stick magnitude sent once the deadzone is passed, on the scale 0 to 32767; 0 adds
  // nothing.
  int32_t controller_anti_deadzone = 0;
  // -1 until a mod chooses; the setter accepts nothing but 1 and 2.
  int32_t mod_controller_mode_override = -1;
} s_player_input;

// The slot is not checked here: it must lie in 0..kPlayerSlots-1.
PlayerInput &player_input_slot(int slot) { return s_player_input.players[slot]; }
uint32_t player_input_p1_claimed_buttons() { return s_player_input.p1_claimed_buttons; }
void player_input_set_p1_claimed_buttons(uint32_t v) { s_player_input.p1_claimed_buttons = v; }
void player_input_set_anti_deadzone(int32_t v) { s_player_input.controller_anti_deadzone = v; }
int32_t player_input_mod_controller_mode_override() { return s_player_input.mod_controller_mode_override; }

// A null callback means that the slot has no policy, and the other two fields then have no effect.
// Read them through player_input_controller_policy_installed, which makes that check.
static struct {
  PsxControllerPolicyFn callback = nullptr;
  uint32_t initial_mode = 1;
  uint32_t config_capable = 0;
} g_mod_controller_policy[kPlayerSlots];

static int s_ui_capture = 0;

// While this is on, the capture reports a connected pad with nothing pressed, so keys used in a
// menu do not reach the game.
void psx_host_set_ui_capture(int on) { s_ui_capture = on ? 1 : 0; }
int player_input_ui_capture_active() { return s_ui_capture; }

// Returns the lower-case form for comparing words; `trimmed` receives the text in its own letter
// case, which a GUID needs because GUIDs are compared exactly.
static std::string lower_trimmed(const char *text, std::string *trimmed) {
  std::string t = input_config_trim_copy(text ? text : "");
  if (trimmed) *trimmed = t;
  for (char &c : t) c = (char)std::tolower((unsigned char)c);
  return t;
}

// Stores the choice without opening or closing a device; player_input_refresh_devices then brings
// the open gamepad into line with it.
void player_configure(int slot, const char *device_text, int32_t pad_mode, int32_t deadzone) {
  if (slot < 0 || slot >= kPlayerSlots) return;
  PlayerInput &p = s_player_input.players[slot];
  std::string kept;
  const std::string t = lower_trimmed(device_text, &kept);
  // Cleared first, so that "gamepad", "controller" and "auto" leave it empty, which matches any
  // gamepad.
  p.guid[0] = 0;
  if (t.empty() || t == "none") {
    p.device = 0;
  } else if (t == "keyboard") {
    p.device = 1;
  } else {
    p.device = 2;
    // Text that is none of the known words is taken as the GUID of the wanted gamepad, cut to the
    // size of the field if it is too long.
    if (t != "gamepad" && t != "controller" && t != "auto") std::snprintf(p.guid, sizeof p.guid, "%s", kept.c_str());
  }
  p.pad_mode = pad_mode;
  p.deadzone = deadzone;
  // Forgets the gamepad opened earlier, so that the new choice is not drawn back to it.
  p.preferred_instance = -1;
}

int player_input_name_is_wheel(const char *name) {
  if (!name || !*name) return 0;
  const std::string n = lower_trimmed(name, nullptr);
  // Matched anywhere in the lower-cased name, so a new entry has to be in lower case to match.
  static const char *const kWords[] = {"wheel", "g29",           "g920",         "g923",    "g27",
                                       "g25",   "driving force", "t150",         "t300",    "t500",
                                       "t248",  "tx racing",     "thrustmaster", "fanatec", "moza"};
  for (const char *w : kWords)
    if (n.find(w) != std::string::npos) return 1;
  return 0;
}

void player_input_close(PlayerInput *p) {
  if (!p) return;
  // Done while the gamepad is still open, since the handle is gone a few lines below.
  rumble_jogcon_release(p);
  if (p->gamepad) {
    // Motors left running by the last command are stopped before the handle that controls them is
    // closed.
    if (p->rumble_valid && (p->rumble_small || p->rumble_large)) plat_sdl_gamepad_rumble(p->gamepad, 0, 0, 0);
    plat_sdl_gamepad_close(p->gamepad);
    p->gamepad = nullptr;
    p->instance_id = -1;
  }
  p->is_wheel = 0;
  p->rumble_small = p->rumble_large = p->rumble_valid = p->rumble_error_reported = 0;
}

int32_t player_effective_mode(const PlayerInput *p) { return p->pad_mode; }

bool player_input_controller_policy_installed(int slot, uint32_t *initial_mode, uint32_t *config_capable) {
  if (slot < 0 || slot >= kPlayerSlots || !g_mod_controller_policy[slot].callback) return false;
  if (initial_mode) *initial_mode = g_mod_controller_policy[slot].initial_mode;
  if (config_capable) *config_capable = g_mod_controller_policy[slot].config_capable;
  return true;
}

// An empty wanted GUID accepts every gamepad.
static bool guid_matches(const char *wanted, const std::string &have) { return !*wanted || have == wanted; }

// Chooses a gamepad from SDL's list: the preferred instance, else the wanted GUID, else
// the first gamepad; -1 when there is none.
static int choose_gamepad(const PlayerInput &p) {
  int by_guid = -1, first = -1;
  for (int i = 0; i < plat_sdl_joystick_count(); i++) {
    if (!plat_sdl_joystick_is_gamepad(i)) continue;
    const std::string guid = plat_sdl_joystick_guid(i);
    // Gamepads of the same model share a GUID, so the instance is what finds the same one again
    // among equals. It still has to satisfy the wanted GUID.
    if (plat_sdl_joystick_instance(i) == p.preferred_instance && guid_matches(p.guid, guid)) return i;
    if (by_guid < 0 && p.guid[0] && guid == p.guid) by_guid = i;
    if (first < 0) first = i;
  }
  // A wanted GUID that is not connected falls back to the first gamepad in the list, so the player
  // is not left without one.
  return by_guid >= 0 ? by_guid : first;
}

// Brings the open gamepad into line with player 1's settings, then tells the serial port what is
// plugged in. A gamepad that still fits is kept open, so repeated calls do not reopen it. The port
// is updated on every call, because the mode, the policy or the transform may have changed without
// a change of device.
void player_input_refresh_devices() {
  psx_local_mouse_reset();
  PlayerInput &p = s_player_input.players[0];
  bool keep = false;
  if (p.gamepad) {
    const std::string guid = plat_sdl_gamepad_guid(p.gamepad);
    // A gamepad whose GUID cannot be read is kept instead of being closed on each refresh.
    keep = plat_sdl_gamepad_connected(p.gamepad) && p.device == 2 && (!p.guid[0] || guid.empty() || guid == p.guid);
  }
  if (!keep) {
    // Also runs for a keyboard or no device, which clears the wheel flag and rumble state left by
    // an earlier gamepad.
    if (p.gamepad || p.device != 2) player_input_close(&p);
    if (p.device == 2) {
      const int index = choose_gamepad(p);
      if (PlatGamepad *pad = index >= 0 ? plat_sdl_gamepad_open(index) : nullptr) {
        p.gamepad = pad;
        // The instance and the GUID below are remembered, so a slot set to "auto" looks for this
        // gamepad first at later refreshes and takes another when it is gone.
        p.instance_id = p.preferred_instance = plat_sdl_gamepad_instance(pad);
        std::snprintf(p.guid, sizeof p.guid, "%s", plat_sdl_gamepad_guid(pad).c_str());
        const std::string name = plat_sdl_gamepad_name(pad);
        p.is_wheel = (uint8_t)player_input_name_is_wheel(name.c_str());
        p.rumble_valid = p.rumble_error_reported = 0;
        std::printf("psxvarn runtime: opened controller for slot %d (instance %d): %s\n", 1, p.instance_id,
                    name.empty() ? "(unnamed)" : name.c_str());
        if (p.is_wheel)
          std::printf("psxvarn runtime: steering wheel detected for slot %d; using JogCon SIO input\n", 1);
        std::fflush(stdout);
      }
    }
  }
  const int32_t mode = player_effective_mode(&p);
  uint32_t policy_mode = 0, policy_capable = 0;
  const bool policy = player_input_controller_policy_installed(0, &policy_mode, &policy_capable);
  // Until the policy has been asked for a frame, its initial mode stands in for the player's own.
  const int32_t presented = policy ? (int32_t)policy_mode : mode;
  sio_set_pad_connected(0, p.device != 0);
  bool capable = policy ? policy_capable != 0 : (mode != 2 || p.is_wheel);
  const int transform = mod_pad_transform_initial_type(0);
  // A mod's transform decides first, then a wheel, then the presented mode. A wheel is therefore
  // shown as a JogCon even in mode 2.
  const uint8_t type = transform >= 0   ? (uint8_t)transform
                       : p.is_wheel     ? PSX_PAD_JOGCON
                       : presented == 1 ? PSX_PAD_ANALOG
                                        : PSX_PAD_DIGITAL;
  // These two types count as configurable even where the policy said otherwise, so this has to
  // come after both choices.
  if (type == PSX_PAD_ANALOG || type == PSX_PAD_JOGCON) capable = true;
  sio_set_pad_config_capable(0, capable);
  sio_set_pad_type(0, type, 128, 128, 128, 128);
}

// Buttons ignore the deadzone; an axis must go beyond it, so a reading equal to the deadzone is
// not active. With a deadzone of 8000, 8000 is idle and 8001 is active in the plus direction.
static bool source_active(const ControllerSource &s, PlatGamepad *pad, int32_t deadzone) {
  if (s.kind == kSourceButton) return plat_sdl_gamepad_button(pad, (int)s.index);
  const int v = plat_sdl_gamepad_axis(pad, (int)s.index);
  if (s.kind == kSourceAxisPlus) return v > deadzone;
  if (s.kind == kSourceAxisMinus) return v < -deadzone;
  return false;
}

static bool row_active(const PsxButtonMap &row, PlatGamepad *pad, int32_t deadzone, bool skip_sticks,
                       uint32_t claimed) {
  for (const ControllerSource &s : row.sources) {
    // Axes 0 to 3 are the two sticks. On an analog pad they travel as stick values and must not
    // press buttons as well; axes above 3, such as the triggers, still count.
    if (skip_sticks && s.kind != kSourceButton && s.index <= 3) continue;
    // The index is checked before the shift, as shifting a 32-bit value by 32 or more is
    // undefined. Just this source is skipped, so another source in the row can still press the
    // button.
    if (s.kind == kSourceButton && s.index < 32 && (claimed >> s.index & 1)) continue;
    if (source_active(s, pad, deadzone)) return true;
  }
  return false;
}

// Zero or a negative value means that the player has no deadzone of their own and the general
// setting applies.
static int32_t deadzone_rule(int32_t deadzone) { return deadzone < 1 ? input_config_deadzone() : deadzone; }

// The word is active low: 0xFFFF is nothing held, and each active row clears its bits, so a row
// with mask 0x0008 gives 0xFFF7. A null gamepad gives 0xFFFF, which leaves another word unchanged
// when the two are combined with AND.
uint16_t player_input_pad_buttons(const ButtonMap &map, PlatGamepad *pad, bool analog, int32_t deadzone,
                                uint32_t claimed) {
  uint16_t word = 0xFFFF;
  if (!pad) return word;
  deadzone = deadzone_rule(deadzone);
  for (const PsxButtonMap &row : map) {
    if (!row_active(row, pad, deadzone, analog, claimed)) continue;
    word &= (uint16_t)~row.psx_mask;
    // These extra bits are pressed on a digital pad alone, where the sticks cannot be sent as
    // values.
    if (!analog) word &= (uint16_t)~row.digital_mask;
  }
  return word;
}

// Applies the deadzone to the stick's distance from the centre instead of to each axis, then
// stretches the rest to the full range. With x 20000, y 0, deadzone 8000 and no anti-deadzone,
// 12000 of 24767 remains, which scales to 15876; its high byte 62 plus 128 gives 190.
void player_input_stick_to_dualshock(int16_t x, int16_t y, int32_t deadzone, int32_t anti, uint8_t *out_x, uint8_t *out_y) {
  anti = anti < 0 ? 0 : anti > 32767 ? 32767 : anti;
  *out_x = *out_y = 128;
  // A deadzone of 32767 would make the divisor below zero, so the stick simply stays centred.
  if (deadzone >= 32767) return;
  if (deadzone < 0) deadzone = 0;
  const double m = std::sqrt((double)x * x + (double)y * y);
  // The test for zero matters with a deadzone of 0, where a centred stick would otherwise divide
  // by zero.
  if (m <= deadzone || m == 0) return;
  // A diagonal can be longer than one full axis, up to about 46341, so the length is capped before
  // it is scaled.
  double t = ((m < 32767 ? m : 32767.0) - deadzone) / (32767.0 - deadzone);
  t = t < 0 ? 0 : t > 1 ? 1 : t;
  // One factor serves both axes, which keeps the direction. Just past the deadzone the output
  // length begins at the anti-deadzone value and grows to 32767 at full push.
  const double s = ((32767 - anti) * t + anti) / m;
  auto axis = [s](int16_t v) {
    // The shift rounds down: 32767 gives 127 and so 255, 0 gives 128, and -32767 gives -128 and so
    // 0. Both ends of the byte range can be reached.
    long r = std::lround(v * s);
    if (r < -32767) r = -32768;
    if (r > 32767) r = 32767;
    return (uint8_t)(((r >> 8) + 128) & 255);
  };
  *out_x = axis(x);
  *out_y = axis(y);
}

// Whether a stick's four rows are exactly its two axes, so it is read as a stick.
static bool stick_is_analog(const ButtonMap &map, int first_row, uint32_t x_axis) {
  // In row order: up, down, left, right. The Y axis follows the X axis, and its minus side is up.
  const ControllerSource want[4] = {{kSourceAxisMinus, x_axis + 1},
                                    {kSourceAxisPlus, x_axis + 1},
                                    {kSourceAxisMinus, x_axis},
                                    {kSourceAxisPlus, x_axis}};
  for (int r = 0; r < 4; r++) {
    const auto &s = map[first_row + r].sources;
    // One remapped row or a second source is enough to have the whole stick read row by row, with
    // full deflection or none.
    if (s.size() != 1 || !(s[0] == want[r])) return false;
  }
  return true;
}

// Left X, left Y, right X, right Y (128 centre) of a player.
static void pad_sticks_for(const PlayerInput *p, int player_number, uint8_t out[4]) {
  out[0] = out[1] = out[2] = out[3] = 128;
  if (p->device == 1) {
    // Without a keyboard state the sticks stay centred.
    if (const uint8_t *keys = plat_sdl_keyboard_state()) psx_keybinds_sticks(keys, player_number, out);
    return;
  }
  if (p->device != 2 || !p->gamepad) return;
  const ButtonMap &map = input_config_map_for(p->guid);
  const int32_t dz = deadzone_rule(p->deadzone);
  for (int stick = 0; stick < 2; stick++) {
    const int first = stick ? kRowRsUp : kRowLsUp;
    const uint32_t x_axis = stick ? 2 : 0;
    uint8_t *o = out + stick * 2;
    if (stick_is_analog(map, first, x_axis)) {
      player_input_stick_to_dualshock(plat_sdl_gamepad_axis(p->gamepad, (int)x_axis),
                             plat_sdl_gamepad_axis(p->gamepad, (int)x_axis + 1), dz, s_player_input.controller_anti_deadzone, &o[0],
                             &o[1]);
      continue;
    }
    // Claimed buttons are not left out here, so a button mapped to a stick direction moves it even
    // while claimed. If opposite rows are held together, the later line wins: right over left and
    // down over up.
    auto active = [&](int row) { return row_active(map[row], p->gamepad, dz, false, 0); };
    if (active(first + 2)) o[0] = 0;
    if (active(first + 3)) o[0] = 255;
    if (active(first + 0)) o[1] = 0;
    if (active(first + 1)) o[1] = 255;
  }
}

int player_input_dev_any_enabled() { return psx_switch_on(PSX_SW_DEV_INPUT) ? 1 : 0; }

// Every connected gamepad, opened for the scan when SDL has none open for it (scans keep
// them open).
template <class Fn>
static void for_each_gamepad(Fn fn) {
  for (int i = 0; i < plat_sdl_joystick_count(); i++) {
    if (!plat_sdl_joystick_is_gamepad(i)) continue;
    PlatGamepad *pad = plat_sdl_gamepad_from_instance(plat_sdl_joystick_instance(i));
    if (!pad) pad = plat_sdl_gamepad_open(i);
    if (pad) fn(pad, plat_sdl_joystick_guid(i));
  }
}

int player_input_any_gamepad_button_held() {
  bool held = false;
  for_each_gamepad([&](PlatGamepad *pad, const std::string &) {
    // Once a button is found, the loop does not run for the remaining gamepads, so a later idle
    // one cannot clear the result.
    for (int b = 0; b < kPlatGamepadButtonCount && !held; b++) held = plat_sdl_gamepad_button(pad, b);
  });
  return held ? 1 : 0;
}

static void dev_any_controller_sticks(uint8_t out[4]) {
  for_each_gamepad([&](PlatGamepad *pad, const std::string &) {
    for (int stick = 0; stick < 2; stick++) {
      uint8_t x, y;
      player_input_stick_to_dualshock(plat_sdl_gamepad_axis(pad, stick * 2), plat_sdl_gamepad_axis(pad, stick * 2 + 1),
                             input_config_deadzone(), s_player_input.controller_anti_deadzone, &x, &y);
      // An idle gamepad leaves the stick as it was, so it does not cancel the keyboard or an
      // earlier gamepad. Among gamepads that are moved, the last one scanned wins.
      if (x != 128 || y != 128) {
        out[stick * 2] = x;
        out[stick * 2 + 1] = y;
      }
    }
  });
}

int psx_mod_set_controller_presentation_policy(uint32_t player, PsxControllerPolicyFn callback, uint32_t initial_mode,
                                               uint32_t config_capable) {
  // A refused request leaves the earlier policy in place; an accepted one replaces it whole.
  if (player != 0 || !callback || (initial_mode != 1 && initial_mode != 2)) {
    std::fprintf(stderr, "psxvarn: mod rejected controller-presentation policy (player %u, initial mode %u)\n", player,
                 initial_mode);
    return 0;
  }
  g_mod_controller_policy[0] = {callback, initial_mode, config_capable ? 1u : 0u};
  return 1;
}

// Applies where a mod's controller source is resolved (pad_ext.cpp). The local capture below goes
// on using the player's own mode.
int psx_mod_set_controller_mode_override(uint32_t player, int32_t mode) {
  if (player != 0 || (mode != 1 && mode != 2)) {
    std::fprintf(stderr, "psxvarn: mod rejected controller-mode override (player %u, mode %u)\n", player,
                 (uint32_t)mode);
    return 0;
  }
  s_player_input.mod_controller_mode_override = mode;
  return 1;
}

// In order: the player has a device, the keyboard counts, and all gamepads count (slot 0 with the
// developer switch). The policy check reads the flags by position.
PadSources player_input_pad_sources(int slot) {
  const PlayerInput &p = s_player_input.players[slot];
  return {{(uint8_t)(p.device != 0), 1, (uint8_t)(slot == 0 && player_input_dev_any_enabled())}};
}

static const uint8_t *keyboard() { return plat_sdl_keyboard_state(); }

static int keyboard_word(int player_number) {
  const uint8_t *keys = keyboard();
  const int w = keys ? psx_keybinds_pad_word(keys, player_number) : -1;
  // A negative result means no word, and 0xFFFF in its place lets callers combine it with AND
  // without losing other presses.
  return w < 0 ? 0xFFFF : w;
}

static bool left_stick_moved(PlatGamepad *pad, int32_t deadzone) {
  const double x = plat_sdl_gamepad_axis(pad, 0), y = plat_sdl_gamepad_axis(pad, 1);
  return std::sqrt(x * x + y * y) > deadzone;
}

// Asks the slot's policy which mode to present, telling it whether the left stick or the
// directional buttons are in use. Without a policy the default comes back unchanged, even when it
// is neither 1 nor 2.
uint32_t player_input_policy_resolve_mode(int slot, int player_number, uint32_t default_mode, PadSources src,
                                        const PlayerInput *p, uint16_t buttons, const uint8_t sticks[4]) {
  if (slot < 0 || slot >= kPlayerSlots || !g_mod_controller_policy[slot].callback) return default_mode;
  bool moved = false, dpad = false;
  if (src.flags[0] && p->device == 2 && p->gamepad) {
    moved = left_stick_moved(p->gamepad, deadzone_rule(p->deadzone));
    // The four directional bits are active low, so a value other than 0x00F0 means one is held: Up
    // alone leaves 0x00E0. Passing true for analog keeps stick movement from counting as a
    // directional press, so the two signals stay apart.
    dpad = (player_input_pad_buttons(input_config_map_for(p->guid), p->gamepad, true, p->deadzone, 0) & 0x00F0) != 0x00F0;
  }
  if (src.flags[2])
    for_each_gamepad([&](PlatGamepad *pad, const std::string &guid) {
      moved |= left_stick_moved(pad, input_config_deadzone());
      dpad |= (player_input_pad_buttons(input_config_map_for(guid.c_str()), pad, true, input_config_deadzone(), 0) & 0x00F0) !=
              0x00F0;
    });
  if (src.flags[1] && keyboard()) dpad |= psx_keybinds_dpad_active(keyboard(), player_number) != 0;
  // The policy is shown 1 or 2 alone; a default of 0, for example, is passed on as 1.
  const uint32_t shown = default_mode == 2 ? 2 : 1;
  const uint32_t query[12] = {48,
                              (uint32_t)player_number,
                              (uint32_t)slot,
                              shown,
                              shown,
                              moved,
                              dpad,
                              buttons,
                              sticks[0],
                              sticks[1],
                              sticks[2],
                              sticks[3]};
  const uint32_t mode = g_mod_controller_policy[slot].callback(query);
  // Other answers are reported on standard error and dropped, so a faulty mod leaves the default
  // mode in force.
  if (mode == 1 || mode == 2) return mode;
  std::fprintf(stderr, "psxvarn: mod controller policy returned invalid mode %u (player %u)\n", mode,
               (uint32_t)player_number);
  return default_mode;
}

// The gamepad's word through its map, for slot 0 without the claimed buttons.
static uint16_t gamepad_word(int slot, const PlayerInput &p, bool analog) {
  if (p.device != 2 || !p.gamepad) return 0xFFFF;
  return player_input_pad_buttons(input_config_map_for(p.guid), p.gamepad, analog, p.deadzone,
                                slot == 0 ? s_player_input.p1_claimed_buttons : 0);
}

// Samples one slot's devices into a pad, settling the mode before the buttons because the mode
// decides whether stick movement also presses buttons. `suppress` keeps the pad connected but
// idle; `force_sticks` gives stick values even on a digital pad. Returns 0, with the pad neutral
// and absent, when the slot has no device and the developer switch is off.
int player_input_capture_pad_slot_view(int slot, PsxNetPad *pad, int suppress, int force_sticks) {
  if (slot < 0 || slot >= kPlayerSlots || !pad) return 0;
  *pad = {0xFFFF, {128, 128, 128, 128}, 0, 0};
  const PlayerInput &p = s_player_input.players[slot];
  const bool any = slot == 0 && player_input_dev_any_enabled();
  if (!any && !p.device) return 0;
  const int player_number = slot + 1;
  const int32_t mode = player_effective_mode(&p);
  const bool policy = player_input_controller_policy_installed(slot, nullptr, nullptr);
  uint8_t sticks[4] = {128, 128, 128, 128};
  // A policy needs the stick positions to choose a mode, so they are read for it even when the
  // current mode is digital.
  if (mode == 1 || p.is_wheel || force_sticks || policy) pad_sticks_for(&p, player_number, sticks);
  // A first reading for the policy, taken as analog so that sticks do not appear as presses. The
  // word sent to the game is built again below, once the mode is known.
  uint16_t buttons = p.device == 1 ? (uint16_t)keyboard_word(player_number) : gamepad_word(slot, p, true);
  const uint32_t resolved =
      player_input_policy_resolve_mode(slot, player_number, (uint32_t)mode, player_input_pad_sources(slot), &p, buttons, sticks);
  // A wheel stays a JogCon whatever the policy answered.
  pad->type = p.is_wheel ? PSX_PAD_JOGCON : resolved == 1 ? PSX_PAD_ANALOG : PSX_PAD_DIGITAL;
  // The type and the present mark are set either way, so held-back input looks like an untouched
  // controller and not like one pulled out.
  if (!suppress && !player_input_ui_capture_active()) {
    const bool analog = force_sticks || p.is_wheel || resolved == 1;
    // The keyboard is merged in even when the player's device is a gamepad. Both words are active
    // low, so AND keeps the presses of each.
    buttons = (uint16_t)(gamepad_word(slot, p, analog) & keyboard_word(player_number));
    if (any)
      for_each_gamepad([&](PlatGamepad *g, const std::string &guid) {
        buttons &= player_input_pad_buttons(input_config_map_for(guid.c_str()), g, analog, input_config_deadzone(), 0);
      });
    if (force_sticks || resolved == 1) {
      // The gamepad's sticks are already in the array. The keyboard is applied next and the
      // developer gamepads last, so a later one can override an earlier one.
      if (const uint8_t *keys = keyboard()) psx_keybinds_sticks(keys, player_number, sticks);
      if (any) dev_any_controller_sticks(sticks);
    }
    // A plain digital pad keeps the centred axes set at the start.
    if (force_sticks || resolved == 1 || p.is_wheel) std::memcpy(pad->axis, sticks, 4);
    // Comes after the copy above, which would overwrite a right-stick value placed earlier.
    if (slot == 0 && !p.is_wheel) psx_local_mouse_pad(true, resolved == 1, buttons, pad->axis[2], pad->axis[3]);
    pad->buttons = buttons;
    // Catches a capture that began during the steps above, so this sample does not slip through to
    // the game.
    if (player_input_ui_capture_active()) {
      pad->buttons = 0xFFFF;
      std::memset(pad->axis, 128, 4);
    }
  }
  pad->present = 1;
  return 1;
}

// Whether Start is held on player 1's host device (for the Start traces).
static int host_start_held() {
  const PlayerInput &p = s_player_input.players[0];
  // Bit 0x0008 is Start, and a clear bit means held.
  if (p.device == 1) return (keyboard_word(1) & 0x0008) == 0;
  return p.gamepad && plat_sdl_gamepad_button(p.gamepad, kPlatGamepadButtonStart);
}

void player_input_sample_pad_into_sio(int slot) {
  if (slot != 0 || psx_selfcheck_replay_input()) return;  // a replay supplies the recorded pads
  // Refreshes the gamepad state first, so that the capture below reads this frame's buttons.
  plat_sdl_gamepad_update();
  const bool consumer = psx_start_consumer_enabled();
  const uint32_t frame = consumer ? psx_start_consumer_offline_frame() : 0;
  PsxNetPad pad;
  // With no input this frame the port is left as it was.
  if (!pad_ext_resolve(pad_ext_frontend_hooks(), 0, &pad)) return;
  // While the self-check records, live input is ignored: its mash, or released buttons.
  uint16_t mash = 0xFFFF;
  if (psx_selfcheck_mash_override(&mash) || psx_selfcheck_input_locked()) pad.buttons = mash;
  psx_pad_apply_to_sio(0, &pad);
  // Noted after the override, so the recording holds the buttons the guest received and not the
  // live ones.
  psx_selfcheck_note_pad(0, pad.buttons, pad.axis[0], pad.axis[1], pad.axis[2], pad.axis[3], pad.type);
  if (consumer) psx_start_consumer_note(0, frame, pad.buttons);
  if (psx_start_bisect_enabled()) {
    const int pressed = (pad.buttons & 0x0008) == 0;
    psx_start_bisect_log("offline", frame, host_start_held(), pressed, pressed,
                         (sio_get_pad_buttons_slot(0) & 0x0008) == 0, 1, 0, 0);
  }
}

// Feeds the port when no devices are read: slot 0 gets the self-check's presses or none, and slot
// 1 stays released. Returns 1 while presses are being supplied.
int player_input_headless_pad() {
  uint16_t mash = 0xFFFF;
  const bool mashing = psx_selfcheck_mash_override(&mash) != 0;
  sio_set_pad_state_slot(0, mash);
  sio_set_pad_state_slot(1, 0xFFFF);
  // The recording keeps what the guest was given, so the replays feed the same presses.
  if (mashing) psx_selfcheck_note_pad(0, mash, 128, 128, 128, 128, (uint8_t)sio_get_pad_analog(0));
  return mashing ? 1 : 0;
}

void player_input_env_pad_hold_apply() {
  static bool s_announced = false;
  const char *text = psx_switch_given(PSX_SW_HOLD_PADS);
  unsigned first = 0xFFFF, second = 0xFFFF;
  // The count is 0 for text that is not hexadecimal and negative for empty text, and both leave
  // the port alone. The values are active-low words: "FFF7" gives a count of 1 and holds Start in
  // slot 0.
  const int count = text ? std::sscanf(text, "%x,%x", &first, &second) : 0;
  if (count <= 0) return;
  if (!s_announced) {
    s_announced = true;
    std::printf("psxvarn: PSX_HOLD_PADS %d port(s)\n", count);
    std::fflush(stdout);
  }
  // The second value would go to a second pad port; this serial port has one.
  sio_set_pad_state_slot(0, (uint16_t)first);
}

// Reads the sticks apart from the pad sent to the game, so neither a digital mode nor a UI capture
// centres them. A non-null `out` is centred before the other checks, so it holds usable values
// even when 0 is returned.
int psx_mod_read_local_pad_sticks(uint32_t player, uint8_t out[4]) {
  if (!out) return 0;
  std::memset(out, 128, 4);
  if (player != 0) return 0;
  const PlayerInput &p = s_player_input.players[0];
  if (p.device == 1 || (p.device == 2 && p.gamepad)) {
    pad_sticks_for(&p, 1, out);
    return 1;
  }
  // Reached when the player has no device or the chosen gamepad is not open. The developer switch
  // then lets the keyboard and all gamepads stand in, with a moved gamepad overriding the keys.
  if (!player_input_dev_any_enabled()) return 0;
  if (const uint8_t *keys = keyboard()) psx_keybinds_sticks(keys, 1, out);
  dev_any_controller_sticks(out);
  return 1;
}
