// Pad exchanges for every pad type, configuration mode, type changes and rumble, as
// the guest sees them on the wire, and the frontend's setters and getters.
#include <functional>

#include "runtime/devices/sio.h"
#include "runtime/devices/sio_pad.h"
#include "tests/sio/sio_test_util.h"
#include "tests/support/test_support.h"

namespace {

// Four different stick values make a swapped axis visible: an analog poll sends the last two
// first, as 30 40 10 20.
void set_type(uint8_t type) { sio_set_pad_type(0, type, 0x10, 0x20, 0x30, 0x40); }

// Nine bytes suit the longest reply. Pads with shorter replies stop acknowledging earlier and the
// exchange ends there, so a digital pad gives five answers to the same bytes.
const std::vector<uint8_t> POLL = {0x01, 0x42, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
// The fourth byte decides: 1 enters configuration mode, 0 leaves it.
const std::vector<uint8_t> CONFIG_ON = {0x01, 0x43, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00};
const std::vector<uint8_t> CONFIG_OFF = {0x01, 0x43, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

// Pads or cuts the parameters to seven, so each command is nine bytes long. The first parameter is
// the byte right after the command, and the meaningful ones start at the second: {0x00, 0x01}
// sends 01 43 00 01 and zeros for command 0x43.
std::vector<uint8_t> cmd(uint8_t c, std::vector<uint8_t> params = {}) {
  std::vector<uint8_t> b = {0x01, c};
  params.resize(7, 0x00);
  b.insert(b.end(), params.begin(), params.end());
  return b;
}

// One row of the exchange table: setup brings the pad into a state, then send goes out and the
// answers are compared as hex text.
struct PadCase {
  const char *name;
  // A std::function, since some setups are lambdas that carry a pad type with them.
  std::function<void()> setup;
  std::vector<uint8_t> send;
  const char *answers;  // the last one is the first byte the pad did not acknowledge
};

// Starts each test with a connected digital pad in slot 0. Button bits are 0 when held, so 0xFFF7
// has only bit 3 down and appears in a poll as F7 FF, low byte first.
class SioPad : public ::testing::Test {
 protected:
  void SetUp() override {
    sio_test_reset();
    sio_set_pad_state_slot(0, 0xFFF7);  // Start held
    sio_set_pad_negcon(0, 0x11, 0x22, 0x33);
  }
  // Answers come back as hex text, so a failure shows the whole exchange and a short reply differs
  // from a full one.
  std::string ex(const std::vector<uint8_t> &bytes) { return sio_test_hex(sio_test_exchange(0, bytes)); }
};

}  // namespace

TEST_F(SioPad, ExchangeTable) {
  // Returns a setup that enters configuration mode over the wire, as a game would. The type is
  // captured by value because the parameter is gone by the time the setup runs.
  auto config = [](uint8_t type) {
    return [type] {
      set_type(type);
      sio_test_exchange(0, CONFIG_ON);
    };
  };
  // With the legacy switch on, the configuration commands it supports are answered with id F3
  // without entering the mode first, so no CONFIG_ON is sent here.
  auto legacy = [](uint8_t type) {
    return [type] {
      set_type(type);
      sio_set_legacy_cfg(1);
    };
  };
  // An answer of "FF FF" means the command byte itself was not acknowledged. The JogCon row shows
  // a signed dial: 0x10 minus the centre 0x80 is -0x70, sent as 90 FF, and the 02 after it marks a
  // turn to the left.
  const PadCase cases[] = {
      {"digital poll", [] { set_type(PSX_PAD_DIGITAL); }, POLL, "FF 41 5A F7 FF"},
      {"analog poll", [] { set_type(PSX_PAD_ANALOG); }, POLL, "FF 73 5A F7 FF 30 40 10 20"},
      {"negcon poll", [] { set_type(PSX_PAD_NEGCON); }, POLL, "FF 23 5A F7 FF 10 11 22 33"},
      {"negcon other command", [] { set_type(PSX_PAD_NEGCON); }, cmd(0x43), "FF 23"},
      {"jogcon poll, dial left", [] { set_type(PSX_PAD_JOGCON); }, POLL, "FF E3 5A F7 FF 90 FF 02 00"},
      {"digital 0x43 outside configuration", [] { set_type(PSX_PAD_DIGITAL); }, CONFIG_ON, "FF 41 5A F7 FF"},
      {"analog 0x43 outside configuration", [] { set_type(PSX_PAD_ANALOG); }, CONFIG_OFF,
       "FF 73 5A F7 FF 30 40 10 20"},
      {"configuration command outside configuration", [] { set_type(PSX_PAD_ANALOG); }, cmd(0x45), "FF FF"},
      {"digital poll in configuration", config(PSX_PAD_DIGITAL), POLL, "FF F3 5A F7 FF 30 40 10 20"},
      {"0x43 in configuration", config(PSX_PAD_ANALOG), CONFIG_ON, "FF F3 5A 00 00 00 00 00 00"},
      {"0x44 set mode", config(PSX_PAD_ANALOG), cmd(0x44), "FF F3 5A 00 00 00 00 00 00"},
      {"0x45 digital model", config(PSX_PAD_DIGITAL), cmd(0x45), "FF F3 5A 03 00 01 02 01 00"},
      {"0x45 analog model", config(PSX_PAD_ANALOG), cmd(0x45), "FF F3 5A 03 01 01 02 01 00"},
      {"0x46", config(PSX_PAD_ANALOG), cmd(0x46), "FF F3 5A 00 00 01 02 00 0A"},
      {"0x47", config(PSX_PAD_ANALOG), cmd(0x47), "FF F3 5A 00 00 02 00 01 00"},
      {"0x4C", config(PSX_PAD_ANALOG), cmd(0x4C), "FF F3 5A 00 00 00 04 00 00"},
      {"0x4D shows the motor map", config(PSX_PAD_ANALOG), cmd(0x4D, {0x00, 0x00, 0x01}),
       "FF F3 5A FF FF FF FF FF FF"},
      {"0x4F", config(PSX_PAD_ANALOG), cmd(0x4F), "FF F3 5A 00 00 00 00 00 00"},
      {"unknown command in configuration", config(PSX_PAD_ANALOG), cmd(0x40), "FF FF"},
      {"jogcon 0x45", config(PSX_PAD_JOGCON), cmd(0x45), "FF F3 5A 01 02 01 01 01 00"},
      {"jogcon 0x46 parameter 1", config(PSX_PAD_JOGCON), cmd(0x46, {0x00, 0x01}), "FF F3 5A 00 00 01 01 01 14"},
      {"jogcon 0x46 parameter 0", config(PSX_PAD_JOGCON), cmd(0x46, {0x00, 0x00}), "FF F3 5A 00 00 01 02 00 0A"},
      {"jogcon 0x47 parameter 1", config(PSX_PAD_JOGCON), cmd(0x47, {0x00, 0x01}), "FF F3 5A 00 00 00 00 00 00"},
      {"jogcon 0x4C parameter 1", config(PSX_PAD_JOGCON), cmd(0x4C, {0x00, 0x01}), "FF F3 5A 00 00 03 00 00 00"},
      {"jogcon 0x4C parameter 0", config(PSX_PAD_JOGCON), cmd(0x4C, {0x00, 0x00}), "FF F3 5A 00 00 00 04 00 00"},
      {"legacy 0x43", legacy(PSX_PAD_ANALOG), CONFIG_ON, "FF F3 5A 00 00 00 00 00 00"},
      {"legacy 0x45 digital", legacy(PSX_PAD_DIGITAL), cmd(0x45), "FF F3 5A 03 00 01 02 01 00"},
      {"legacy 0x45 jogcon", legacy(PSX_PAD_JOGCON), cmd(0x45), "FF F3 5A 03 01 01 02 01 00"},
      {"legacy 0x46", legacy(PSX_PAD_ANALOG), cmd(0x46), "FF F3 5A 00 00 01 02 00 0A"},
      {"legacy 0x47", legacy(PSX_PAD_ANALOG), cmd(0x47), "FF F3 5A 00 00 02 00 01 00"},
      {"legacy 0x4C", legacy(PSX_PAD_ANALOG), cmd(0x4C), "FF F3 5A 00 00 00 04 00 00"},
      {"legacy 0x4D", legacy(PSX_PAD_ANALOG), cmd(0x4D), "FF F3 5A 00 00 00 00 00 00"},
      {"legacy 0x44 unanswered", legacy(PSX_PAD_ANALOG), cmd(0x44), "FF FF"},
      {"not configuration-capable digital answers its id", [] { sio_set_pad_config_capable(0, 0); },
       CONFIG_ON, "FF 41"},
      {"not configuration-capable analog",
       [] {
         set_type(PSX_PAD_ANALOG);
         sio_set_pad_config_capable(0, 0);
       },
       cmd(0x45), "FF FF"},
      {"unplugged", [] { sio_set_pad_connected(0, 0); }, POLL, "FF"},
  };
  for (const PadCase &c : cases) {
    // Configuration mode, the motor map and the switches would carry over from the previous row,
    // so each row starts from a reset. The setup comes last because the reset would undo it.
    sio_test_reset();
    sio_set_pad_state_slot(0, 0xFFF7);
    sio_set_pad_negcon(0, 0x11, 0x22, 0x33);
    c.setup();
    EXPECT_EQ(ex(c.send), c.answers) << c.name;
  }
}

TEST_F(SioPad, AcknowledgesEveryByteButTheLast) {
  sio_write(SIO_CTRL, sio_test_select_ctrl(0));
  const uint8_t bytes[] = {0x01, 0x42, 0x00, 0x00, 0x00};
  // A missing acknowledge is how the guest learns that the reply is over; for a digital pad that
  // is the fifth byte.
  for (int i = 0; i < 5; i++) EXPECT_EQ(sio_test_xfer(bytes[i]).ack, i < 4) << "byte " << i;
}

TEST_F(SioPad, ConfigurationModeOnAndOff) {
  set_type(PSX_PAD_DIGITAL);
  ex(CONFIG_ON);
  // Five characters are two hex bytes: the answer to the address and the pad's id. F3 is the id in
  // configuration mode.
  EXPECT_EQ(ex(POLL).substr(0, 5), "FF F3");
  ex(CONFIG_OFF);
  EXPECT_EQ(ex(POLL), "FF 41 5A F7 FF");
}

TEST_F(SioPad, ModeSwitchLocksAndRequestsWait) {
  set_type(PSX_PAD_DIGITAL);
  ex(CONFIG_ON);
  // The second parameter picks the mode, 1 for analog, and 3 in the third locks it.
  ex(cmd(0x44, {0x00, 0x01, 0x03}));
  ex(CONFIG_OFF);
  EXPECT_EQ(sio_get_pad_analog(0), PSX_PAD_ANALOG);
  EXPECT_EQ(sio_get_pad_mode_locked(0), 1);
  // The lock holds a requested digital pad back...
  sio_request_pad_type(0, PSX_PAD_DIGITAL);
  // Polled twice to show that the request keeps waiting and does not slip through on a later
  // exchange.
  EXPECT_EQ(ex(POLL).substr(0, 5), "FF 73");
  EXPECT_EQ(ex(POLL).substr(0, 5), "FF 73");
  // ...but not a NeGcon, which also clears the lock.
  sio_request_pad_type(0, PSX_PAD_NEGCON);
  EXPECT_EQ(ex(POLL).substr(0, 5), "FF 23");
  EXPECT_EQ(sio_get_pad_mode_locked(0), 0);
}

TEST_F(SioPad, ModeSwitchToDigitalAndUnlock) {
  set_type(PSX_PAD_ANALOG);
  ex(CONFIG_ON);
  ex(cmd(0x44, {0x00, 0x01, 0x03}));
  // 0 selects digital and 2 in the third parameter releases the lock set just before.
  ex(cmd(0x44, {0x00, 0x00, 0x02}));
  ex(CONFIG_OFF);
  EXPECT_EQ(sio_get_pad_analog(0), PSX_PAD_DIGITAL);
  EXPECT_EQ(sio_get_pad_mode_locked(0), 0);
  // The mode switch returns to the analog-capable type.
  ex(CONFIG_ON);
  ex(cmd(0x44, {0x00, 0x01}));
  EXPECT_EQ(sio_get_pad_analog(0), PSX_PAD_ANALOG);
}

TEST_F(SioPad, RequestWaitsForTheNextExchangeAndOutsideConfiguration) {
  set_type(PSX_PAD_DIGITAL);
  // A request only marks the wish; the type changes when the next exchange starts, so the getter
  // still reports the old one.
  sio_request_pad_type(0, PSX_PAD_ANALOG);
  EXPECT_EQ(sio_get_pad_analog(0), PSX_PAD_DIGITAL);
  EXPECT_EQ(ex(POLL).substr(0, 5), "FF 73");
  ex(CONFIG_ON);
  sio_request_pad_type(0, PSX_PAD_DIGITAL);
  // In configuration mode the request goes on waiting even though an exchange has started.
  EXPECT_EQ(ex(POLL).substr(0, 5), "FF F3");
  EXPECT_EQ(sio_get_pad_analog(0), PSX_PAD_ANALOG);
  // A request equal to the current type cancels the pending one.
  sio_request_pad_type(0, PSX_PAD_ANALOG);
  ex(CONFIG_OFF);
  // Had the cancelled request still been pending, the id here would be 41.
  EXPECT_EQ(ex(POLL).substr(0, 5), "FF 73");
}

TEST_F(SioPad, RumbleFollowsTheMotorMap) {
  set_type(PSX_PAD_ANALOG);
  ex(CONFIG_ON);
  // The command answers with the map as it was before, all FF for unmapped, while taking in the
  // new one. Sending it again reads back what the first call stored.
  EXPECT_EQ(ex(cmd(0x4D, {0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF})), "FF F3 5A FF FF FF FF FF FF");
  EXPECT_EQ(ex(cmd(0x4D, {0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF})), "FF F3 5A 00 01 FF FF FF FF");
  ex(CONFIG_OFF);
  // With map entries 00 and 01, the first motor byte (0x40) goes to the small motor and the second
  // (0xFF) to the large one.
  ex({0x01, 0x42, 0x00, 0x40, 0xFF, 0x00, 0x00, 0x00, 0x00});
  uint8_t small = 0, large = 0;
  EXPECT_EQ(sio_get_pad_rumble(0, &small, &large), 0x40);
  EXPECT_EQ(small, 0x40);
  EXPECT_EQ(large, 0xFF);
  // Unplugging stops both motors.
  sio_set_pad_connected(0, 0);
  // Plugged in again before the check, so the zeros show that the motor values were cleared, not
  // merely hidden while unplugged.
  sio_set_pad_connected(0, 1);
  EXPECT_EQ(sio_get_pad_rumble(0, &small, &large), 0);
  EXPECT_EQ(large, 0);
}

TEST_F(SioPad, NoRumbleWithoutAMap) {
  set_type(PSX_PAD_ANALOG);
  ex({0x01, 0x42, 0x00, 0x40, 0xFF, 0x00, 0x00, 0x00, 0x00});
  // Starts nonzero so that the expected 0 has to be written by the call.
  uint8_t large = 1;
  EXPECT_EQ(sio_get_pad_rumble(0, nullptr, &large), 0);
  EXPECT_EQ(large, 0);
}

TEST_F(SioPad, JogconReportsTurnsAndMotorCommands) {
  set_type(PSX_PAD_JOGCON);
  sio_set_pad_sticks(0, 0x90, 0x80, 0x80, 0x80);
  // The dial is the first stick value less 0x80: 0x90 gives 10 00. The byte after it tells the
  // direction since the last poll, 01 for right, and turns 00 when the dial has not moved.
  EXPECT_EQ(ex(POLL), "FF E3 5A F7 FF 10 00 01 00");
  sio_set_pad_sticks(0, 0xA0, 0x80, 0x80, 0x80);
  EXPECT_EQ(ex(POLL), "FF E3 5A F7 FF 20 00 01 00") << "turned right";
  EXPECT_EQ(ex(POLL), "FF E3 5A F7 FF 20 00 00 00") << "unchanged";
  // Map the motor to the first parameter byte, then drive it.
  ex(CONFIG_ON);
  ex(cmd(0x4D, {0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  ex(CONFIG_OFF);
  // The mapped byte holds two values: for 0x35 the high half is command 3 and the low half
  // strength 5.
  ex({0x01, 0x42, 0x00, 0x35, 0x00, 0x00, 0x00, 0x00, 0x00});
  uint8_t command = 0, strength = 0;
  EXPECT_EQ(sio_get_pad_jogcon_motor(0, &command, &strength), 3);
  EXPECT_EQ(strength, 5);
  // This poll sends 0 as its motor byte, yet its answer still carries the earlier command in the
  // high half of the eighth byte.
  EXPECT_EQ(ex(POLL), "FF E3 5A F7 FF 20 00 30 00") << "the command shows in the poll";
  // Changing to another type drops the motor command.
  set_type(PSX_PAD_ANALOG);
  EXPECT_EQ(sio_get_pad_jogcon_motor(0, &command, &strength), 0);
}

TEST_F(SioPad, LeavingConfigurationCapabilityStopsConfigurationAndMotors) {
  set_type(PSX_PAD_ANALOG);
  ex(CONFIG_ON);
  ex(cmd(0x4D, {0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}));
  // Sent without leaving configuration mode: a poll drives the mapped motors there too.
  ex({0x01, 0x42, 0x00, 0x40, 0x50, 0x00, 0x00, 0x00, 0x00});
  uint8_t large = 0;
  ASSERT_EQ(sio_get_pad_rumble(0, nullptr, &large), 0x40);
  sio_set_pad_config_capable(0, 0);
  EXPECT_EQ(sio_get_pad_rumble(0, nullptr, &large), 0);
  // No CONFIG_OFF was sent, so id 73 shows that losing the capability itself ended configuration
  // mode.
  EXPECT_EQ(ex(POLL).substr(0, 5), "FF 73");
}

TEST_F(SioPad, NegconChangeForgetsModes) {
  set_type(PSX_PAD_ANALOG);
  ex(CONFIG_ON);
  ex(cmd(0x4D, {0x00, 0x00, 0x01}));
  // Passing through the NeGcon, which has no configuration commands, is what clears the state; the
  // end type equals the first.
  set_type(PSX_PAD_NEGCON);
  set_type(PSX_PAD_ANALOG);
  EXPECT_EQ(ex(POLL).substr(0, 5), "FF 73") << "configuration mode was left";
  ex(CONFIG_ON);
  EXPECT_EQ(ex(cmd(0x4D)), "FF F3 5A FF FF FF FF FF FF") << "the motor map was reset";
}

TEST_F(SioPad, SettersAndGettersActOnlyForSlot0) {
  // The setters for slot 1 have no effect: its getters go on reporting no buttons held, centred
  // sticks and nothing connected.
  sio_set_pad_state_slot(1, 0x0000);
  sio_set_pad_sticks(1, 1, 2, 3, 4);
  sio_set_pad_type(1, PSX_PAD_ANALOG, 1, 2, 3, 4);
  EXPECT_EQ(sio_get_pad_buttons(), 0xFFF7);
  EXPECT_EQ(sio_get_pad_buttons_slot(1), 0xFFFF);
  EXPECT_EQ(sio_get_pad_analog(0), PSX_PAD_DIGITAL);
  EXPECT_EQ(sio_get_pad_connected(1), 0);
  uint8_t sticks[4];
  sio_get_pad_sticks(0, sticks);
  EXPECT_EQ(sticks[0], 0x80);
  sio_get_pad_sticks(1, sticks);
  EXPECT_EQ(sticks[3], 0x80);
  uint8_t negcon[3];
  sio_get_pad_negcon(0, negcon);
  EXPECT_EQ(negcon[2], 0x33);
  sio_get_pad_negcon(1, negcon);
  EXPECT_EQ(negcon[0], 0);
  sio_set_pad_type(0, 7, 0x80, 0x80, 0x80, 0x80);
  EXPECT_EQ(sio_get_pad_analog(0), PSX_PAD_DIGITAL) << "unknown types count as digital";
  // The older setter takes a flag for analog instead of a type, and sets the sticks in the same
  // call.
  sio_set_pad_analog(0, 1, 9, 8, 7, 6);
  EXPECT_EQ(sio_get_pad_analog(0), PSX_PAD_ANALOG);
  sio_get_pad_sticks(0, sticks);
  EXPECT_EQ(sticks[0], 9);
  // The value is kept as a flag, so 5 is stored and returned as 1.
  EXPECT_EQ(sio_set_multitap_analog(5), 1);
  EXPECT_EQ(sio_get_multitap_analog(), 1);
  EXPECT_EQ(sio_pad_on_multitap(0), 0);
}

TEST_F(SioPad, LegacySwitchLeavesConfigurationMode) {
  set_type(PSX_PAD_ANALOG);
  ex(CONFIG_ON);
  // Writing the switch ends configuration mode even when the value written is 0.
  sio_set_legacy_cfg(0);
  EXPECT_EQ(sio_get_legacy_cfg(), 0);
  EXPECT_EQ(ex(POLL).substr(0, 5), "FF 73");
}

TEST_F(SioPad, CanonicalSessionState) {
  set_type(PSX_PAD_JOGCON);
  sio_set_pad_state_slot(0, 0x1234);
  sio_set_pad_connected(0, 0);
  ex(CONFIG_ON);
  // Type, buttons and connection were all moved away from their defaults above, so each check
  // below shows one of them being put back.
  EXPECT_EQ(sio_netplay_canonicalize_session_pads(), 1);
  EXPECT_EQ(sio_get_pad_analog(0), PSX_PAD_DIGITAL);
  EXPECT_EQ(sio_get_pad_buttons(), 0xFFFF);
  EXPECT_EQ(sio_get_pad_connected(0), 1);
  EXPECT_EQ(ex(POLL), "FF 41 5A FF FF");
}
