// The launcher's platform pieces without a window: the first window size, the forced
// bounds and scale, the colour key, the scripted driver's parsing and stepping, and the
// gamepad table over SDL's virtual joysticks.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "launcher/model/launcher_model.h"
#include "launcher/ui/launcher_input.h"
#include "launcher/ui/launcher_art.h"
#include "launcher/window/launcher_window.h"

// Runs the launcher's platform helpers without opening a window, feeding them plain numbers,
// environment variables or virtual joysticks. The script tests share the driver's global state:
// init_script loads a new script, and each later step call consumes from it. The gamepad tests
// must poll first, because polling is what opens the pads whose buttons and axes are then queried
// by instance id.
TEST(LauncherWindowSize, FitsTheUsableArea) {
  struct Case {
    // The size asked for, the usable bounds of the display, and the size expected back.
    int w, h, bw, bh, ew, eh;
  } cases[] = {
      {1100, 880, 1000, 700, 820, 636},   // shrunk, width raised to the 820 floor
      {1100, 880, 800, 600, 670, 536},    // too small a display for the floors
      {1100, 880, 1920, 1040, 1100, 880}, // fits
      {1100, 880, 64, 64, 1100, 880},     // no usable bounds to speak of
      {1100, 880, 0, 0, 1100, 880},       // no display
      {-1, 880, 800, 600, -1, 880},       // no request
  };
  // Both shrunk results are 64 lower than the bounds and keep the 1100:880 shape where they can.
  // For 1000x700 the height is 636, which gives a width of 795, raised to 820. For 800x600 the
  // height is 536 and the width stays at 536 * 1.25 = 670, as 820 would not fit the display.
  for (const Case &c : cases) {
    int w = 0, h = 0;
    launcher_window_fit_size(c.w, c.h, c.bw, c.bh, &w, &h);
    EXPECT_EQ(w, c.ew) << c.bw << "x" << c.bh;
    EXPECT_EQ(h, c.eh) << c.bw << "x" << c.bh;
  }
}

TEST(LauncherWindowSize, ForcedBoundsAndScale) {
  struct Case {
    const char *value;
    // 0 stands for a value that was refused, so 4 is accepted while 4.5 and 1 are not.
    float scale;
  } scales[] = {{"1", 0}, {"4.5", 0}, {"2", 2}, {"4", 4}, {"", 0}, {"x", 0}};
  for (const Case &c : scales) {
    ::setenv("QLX_FORCE_SCALE", c.value, 1);
    EXPECT_EQ(launcher_forced_scale(), c.scale) << c.value;
  }
  ::unsetenv("QLX_FORCE_SCALE");
  int w = 0, h = 0;
  ::setenv("QLX_FORCE_USABLE_BOUNDS", "1000x700", 1);
  EXPECT_TRUE(launcher_forced_usable_bounds(&w, &h));
  EXPECT_EQ(w, 1000);
  EXPECT_EQ(h, 700);
  // In turn: empty, no height, zero width, negative height, no digits. Both numbers must be there
  // and above zero.
  for (const char *bad : {"", "1000", "0x700", "1000x-1", "wide"}) {
    ::setenv("QLX_FORCE_USABLE_BOUNDS", bad, 1);
    EXPECT_FALSE(launcher_forced_usable_bounds(&w, &h)) << bad;
  }
  ::unsetenv("QLX_FORCE_USABLE_BOUNDS");
}

