// Pad protocol of slot 0: the poll with buttons and sticks, the configuration commands
// of analog pads (mode switch, lock, motor map, status queries) and the motor bytes,
// for digital, analog, JogCon and NeGcon pads. Owns the frontend's pad input and the
// setters and getters the frontend calls; the protocol state lives in the port record.
#include <cstring>

#include "runtime/devices/sio_internal.h"
#include "runtime/devices/sio_pad.h"

// The host's pad as the port reads it, and the legacy configuration-mode switch.
static PadInput sio_pad_in = {0xFFFF, {0x80, 0x80, 0x80, 0x80}, {0, 0, 0}, 1};
// Kept outside the port record, so neither sio_pad_init nor a restored snapshot changes it. While
// it is set, configuration commands are answered without entering configuration mode, and the
// parameters of 0x43 change nothing.
static int32_t g_pad_legacy_cfg = 0;
static int s_multitap_analog = 0;

// Indexed directly by pad_analog, so the order must follow the PSX_PAD_ constants and the type
// must stay within 0 to 3. pad_type_from and the snapshot check keep it there.
static const uint8_t PAD_ID[4] = {0x41, 0x73, 0xE3, 0x23};  // by pad type
static const uint8_t PAD_ID_CONFIG = 0xF3;

static uint8_t pad_id() { return sio_st.pad_in_config ? PAD_ID_CONFIG : PAD_ID[sio_st.pad_analog]; }

static void pad_stop_motors() {
  sio_st.pad_rumble_small = 0;
  sio_st.pad_rumble_large = 0;
}

// With the last steering at 0, the next poll measures the turn from the centre: a dial at 0x90 is
// reported as turned up by that poll.
static void pad_clear_jogcon() {
  sio_st.pad_jogcon_last_steering = 0;
  sio_st.pad_jogcon_motor_command = 0;
  sio_st.pad_jogcon_motor_strength = 0;
}

static void pad_set_sticks(uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry) {
  sio_pad_in.stick[0] = lx;
  sio_pad_in.stick[1] = ly;
  sio_pad_in.stick[2] = rx;
  sio_pad_in.stick[3] = ry;
}

static uint8_t pad_type_from(uint8_t type) { return type > PSX_PAD_NEGCON ? PSX_PAD_DIGITAL : type; }

// Moves among digital, analog and JogCon keep configuration mode, the lock and the motor map, so
// command 0x44 can switch the type without throwing the guest out of configuration mode.
static void pad_change_type(uint8_t type) {
  SioState &s = sio_st;
  uint8_t old = s.pad_analog;
  if (type != old) pad_clear_jogcon();
  // Turning into or out of a NeGcon forgets every mode the guest had set up.
  if ((old == PSX_PAD_NEGCON) != (type == PSX_PAD_NEGCON)) {
    s.pad_in_config = 0;
    s.analog_mode_locked = 0;
    // 0xFF matches neither 0x00 (small motor) nor 0x01 (large motor), so poll bytes drive nothing
    // until the guest assigns them with 0x4D.
    std::memset(s.pad_rumble_map, 0xFF, sizeof s.pad_rumble_map);
    pad_stop_motors();
  }
  s.pad_analog = type;
}

// Leaves the reply buffer and its length alone; with state 0 the next byte is taken as an address
// byte, and the reply is rebuilt before it is used.
void sio_pad_reset_protocol() {
  sio_st.pad_state = 0;
  sio_st.pad_response_idx = 0;
  sio_st.pad_active_logical = -1;
}

void sio_pad_init() {
  SioState &s = sio_st;
  s.pad_analog = PSX_PAD_DIGITAL;
  // The pad starts unplugged: its address byte gets no acknowledge until sio_set_pad_connected
  // sets bit 0.
  s.pad_connected = 0;
  s.pad_in_config = 0;
  s.analog_mode_locked = 0;
  s.pad_analog_device = PSX_PAD_ANALOG;
  s.pad_type_req = 0xFF;
  std::memset(s.pad_rumble_map, 0xFF, sizeof s.pad_rumble_map);
  pad_stop_motors();
  pad_clear_jogcon();
  std::memset(s.pad_response, 0, sizeof s.pad_response);
  s.pad_response_len = 0;
  s.pad_current_cmd = 0;
  sio_pad_reset_protocol();
  sio_pad_in.buttons = 0xFFFF;
  pad_set_sticks(0x80, 0x80, 0x80, 0x80);
  std::memset(sio_pad_in.negcon, 0, sizeof sio_pad_in.negcon);
  sio_pad_in.supports_config = 1;
}

