// input.ini: the default file, the reader's rules, the source-list grammar, and the
// radial stick conversion.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "runtime/config/input_config.h"
#include "runtime/frontend/player_input.h"
#include "tests/support/test_support.h"

static std::string slurp(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

static void put(const std::string &path, const std::string &text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
}

static const PsxButtonMap &row(const ButtonMap &map, const char *name) {
  for (const PsxButtonMap &r : map)
    if (std::string(r.name) == name) return r;
  ADD_FAILURE() << "no row " << name;
  return map[0];
}

using Sources = std::vector<ControllerSource>;
constexpr uint32_t B = kSourceButton, P = kSourceAxisPlus, M = kSourceAxisMinus;

class InputConfig : public ::testing::Test {
 protected:
  TempDir dir;
  std::string base() const { return dir.path() + "/"; }
  void TearDown() override {
    TempDir fresh;  // back to the defaults
    input_config_load((fresh.path() + "/").c_str());
    input_config_set_deadzone(3277);
  }
};

// Sources no gamepad has are reported with their line; per-device sections are bounded
// in number and GUID length, so a large file of them takes little memory.
TEST_F(InputConfig, DroppedSourcesAreReportedAndDeviceSectionsBounded) {
  std::string text = "[mapping]\nls_up = lefty\xE2\x88\x92, paddle9, leftx\n";
  for (int i = 0; i < 70; i++) text += "[mapping.dev" + std::to_string(i) + "]\ncross = y\n";
  text += "[mapping." + std::string(65, 'f') + "]\ncross = b\n";
  for (int i = 0; i < 40; i++) text += "junk line\n";
  put(dir.file("input.ini"), text);
  ::testing::internal::CaptureStderr();
  input_config_load(base().c_str());
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(row(controller_map, "ls_up").sources, (Sources{{M, 1}}));
  EXPECT_NE(err.find("input.ini line 2: \"paddle9\" names no gamepad input; dropped"), std::string::npos) << err;
  EXPECT_NE(err.find("input.ini line 2: \"leftx\" names no gamepad input; dropped"), std::string::npos) << err;
  EXPECT_EQ(row(input_config_map_for("dev63"), "cross").sources, (Sources{{B, 3}}));
  EXPECT_EQ(&input_config_map_for("dev64"), &controller_map);
  EXPECT_NE(err.find("input.ini line 131: more than 64 device sections; section ignored"), std::string::npos) << err;
  EXPECT_EQ(&input_config_map_for(std::string(65, 'f').c_str()), &controller_map);
  // Twenty reports at most, then how many more.
  EXPECT_NE(err.find("input.ini: 29 more lines with problems; not listed"), std::string::npos) << err;
}

// A missing file is created with the default text, line feeds only, 37 lines, and the
// maps hold the defaults at once.
TEST_F(InputConfig, DefaultFileByteForByte) {
  input_config_load(base().c_str());
  const std::string expected =
      "; PSXVarn input mapping. PSX buttons are active when any listed source is pressed.\n"
      "; Sources use SDL/Xbox names: a,b,x,y,back,start,leftshoulder,rightshoulder,\n"
      "; lefttrigger[/+],righttrigger[/+],leftstick,rightstick (stick clicks -> L3/R3),\n"
      "; dpup,dpdown,dpleft,dpright,leftx-/leftx+/lefty-/lefty+.\n"
      "; Axis capture may append +/\xE2\x88\x92; both forms are accepted. PSX slots are digital.\n"
      "; Optional per-device overrides: [mapping.<sdl-guid>].\n"
      "\n"
      "[controller]\n"
      "enabled = true\n"
      "device = 0\n"
      "deadzone = 3277\n"
      "\n"
      "[mapping]\n"
      "up = dpup\ndown = dpdown\nleft = dpleft\nright = dpright\n"
      "cross = a\ncircle = b\nsquare = x\ntriangle = y\n"
      "l1 = leftshoulder\nr1 = rightshoulder\nl2 = lefttrigger\nr2 = righttrigger\n"
      "l3 = leftstick\nr3 = rightstick\nstart = start\nselect = back\n"
      "ls_up = lefty-\nls_down = lefty+\nls_left = leftx-\nls_right = leftx+\n"
      "rs_up = righty-\nrs_down = righty+\nrs_left = rightx-\nrs_right = rightx+\n";
  const std::string written = slurp(dir.file("input.ini"));
  EXPECT_EQ(written, expected);
  EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 37);
  EXPECT_EQ(row(controller_map, "cross").sources, (Sources{{B, 0}}));
  EXPECT_EQ(row(controller_map, "ls_up").sources, (Sources{{M, 1}}));
  EXPECT_EQ(row(controller_map, "l2").sources, (Sources{{P, 4}}));
  // keybinds.ini is loaded (and so written) from the same folder.
  EXPECT_TRUE(std::filesystem::is_regular_file(dir.file("keybinds.ini")));
  // Reading the default file gives the same maps as the built-in defaults.
  input_config_load(base().c_str());
  EXPECT_EQ(slurp(dir.file("input.ini")), expected);
  EXPECT_EQ(row(controller_map, "rs_right").sources, (Sources{{P, 2}}));
  EXPECT_EQ(row(controller_map, "select").sources, (Sources{{B, 4}}));
}