TEST(LauncherImage, ColourKeyTakesTheTopLeftColour) {
  // Top-left (10,20,30); one pixel 24 away on each channel; one exactly equal; one 25 away.
  const uint8_t src[] = {10, 20, 30, 255, 34, 44, 54, 255, 10, 20, 30, 255, 35, 20, 30, 255};
  struct Case {
    int tolerance;
    uint8_t alpha[4];
  } cases[] = {{-5, {0, 255, 0, 255}}, {0, {0, 255, 0, 255}}, {24, {0, 0, 0, 255}}, {25, {0, 0, 0, 0}}};
  for (const Case &c : cases) {
    // Keying changes the pixels in place, so each case starts from a fresh copy.
    uint8_t px[sizeof src];
    std::memcpy(px, src, sizeof px);
    // The tolerance holds for each channel alone, not for their sum: at 24 the second pixel goes
    // although its three differences add up to 72, while the last stays because its red is 25
    // away. A negative tolerance acts like 0, which still clears the top-left pixel and its exact
    // equal.
    launcher_image_colorkey(px, 2, 2, c.tolerance);
    for (int i = 0; i < 4; i++) EXPECT_EQ(px[i * 4 + 3], c.alpha[i]) << c.tolerance << " pixel " << i;
    EXPECT_EQ(px[4], 34);  // colours stay as they are
  }
  int w = 1, h = 1;
  EXPECT_EQ(launcher_image_load_rgba("/nonexistent.png", &w, &h), nullptr);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(launcher_image_load_rgba("", nullptr, nullptr), nullptr);
  // Starts with non-zero fields so that the zeros checked below must come from the failed load.
  LauncherTexture t{5, 6, 7};
  launcher_texture_load(&t, "/nonexistent.png");  // a failed load leaves all zeros
  EXPECT_EQ(t.id, 0u);
  EXPECT_EQ(t.width, 0);
  launcher_texture_free(&t);  // id 0: nothing to delete
  launcher_texture_free(nullptr);
}

namespace {

struct Model {
  std::unique_ptr<LauncherModel> m{new LauncherModel{}};
  LauncherModel *get() { return m.get(); }
};

// Loads a script and returns how many commands the driver reports on stderr, 0 if it stays
// inactive, or -1 if it is active but its message does not have the expected form. The variable is
// removed right after the load, so later steps work from what was parsed.
int init_script(const char *script) {
  ::setenv("QLX_SCRIPT", script, 1);
  testing::internal::CaptureStderr();
  launcher_debug_init();
  const std::string err = testing::internal::GetCapturedStderr();
  ::unsetenv("QLX_SCRIPT");
  int n = -1;
  std::sscanf(err.c_str(), "[dbg] script: %d commands", &n);
  return launcher_debug_active() ? n : 0;
}

}  // namespace

TEST(LauncherScript, ParsesPiecesAndDropsEmptyOnes) {
  // Splitting at the semicolons gives six pieces; the empty one and the two blank ones are
  // dropped.
  EXPECT_EQ(init_script(" ;view:settings;;shot:a.png; ;quit"), 3);
  EXPECT_EQ(init_script(""), 0);
  std::string seventy;
  for (int i = 0; i < 70; i++) seventy += "player:1;";
  // The driver keeps at most 64 commands and drops the other six.
  EXPECT_EQ(init_script(seventy.c_str()), 64);
  Model m;
  int steps = 0;
  while (!launcher_debug_step(nullptr, m.get())) steps++;
  // Each command takes one step that returns false. The 65th call finds nothing left and returns
  // true, although the script has no quit.
  EXPECT_EQ(steps, 64);
  EXPECT_EQ(m.get()->action, 2);  // the finished script closes the launcher
}

TEST(LauncherScript, CommandsChangeTheModelOneAStep) {
  Model m;
  ASSERT_EQ(init_script("player:12;player:-1;view:settings;view:nowhere;wait:3;player:5;key:nosuchkey;quit"), 8);
  LauncherModel *mm = m.get();
  EXPECT_FALSE(launcher_debug_step(nullptr, mm));
  // Player numbers are clamped to 0..7, so 12 becomes 7 and -1 becomes 0 below.
  EXPECT_EQ(mm->config_player, 7);
  EXPECT_FALSE(launcher_debug_step(nullptr, mm));
  EXPECT_EQ(mm->config_player, 0);
  EXPECT_FALSE(launcher_debug_step(nullptr, mm));
  EXPECT_EQ(mm->view, 1);
  EXPECT_FALSE(launcher_debug_step(nullptr, mm));  // unknown view: consumed, nothing else
  EXPECT_EQ(mm->view, 1);
  EXPECT_FALSE(launcher_debug_step(nullptr, mm));  // wait:3
  // The wait command uses up its own step and then three idle ones, so player:5 must not show
  // before the step after those.
  for (int i = 0; i < 3; i++) {
    EXPECT_FALSE(launcher_debug_step(nullptr, mm));
    EXPECT_EQ(mm->config_player, 0) << "waiting step " << i;
  }
  EXPECT_FALSE(launcher_debug_step(nullptr, mm));  // the fourth step after the wait
  EXPECT_EQ(mm->config_player, 5);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(launcher_debug_step(nullptr, mm));
  // An unknown key is reported and consumed, and the script goes on to quit.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[dbg] unknown key: nosuchkey\n");
  // quit returns true in its own step, without the extra call that a script running out of
  // commands needs.
  EXPECT_TRUE(launcher_debug_step(nullptr, mm));
  EXPECT_EQ(mm->action, 2);
}