// ---- Replies ----

static void pad_reply_head(uint8_t id) {
  SioState &s = sio_st;
  std::memset(s.pad_response, 0, sizeof s.pad_response);
  // Byte 0 goes out in answer to the command byte itself; the 0x5A after it answers the first
  // parameter byte.
  s.pad_response[0] = id;
  s.pad_response[1] = 0x5A;
  s.pad_response[2] = (uint8_t)(sio_pad_in.buttons & 0xFF);
  s.pad_response[3] = (uint8_t)(sio_pad_in.buttons >> 8);
  s.pad_response_len = 8;
}

// The JogCon reports its dial as a signed offset and which way it turned since the last poll.
static void pad_fill_jogcon_poll(uint8_t id) {
  SioState &s = sio_st;
  pad_reply_head(id);
  // Recentres the dial into a signed byte: 0x80 becomes 0, 0x00 becomes -128 and 0xFF becomes 127.
  int8_t steering = (int8_t)(uint8_t)(sio_pad_in.stick[0] - 0x80);
  uint8_t turn = steering > s.pad_jogcon_last_steering ? 1 : steering < s.pad_jogcon_last_steering ? 2 : 0;
  s.pad_response[4] = (uint8_t)steering;
  // High half of the sign-extended offset: a dial at 0x70 gives 0xF0 then 0xFF, which is -16 as a
  // little-endian 16-bit value.
  s.pad_response[5] = sio_pad_in.stick[0] < 0x80 ? 0xFF : 0x00;
  s.pad_response[6] = (uint8_t)((s.pad_jogcon_motor_command << 4) | turn);
  s.pad_response[7] = 0x00;
  // The reference moves when the reply is built, not when it has been sent, so an exchange broken
  // off halfway has already used up its turn.
  s.pad_jogcon_last_steering = steering;
}

static void pad_fill_poll(uint8_t id) {
  SioState &s = sio_st;
  if (s.pad_analog == PSX_PAD_JOGCON) {
    pad_fill_jogcon_poll(id);
    return;
  }
  pad_reply_head(id);
  // A digital pad sends just ID, 0x5A and two button bytes, but inside configuration mode it falls
  // through to the full 8 bytes with sticks.
  if (s.pad_analog == PSX_PAD_DIGITAL && !s.pad_in_config) {
    s.pad_response_len = 4;
    return;
  }
  // The wire order is right stick before left, the reverse of the order in which stick[] stores
  // them.
  s.pad_response[4] = sio_pad_in.stick[2];
  s.pad_response[5] = sio_pad_in.stick[3];
  s.pad_response[6] = sio_pad_in.stick[0];
  s.pad_response[7] = sio_pad_in.stick[1];
}

static void pad_fill_negcon(void) {
  SioState &s = sio_st;
  pad_reply_head(PAD_ID[PSX_PAD_NEGCON]);
  s.pad_response[4] = sio_pad_in.stick[0];
  std::memcpy(&s.pad_response[5], sio_pad_in.negcon, 3);
}

