// The post-load probe on the running sample machine: a real save and load through the
// frontend's state hooks arm it, and the VBlanks after the load print its report lines,
// the stall bookkeeping and the closing totals.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "runtime/core/hooks.h"
#include "runtime/frontend/post_load_probe.h"
#include "runtime/frontend/state_glue.h"
#include "runtime/state/savestate.h"
#include "runtime/state/savestate_slots.h"
#include "runtime/support/psx_switch.h"
#include "tests/state/state_machine.h"
#include "tests/support/test_support.h"

namespace {

// Boots the sample machine with the probe switched on, then drives it through one callback that
// plays the frontend's part: it requests a save, later a load, and calls the probe itself for as
// long as VBlanks are left to report. Both output streams are captured around the run, since the
// arming message is looked for in stdout and the reports in stderr. The checks afterwards use only
// that text and the counters the callback kept.
TEST(PostLoadProbe, AStateLoadArmsThreeHundredReportedVBlanks) {
  TempDir dir;
  psx_switch_override(PSX_SW_POST_LOAD_PROBE, "1");
  sm_boot();
  state_glue_install();
  PsxStateHooks hooks = psx_hooks_state();
  hooks.savestate_poll = savestate_poll;
  psx_hooks_set_state(&hooks);
  savestate_configure(dir.path().c_str(), sm_bios(), sm_entry(), "openbios", 0);

  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  uint32_t steps = 0, loaded_at = 0, saved = 0, reported = 0;
  bool armed_before_load = false;
  sm_run([&](uint32_t) {
    ++steps;
    if (steps == 30) savestate_request_save(1);
    // No request pending any more means the save is over. The step number doubles as the flag: a
    // save seen finished at step 31 puts the load request at step 51.
    if (steps > 30 && !saved && !savestate_pending()) saved = steps;
    if (saved && steps == saved + 20) {
      // Sampled ahead of the load request; read later, a nonzero count could no longer be traced
      // to the save.
      armed_before_load = post_load_probe_left() != 0;
      savestate_request_load(1);
    }
    if (saved && steps > saved + 20 && !loaded_at && savestate_take_load_completed()) loaded_at = steps;
    if (post_load_probe_left() > 0) {
      // The pattern below expects these two arguments back as turbo=0 and reached=1.
      post_load_probe_vblank(false, true);
      reported++;
    }
    // The step limit ends a run whose load never completes; loaded_at is then still 0 and the
    // first assertion fails.
    return (loaded_at && post_load_probe_left() == 0) || steps >= 900;
  });
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  // Undone before the first ASSERT, which returns from the test when it fails and would leave the
  // hooks and the switch set for later tests.
  savestate_set_frontend_hooks(nullptr);
  psx_switch_restore(PSX_SW_POST_LOAD_PROBE);

  ASSERT_NE(loaded_at, 0u) << out;
  EXPECT_FALSE(armed_before_load) << "a save does not arm it";
  EXPECT_NE(out.find("savestate: post_load_probe armed (300 vblanks; PSX_POST_LOAD_PROBE=1; live_pc/ci/adv diag on)\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(reported, 300u);

  // Every line has every field, in order; the first 32 are all there and so is the last.
  const std::regex line(
      "post_load_probe #([0-9]+): live=0x[0-9A-F]{8} ra=0x[0-9A-F]{8} irq_pc=0x[0-9A-F]{8} resume=0x[0-9A-F]{8} "
      "func=0x[0-9A-F]{8} store=0x[0-9A-F]{8} idle=0x[0-9A-F]{8} unit=-?[0-9]+ disp=-?[0-9]+ turbo=0 reached=1 "
      "swap=[0-9]+ skip=[0-9]+ dirty_marks=[0-9]+ force=-?[0-9]+ rect_dirty=[01] fb=[0-9]+x[0-9]+@\\([0-9]+,[0-9]+\\) "
      "dis=[01] d24=[01] gp0=([0-9]+) cd\\(pend=-?[0-9]+ cmd=0x[0-9A-F]{2} dly=-?[0-9]+ read=-?[0-9]+ rdly=-?[0-9]+ "
      "xa=[01] wait=[01] boost=-?[0-9]+\\) exc=-?[0-9]+ cool=[01] istat=0x[0-9A-F]+ imask=0x[0-9A-F]+ "
      "vb\\(r=([0-9]+) d=[0-9]+ a=[0-9]+\\) tcb=0x[0-9A-F]{8} gp9f8=-?[0-9]+ gpA48=-?[0-9]+ dirty_blks=[0-9]+ "
      "dins=[0-9]+ dpump=[0-9]+ stores=[0-9]+ sr=0x[0-9A-F]{8} iec=[01] im2=[01] cause=0x[0-9A-F]{8} cyc=([0-9]+) "
      "host_ms=[0-9]+\\.[0-9]{2} chk\\(e=[0-9]+ fsr=[0-9]+ fn=[0-9]+ mid=[0-9]+ eval=[0-9]+ irq=[0-9]+\\) "
      "ci\\(unit=[0-9]+ supp=[0-9]+ none=[0-9]+ sr=[0-9]+ deliv=[0-9]+ enter=[0-9]+\\) "
      "adv\\(n=0 sum=0 max=0 svc=0\\) idle_skip\\(n=[0-9]+ cyc=[0-9]+\\) hz\\(n=[0-9]+ cyc=[0-9]+\\)");
  std::set<int> seen;
  uint64_t gp0_sum = 0, cycles = 0, raised = 0;
  size_t at = 0;
  int malformed = 0;
  while ((at = err.find("post_load_probe #", at)) != std::string::npos) {
    const size_t end = err.find('\n', at);
    const std::string one = err.substr(at, end - at);
    // Moves past this report so that the next search cannot find it again. If the last line has no
    // newline, end is npos: substr takes the rest and the next find ends the loop.
    at = end;
    std::smatch m;
    if (!std::regex_match(one, m, line)) {
      ADD_FAILURE() << "malformed: " << one;
      if (++malformed > 3) break;
      continue;
    }
    seen.insert(std::stoi(m[1]));
    // The pattern's groups are, in order, the report number, gp0, the vb r count and cyc.
    gp0_sum += std::stoull(m[2]);
    raised += std::stoull(m[3]);
    cycles += std::stoull(m[4]);
  }
  for (int i = 1; i <= 32; i++) EXPECT_TRUE(seen.count(i)) << "report #" << i;
  EXPECT_TRUE(seen.count(45) && seen.count(300));
  EXPECT_GT(cycles, 0u) << "the guest ran between the reports";
  EXPECT_GT(raised, 0u) << "VBlank interrupts were raised";

  const std::regex done("post_load_probe DONE: n=300 swap_tot=0 skip_tot=0 dirty_tot=0 gp0_tot=([0-9]+)\n");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(err, m, done)) << err.substr(err.size() > 2000 ? err.size() - 2000 : 0);
  EXPECT_GT(std::stoull(m[1]), 0u) << "the restored game draws";
  // Not an equality, because VBlanks without a printed line count towards the total too.
  EXPECT_GE(std::stoull(m[1]), gp0_sum) << "the total covers the reported VBlanks";
  // A stall run that ended closes with its line and histograms before the next report.
  const size_t stall_end = err.find("post_load_probe STALL_END at #");
  // A run without any stall is accepted; the histogram is required only after a STALL_END line.
  if (stall_end != std::string::npos) {
    EXPECT_NE(err.find("post_load_probe stall_pcs (end): 0x", stall_end), std::string::npos);
  }
}

}  // namespace