TEST(LauncherScript, WithoutAModelOnlyModelFreeCommandsRun) {
  Model m;
  ASSERT_EQ(init_script("view:settings;shot:/nonexistent/x.png;quit"), 3);
  EXPECT_FALSE(launcher_debug_step_pending(nullptr));  // the view waits for the model
  // The same command is still first in line: the pending call left it there, and this call, which
  // has a model, carries it out.
  EXPECT_FALSE(launcher_debug_step(nullptr, m.get()));
  EXPECT_EQ(m.get()->view, 1);
  // No window: 0 pixels wide, so the shot writes and prints nothing.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(launcher_debug_step_pending(nullptr));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // Reaching quit here shows that the shot was consumed although nothing was written.
  EXPECT_TRUE(launcher_debug_step_pending(nullptr));
  EXPECT_EQ(launcher_capture_png("/tmp/x.png", 0, 10), 0);
}

namespace {

// SDL's gamepad subsystem over virtual joysticks, no display needed.
struct VirtualPads : ::testing::Test {
  void SetUp() override { ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError(); }
  void TearDown() override {
    // The launcher lets go of its open pads before their devices are detached and the subsystem is
    // shut down.
    launcher_input_shutdown();
    // Counts down because detaching a device shifts the indices of those after it.
    for (int i = SDL_NumJoysticks() - 1; i >= 0; i--) SDL_JoystickDetachVirtual(i);
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  }
  // Attaches a pad with the full set of axes and buttons, so the SDL_CONTROLLER_* numbers can be
  // used directly on the raw joystick. Returns its device index, or a negative number on failure.
  static int attach() {
    SDL_VirtualJoystickDesc d{};
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    d.naxes = SDL_CONTROLLER_AXIS_MAX;
    d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    d.name = "Test Pad";
    return SDL_JoystickAttachVirtualEx(&d);
  }
};

}  // namespace

