// The sample session of the tests: the entry's BIOS activation and machine set-up with
// the sample game's values, and no memory cards.
#include "tests/support/sample_session.h"

#include "runtime/core/memory.h"
#include "runtime/frontend/session.h"
#include "runtime/state/rewind.h"
#include "tests/support/test_support.h"

// Builds the sample game's file paths under the build folder, gathers them in a session set-up and
// boots a processor from it in a fixed order: BIOS activation, set-up, processor start. The plain
// boot is the editable one with an edit that does nothing. The rewind helper belongs after a boot,
// as it takes the BIOS checksum from memory.
std::string psx_test_sample_bios() { return psx_test_build_dir() + "/bios/openbios.bin"; }

std::string psx_test_sample_disc(const char *extension) {
  return psx_test_build_dir() + "/guest/pellacort." + extension;
}

std::string psx_test_sample_exe() { return psx_test_build_dir() + "/guest/pellacort.exe"; }

SessionSetup psx_test_sample_setup(const std::string &disc) {
  SessionSetup setup;
  setup.disc = disc;
  setup.expected_serial = "PLCT_000.01";
  setup.memcard_folder = psx_test_work_dir();  // the cards are out, but the folder is probed
  setup.card_inserted[0] = setup.card_inserted[1] = false;
  setup.has_game_config = true;
  setup.game_exe = psx_test_sample_exe();
  setup.load_address = 0x80010000;
  setup.game_entry = 0x80010000;
  return setup;
}

void psx_test_boot_sample(CPUState *cpu, const std::string &disc) {
  psx_test_boot_sample_with(cpu, disc, [](SessionSetup &) {});
}

void psx_test_boot_sample_with(CPUState *cpu, const std::string &disc, const std::function<void(SessionSetup &)> &edit) {
  // A failed ASSERT_EQ returns from this function alone: the later steps are skipped, but the
  // calling test runs on unless it checks for a fatal failure.
  ASSERT_EQ(session_activate_bios(psx_test_sample_bios(), psx_test_build_dir()), 1);
  SessionSetup setup = psx_test_sample_setup(disc);
  edit(setup);
  ASSERT_EQ(session_set_up(setup, nullptr), 1);
  session_start_cpu(cpu);
}

void psx_test_rewind_afresh() {
  psx_rewind_shutdown();
  psx_rewind_set_enabled(1);
  psx_rewind_set_depth(50);
  psx_rewind_set_interval(4);
  psx_rewind_configure(memory_get_bios_checksum(), 0x80010000);
}