// Replies to the configuration commands other than 0x42/0x43, and the fixed legacy
// answers; 0 for a command the pad does not answer.
static int pad_fill_config_reply(uint8_t cmd) {
  SioState &s = sio_st;
  int legacy = g_pad_legacy_cfg != 0;
  int jogcon = !legacy && s.pad_analog == PSX_PAD_JOGCON;
  uint8_t *r = s.pad_response;
  // The buffer is overwritten even for a command that is then refused; that does no harm because
  // pad_command ends the exchange with 0xFF and never sends it.
  std::memset(r, 0, sizeof s.pad_response);
  r[0] = PAD_ID_CONFIG;
  r[1] = 0x5A;
  s.pad_response_len = 8;
  static const uint8_t model[6] = {0x03, 0x00, 0x01, 0x02, 0x01, 0x00};
  static const uint8_t model_jogcon[6] = {0x01, 0x02, 0x01, 0x01, 0x01, 0x00};
  static const uint8_t info46[6] = {0x00, 0x00, 0x01, 0x02, 0x00, 0x0A};
  static const uint8_t info47[6] = {0x00, 0x00, 0x02, 0x00, 0x01, 0x00};
  static const uint8_t info4c[6] = {0x00, 0x00, 0x00, 0x04, 0x00, 0x00};
  switch (cmd) {
    case 0x44:
    case 0x4F:
      return !legacy;
    case 0x45:
      std::memcpy(r + 2, jogcon ? model_jogcon : model, 6);
      // Overwrites the second model byte with the current mode: 1 for an analog type, 0 for
      // digital. The JogCon keeps its fixed table.
      if (!jogcon) r[3] = s.pad_analog != PSX_PAD_DIGITAL;
      return 1;
    case 0x46:
      // The JogCon's answer is filled in by the command's parameter.
      if (!jogcon) std::memcpy(r + 2, info46, 6);
      return 1;
    case 0x47:
      // The JogCon gets this table too; a nonzero parameter then clears bytes 4 to 7 before they
      // are sent.
      std::memcpy(r + 2, info47, 6);
      return 1;
    case 0x4C:
      if (!jogcon) std::memcpy(r + 2, info4c, 6);
      return 1;
    case 0x4D:
      // Copies the map as it was before this command, so the guest reads back the old assignment
      // while its parameters store the new one.
      if (!legacy) std::memcpy(r + 2, s.pad_rumble_map, 6);
      return 1;
    default:
      return 0;
  }
}

// ---- The exchange ----

static int pad_end(uint8_t rx) {
  // Back to idle before answering without an acknowledge, so the byte after this one is read as a
  // new address.
  sio_st.pad_state = 0;
  return sio_device_answer(rx, 0);
}

static int pad_begin_reply(uint8_t rx) {
  sio_st.pad_state = 2;
  return sio_device_answer(rx, 1);
}

// First byte of an exchange. A waiting type change is applied here so that the ID, length and
// contents of one reply all belong to the same type. A request held back by the lock stays in
// pad_type_req and is tried again at the next address byte.
static int pad_address(uint8_t b) {
  SioState &s = sio_st;
  if (s.pad_type_req != 0xFF && !s.pad_in_config) {
    // While the guest holds the mode locked only a change into or out of a NeGcon goes through.
    int negcon_change = (s.pad_type_req == PSX_PAD_NEGCON) != (s.pad_analog == PSX_PAD_NEGCON);
    if (!s.analog_mode_locked || negcon_change) {
      pad_change_type(s.pad_type_req);
      s.pad_type_req = 0xFF;
    }
  }
  int slot = s.selected_slot;
  // The range test must precede the shift, since selected_slot may be -1 or larger after a
  // snapshot. Slot 1 can be addressed if its bit is set, but pad_command then ends the exchange
  // because only slot 0 has a pad behind it.
  if (b == 0x01 && (slot == 0 || slot == 1) && ((s.pad_connected >> slot) & 1)) {
    s.pad_active_logical = slot;
    s.pad_state = 1;
    return sio_device_answer(0xFF, 1);
  }
  return sio_device_answer(0xFF, 0);
}