TEST_F(VirtualPads, ListsAtMostEightAndTellsRest) {
  // One more pad than the launcher lists. The array has room for all nine, so the limit of 8 is
  // the launcher's own.
  for (int i = 0; i < 9; i++) ASSERT_GE(attach(), 0) << SDL_GetError();
  LauncherGamepadInfo list[9];
  testing::internal::CaptureStderr();
  EXPECT_EQ(launcher_input_poll(list, 9, false), 8);
  const std::string log = testing::internal::GetCapturedStderr();
  size_t opened = 0;
  // Stepping on by one after a match keeps find from returning the same line forever.
  for (size_t at = 0; (at = log.find("[launcher] gamepad opened: id=", at)) != std::string::npos; at++) opened++;
  EXPECT_EQ(opened, 8u) << log;
  EXPECT_STREQ(list[0].name, "Test Pad");
  EXPECT_EQ(std::strlen(list[0].guid), 32u);
  const uint32_t id = list[0].instance_id;
  // SDL finds a joystick by instance id only while it is open, so this relies on the poll above
  // having opened the pad.
  SDL_Joystick *joy = SDL_JoystickFromInstanceID((SDL_JoystickID)id);
  ASSERT_NE(joy, nullptr);
  EXPECT_EQ(launcher_input_gamepad_at_rest(id), 1);
  EXPECT_EQ(launcher_input_gamepad_at_rest(999999), 1);  // not open here: at rest
  EXPECT_EQ(launcher_input_gamepad_button_mask(999999), 0u);
  // An axis counts as at rest below 8000 in either direction: 7999 is rest, 8000 and -8000 are
  // not.
  struct Case {
    int axis, value, rest;
  } axes[] = {{SDL_CONTROLLER_AXIS_TRIGGERLEFT, 7999, 1}, {SDL_CONTROLLER_AXIS_TRIGGERLEFT, 8000, 0},
              {SDL_CONTROLLER_AXIS_LEFTX, -7999, 1},      {SDL_CONTROLLER_AXIS_LEFTX, -8000, 0},
              {SDL_CONTROLLER_AXIS_RIGHTY, -8000, 0},     {SDL_CONTROLLER_AXIS_RIGHTY, 0, 1}};
  for (const Case &c : axes) {
    // A trigger's raw axis spans the whole range; the gamepad reads it as 0..32767.
    // Find the raw value the gamepad reads as the case's value.
    const bool trigger = c.axis >= SDL_CONTROLLER_AXIS_TRIGGERLEFT;
    SDL_GameController *pad = SDL_GameControllerFromInstanceID((SDL_JoystickID)id);
    // For a trigger value of 7999 the estimate is 7999 * 2 - 32768 = -16770, and eight raw values
    // on each side are tried to absorb rounding. A stick needs no search, so its loop runs once.
    for (int raw = trigger ? c.value * 2 - 32768 - 8 : c.value; raw <= (trigger ? c.value * 2 - 32768 + 8 : c.value);
         raw++) {
      SDL_JoystickSetVirtualAxis(joy, c.axis, (Sint16)raw);
      SDL_GameControllerUpdate();
      if (SDL_GameControllerGetAxis(pad, (SDL_GameControllerAxis)c.axis) == c.value) break;
    }
    // Stops here if no raw value gave the wanted reading, since the rest check would then test
    // another number.
    ASSERT_EQ(SDL_GameControllerGetAxis(pad, (SDL_GameControllerAxis)c.axis), c.value);
    EXPECT_EQ(launcher_input_gamepad_at_rest(id), c.rest) << c.axis << " " << c.value;
    // Puts the axis back to neutral so the next case moves only its own; for a trigger that is the
    // raw minimum, not 0.
    SDL_JoystickSetVirtualAxis(joy, c.axis, trigger ? -32768 : 0);
  }
  // A virtual axis change reaches the gamepad only at an update, so this one applies the last
  // reset before buttons are tested.
  SDL_GameControllerUpdate();
  SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_DPAD_UP, 1);
  SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_START, 1);
  SDL_GameControllerUpdate();
  // Bit n stands for SDL button n: D-pad up is 11 and Start is 6.
  EXPECT_EQ(launcher_input_gamepad_button_mask(id), 1u << 11 | 1u << 6);
  // The axes are neutral again, so the held buttons alone end the rest state.
  EXPECT_EQ(launcher_input_gamepad_at_rest(id), 0);
}

TEST_F(VirtualPads, ADisconnectedPadIsClosedAndAReconnectionOpensAgain) {
  ASSERT_GE(attach(), 0);
  LauncherGamepadInfo list[8];
  ASSERT_EQ(launcher_input_poll(list, 8, false), 1);
  const uint32_t first = list[0].instance_id;
  // The button is held while the pad disappears, so a mask of 0 afterwards shows that no stale
  // state is kept.
  SDL_JoystickSetVirtualButton(SDL_JoystickFromInstanceID((SDL_JoystickID)first), 0, 1);
  SDL_GameControllerUpdate();
  EXPECT_EQ(launcher_input_gamepad_button_mask(first), 1u);
  SDL_JoystickDetachVirtual(0);
  EXPECT_EQ(launcher_input_poll(list, 8, false), 0);
  EXPECT_EQ(launcher_input_gamepad_button_mask(first), 0u);  // closed
  ASSERT_GE(attach(), 0);
  testing::internal::CaptureStderr();
  ASSERT_EQ(launcher_input_poll(list, 8, true), 1);  // no gyroscope on this pad: no reading
  EXPECT_NE(testing::internal::GetCapturedStderr().find("gamepad opened"), std::string::npos);
  // SDL gives a reattached device a new instance id, so an id kept from before does not refer to
  // the new pad.
  EXPECT_NE(list[0].instance_id, first);
  EXPECT_EQ(list[0].gyro_valid, 0);
  // With a pad still attached, a null list or a capacity of 0 gives a count of 0.
  EXPECT_EQ(launcher_input_poll(nullptr, 8, false), 0);
  EXPECT_EQ(launcher_input_poll(list, 0, false), 0);
}
