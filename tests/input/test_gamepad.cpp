// A real SDL2 virtual gamepad as player 1: opening and hot plug, buttons and sticks
// through the maps into the pad sample, the digital d-pad, claimed buttons, the pad
// port's motors reaching the gamepad's rumble, and JogCon force feedback.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <regex>

#include "runtime/devices/sio_pad.h"
#include "runtime/frontend/host_events.h"
#include "runtime/frontend/pad_ext.h"
#include "runtime/frontend/player_input.h"
#include "runtime/frontend/rumble.h"
#include "runtime/state/start_trace.h"
#include "tests/input/virtual_pad.h"
#include "tests/sio/sio_test_util.h"
#include "tests/support/test_support.h"

class Gamepad : public ::testing::Test {
 protected:
  void SetUp() override {
    sio_test_reset();
    player_configure(0, "gamepad", 1, 3277);
  }
  void TearDown() override {
    player_input_close(&player_input_slot(0));
    player_configure(0, "keyboard", 1, 3277);
    player_input_set_p1_claimed_buttons(0);
  }
  static PsxNetPad capture() {
    PsxNetPad pad{};
    EXPECT_EQ(player_input_capture_pad_slot_view(0, &pad, 0, 0), 1);
    return pad;
  }
};

TEST_F(Gamepad, OpensAndFollowsHotPlug) {
  VirtualPad first(0x0001, "first test pad");
  testing::internal::CaptureStdout();
  player_input_refresh_devices();
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_NE(player_input_slot(0).gamepad, nullptr);
  EXPECT_EQ(player_input_slot(0).instance_id, first.instance());
  EXPECT_NE(out.find("psxvarn runtime: opened controller for slot 1 (instance " + std::to_string(first.instance()) +
                     "): first test pad\n"),
            std::string::npos)
      << out;
  const std::string first_guid = player_input_slot(0).guid;
  EXPECT_EQ(first_guid.size(), 32u);
  EXPECT_EQ(sio_get_pad_connected(0), 1);
  EXPECT_EQ(sio_get_pad_analog(0), PSX_PAD_ANALOG);

  // Unplugged: the removal event closes it; another pad plugged in is opened and its GUID
  // becomes the wanted one.
  first.detach();
  drain_host_events();
  EXPECT_EQ(player_input_slot(0).gamepad, nullptr);
  EXPECT_EQ(player_input_slot(0).instance_id, -1);
  VirtualPad second(0x0002, "second test pad");
  drain_host_events();
  ASSERT_NE(player_input_slot(0).gamepad, nullptr);
  EXPECT_EQ(player_input_slot(0).instance_id, second.instance());
  EXPECT_NE(std::string(player_input_slot(0).guid), first_guid);

  // Keyboard as the device: the gamepad is closed at the next refresh.
  player_configure(0, "keyboard", 1, 3277);
  player_input_refresh_devices();
  EXPECT_EQ(player_input_slot(0).gamepad, nullptr);
}

