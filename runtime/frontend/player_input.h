// Player 1's host devices and the pad the game sees: the per-slot input record, opening
// and closing the chosen SDL gamepad (hot plug included), reading buttons through the
// input.ini maps and the keyboard binds, the radial stick conversion, the digital or
// analog presentation with a mod's controller policy, and the once-per-VBlank sample
// handed to the serial port. Owns the players and the policy state. Emulation thread only.
#pragma once
#include <cstdint>

#include "runtime/config/input_config.h"
#include "runtime/state/netplay_config.h"

struct PlatGamepad;
struct PlatHaptic;

// The force-feedback device of a wheel: its handle and the ids of its constant-force and
// spring effects (-1 when not created).
struct PsxJogconHaptic {
  PlatHaptic *haptic = nullptr;
  int32_t constant_id = -1;
  int32_t spring_id = -1;
};
// One force-feedback command: a signed constant force and a spring coefficient (0 none).
struct PsxJogconFfb {
  int16_t constant = 0;
  uint16_t spring = 0;
};

struct PlayerInput {
  uint32_t device = 0;      // 0 none, 1 keyboard, 2 gamepad
  char guid[40] = {};       // wanted gamepad (empty: any); the opened one's once open
  int32_t pad_mode = 1;     // 0 DualShock starting digital, 1 analog, 2 digital without config mode
  int32_t deadzone = 3277;  // below 1: input_config_deadzone() applies
  PlatGamepad *gamepad = nullptr;
  int32_t instance_id = -1;
  int32_t preferred_instance = -1;
  uint8_t rumble_small = 0, rumble_large = 0, rumble_valid = 0, rumble_error_reported = 0;
  uint8_t is_wheel = 0;
  PsxJogconHaptic jogcon_haptic;
  PsxJogconFfb jogcon_last;
  int32_t jogcon_active = 0;
  uint8_t jogcon_open_tried = 0;
};
constexpr int kPlayerSlots = 1;
// The player in a slot (0 .. kPlayerSlots - 1).
PlayerInput &player_input_slot(int slot);
// Gamepad buttons (bit n = SDL button n) that slot 0's map ignores this frame because a
// direct hotkey shortcut owns them.
uint32_t player_input_p1_claimed_buttons();
void player_input_set_p1_claimed_buttons(uint32_t v);
// Minimum stick output magnitude once a stick leaves the deadzone (0..32767).
void player_input_set_anti_deadzone(int32_t v);

// The session's choice for slot 0: the device text ("", "none", "keyboard", "gamepad",
// "controller", "auto", or a gamepad GUID), the pad mode and the deadzone; the preferred
// instance is cleared. The devices are not opened here (player_input_refresh_devices does).
void player_configure(int slot, const char *device_text, int32_t pad_mode, int32_t deadzone);

// Opens, keeps or replaces slot 0's gamepad and sets up the serial port's pad.
void player_input_refresh_devices();
// Closes the player's gamepad, its force feedback and its rumble.
void player_input_close(PlayerInput *player);

// Whether any button of any connected gamepad is held (gamepads not open yet are opened).
int player_input_any_gamepad_button_held();

// The active-low pad word of a gamepad through a map (0xFFFF without a gamepad). In
// analog mode stick-axis sources are skipped (the sticks are read as sticks); button
// sources set in `claimed` are skipped.
uint16_t player_input_pad_buttons(const ButtonMap &map, PlatGamepad *gamepad, bool analog, int32_t deadzone,
                                uint32_t claimed);
// One SDL stick to two pad stick bytes, radially: the deadzone cut from the magnitude,
// the rest scaled from the anti-deadzone up to full.
void player_input_stick_to_dualshock(int16_t x, int16_t y, int32_t deadzone, int32_t anti_deadzone, uint8_t *out_x,
                            uint8_t *out_y);
int player_input_name_is_wheel(const char *name);

// Developer any-device input ("PSX_DEV_INPUT"): slot 0 also takes every gamepad and the
// keyboard; the sticks of the last moved gamepad.
int player_input_dev_any_enabled();

// A mod's controller presentation policy: called with the 12-word query (size 48,
// player number, slot, default mode twice, left-stick moved, d-pad active, buttons, the
// four sticks) and answers 1 (analog) or 2 (digital).
using PsxControllerPolicyFn = uint32_t (*)(const uint32_t query[12]);
int psx_mod_set_controller_presentation_policy(uint32_t player, PsxControllerPolicyFn callback, uint32_t initial_mode,
                                               uint32_t config_capable);
int psx_mod_set_controller_mode_override(uint32_t player, int32_t mode);
int32_t player_input_mod_controller_mode_override();
// Whether a policy is installed for the slot, its initial mode and config flag.
bool player_input_controller_policy_installed(int slot, uint32_t *initial_mode, uint32_t *config_capable);
// Which inputs a policy inspects: the slot's device set, the keyboard, any-device input.
struct PadSources {
  uint8_t flags[3];
};
PadSources player_input_pad_sources(int slot);
uint32_t player_input_policy_resolve_mode(int slot, int player_number, uint32_t default_mode, PadSources sources,
                                        const PlayerInput *player, uint16_t buttons, const uint8_t sticks[4]);
// The slot's effective mode (pad_mode; there is no multitap).
int32_t player_effective_mode(const PlayerInput *player);

// The local capture of one pad sample; 0 when the slot has no input at all.
int player_input_capture_pad_slot_view(int slot, PsxNetPad *pad, int suppress, int force_sticks);
// One frame's sample of slot 0 handed to the serial port.
void player_input_sample_pad_into_sio(int slot);
// A windowless run's pad: the self-check's mash word while it mashes (reported to it like
// a sampled pad), else every button released. 1 when the mash supplied the pad.
int player_input_headless_pad();
// The developer's held pad word ("PSX_HOLD_PADS", hexadecimal, "first[,second]").
void player_input_env_pad_hold_apply();
// The local player's stick bytes for a mod, without presenting them; 0 when refused or
// without local input (then all 128).
int psx_mod_read_local_pad_sticks(uint32_t player, uint8_t out[4]);

// Whether the UI takes the input away from the game (the pad sample is then neutral).
void psx_host_set_ui_capture(int on);
int player_input_ui_capture_active();
