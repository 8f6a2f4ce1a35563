/*
 * Boots the sample disc on the real core with no window. SetUp gives the mod runtime a folder of
 * the test's own, and a test then calls boot_headless. TearDown drops the plugins, the mods path
 * and the headless flag, which would otherwise outlast the test.
 */
#include "tests/frontend/headless_sample.h"

#include <filesystem>

#include "runtime/core/bios_registry.h"
#include "runtime/core/memory.h"
#include "runtime/frontend/host_window.h"
#include "runtime/frontend/session.h"
#include "runtime/mods/mod_plugins.h"
#include "runtime/mods/mod_runtime.h"
#include "runtime/platform/launch_state.h"
#include "runtime/state/savestate_slots.h"
#include "tests/support/sample_session.h"

CPUState HeadlessSampleTest::cpu;

void HeadlessSampleTest::SetUp() {
  PSXVarnV4::mod_runtime_initialize(std::filesystem::path(dir.path()) / "mods", "", 0, "", nullptr);
}

void HeadlessSampleTest::TearDown() {
  mod_runtime_activate_plugins({});
  PSXVarnV4::mod_runtime_initialize({}, "", 0, "", nullptr);
  launch_set_headless(false);
}

bool HeadlessSampleTest::boot_headless(bool slots) {
  launch_set_headless(true);
  psx_test_boot_sample(&cpu, psx_test_sample_disc());
  const int set_up = host_set_up(HostSetup());
  EXPECT_EQ(set_up, 1);
  // The early return leaves the slots unconfigured; the headless flag stays set until TearDown.
  if (set_up != 1) return false;
  if (slots)
    savestate_configure(dir.file("states").c_str(), memory_get_bios_checksum(), 0x80010000, "openbios",
                        psx_bios_active_image().image_wordsum);
  return true;
}
