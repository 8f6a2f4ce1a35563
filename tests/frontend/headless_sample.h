// Headless sessions of the sample game on the real core, each from a fresh boot, with the
// mods folder and the save-state slots in a folder of the test's own.
#pragma once

#include <gtest/gtest.h>

#include "runtime/include/psx_cpu.h"
#include "tests/support/test_support.h"

class HeadlessSampleTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;  // closes what a plan left open

  // Boots the sample game headless and sets the host up (false, reported, when it cannot
  // be); with `slots`, save-state slots in the test's folder.
  bool boot_headless(bool slots);

  TempDir dir;
  static CPUState cpu;  // the core keeps pointers into it until the session is released
};
