// Between the local capture and the serial port: a mod's controller source and pad
// transform, their refusals and releases, and the pad sample's canonical form.
#include <gtest/gtest.h>

#include "runtime/devices/sio_pad.h"
#include "runtime/frontend/mod_pad.h"
#include "runtime/frontend/pad_ext.h"
#include "runtime/frontend/player_input.h"
#include "runtime/state/netplay_config.h"
#include "tests/sio/sio_test_util.h"

namespace {

// The next answer of the source below. Each later change of it in the tests is followed by
// mod_controller_source_begin_frame() before the next resolve().
RODAdoControllerState s_state;
int s_source_answer = 1;
// Copies the state even when the answer is 0, so the neutral pad expected then cannot come from a
// struct left untouched.
int source(uint32_t, RODAdoControllerState *st) {
  *st = s_state;
  return s_source_answer;
}

RODAdoPadOutput s_out;
// Ignores the frame and the other two outputs: whatever a test put in s_out becomes the work
// output, and the answer is always 1.
int transform(const RODAdoPadFrame *, RODAdoPadOutput *work, const RODAdoPadOutput *, RODAdoPadOutput *) {
  *work = s_out;
  return 1;
}

// Slot 0's pad through the frontend's own hooks. A failed resolve is recorded but does not stop
// the test, which goes on with what the call left in the pad.
PsxNetPad resolve() {
  PsxNetPad pad{};
  EXPECT_EQ(pad_ext_resolve(pad_ext_frontend_hooks(), 0, &pad), 1);
  return pad;
}

class PadExt : public ::testing::Test {
 protected:
  void SetUp() override {
    sio_test_reset();
    player_configure(0, "keyboard", 1, 3277);
    player_input_refresh_devices();
    mod_controller_source_begin_frame();
  }
  // Order matters: a removed source still owes one neutral release. Source and transform go first,
  // a new frame and one resolve take that release, and the last begin_frame starts the next test
  // on a fresh frame.
  void TearDown() override {
    psx_mod_set_controller_source(0, nullptr);
    mod_pad_transform_reset();
    mod_controller_source_begin_frame();
    PsxNetPad pad;
    pad_ext_resolve(pad_ext_frontend_hooks(), 0, &pad);  // the releases
    mod_controller_source_begin_frame();
  }
};

}  // namespace

TEST_F(PadExt, SourceStatesAndRelease) {
  EXPECT_EQ(psx_mod_set_controller_source(1, source), 0);
  ASSERT_EQ(psx_mod_set_controller_source(0, source), 1);
  // Returning 0: neutral, analog.
  s_source_answer = 0;
  PsxNetPad pad = resolve();
  EXPECT_EQ(pad.buttons, 0xFFFF);
  EXPECT_EQ(pad.type, PSX_PAD_ANALOG);
  // A digital state's sticks are centred; buttons go through.
  s_source_answer = 1;
  // Fields are struct size, buttons, lx, ly, rx, ry, analog. Buttons are active low: 0xBFFF clears
  // only 0x4000, so one button is held.
  s_state = {28, 0xBFFF, 10, 20, 30, 40, 0};
  mod_controller_source_begin_frame();
  pad = resolve();
  EXPECT_EQ(pad.buttons, 0xBFFF);
  EXPECT_EQ(pad.type, PSX_PAD_DIGITAL);
  EXPECT_EQ(pad.axis[0], 128);
  // An analog state's sticks are the pad's.
  s_state = {28, 0xFFFF, 10, 20, 30, 40, 1};
  mod_controller_source_begin_frame();
  pad = resolve();
  EXPECT_EQ(pad.type, PSX_PAD_ANALOG);
  EXPECT_EQ(pad.axis[0], 10);
  EXPECT_EQ(pad.axis[3], 40);
  // An invalid state is neutral and reported once per 600.
  s_state = {27, 0x1FFFF, 10, 20, 30, 400, 1};
  testing::internal::CaptureStderr();
  for (int i = 0; i < 3; i++) {
    mod_controller_source_begin_frame();
    pad = resolve();
    EXPECT_EQ(pad.buttons, 0xFFFF);
    EXPECT_EQ(pad.axis[3], 128);
  }
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "psxvarn: mod controller source (player 0) returned an invalid state (struct_size 27, expected 28; "
            "buttons 0x1ffff lx 10 ly 20 rx 30 ry 400 analog 1); delivering neutral (1 so far)\n");
  // Removal: one neutral release, then local input again.
  s_state = {28, 0x0000, 128, 128, 128, 128, 1};
  mod_controller_source_begin_frame();
  EXPECT_EQ(resolve().buttons, 0x0000);
  ASSERT_EQ(psx_mod_set_controller_source(0, nullptr), 1);
  mod_controller_source_begin_frame();
  pad = resolve();
  EXPECT_EQ(pad.buttons, 0xFFFF);
  EXPECT_EQ(pad.present, 1);
  mod_controller_source_begin_frame();
  RODAdoControllerState st;
  uint8_t released = 9;
  EXPECT_EQ(mod_controller_source_sample(0, &st, &released), 0);
}

