// The diagnostic records only the debug server reads: kept while armed (the server's
// start, PSX_DIAG_RECORD), otherwise nothing recorded, so a long plain run's memory stays
// flat. The test programs run armed; these cases turn the switch off themselves.
#include <gtest/gtest.h>

#include "runtime/audio/spu_diag.h"
#include "runtime/debug/cycle_profile.h"
#include "runtime/support/diag_stamp.h"
#include "runtime/support/host_profile.h"
#include "runtime/support/switches.h"

namespace {
struct Totals {
  uint64_t cycle, stamps, spans, spu;
};

Totals totals() {
  return {guest_cycle_profile_total(), host_frame_stamp_total(), host_span_total(), spu_event_total()};
}

// One record offered to each recorder.
void record_one_of_each() {
  gcp_record(1000, 1);
  host_frame_stamp(7, 0, 0);
  host_span_end_at(HOST_SPAN_DISC_READ, 0, 1000, 16);
  spu_event_log(1, 2, 0x1000, 0x200, 0, 0, 0, 0);
}

struct DiagArmed : ::testing::Test {
  void TearDown() override {
    psx_switch_restore(PSX_SW_DIAG_RECORD);
    diag_read_switch();
  }
};
}  // namespace

TEST_F(DiagArmed, TheSwitchDecidesWhetherTheRecordersKeepAnything) {
  struct Case {
    const char *value;
    bool kept;
  };
  for (const Case c : {Case{"0", false}, Case{nullptr, false}, Case{"1", true}}) {
    psx_switch_override(PSX_SW_DIAG_RECORD, c.value);
    diag_read_switch();
    EXPECT_EQ(diag_armed(), c.kept) << (c.value ? c.value : "(unset)");
    const Totals before = totals();
    record_one_of_each();
    const Totals after = totals();
    const uint64_t added = c.kept ? 1 : 0;
    EXPECT_EQ(after.cycle, before.cycle + added) << (c.value ? c.value : "(unset)");
    EXPECT_EQ(after.stamps, before.stamps + added);
    EXPECT_EQ(after.spans, before.spans + added);
    EXPECT_EQ(after.spu, before.spu + added);
  }
}

TEST_F(DiagArmed, ArmingStaysThroughTheResetsSwitchReading) {
  psx_switch_override(PSX_SW_DIAG_RECORD, "0");
  diag_read_switch();
  ASSERT_FALSE(diag_armed());
  diag_arm();  // as the debug server's start does
  diag_read_switch();
  EXPECT_TRUE(diag_armed());
  const Totals before = totals();
  record_one_of_each();
  EXPECT_EQ(totals().cycle, before.cycle + 1);
}
