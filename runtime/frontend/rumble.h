// The pad's motors on the host: once per VBlank what the game last sent to a DualShock's
// two motors becomes rumble on player 1's gamepad (with a mod's short rumble merged in),
// and a JogCon's force-feedback commands become constant-force and spring effects on
// the wheel's haptic device. Owns the rumble counter, the mod's request and the force
// feedback switches. Emulation thread only.
#pragma once
#include <cstdint>

#include "runtime/frontend/player_input.h"

void rumble_set_jogcon_ffb(uint8_t v);         // force feedback on (the player setting)
void rumble_set_jogcon_ffb_invert(uint8_t v);  // the constant force's direction reversed

// A JogCon command's force: with both low nibbles of the command c and the strength s
// non-zero, level = s * 32767 / 15; c 1 pushes +level, c 2 -level (negated once more
// when inverted), c 3..15 a spring of the level. Zero otherwise (stop).
PsxJogconFfb rumble_jogcon_ffb_command(uint8_t command, uint8_t strength, bool invert);

// Stops every effect of the device.
void rumble_ffb_stop(PsxJogconHaptic *haptic);
struct PsxJogconBackend {
  PsxJogconHaptic *context;
  void (*play)(PsxJogconHaptic *, const PsxJogconFfb *, uint32_t);
  void (*stop)(PsxJogconHaptic *);
};

// The player's force-feedback setting; turning it off stops a playing force at once.
void rumble_set_jogcon_player_enabled(int enabled);
// A player's force feedback stopped and its haptic device closed (the gamepad goes).
void rumble_jogcon_release(PlayerInput *player);

// A mod's rumble for player 0, in force for the 8 updates from the request's.
int psx_mod_set_host_rumble(uint32_t player, uint32_t small_on, uint32_t large);

// The once-per-VBlank update (windowed; headless only with "PSX_RUMBLE_TRACE" given).
void rumble_update_controller();
// Whether this run's VBlank does the update.
bool rumble_update_wanted(bool windowed);
