// The online-play request's defaults and its environment, read through the switch table;
// the pad sample's canonical form and its road into the serial port.
#include "runtime/state/netplay_config.h"

#include <cstring>

#include "runtime/devices/sio_pad.h"
#include "runtime/support/psx_switch.h"
#include "runtime/support/copy_text.h"

void psx_netplay_config_defaults(PsxNetplayConfig *config) {
  if (!config) return;
  // Clearing the whole record first also leaves both address fields and the fingerprint as empty,
  // terminated texts, and the transport and mode at 0. It has to come before the assignments
  // below, which fill in only the fields whose default is not zero.
  std::memset(config, 0, sizeof *config);
  config->slots = 2;
  config->input_player = -1;
  config->delay = 2;
  config->prediction = 4;
  config->session_id = 1;
  psx_netplay_set_address(config->bind, "0.0.0.0:7777");
}

void psx_netplay_set_address(char field[64], const char *text) { psx_copy_text(field, 64, text); }

// An integer switch that was given a whole number.
static bool given_int(PsxSwitch id, int64_t *out) {
  // Any other state returns before `out` is written, so the caller's field keeps the default it
  // already had.
  if (psx_switch_state(id) != PSX_SWITCH_SET) return false;
  *out = psx_switch_int(id);
  return true;
}

static void take_int(PsxSwitch id, int32_t *field) {
  int64_t v;
  if (given_int(id, &v)) *field = (int32_t)v;
}

// A flag that was given sets its field either way.
static void take_flag(PsxSwitch id, int32_t *field) {
  if (psx_switch_state(id) == PSX_SWITCH_SET) *field = psx_switch_on(id) ? 1 : 0;
}

static bool text_is(const char *text, const char *a, const char *b) {
  return std::strcmp(text, a) == 0 || std::strcmp(text, b) == 0;
}

// Writes only what the environment gives, so it must run after psx_netplay_config_defaults, whose
// zeroing would wipe these values.
void psx_netplay_apply_env(PsxNetplayConfig *config) {
  if (!config) return;
  if (psx_switch_on(PSX_SW_NETPLAY)) config->enabled = 1;  // never cleared here
  take_int(PSX_SW_NET_SLOT, &config->slot);
  take_int(PSX_SW_NET_SLOTS, &config->slots);
  take_int(PSX_SW_NET_INPUT_PLAYER, &config->input_player);
  take_int(PSX_SW_NET_DELAY, &config->delay);
  take_int(PSX_SW_NET_PREDICTION, &config->prediction);
  int64_t session;
  if (given_int(PSX_SW_NET_SESSION_ID, &session)) config->session_id = (uint32_t)session;
  if (const char *bind = psx_switch_given(PSX_SW_NET_BIND)) psx_netplay_set_address(config->bind, bind);
  if (const char *peer = psx_switch_given(PSX_SW_NET_PEER)) psx_netplay_set_address(config->peer, peer);
  // The match is exact: "ice" and "ICE" count, "Ice" does not. An unknown word leaves the
  // transport as it was.
  if (const char *transport = psx_switch_given(PSX_SW_NET_TRANSPORT)) {
    if (text_is(transport, "ice", "ICE")) config->transport = 1;
    if (text_is(transport, "lan", "LAN")) config->transport = 2;
  }
  if (psx_switch_on(PSX_SW_NET_FORCE_TURN)) config->force_turn = 1;
  if (const char *mode = psx_switch_given(PSX_SW_NET_MODE)) {
    if (text_is(mode, "rollback", "rb")) config->mode = 1;
    if (text_is(mode, "delay", "delay-sync")) config->mode = 0;
  }
  take_flag(PSX_SW_NET_GUEST_MEMCARD, &config->guest_memcard);
  take_flag(PSX_SW_NET_HOST_SPECTATES, &config->host_spectates);
}

void psx_netplay_normalize_pad(PsxNetPad *pad) {
  if (!pad) return;
  pad->present = 1;
  // The type is settled before the axes, because the number of centred axes below depends on it: a
  // type of 7 becomes 0 and loses its stick values.
  if (pad->type > 3) pad->type = 0;
  // Only the first axis of a type 3 pad is a stick-like value. The other three carry pressures,
  // and centring them would turn a pressure of 120 into 128. For types 1 and 2 all four are
  // banded: 105 becomes 128, 104 stays.
  const int banded = pad->type == 0 ? 0 : pad->type == 3 ? 1 : 4;
  for (int i = 0; i < 4; i++) {
    if (pad->type == 0) pad->axis[i] = 128;
    if (i < banded && pad->axis[i] >= 105 && pad->axis[i] <= 151) pad->axis[i] = 128;
  }
}

void psx_pad_apply_to_sio(int port, const PsxNetPad *pad) {
  if (port != 0 || !pad) return;
  if (sio_pad_on_multitap(0) && !sio_get_multitap_analog()) sio_set_pad_config_capable(0, 0);
  sio_set_pad_state_slot(0, pad->buttons);
  if (pad->type == 3) {
    sio_set_pad_sticks(0, pad->axis[0], 128, 128, 128);
    sio_set_pad_negcon(0, pad->axis[2], pad->axis[3], pad->axis[1]);
  } else {
    sio_set_pad_sticks(0, pad->axis[0], pad->axis[1], pad->axis[2], pad->axis[3]);
    // Zeroes the pressures, so that none from an earlier type 3 sample stay behind.
    sio_set_pad_negcon(0, 0, 0, 0);
  }
  sio_request_pad_type(0, pad->type > 3 ? 0 : pad->type);
}