TEST(SourceGrammar, Tokens) {
  const struct {
    const char *text;
    Sources want;
  } cases[] = {
      {"a", {{B, 0}}},
      {"A", {{B, 0}}},
      {"lb+", {{B, 9}}},  // a button ignores the direction
      {"view, menu, guide", {{B, 4}, {B, 6}, {B, 5}}},
      {"dpadup,dpaddown,dpadleft,dpadright", {{B, 11}, {B, 12}, {B, 13}, {B, 14}}},
      {"leftx", {}},  // a stick axis needs a sign
      {"leftx+", {{P, 0}}},
      {"righty-", {{M, 3}}},
      {"lefttrigger", {{P, 4}}},  // a trigger without a sign is positive
      {"rt-", {{M, 5}}},
      {"lsleft+", {{M, 0}}},  // fixed directions ignore the suffix
      {"rsdown", {{P, 3}}},
      {"a,,b", {{B, 0}, {B, 1}}},
      {"none", {}},
      {"disabled, y", {{B, 3}}},
      {" x ,  dpup ", {{B, 2}, {B, 11}}},
      {"+", {}},  // one character: no direction, and no such name
      {"a-", {{B, 0}}},
      {"a--", {}},              // the character before the sign is not a name character
      {"misc1", {{B, 15}}},     // SDL's own name
      {"touchpad", {{B, 20}}},  // the last button SDL2 has
      {"paddle5", {}},          // unknown to SDL: no source, never an out-of-range index
      {"button99", {}},
      {"lefty\xE2\x88\x92", {{M, 1}}},  // the minus sign U+2212, as the default file's comment promises
      {"\xE2\x88\x92", {}},
      {"a,a,a,a,a,a,a,a,a,a,a,a,a,a,a,a,b,b", Sources(16, {B, 0})},  // 16 sources a row at most
  };
  for (const auto &c : cases) EXPECT_EQ(input_config_parse_source_list(c.text), c.want) << c.text;
}

