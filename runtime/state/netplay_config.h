// The online-play request and one player's pad sample: the records through which the
// rest of the system talks about online play. The program's entry fills the request once
// at start-up (defaults, then the PSX_NET environment, then the command line).
#pragma once
#include <cstdint>

struct PsxNetplayConfig {
  int32_t enabled;         // 1 when online play is requested
  int32_t slot;            // the local player's seat
  int32_t spectator;       // launch record only
  int32_t spectator_slot;  // launch record only
  int32_t host_spectates;
  int32_t seat_map_valid;  // launch record only
  int32_t seat_map[8];
  int32_t hub_seat;
  int32_t slots;
  int32_t seat_count;
  int32_t seat_mask;
  int32_t input_player;  // -1: the local seat
  int32_t delay;         // frames
  int32_t prediction;    // frames
  int32_t launch_flag;
  int32_t relay_requested;
  int32_t relay_hub;
  int32_t force_turn;
  int32_t transport;  // 0 default, 1 ICE, 2 LAN
  int32_t mode;       // 1 rollback, 0 delay-based lockstep
  int32_t guest_memcard;
  char content_fp[65];  // 64 lower-case hex digits, or empty
  uint32_t session_id;
  char bind[64];  // host:port, at most 63 characters
  char peer[64];
};

// One player's pad: buttons active low (0xFFFF nothing pressed; bit 3 Start), four axis
// bytes (128 centre), the pad type (0 digital, 1 analog, 2 JogCon, 3 NeGcon) and whether
// the sample is valid.
struct PsxNetPad {
  uint16_t buttons;
  uint8_t axis[4];
  uint8_t type;
  uint8_t present;
};

// Zeroes the record and sets the defaults: slots 2, input player -1, delay 2, prediction
// 4, session id 1, bind "0.0.0.0:7777". A null record is ignored.
void psx_netplay_config_defaults(PsxNetplayConfig *config);
// Overrides fields from the PSX_NET switches (a null record is ignored): PSX_NETPLAY,
// PSX_NET_SLOT, _SLOTS, _INPUT_PLAYER, _DELAY, _PREDICTION, _SESSION_ID, _BIND, _PEER,
// _TRANSPORT ("ice"/"ICE", "lan"/"LAN"), _FORCE_TURN, _MODE ("rollback"/"rb",
// "delay"/"delay-sync"), _GUEST_MEMCARD and _HOST_SPECTATES.
void psx_netplay_apply_env(PsxNetplayConfig *config);
// Copies `text` into an address field: at most 63 characters, always terminated.
void psx_netplay_set_address(char field[64], const char *text);

// Canonicalises a sample: present, a type above 3 digital, a digital pad's axes centred,
// the analog and JogCon sticks' (and the NeGcon twist's) 105..151 band centred.
void psx_netplay_normalize_pad(PsxNetPad *pad);
// Presents a sample to the serial port's pad on `port` (only port 0 exists): buttons,
// sticks (or the NeGcon's twist and I, II, L) and the requested type.
void psx_pad_apply_to_sio(int port, const PsxNetPad *pad);
