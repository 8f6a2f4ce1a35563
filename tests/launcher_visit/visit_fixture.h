// A whole launcher visit's fixture: a hidden window on the X server (skipped without one),
// run from a temporary working folder, where the launcher keeps its bind files, with the
// game and settings records a visit takes and the path it hands back.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "launcher/launcher.h"
#include "tests/support/test_support.h"

struct LauncherVisitFixture : ::testing::Test {
  TempDir dir;
  std::string old_cwd = std::filesystem::current_path().string();
  VarnLauncherCGameInfo game{};
  VarnLauncherCSettings settings{};
  char out[1024] = {};
  void SetUp() override {
    const char *d = std::getenv("DISPLAY");
    if (!d || !*d) GTEST_SKIP() << "no X display (run under xvfb-run)";
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    ::setenv("QLX_TEST_HIDDEN", "1", 1);
  }
  void TearDown() override {
    std::filesystem::current_path(old_cwd);
    ::unsetenv("QLX_SCRIPT");
    ::unsetenv("QLX_TEST_HIDDEN");
  }
  // One visit driven by the launcher's `script` with `media` chosen.
  int visit(const std::string &script, const std::string &media) {
    ::setenv("QLX_SCRIPT", script.c_str(), 1);
    return varn_launcher_run_window("Visit", &settings, &game, nullptr, media.c_str(), out, sizeof out);
  }
};
