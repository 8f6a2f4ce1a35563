// The pad on slot 0 of the serial port, as the frontend sees it: the frontend samples
// host input into it between guest slices and reads rumble back. Every call takes the
// slot first and acts only for slot 0 (the only populated pad port); getters answer
// neutral values for other slots. Null output pointers are skipped.
#pragma once
#include <cstdint>

// Pad types.
#define PSX_PAD_DIGITAL 0
#define PSX_PAD_ANALOG 1
#define PSX_PAD_JOGCON 2
#define PSX_PAD_NEGCON 3

// Input. Buttons are active low (bit clear = pressed; 0xFFFF = all released); sticks are
// left X, left Y, right X, right Y with 0x80 at the centre (left X is also the NeGcon
// twist and the JogCon dial).
void sio_set_pad_state(uint16_t buttons);
void sio_set_pad_state_slot(int slot, uint16_t buttons);
void sio_set_pad_sticks(int slot, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry);
void sio_set_pad_negcon(int slot, uint8_t i, uint8_t ii, uint8_t l);

// Presentation. A type change takes effect at once; sio_request_pad_type waits for the
// guest's next exchange (and, while the guest locked the analog mode, for one that
// turns the pad into or out of a NeGcon). Types 4 and above count as digital.
void sio_set_pad_analog(int slot, int analog, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry);
void sio_set_pad_type(int slot, uint8_t type, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry);
void sio_request_pad_type(int slot, uint8_t type);
// Whether the pad answers configuration commands; off also leaves configuration mode
// and stops both motors.
void sio_set_pad_config_capable(int slot, int capable);
// Plugs or unplugs the pad; unplugging stops the motors.
void sio_set_pad_connected(int slot, int connected);
// Fixed configuration answers for games that expect them (from the game's configuration).
void sio_set_legacy_cfg(int on);
int sio_get_legacy_cfg();
// Puts the pad into the same start state on every online-play peer; returns the
// connected bits.
uint8_t sio_netplay_canonicalize_session_pads();

// State and output.
uint16_t sio_get_pad_buttons();
uint16_t sio_get_pad_buttons_slot(int slot);
int sio_get_pad_connected(int slot);
int sio_get_pad_analog(int slot);  // the pad type
void sio_get_pad_sticks(int slot, uint8_t out[4]);
void sio_get_pad_negcon(int slot, uint8_t out[3]);
int sio_get_pad_mode_locked(int slot);
// Last motor values the game sent (0 while the pad is unplugged); returns the small motor.
uint8_t sio_get_pad_rumble(int slot, uint8_t *small, uint8_t *large);
// The JogCon's force-feedback command (high nibble) and strength; returns the command
// (0 unless a JogCon is plugged in).
uint8_t sio_get_pad_jogcon_motor(int slot, uint8_t *command, uint8_t *strength);

// There is no multitap: these keep the frontend's flag and otherwise answer "none".
void sio_set_multitap(int on);
int sio_get_multitap();
void sio_set_multitap_port(int port);
int sio_get_multitap_port();
int sio_pad_on_multitap(int slot);
int sio_set_multitap_analog(int on);
int sio_get_multitap_analog();