TEST_F(Gamepad, ButtonsAndSticksReachThePadSample) {
  VirtualPad pad;
  player_input_refresh_devices();
  ASSERT_NE(player_input_slot(0).gamepad, nullptr);
  const struct {
    const char *what;
    int32_t mode;
    int button;  // -1 none
    int axis;    // -1 none
    int16_t value;
    uint16_t buttons;
    uint8_t type;
    uint8_t axes[4];
  } cases[] = {
      {"nothing", 1, -1, -1, 0, 0xFFFF, 1, {128, 128, 128, 128}},
      {"south is cross", 1, SDL_CONTROLLER_BUTTON_A, -1, 0, 0xBFFF, 1, {128, 128, 128, 128}},
      {"back is select", 1, SDL_CONTROLLER_BUTTON_BACK, -1, 0, 0xFFFE, 1, {128, 128, 128, 128}},
      {"d-pad up", 1, SDL_CONTROLLER_BUTTON_DPAD_UP, -1, 0, 0xFFEF, 1, {128, 128, 128, 128}},
      {"left stick right", 1, -1, SDL_CONTROLLER_AXIS_LEFTX, 32767, 0xFFFF, 1, {255, 128, 128, 128}},
      {"right stick up", 1, -1, SDL_CONTROLLER_AXIS_RIGHTY, -32768, 0xFFFF, 1, {128, 128, 128, 0}},
      {"stick within the deadzone", 1, -1, SDL_CONTROLLER_AXIS_LEFTX, 3000, 0xFFFF, 1, {128, 128, 128, 128}},
      {"left trigger is L2", 1, -1, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767, 0xFEFF, 1, {128, 128, 128, 128}},
      {"digital: the stick presses the d-pad",
       2,
       -1,
       SDL_CONTROLLER_AXIS_LEFTX,
       -32768,
       0xFF7F,
       0,
       {128, 128, 128, 128}},
      {"digital: cross", 2, SDL_CONTROLLER_BUTTON_A, -1, 0, 0xBFFF, 0, {128, 128, 128, 128}},
  };
  for (const auto &c : cases) {
    player_input_slot(0).pad_mode = c.mode;
    if (c.button >= 0) pad.button(c.button, true);
    if (c.axis >= 0) pad.axis(c.axis, c.value);
    pad.update();
    const PsxNetPad got = capture();
    EXPECT_EQ(got.buttons, c.buttons) << c.what;
    EXPECT_EQ(got.type, c.type) << c.what;
    for (int i = 0; i < 4; i++) EXPECT_EQ(got.axis[i], c.axes[i]) << c.what << " axis " << i;
    if (c.button >= 0) pad.button(c.button, false);
    if (c.axis >= 0) pad.axis(c.axis, c.axis >= SDL_CONTROLLER_AXIS_TRIGGERLEFT ? (int16_t)-32768 : (int16_t)0);
  }
  // A button a direct hotkey owns is kept from the game.
  player_input_slot(0).pad_mode = 1;
  pad.button(SDL_CONTROLLER_BUTTON_A, true);
  pad.update();
  player_input_set_p1_claimed_buttons(1u << SDL_CONTROLLER_BUTTON_A);
  EXPECT_EQ(capture().buttons, 0xFFFF);
  player_input_set_p1_claimed_buttons(0);
  EXPECT_EQ(capture().buttons, 0xBFFF);
  // The UI taking the input: neutral.
  psx_host_set_ui_capture(1);
  EXPECT_EQ(capture().buttons, 0xFFFF);
  psx_host_set_ui_capture(0);
  // Through the resolution into the serial port's pad.
  player_input_sample_pad_into_sio(0);
  EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xBFFF);
}

// The d-pad mapped onto the left stick: in analog mode the stick is emulated.
TEST_F(Gamepad, EmulatedStickFromButtons) {
  VirtualPad pad;
  player_input_refresh_devices();
  input_config_apply_sources_to_map(controller_map, "ls_left", "dpleft");
  pad.button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
  pad.update();
  const PsxNetPad got = capture();
  EXPECT_EQ(got.axis[0], 0);
  EXPECT_EQ(got.axis[1], 128);
  EXPECT_EQ(got.buttons, 0xFF7F);  // the d-pad row itself still presses left
  input_config_apply_sources_to_map(controller_map, "ls_left", "leftx-");
}