static int pad_command(uint8_t cmd) {
  SioState &s = sio_st;
  s.pad_current_cmd = cmd;
  // The ID in byte 0 is returned by this call, so the parameters continue at byte 1.
  s.pad_response_idx = 1;
  if (s.pad_active_logical != 0 || !(s.pad_connected & 1)) return pad_end(0xFF);
  uint8_t id = pad_id();
  // A NeGcon gives its ID to whatever command arrives but acknowledges just the poll, so
  // configuration commands stop after one byte.
  if (s.pad_analog == PSX_PAD_NEGCON) {
    pad_fill_negcon();
    return cmd == 0x42 ? pad_begin_reply(s.pad_response[0]) : pad_end(s.pad_response[0]);
  }
  if (cmd == 0x42) {
    pad_fill_poll(id);
    return pad_begin_reply(id);
  }
  if (!sio_pad_in.supports_config) return pad_end(s.pad_analog == PSX_PAD_DIGITAL ? id : 0xFF);
  if (cmd == 0x43) {
    // Inside configuration mode 0x43 answers zeros after the 0x5A; outside it the reply looks like
    // an ordinary poll with live buttons.
    if (g_pad_legacy_cfg || s.pad_in_config) {
      pad_reply_head(g_pad_legacy_cfg ? PAD_ID_CONFIG : id);
      std::memset(&s.pad_response[2], 0, 6);
    } else {
      pad_fill_poll(id);
    }
    return pad_begin_reply(s.pad_response[0]);
  }
  if (!g_pad_legacy_cfg && !s.pad_in_config) return pad_end(0xFF);
  if (!pad_fill_config_reply(cmd)) return pad_end(0xFF);
  return pad_begin_reply(PAD_ID_CONFIG);
}

// Runs before the reply byte for this position is picked. idx is that position, so idx 2 is the
// second byte after the command, and the bytes from 4 on can still be changed in time.
static void pad_parameter_effects(uint8_t b) {
  SioState &s = sio_st;
  uint8_t idx = s.pad_response_idx, cmd = s.pad_current_cmd;
  if (s.pad_active_logical == 0 || s.selected_slot == 0) {
    if (s.pad_analog == PSX_PAD_JOGCON && idx == 2) {
      static const uint8_t jog46_on[4] = {0x01, 0x01, 0x01, 0x14};
      static const uint8_t jog46_off[4] = {0x01, 0x02, 0x00, 0x0A};
      if (cmd == 0x46 && b <= 1) std::memcpy(&s.pad_response[4], b ? jog46_on : jog46_off, 4);
      if (cmd == 0x47 && b != 0) std::memset(&s.pad_response[4], 0, 4);
      if (cmd == 0x4C && b == 1) s.pad_response[4] = 3;
      if (cmd == 0x4C && b == 0) s.pad_response[5] = 4;
    }
    if (idx >= 2 && idx <= 7) {
      uint8_t *entry = &s.pad_rumble_map[idx - 2];
      if (cmd == 0x42 && s.pad_analog != PSX_PAD_NEGCON) {
        if (s.pad_analog == PSX_PAD_JOGCON && *entry == 0x00) {
          // The byte carries both values: 0x35 means command 3 with strength 5.
          s.pad_jogcon_motor_command = b >> 4;
          s.pad_jogcon_motor_strength = b & 0x0F;
        } else if (*entry == 0x00) {
          s.pad_rumble_small = b;
        } else if (*entry == 0x01) {
          s.pad_rumble_large = b;
        }
      }
      // Position 2 fills entry 0 and position 7 entry 5. After parameters 00 01 FF FF FF FF, the
      // second byte after a poll command sets the small motor and the third the large one.
      if (cmd == 0x4D) *entry = b;
    }
  }
  if (s.pad_active_logical == 0 && !g_pad_legacy_cfg) {
    // A value other than 1 leaves configuration mode. The reply under way is already built, so the
    // new mode shows from the next command on.
    if (cmd == 0x43 && idx == 2) s.pad_in_config = b == 1;
    if (cmd == 0x44 && idx == 2) {
      pad_change_type(b == 1 ? s.pad_analog_device : PSX_PAD_DIGITAL);
      // The guest's own switch wins over a type request from the frontend that was still waiting.
      s.pad_type_req = 0xFF;
    }
    // Parameters other than 2 and 3 leave the lock as it was.
    if (cmd == 0x44 && idx == 3 && b == 2) s.analog_mode_locked = 0;
    if (cmd == 0x44 && idx == 3 && b == 3) s.analog_mode_locked = 1;
  }
}

