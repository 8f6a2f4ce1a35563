// Disc programs that lean on the kernel's own tables and conventions as old programs do
// (guest/tests/pad_vsync.c and kernel_faults.c), each booted by the sample BIOS from a
// disc of its own as a user's disc is, with BIOS call emulation on as a user's run has
// it, translated (its unit registered) and interpreted. Each leaves its results in RAM
// (guest/tests/kernel_programs.h).
#include <cstddef>
#include <cstring>

#include "guest/tests/kernel_programs.h"
#include "kernel_faults_decls.h"
#include "pad_vsync_decls.h"
#include "runtime/core/bios_hle.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/memory.h"
#include "runtime/frontend/headless_boot.h"
#include "runtime/frontend/session.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/sample_session.h"
#include "tests/support/test_support.h"

namespace {

struct Program {
  const char *name;
  const PsxGameDispatchUnit *(*unit)();
};

class KernelPrograms : public ::testing::TestWithParam<bool> {
 protected:
  // Boots `p` from its disc and runs until its checks are done; false when they never are.
  bool boot(const Program &p) {
    const std::string exe_path = psx_test_guest_exe(p.name);
    const std::vector<uint8_t> exe = psx_test_read_file(exe_path);
    EXPECT_GT(exe.size(), 0x800u) << p.name << ".exe not built";
    if (exe.size() <= 0x800) return false;
    DiscManifest m;
    const std::string disc = folder_.file(std::string(p.name) + ".bin");
    psx_test_build_disc({"image", disc, "--no-samples", "--system-cnf",
                         "BOOT = cdrom:\\\\PROGRAM.EXE;1\\r\\nTCB = 4\\r\\nEVENT = 10\\r\\nSTACK = 801FFF00\\r\\n",
                         "--file", "PROGRAM.EXE=" + exe_path},
                        &m);
    EXPECT_EQ(session_activate_bios(psx_test_sample_bios(), psx_test_build_dir()), 1);
    SessionSetup setup;
    setup.disc = disc;
    setup.memcard_folder = folder_.path();
    setup.card_inserted[0] = setup.card_inserted[1] = false;
    setup.has_game_config = true;
    setup.game_exe = exe_path;
    std::memcpy(&setup.game_entry, &exe[0x10], 4);
    std::memcpy(&setup.load_address, &exe[0x18], 4);
    EXPECT_EQ(session_set_up(setup, nullptr), 1);
    psx_game_dispatch_register(GetParam() ? p.unit() : nullptr);
    SessionStart start;
    start.bios_hle = true;  // as the sample game's configuration asks
    session_start_cpu(&cpu_, start);
    for (int frames = 0; frames < 300 && result(offsetof(kernel_program_results, ready)) != KERNEL_PROGRAM_READY;
         frames += 10)
      headless_run_frames(&cpu_, 10);
    return result(offsetof(kernel_program_results, ready)) == KERNEL_PROGRAM_READY;
  }
  void TearDown() override {
    psx_game_dispatch_register(nullptr);
    session_release_cpu();
  }
  static uint32_t result(size_t offset) { return psx_read_word(KERNEL_PROGRAM_RESULTS + (uint32_t)offset); }
  static std::string tty() {
    static char text[8192];
    return std::string(text, psx_guest_tty_snapshot(text, sizeof text, nullptr));
  }
  static void expect_own_checks_passed(const char *name) {
    EXPECT_GT(result(offsetof(kernel_program_results, checks)), 0u) << name;
    EXPECT_EQ(result(offsetof(kernel_program_results, failed)), 0u)
        << name << ": first failed check at line " << result(offsetof(kernel_program_results, first_failed_line))
        << "\n"
        << tty();
  }
  TempDir folder_;
  CPUState cpu_;
};

// The old pad call's word is the pads' bits active low, all ones with nothing pressed and
// pad 2 absent; the program clears it and waits for it every frame. It never acknowledges
// the vertical blank, which the kernel still does: one VBlank a frame reaches it.
TEST_P(KernelPrograms, OldPadWordIsTheFrameClockOfAProgramThatNeverAcknowledgesVBlank) {
  ASSERT_TRUE(boot({"pad_vsync", pad_vsync_game_dispatch_unit})) << tty();
  expect_own_checks_passed("pad_vsync");
  headless_run_frames(&cpu_, 2);
  const uint32_t frames = result(offsetof(kernel_program_results, frames));
  const uint32_t vblanks = result(offsetof(kernel_program_results, vblanks));
  ASSERT_EQ(headless_run_frames(&cpu_, 30), 30u);
  EXPECT_EQ(result(offsetof(kernel_program_results, pad_word)), 0xFFFFFFFFu);
  const uint32_t waited = result(offsetof(kernel_program_results, frames)) - frames;
  const uint32_t taken = result(offsetof(kernel_program_results, vblanks)) - vblanks;
  EXPECT_GE(waited, 29u);
  EXPECT_LE(waited, 31u);
  EXPECT_GE(taken, 29u);
  EXPECT_LE(taken, 31u);
}

// An A0 entry the program writes is the one its next A0 call runs; its own unresolved-
// exception entry sees each GTE instruction SR forbids (coprocessor 2 unusable) and each
// call into the interrupt controller's and the MDEC's registers (a bus error at the
// fetch), moves the EPC in the thread's TCB, returns, and the thread goes on there. The
// event it delivers itself is served by BIOS call emulation, whose handler call returns
// through the kernel's delivery return point.
TEST_P(KernelPrograms, ReplacedA0EntriesAndAFaultHandlerThatReturns) {
  const uint64_t ring_from = bios_hle_ring_seq();
  ASSERT_TRUE(boot({"kernel_faults", kernel_faults_game_dispatch_unit})) << tty();
  expect_own_checks_passed("kernel_faults");
  EXPECT_GE(result(offsetof(kernel_program_results, checks)), 20u);
  EXPECT_NE(tty().find("kernel_faults: "), std::string::npos);
  EXPECT_EQ(tty().find("unresolved exception"), std::string::npos) << tty();
  int emulated_deliveries = 0;
  for (uint64_t seq = ring_from; seq < bios_hle_ring_seq(); seq++) {
    const PsxHleRecord *r = bios_hle_ring_entry(seq);
    if (r && r->vector == 0xB0 && r->function == 7 && r->a0 == 0xF0000042u && r->how == PSX_HLE_EMULATED)
      emulated_deliveries += (int)r->repeats;
  }
  EXPECT_EQ(emulated_deliveries, 3);
}

INSTANTIATE_TEST_SUITE_P(Runs, KernelPrograms, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &i) { return i.param ? "Translated" : "Interpreted"; });

}  // namespace