// The file's rules: comments anywhere, case, CRLF, sections and per-device maps,
// "enabled", the deadzone, and malformed lines reported by number and skipped.
TEST_F(InputConfig, ReaderRules) {
  put(dir.file("input.ini"),
      "[mapping.00aa]\r\n"
      "cross = y\r\n"
      "[MAPPING]\r\n"
      "cross = A ; south\r\n"
      "ls_up = dpup, lefty-\r\n"
      "this line is not a key\r\n"
      "bogus = a\r\n"
      "[mapping.00bb]\r\n"
      "[controller\r\n"
      "circle = x # bb's own\r\n"
      "[mapping.]\r\n"
      "square = a\r\n"
      "[controller]\r\n"
      "deadzone = -5\r\n"
      "enabled = maybe\r\n");
  ::testing::internal::CaptureStderr();
  input_config_load(base().c_str());
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("input.ini line 6: neither a section nor a key = value line; ignored"), std::string::npos) << err;
  EXPECT_NE(err.find("input.ini line 9: a section header without its closing bracket; ignored"), std::string::npos)
      << err;
  EXPECT_EQ(row(controller_map, "cross").sources, (Sources{{B, 0}}));
  EXPECT_EQ(row(controller_map, "ls_up").sources, (Sources{{B, 11}, {M, 1}}));
  EXPECT_EQ(row(controller_map, "square").sources, (Sources{{B, 2}}));  // the empty GUID's line is ignored
  // 00aa was made before [mapping]: only the defaults, then its own cross.
  EXPECT_EQ(row(input_config_map_for("00aa"), "cross").sources, (Sources{{B, 3}}));
  EXPECT_EQ(row(input_config_map_for("00aa"), "ls_up").sources, (Sources{{M, 1}}));
  // 00bb inherits [mapping]'s rows; the unclosed header did not end its section.
  EXPECT_EQ(row(input_config_map_for("00bb"), "cross").sources, (Sources{{B, 0}}));
  EXPECT_EQ(row(input_config_map_for("00bb"), "circle").sources, (Sources{{B, 2}}));
  EXPECT_EQ(&input_config_map_for("00cc"), &controller_map);
  EXPECT_EQ(&input_config_map_for(""), &controller_map);
  EXPECT_EQ(input_config_deadzone(), 0);

  EXPECT_NE(err.find("input.ini line 7: no button is named \"bogus\"; ignored"), std::string::npos) << err;

  put(dir.file("input.ini"), "[controller]\ndeadzone = 99999\nenabled = off\n[mapping.00aa]\n");
  input_config_load(base().c_str());
  EXPECT_EQ(input_config_deadzone(), 32767);
  for (const PsxButtonMap &r : controller_map) EXPECT_TRUE(r.sources.empty()) << r.name;
  for (const PsxButtonMap &r : input_config_map_for("00aa")) EXPECT_TRUE(r.sources.empty()) << r.name;
  input_config_set_deadzone(3277);
}

TEST(RadialStick, Table) {
  const struct {
    int16_t x, y;
    int32_t deadzone, anti;
    uint8_t ox, oy;
  } cases[] = {
      {3000, 0, 3277, 0, 128, 128},       // inside the deadzone
      {32767, 0, 3277, 0, 255, 128},      // full right
      {-32768, 0, 3277, 0, 0, 128},       // full left
      {0, -32768, 3277, 0, 128, 0},       // full up
      {0, 0, 0, 0, 128, 128},             // centre, no deadzone
      {16384, 0, 0, 0, 192, 128},         // half way, no deadzone
      {32767, 32767, 3277, 0, 218, 218},  // a diagonal is scaled radially
      {4000, 0, 3277, 8000, 161, 128},    // just out: lifted to the anti-deadzone
      {32767, 0, 32767, 0, 128, 128},     // a full deadzone: always centred
      {32767, 0, 40000, 0, 128, 128},
      {20000, 0, -100, 0, 206, 128},   // a negative deadzone counts as 0
      {20000, 0, 0, 99999, 255, 128},  // the anti-deadzone is limited to full
  };
  for (const auto &c : cases) {
    uint8_t x = 1, y = 1;
    player_input_stick_to_dualshock(c.x, c.y, c.deadzone, c.anti, &x, &y);
    EXPECT_EQ(x, c.ox) << c.x << "," << c.y << " dz " << c.deadzone << " anti " << c.anti;
    EXPECT_EQ(y, c.oy) << c.x << "," << c.y << " dz " << c.deadzone << " anti " << c.anti;
  }
}

TEST(WheelNames, Table) {
  const struct {
    const char *name;
    int wheel;
  } cases[] = {{"Logitech G29 Driving Force Racing Wheel", 1},
               {"Thrustmaster T300RS", 1},
               {"FANATEC CSL", 1},
               {"Xbox 360 Controller", 0},
               {"", 0},
               {nullptr, 0},
               {"MOZA R5", 1}};
  for (const auto &c : cases) EXPECT_EQ(player_input_name_is_wheel(c.name), c.wheel) << (c.name ? c.name : "null");
}