static int pad_parameter(uint8_t b) {
  SioState &s = sio_st;
  pad_parameter_effects(b);
  // Guards the array read when a restored snapshot holds an index at or past the length. In a
  // normal exchange the last byte ends it below: a digital poll acknowledges 0x41, 0x5A and the
  // low buttons, then sends the high buttons without an acknowledge.
  if (s.pad_response_idx >= s.pad_response_len) return pad_end(0xFF);
  uint8_t rx = s.pad_response[s.pad_response_idx++];
  if (s.pad_response_idx >= s.pad_response_len) return pad_end(rx);
  return sio_device_answer(rx, 1);
}

int sio_pad_process_byte(uint8_t byte) {
  switch (sio_st.pad_state) {
    case 0:
      return pad_address(byte);
    case 1:
      return pad_command(byte);
    case 2:
      return pad_parameter(byte);
    default:
      return pad_end(0xFF);
  }
}

// ---- Frontend setters ----

void sio_set_pad_state(uint16_t buttons) { sio_pad_in.buttons = buttons; }

// Buttons and sticks are copied into the reply at the command byte, so input set during a reply
// shows up in the next one.
void sio_set_pad_state_slot(int slot, uint16_t buttons) {
  if (slot == 0) sio_pad_in.buttons = buttons;
}

void sio_set_pad_sticks(int slot, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry) {
  if (slot == 0) pad_set_sticks(lx, ly, rx, ry);
}

void sio_set_pad_negcon(int slot, uint8_t i, uint8_t ii, uint8_t l) {
  if (slot != 0) return;
  sio_pad_in.negcon[0] = i;
  sio_pad_in.negcon[1] = ii;
  sio_pad_in.negcon[2] = l;
}

void sio_set_pad_analog(int slot, int analog, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry) {
  if (slot != 0) return;
  pad_change_type(analog ? PSX_PAD_ANALOG : PSX_PAD_DIGITAL);
  // Turning analog off keeps the remembered type, so a JogCon made digital here returns as a
  // JogCon when the guest uses 0x44.
  if (analog) sio_st.pad_analog_device = PSX_PAD_ANALOG;
  sio_st.pad_type_req = 0xFF;
  pad_set_sticks(lx, ly, rx, ry);
}

void sio_set_pad_type(int slot, uint8_t type, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry) {
  if (slot != 0) return;
  type = pad_type_from(type);
  pad_change_type(type);
  if (type == PSX_PAD_JOGCON) sio_pad_in.supports_config = 1;
  if (type == PSX_PAD_ANALOG || type == PSX_PAD_JOGCON) sio_st.pad_analog_device = type;
  sio_st.pad_type_req = 0xFF;
  pad_set_sticks(lx, ly, rx, ry);
}

void sio_request_pad_type(int slot, uint8_t type) {
  if (slot != 0) return;
  type = pad_type_from(type);
  if (type == PSX_PAD_JOGCON) sio_pad_in.supports_config = 1;
  // Asking for the type already in place cancels a waiting request: on an analog pad, digital
  // followed by analog before the next exchange changes nothing.
  sio_st.pad_type_req = type == sio_st.pad_analog ? 0xFF : type;
}

void sio_set_pad_config_capable(int slot, int capable) {
  if (slot != 0) return;
  sio_pad_in.supports_config = capable ? 1 : 0;
  if (!capable) {
    sio_st.pad_in_config = 0;
    pad_stop_motors();
  }
}

void sio_set_pad_connected(int slot, int connected) {
  if (slot != 0) return;
  if (connected) {
    sio_st.pad_connected |= 1;
    return;
  }
  // Clears bit 0 alone. The bit is tested at the address and command bytes, so a reply already
  // begun still runs to its end.
  sio_st.pad_connected &= (uint8_t)~1u;
  pad_stop_motors();
  pad_clear_jogcon();
}

void sio_set_legacy_cfg(int on) {
  g_pad_legacy_cfg = on ? 1 : 0;
  // Cleared whichever way the switch goes, so the guest starts outside configuration mode under
  // the new setting.
  sio_st.pad_in_config = 0;
}

