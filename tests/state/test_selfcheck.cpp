// The determinism self-check: its settings' limits, the button mash, and a whole window
// on the sample game that passes and catches the fault injected into its RAM digest.
#include <gtest/gtest.h>

#include <bitset>
#include <string>

#include "runtime/core/hooks.h"
#include "runtime/core/scheduler.h"
#include "runtime/state/selfcheck.h"
#include "tests/state/state_machine.h"
#include "tests/support/test_support.h"

namespace {

// Tests the self-check first on a blank CPU state, where only settings and button words matter,
// then on the running sample game for one window. init_line returns what psx_selfcheck_init
// prints, and the switches are read during that call, so each ScopedSwitch must still be alive
// then. Both tests finish with a shutdown, because the self-check keeps its state outside them.
std::string init_line(CPUState *cpu) {
  testing::internal::CaptureStderr();
  psx_selfcheck_init(cpu, 1, 0x80010000);
  return testing::internal::GetCapturedStderr();
}

TEST(SelfCheck, SettingsAreClampedAndTheMashPressesOneToThreeButtons) {
  scheduler_hle_set_default(1);
  CPUState cpu{};
  {
    // Low values are raised, span 1 to 4 and interval 10 to 120, while prime 9 is cut to 4.
    ScopedSwitch on(PSX_SW_RB_SELFCHECK, "1"), span(PSX_SW_RB_SELFCHECK_SPAN, "1"),
        interval(PSX_SW_RB_SELFCHECK_INTERVAL, "10"), prime(PSX_SW_RB_SELFCHECK_PRIME, "9");
    EXPECT_NE(
        init_line(&cpu).find("selfcheck enabled interval=120 span=4 fault=0 prime=4 mash=0 rate=75 seed=12648430"),
        std::string::npos);
  }
  {
    // The other ends: span 500 is cut to 120, rate 0 and seed 0 become 1, but prime 0 is allowed.
    ScopedSwitch on(PSX_SW_RB_SELFCHECK, "1"), span(PSX_SW_RB_SELFCHECK_SPAN, "500"),
        prime(PSX_SW_RB_SELFCHECK_PRIME, "0"), rate(PSX_SW_RB_SELFCHECK_MASH_RATE, "0"),
        seed(PSX_SW_RB_SELFCHECK_MASH_SEED, "0");
    EXPECT_NE(init_line(&cpu).find("interval=600 span=120 fault=0 prime=0 mash=0 rate=1 seed=1"), std::string::npos);
  }
  {
    ScopedSwitch off(PSX_SW_RB_SELFCHECK, "0");
    EXPECT_EQ(init_line(&cpu), "");
    EXPECT_EQ(psx_selfcheck_enabled(), 0);
  }
  for (const char *rate : {"100", "1"}) {
    ScopedSwitch on(PSX_SW_RB_SELFCHECK, "1"), mash(PSX_SW_RB_SELFCHECK_MASH, "1"),
        r(PSX_SW_RB_SELFCHECK_MASH_RATE, rate);
    init_line(&cpu);
    int released = 0, pressed = 0;
    for (int frame = 0; frame < 400; frame++) {
      psx_selfcheck_finish_frame(1);  // held: no window opens
      uint16_t word = 0;
      ASSERT_EQ(psx_selfcheck_mash_override(&word), 1);
      if (word == 0xFFFF) {
        released++;
        continue;
      }
      pressed++;
      // A pressed button is a 0 bit, so the word is inverted before counting. Bit 3 is left out:
      // 0xFFF7 would count as no button and fail.
      const size_t buttons = std::bitset<16>((uint16_t)~word & ~0x0008u).count();
      EXPECT_GE(buttons, 1u) << std::hex << word;
      EXPECT_LE(buttons, 3u) << std::hex << word;
    }
    if (std::string(rate) == "100") {
      EXPECT_EQ(released, 0);
    } else {
      EXPECT_GT(released, 300) << "almost every decision releases";
    }
    EXPECT_EQ(psx_selfcheck_mash_override(nullptr), 0);
  }
  psx_selfcheck_shutdown();
  uint16_t word = 0;
  EXPECT_EQ(psx_selfcheck_mash_override(&word), 0) << "off";
}

TEST(SelfCheck, AWindowOnTheSampleGamePassesAndCatchesTheInjectedFault) {
  ScopedSwitch on(PSX_SW_RB_SELFCHECK, "1"), interval(PSX_SW_RB_SELFCHECK_INTERVAL, "120"),
      span(PSX_SW_RB_SELFCHECK_SPAN, "8"), fault(PSX_SW_RB_SELFCHECK_FAULT, "1");
  sm_boot();
  // Changes a copy of the hooks in force after the boot, so the others stay installed.
  PsxStateHooks hooks = psx_hooks_state();
  hooks.selfcheck_poll = psx_selfcheck_poll;
  hooks.selfcheck_enabled = psx_selfcheck_enabled;
  psx_hooks_set_state(&hooks);
  psx_selfcheck_init(sm_cpu(), sm_bios(), sm_entry());
  ASSERT_EQ(psx_selfcheck_enabled(), 1);
  testing::internal::CaptureStderr();
  sm_run([](uint32_t frame) {
    psx_selfcheck_finish_frame(0);
    // The frame cap ends a run whose window never closes, and the checks below then fail instead
    // of hanging.
    if (psx_selfcheck_windows_passed() + psx_selfcheck_windows_failed() >= 1 || frame >= 2500) return true;
    psx_selfcheck_flush_load();  // after presentation; a load resumes the guest elsewhere
    return false;
  });
  const std::string log = testing::internal::GetCapturedStderr();
  // The window passes despite the fault because the verdict compares runs 2 and 3, which agree
  // 8/8. The changed digest shows only between runs 1 and 2, at index 4.
  EXPECT_EQ(psx_selfcheck_windows_passed(), 1u) << log;
  EXPECT_NE(log.find("selfcheck win#1 snap boundary="), std::string::npos) << log;
  EXPECT_NE(log.find("win#1 fault injected idx=4"), std::string::npos) << log;
  EXPECT_NE(log.find("win#1 COLD idx=4 parts=ram "), std::string::npos) << log;
  EXPECT_NE(log.find("win#1 PASS warm-resim(#2vs#3) 8/8; cold(#1vs#2) mismatched=1/8"), std::string::npos) << log;
  EXPECT_EQ(log.find("DIVERGE"), std::string::npos) << log;
  psx_selfcheck_shutdown();
}

}  // namespace
