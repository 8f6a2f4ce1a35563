// The diagnostic records only the debug server reads: kept while armed (the server's
// start, PSX_DIAG_RECORD), otherwise nothing recorded, so a long plain run's memory stays
// flat; the cycle profile then keeps only its latest samples, for the freeze watchdog,
// and the event ring its newest events.
// The test programs run armed; these cases turn the switch off themselves.
#include <gtest/gtest.h>

#include <cstdlib>

#include "runtime/audio/spu_diag.h"
#include "runtime/debug/guest_cycle_profile.h"
#include "runtime/support/diag_stamp.h"
#include "runtime/support/event_ring.h"
#include "runtime/support/host_profile.h"
#include "runtime/support/psx_switch.h"
#include "tests/support/test_support.h"
#include "runtime/support/psx_switch.h"

namespace {
struct Totals {
  uint64_t cycle, stamps, spans, spu;
};

Totals totals() {
  return {guest_cycle_profile_total(), host_frame_stamp_total(), host_span_total(), spu_event_total()};
}

// One record offered to each recorder.
void record_one_of_each() {
  guest_cycle_profile_record(1000, 1);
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
    EXPECT_EQ(after.cycle, before.cycle + 1) << (c.value ? c.value : "(unset)");
    EXPECT_EQ(guest_cycle_profile_capacity(), c.kept ? kCycleProfileSize : kCycleProfileRecentSize);
    EXPECT_EQ(after.stamps, before.stamps + added);
    EXPECT_EQ(after.spans, before.spans + added);
    EXPECT_EQ(after.spu, before.spu + added);
  }
}

// In a process of its own: an arming lasts for the process.
TEST(DiagArmedDeathTest, ArmingStaysThroughTheResetsSwitchReading) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        psx_switch_override(PSX_SW_DIAG_RECORD, "0");
        diag_read_switch();
        const bool off = !diag_armed();
        diag_arm();  // as the debug server's start does
        diag_read_switch();
        const Totals before = totals();
        record_one_of_each();
        const bool kept = totals().stamps == before.stamps + 1 && guest_cycle_profile_capacity() == kCycleProfileSize;
        std::exit(off && diag_armed() && kept ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Unarmed, the cycle profile keeps its latest samples in the small ring, oldest first,
// as the freeze watchdog's spin check reads them.
TEST_F(DiagArmed, UnarmedTheCycleProfileKeepsItsLatestSamples) {
  psx_switch_override(PSX_SW_DIAG_RECORD, "0");
  diag_read_switch();
  const uint64_t start = guest_cycle_profile_total();
  for (uint32_t i = 0; i < kCycleProfileRecentSize + 10; i++) guest_cycle_profile_record(i, 1);
  const uint64_t total = guest_cycle_profile_total();
  EXPECT_EQ(total, start + kCycleProfileRecentSize + 10);
  EXPECT_EQ(guest_cycle_profile_oldest(), total - kCycleProfileRecentSize);
  CycleSample s;
  EXPECT_EQ(guest_cycle_profile_get(total - kCycleProfileRecentSize - 1, &s), 0);
  ASSERT_EQ(guest_cycle_profile_get(total - 1, &s), 1);
  EXPECT_EQ(s.cycle, kCycleProfileRecentSize + 9u);
}

// Unarmed, the event ring stays a flight recorder of the newest 8,192 events; arming
// goes back to the large ring.
TEST_F(DiagArmed, UnarmedTheEventRingKeepsItsNewestEvents) {
  psx_switch_override(PSX_SW_DIAG_RECORD, "0");
  diag_read_switch();
  event_ring_clear();
  for (uint32_t i = 0; i < kEventRingRecentSize + 10; i++) event_ring_record_aux(PSX_EV_ENQ, 0, i);
  EXPECT_EQ(event_ring_total(), kEventRingRecentSize + 10u);
  PsxEventEntry e;
  EXPECT_EQ(event_ring_get(9, &e), 0);
  ASSERT_EQ(event_ring_get(10, &e), 1);
  EXPECT_EQ(e.aux, 10u);
  TempDir t;
  EXPECT_EQ(event_ring_dump_file(t.file("ring.json").c_str()), (int)kEventRingRecentSize);
  psx_switch_override(PSX_SW_DIAG_RECORD, "1");
  diag_read_switch();
  event_ring_record_aux(PSX_EV_ENQ, 0, 7);
  EXPECT_EQ(event_ring_total(), 1u) << "the armed ring counts its own";
  event_ring_clear();
}
