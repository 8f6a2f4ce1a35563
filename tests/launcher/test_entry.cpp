// The launcher's entry: the online-play hand-off refused without an online-play table
// (result, line and status file), the status file's escaping, and the relaunch query.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "launcher/launcher.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/test_support.h"

TEST(LauncherEntry, NetplayLaunchIsRefusedWithoutATable) {
  TempDir dir;
  const std::string record = dir.file("launch.json");
  psx_test_write_file(record, "{}");
  ::setenv("VARN_NETPLAY_LAUNCH", record.c_str(), 1);
  VarnLauncherCSettings settings{};
  settings.netplay_launch.valid = 7;
  VarnLauncherCGameInfo game{};
  char out[1024] = "untouched";
  testing::internal::CaptureStderr();
  EXPECT_EQ(varn_launcher_run_window("t", &settings, &game, nullptr, "disc.cue", out, sizeof out), 1);
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string why = "this build of the game cannot start a match it did not negotiate itself; update the game";
  EXPECT_NE(err.find("netplay handoff: " + why + "\n"), std::string::npos) << err;
  EXPECT_EQ(psx_test_read_text(record + ".status"), "{\"ok\":false,\"why\":\"" + why + "\"}\n");
  EXPECT_STREQ(out, "untouched");
  EXPECT_EQ(settings.netplay_launch.valid, 7);
  // The variable is used up: the next visit opens the window, which with no video
  // device cannot open.
  const char *left = std::getenv("VARN_NETPLAY_LAUNCH");
  EXPECT_TRUE(left && !*left);
  ::setenv("SDL_VIDEODRIVER", "dummy", 1);
  EXPECT_EQ(varn_launcher_run_window("t", &settings, &game, nullptr, nullptr, out, sizeof out), 2);
  ::unsetenv("SDL_VIDEODRIVER");
  ::unsetenv("VARN_NETPLAY_LAUNCH");
}

TEST(LauncherEntry, StatusFileEscapesTheReason) {
  TempDir dir;
  const std::string record = dir.file("r");
  handoff_status(record.c_str(), false, "a \"quoted\"\ttab \\ and \xc3\xa9");
  EXPECT_EQ(psx_test_read_text(record + ".status"),
            "{\"ok\":false,\"why\":\"a \\\"quoted\\\" tab \\\\ and \xc3\xa9\"}\n");
  handoff_status(record.c_str(), true, nullptr);
  EXPECT_EQ(psx_test_read_text(record + ".status"), "{\"ok\":true}\n");
  handoff_status("", false, "x");  // no record: nothing written
}

TEST(LauncherEntry, NoRelaunchWithoutARebuild) {
  char buffer[64] = "x";
  EXPECT_EQ(varn_launcher_relaunch_exe(buffer, sizeof buffer), 0);
  EXPECT_EQ(varn_launcher_relaunch_exe(nullptr, 0), 0);
}