int sio_get_legacy_cfg() { return g_pad_legacy_cfg; }

uint8_t sio_netplay_canonicalize_session_pads() {
  SioState &s = sio_st;
  sio_pad_reset_protocol();
  s.selected_slot = 0;
  // Replaces the -1 just set by the protocol reset; this field must match on the peers as well.
  s.pad_active_logical = 0;
  std::memset(s.pad_response, 0, sizeof s.pad_response);
  s.pad_response_len = 0;
  s.pad_current_cmd = 0;
  // Only a pad selection is released; a card that is being served stays active.
  if (s.active_device == SIO_DEV_PAD) s.active_device = SIO_DEV_NONE;
  if (s.pad_analog != PSX_PAD_DIGITAL) pad_clear_jogcon();
  // Set directly instead of through pad_change_type, because the map, motors, lock and
  // configuration mode are reset below whatever the old type was.
  s.pad_analog = PSX_PAD_DIGITAL;
  pad_set_sticks(0x80, 0x80, 0x80, 0x80);
  sio_pad_in.buttons = 0xFFFF;
  sio_pad_in.supports_config = 1;
  s.pad_analog_device = PSX_PAD_ANALOG;
  std::memset(s.pad_rumble_map, 0xFF, sizeof s.pad_rumble_map);
  pad_stop_motors();
  s.pad_connected |= 1;
  s.pad_in_config = 0;
  s.analog_mode_locked = 0;
  s.pad_type_req = 0xFF;
  return s.pad_connected;
}

// ---- Frontend getters ----

uint16_t sio_get_pad_buttons() { return sio_pad_in.buttons; }

uint16_t sio_get_pad_buttons_slot(int slot) { return slot == 0 ? sio_pad_in.buttons : 0xFFFF; }

int sio_get_pad_connected(int slot) { return slot == 0 ? (sio_st.pad_connected & 1) : 0; }

int sio_get_pad_analog(int slot) { return slot == 0 ? sio_st.pad_analog : 0; }

void sio_get_pad_sticks(int slot, uint8_t out[4]) {
  if (!out) return;
  for (int i = 0; i < 4; i++) out[i] = slot == 0 ? sio_pad_in.stick[i] : 0x80;
}

void sio_get_pad_negcon(int slot, uint8_t out[3]) {
  if (!out) return;
  for (int i = 0; i < 3; i++) out[i] = slot == 0 ? sio_pad_in.negcon[i] : 0;
}

int sio_get_pad_mode_locked(int slot) { return slot == 0 ? sio_st.analog_mode_locked : 0; }

uint8_t sio_get_pad_rumble(int slot, uint8_t *small, uint8_t *large) {
  // Also covers the slot test, since the connected getter answers 0 for slots other than 0.
  int live = sio_get_pad_connected(slot);
  uint8_t sm = live ? sio_st.pad_rumble_small : 0;
  if (small) *small = sm;
  if (large) *large = live ? sio_st.pad_rumble_large : 0;
  return sm;
}

uint8_t sio_get_pad_jogcon_motor(int slot, uint8_t *command, uint8_t *strength) {
  int live = sio_get_pad_connected(slot) && sio_st.pad_analog == PSX_PAD_JOGCON;
  uint8_t cmd = live ? sio_st.pad_jogcon_motor_command : 0;
  if (command) *command = cmd;
  if (strength) *strength = live ? sio_st.pad_jogcon_motor_strength : 0;
  return cmd;
}

// ---- No multitap ----

void sio_set_multitap(int on) { (void)on; }
int sio_get_multitap() { return 0; }
void sio_set_multitap_port(int port) { (void)port; }
int sio_get_multitap_port() { return 0; }
int sio_pad_on_multitap(int slot) {
  (void)slot;
  return 0;
}
// Stores the flag as 0 or 1 and returns the stored value; the pad protocol does not read it.
int sio_set_multitap_analog(int on) { return s_multitap_analog = on ? 1 : 0; }
int sio_get_multitap_analog() { return s_multitap_analog; }