TEST_F(PadExt, TransformRefusalsAndNegcon) {
  // The second field is a mask in which bit n allows type n, the third the initial type. 0x9
  // allows 0 and 3, so initial 3 passes; 0x2 allows only 1, so initial 0 fails. 0x10 does match
  // initial type 4 and is still refused.
  const struct {
    RODAdoPadTransform d;
    int accepted;
  } cases[] = {
      {{24, 0, 0, 0, transform}, 0},                                      // no type allowed
      {{24, 0x2, 0, 0, transform}, 0},                                    // the initial type is not allowed
      {{24, 0x10, 4, 0, transform}, 0}, {{20, 0x9, 3, 0, transform}, 0},  // wrong size
      {{24, 0x9, 3, 0, nullptr}, 0},                                      // no callback
      {{24, 0x9, 3, 0, transform}, 1},
  };
  // The accepted row must stay last: its transform remains installed and the rest of the test runs
  // on it.
  for (const auto &c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_mod_set_pad_transform(0, &c.d), c.accepted);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.empty(), c.accepted == 1) << err;
  }
  EXPECT_EQ(mod_pad_transform_initial_type(0), 3);
  // SetUp refreshed the devices before there was a transform; this second refresh precedes the
  // check that the port shows the initial type.
  player_input_refresh_devices();
  EXPECT_EQ(sio_get_pad_analog(0), PSX_PAD_NEGCON);
  // Type 3 with extras (10, 20, 30) and stick 0 = 200: twist 200, L 30, I 10, II 20.
  s_out = {40, 0xFFF7, 3, {200, 1, 2, 3}, {10, 20, 30}};
  PsxNetPad pad = resolve();
  EXPECT_EQ(pad.type, PSX_PAD_NEGCON);
  EXPECT_EQ(pad.buttons, 0xFFF7);
  EXPECT_EQ(pad.axis[0], 200);
  EXPECT_EQ(pad.axis[1], 30);
  EXPECT_EQ(pad.axis[2], 10);
  EXPECT_EQ(pad.axis[3], 20);
  psx_pad_apply_to_sio(0, &pad);
  uint8_t negcon[3];
  // The port lists I, II, L, while the pad's axes 1 to 3 hold L, I, II; sticks 1 to 3 of the
  // output reach neither.
  sio_get_pad_negcon(0, negcon);
  EXPECT_EQ(negcon[0], 10);  // I
  EXPECT_EQ(negcon[1], 20);  // II
  EXPECT_EQ(negcon[2], 30);  // L
  // An output of a type not allowed is neutral for the frame's type.
  s_out = {40, 0x0000, 1, {0, 0, 0, 0}, {0, 0, 0}};
  testing::internal::CaptureStderr();
  pad = resolve();
  EXPECT_NE(testing::internal::GetCapturedStderr().find("returned an invalid frame"), std::string::npos);
  EXPECT_EQ(pad.buttons, 0xFFFF);
}

TEST(NetPad, CanonicalForm) {
  // Fields are buttons, axes, type, present. For types 1 and 2 the rows pin the centre zone's
  // edges: 105 and 151 (23 from 128) become 128, 104 and 152 stay. Type 3 centres only axis 0,
  // type 0 all four, and the unknown type 9 becomes 0.
  const struct {
    PsxNetPad in;
    PsxNetPad want;
  } cases[] = {
      {{0x1234, {0, 255, 105, 151}, 1, 0}, {0x1234, {0, 255, 128, 128}, 1, 1}},
      {{0xFFFF, {104, 152, 128, 140}, 2, 0}, {0xFFFF, {104, 152, 128, 128}, 2, 1}},
      {{0xFFFF, {120, 120, 120, 120}, 3, 0}, {0xFFFF, {128, 120, 120, 120}, 3, 1}},
      {{0xFFFF, {1, 2, 3, 4}, 0, 0}, {0xFFFF, {128, 128, 128, 128}, 0, 1}},
      {{0xFFFF, {1, 2, 3, 4}, 9, 0}, {0xFFFF, {128, 128, 128, 128}, 0, 1}},
  };
  for (const auto &c : cases) {
    PsxNetPad p = c.in;
    psx_netplay_normalize_pad(&p);
    EXPECT_EQ(p.buttons, c.want.buttons);
    EXPECT_EQ(p.type, c.want.type);
    EXPECT_EQ(p.present, 1);
    for (int i = 0; i < 4; i++) EXPECT_EQ(p.axis[i], c.want.axis[i]) << (int)c.in.type << " axis " << i;
  }
  // Null must simply return; a crash is the only way this line fails.
  psx_netplay_normalize_pad(nullptr);
}