static void map_motors() {
  sio_test_exchange(0, {0x01, 0x43, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00});
  sio_test_exchange(0, {0x01, 0x4D, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF});
  sio_test_exchange(0, {0x01, 0x43, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
}

TEST_F(Gamepad, MotorsReachTheGamepadsRumble) {
  VirtualPad pad;
  player_input_refresh_devices();
  ASSERT_NE(player_input_slot(0).gamepad, nullptr);
  // A game that never drives the motors never rumbles.
  for (int i = 0; i < 3; i++) rumble_update_controller();
  EXPECT_TRUE(pad.rumble.empty());

  map_motors();
  sio_test_exchange(0, {0x01, 0x42, 0x00, 0x40, 0x80, 0x00, 0x00, 0x00, 0x00});
  rumble_update_controller();
  rumble_update_controller();  // a motor that stays on is refreshed (SDL keeps equal values)
  sio_test_exchange(0, {0x01, 0x42, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
  rumble_update_controller();  // both off: one stop
  rumble_update_controller();  // and nothing more
  ASSERT_EQ(pad.rumble.size(), 2u);
  EXPECT_EQ(pad.rumble[0].low, 0x80 * 257);
  EXPECT_EQ(pad.rumble[0].high, 0xFFFF);
  EXPECT_EQ(pad.rumble[1].low, 0);
  EXPECT_EQ(pad.rumble[1].high, 0);

  // A mod's request raises the large motor for the 7 updates after the one it was made in.
  pad.rumble.clear();
  EXPECT_EQ(psx_mod_set_host_rumble(1, 1, 200), 0);
  EXPECT_EQ(psx_mod_set_host_rumble(0, 0, 999), 1);
  for (int i = 0; i < 8; i++) {
    rumble_update_controller();
    EXPECT_EQ(player_input_slot(0).rumble_large, i < 7 ? 255 : 0) << i;
    EXPECT_EQ(player_input_slot(0).rumble_small, 0) << i;
  }
  ASSERT_EQ(pad.rumble.size(), 2u);
  EXPECT_EQ(pad.rumble[0].low, 0xFFFF);
  EXPECT_EQ(pad.rumble[0].high, 0);
  EXPECT_EQ(pad.rumble[1].low, 0);
  // The small motor of a request runs at full strength.
  pad.rumble.clear();
  EXPECT_EQ(psx_mod_set_host_rumble(0, 1, 0), 1);
  rumble_update_controller();
  ASSERT_EQ(pad.rumble.size(), 1u);
  EXPECT_EQ(pad.rumble[0].high, 0xFFFF);
  EXPECT_EQ(pad.rumble[0].low, 0);
  for (int i = 0; i < 8; i++) rumble_update_controller();  // the request runs out
  EXPECT_EQ(player_input_slot(0).rumble_small, 0);
}

TEST(JogconForceFeedback, CommandTable) {
  const struct {
    uint8_t command, strength;
    bool invert;
    int16_t constant;
    uint16_t spring;
  } cases[] = {
      {1, 15, false, 32767, 0},  {1, 15, true, -32767, 0}, {2, 15, false, -32767, 0},     {2, 15, true, 32767, 0},
      {1, 1, false, 2184, 0},    {5, 3, false, 0, 6553},   {3, 15, true, 0, 32767},       {15, 1, false, 0, 2184},
      {1, 0, false, 0, 0},       {0, 15, false, 0, 0},     {0x31, 0x2F, false, 32767, 0},  // low nibbles only
      {0x10, 0x0F, false, 0, 0},
  };
  for (const auto &c : cases) {
    const PsxJogconFfb f = rumble_jogcon_ffb_command(c.command, c.strength, c.invert);
    EXPECT_EQ(f.constant, c.constant) << (int)c.command << "/" << (int)c.strength << " invert " << c.invert;
    EXPECT_EQ(f.spring, c.spring) << (int)c.command << "/" << (int)c.strength << " invert " << c.invert;
  }
}

// The game's JogCon motor commands through the pad port, traced per change.
TEST(JogconForceFeedback, GameCommandsThroughThePadPort) {
  sio_test_reset();
  player_configure(0, "none", 1, 3277);
  ScopedSwitch trace(PSX_SW_RUMBLE_TRACE, "1");
  rumble_set_jogcon_ffb(1);
  sio_set_pad_type(0, PSX_PAD_JOGCON, 128, 128, 128, 128);
  sio_test_exchange(0, {0x01, 0x43, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00});
  sio_test_exchange(0, {0x01, 0x4D, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  sio_test_exchange(0, {0x01, 0x43, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
  testing::internal::CaptureStdout();
  sio_test_exchange(0, {0x01, 0x42, 0x00, 0x1F, 0x00, 0x00, 0x00, 0x00, 0x00});
  rumble_update_controller();
  rumble_update_controller();  // unchanged: no line
  sio_test_exchange(0, {0x01, 0x42, 0x00, 0x35, 0x00, 0x00, 0x00, 0x00, 0x00});
  rumble_update_controller();
  sio_test_exchange(0, {0x01, 0x42, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
  rumble_update_controller();
  rumble_set_jogcon_ffb_invert(1);
  sio_test_exchange(0, {0x01, 0x42, 0x00, 0x1F, 0x00, 0x00, 0x00, 0x00, 0x00});
  rumble_update_controller();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "psxvarn ffb: slot=1 jogcon cmd=1 strength=15 constant=32767 spring=0 host=none\n"
            "psxvarn rumble: slot=1 small=0 large=0 host=none\n"
            "psxvarn ffb: slot=1 jogcon cmd=3 strength=5 constant=0 spring=10922 host=none\n"
            "psxvarn ffb: slot=1 jogcon cmd=0 strength=0 constant=0 spring=0 host=none\n"
            "psxvarn ffb: slot=1 jogcon cmd=1 strength=15 constant=-32767 spring=0 host=none\n");
  // Switching the player setting off stops a playing force at once.
  EXPECT_EQ(player_input_slot(0).jogcon_active, 1);
  testing::internal::CaptureStdout();
  rumble_set_jogcon_player_enabled(0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "psxvarn: EXPERIMENTAL JogCon wheel force feedback off (player setting)\n");
  EXPECT_EQ(player_input_slot(0).jogcon_active, 0);
  EXPECT_EQ(player_input_slot(0).jogcon_last.constant, 0);
  rumble_set_jogcon_ffb_invert(0);
  player_configure(0, "keyboard", 1, 3277);
}

// The Start traces of the samples handed to the serial port.
TEST_F(Gamepad, StartTracesFollowTheSamples) {
  VirtualPad pad;
  player_input_refresh_devices();
  ScopedSwitch consumer(PSX_SW_START_CONSUMER, "1");
  ScopedSwitch bisect(PSX_SW_START_BISECT, "1");
  psx_start_trace_reset();
  testing::internal::CaptureStderr();
  pad.button(SDL_CONTROLLER_BUTTON_START, true);
  pad.update();
  player_input_sample_pad_into_sio(0);
  player_input_sample_pad_into_sio(0);
  pad.button(SDL_CONTROLLER_BUTTON_START, false);
  pad.update();
  player_input_sample_pad_into_sio(0);
  psx_start_consumer_note(0, 3, 0xFFFF);  // same frame, same state: nothing
  psx_start_consumer_note(2, 9, 0xFFF7);  // no such slot
  std::string err = testing::internal::GetCapturedStderr();
  // Wall-clock times vary; compare the rest.
  err = std::regex_replace(err, std::regex("wall_ms=[0-9]+"), "wall_ms=T");
  EXPECT_EQ(err,
            "psxvarn: start-consumer ON (PSX_START_CONSUMER=1 \xE2\x80\x94 per-sim Start bit at SIO apply; hold Start "
            "offline + online; compare game-visible timelines)\n"
            "psxvarn: start-consumer n=1 mode=offline sim=1 slot=0 start=1 edge=- buttons=fff7 wall_ms=T resim=0\n"
            "psxvarn: start-bisect ON (PSX_START_BISECT=1 \xE2\x80\x94 every SDL/cap/stage/sio Start sample; hold "
            "Start 1s offline + online; compare streams)\n"
            "psxvarn: start-bisect n=1 mode=offline path=offline wall_ms=T sim=1 sdl=1 cap=1 deb=1 sio=1 latch=1 "
            "tip_hold=0 resim=0\n"
            "psxvarn: start-consumer n=2 mode=offline sim=2 slot=0 start=1 edge=- buttons=fff7 wall_ms=T resim=0\n"
            "psxvarn: start-bisect n=2 mode=offline path=offline wall_ms=T sim=2 sdl=1 cap=1 deb=1 sio=1 latch=1 "
            "tip_hold=0 resim=0\n"
            "psxvarn: start-consumer n=3 mode=offline sim=3 slot=0 start=0 edge=\xE2\x86\x91 buttons=ffff wall_ms=T "
            "resim=0\n"
            "psxvarn: start-bisect n=3 mode=offline path=offline wall_ms=T sim=3 sdl=0 cap=0 deb=0 sio=0 latch=1 "
            "tip_hold=0 resim=0\n");
  psx_start_trace_reset();
}

// Two pads of one model: the one whose instance was used last is kept.
TEST_F(Gamepad, SameModelPrefersTheLastInstance) {
  VirtualPad a, b;  // the same vendor and product: the same GUID
  player_input_refresh_devices();
  ASSERT_EQ(player_input_slot(0).instance_id, a.instance());
  player_input_close(&player_input_slot(0));
  player_input_slot(0).preferred_instance = b.instance();
  player_input_refresh_devices();
  EXPECT_EQ(player_input_slot(0).instance_id, b.instance());
  player_input_close(&player_input_slot(0));
  player_input_refresh_devices();  // preferred is now b's
  EXPECT_EQ(player_input_slot(0).instance_id, b.instance());
}

TEST_F(Gamepad, HeldPadSwitchAndPolicy) {
  VirtualPad pad;
  player_input_refresh_devices();
  {
    ScopedSwitch hold(PSX_SW_HOLD_PADS, "bfff,7fff");
    testing::internal::CaptureStdout();
    player_input_sample_pad_into_sio(0);
    player_input_env_pad_hold_apply();
    player_input_env_pad_hold_apply();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "psxvarn: PSX_HOLD_PADS 2 port(s)\n");
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xBFFF);
  }
  // A policy answering 0: the default mode, one message per call.
  static int calls = 0;
  static uint32_t last_query[12];
  auto policy = [](const uint32_t q[12]) -> uint32_t {
    calls++;
    std::copy(q, q + 12, last_query);
    return 0;
  };
  EXPECT_EQ(psx_mod_set_controller_presentation_policy(0, policy, 3, 1), 0);
  EXPECT_EQ(psx_mod_set_controller_presentation_policy(1, policy, 1, 1), 0);
  ASSERT_EQ(psx_mod_set_controller_presentation_policy(0, policy, 2, 1), 1);
  pad.button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
  pad.update();
  testing::internal::CaptureStderr();
  PsxNetPad sample{};
  ASSERT_EQ(player_input_capture_pad_slot_view(0, &sample, 0, 0), 1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "psxvarn: mod controller policy returned invalid mode 0 (player 1)\n");
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(sample.type, PSX_PAD_ANALOG);  // the default: the player's analog mode
  EXPECT_EQ(last_query[0], 48u);
  EXPECT_EQ(last_query[1], 1u);  // player number
  EXPECT_EQ(last_query[3], 1u);  // the default mode shown
  EXPECT_EQ(last_query[6], 1u);  // the d-pad is active
  EXPECT_EQ(last_query[7], 0xFF7Fu);
  player_input_refresh_devices();
  EXPECT_EQ(sio_get_pad_analog(0), PSX_PAD_DIGITAL) << "the policy's initial mode 2 presents a digital pad";
  // There is no way to remove a policy but another one; answer analog from now on.
  ASSERT_EQ(psx_mod_set_controller_presentation_policy(
                0, [](const uint32_t *) -> uint32_t { return 1; }, 1, 1),
            1);
  player_input_refresh_devices();
}
