// The PC probe's address lists: parsing, the built-in sets and the start-up arming.
#include "runtime/debug/pc_probe.h"
#include "tests/debug_server/server_fixture.h"

// Exercises the probe's one shared address table by filling it from text, numbered sets and
// switches, then reading the slots back in order. Because the table is global, each test begins
// with a reset.
static std::vector<uint32_t> probe_pcs() {
  std::vector<uint32_t> out;
  for (int i = 0; i < pc_probe_count(); i++) out.push_back(pc_probe_slot(i)->pc);
  return out;
}

TEST(PcProbe, MirrorsOfOneAddressAreOneEntry) {
  pc_probe_reset(32);
  // Dropping the top three address bits makes the first three entries all 0x44580, and makes
  // 0x20000000 equal to 0, which is not stored. Commas, spaces, tabs and newlines all separate
  // entries.
  pc_probe_parse_list("0x80044580, 0xA0044580 0x44580\t0x00000000,0x20000000\n44580");
  // 44580 without a prefix is the decimal number 44,580 (0xAE24).
  EXPECT_EQ(probe_pcs(), (std::vector<uint32_t>{0x44580, 0xAE24}));
  // Empty and null lists add nothing and keep the entries already held.
  pc_probe_parse_list("");
  pc_probe_parse_list(nullptr);
  EXPECT_EQ(pc_probe_count(), 2);
}

TEST(PcProbe, SetsFillTheTableWithoutRepeats) {
  pc_probe_reset(32);
  pc_probe_add_set(1);
  EXPECT_EQ(pc_probe_count(), 9);
  pc_probe_add_set(4);  // 0x44580 and 0x44DA4 are held already
  EXPECT_EQ(pc_probe_count(), 16);
  EXPECT_EQ(pc_probe_slot(9)->pc, 0x6A608u);
  EXPECT_EQ(pc_probe_slot(15)->pc, 0x444ECu);
  // The table holds sixteen, so a further set changes nothing.
  pc_probe_add_set(2);  // full
  EXPECT_EQ(pc_probe_count(), 16);
  EXPECT_EQ(pc_probe_slot(16), nullptr);
  pc_probe_reset(32);
  pc_probe_add_set(7);  // any other number: the intro set
  EXPECT_EQ(pc_probe_slot(0)->pc, 0x44580u);
  EXPECT_EQ(pc_probe_slot(8)->pc, 0x44EC8u);
  pc_probe_reset(32);
  pc_probe_add_set(5);
  EXPECT_EQ(probe_pcs(),
            (std::vector<uint32_t>{0x6AAF0, 0x6AB58, 0x6ACE0, 0x6A52C, 0x6A608, 0x6AE90, 0x6AD20, 0x44580}));
}

TEST(PcProbe, StartUpArmsFromTheSwitches) {
  pc_probe_reset(32);
  // A marker entry that shows whether arming touches the table.
  pc_probe_parse_list("0x1000");
  {
    ScopedSwitch intro(PSX_SW_QOVN_INTRO_PROBE, "0");
    pc_probe_arm_from_switches();  // 0 and no list: untouched
    EXPECT_EQ(probe_pcs(), std::vector<uint32_t>{0x1000});
    EXPECT_EQ(pc_probe_armed(), 0);
  }
  ScopedSwitch intro(PSX_SW_QOVN_INTRO_PROBE, "3");
  ScopedSwitch list(PSX_SW_PC_PROBE, "0x80001234");
  testing::internal::CaptureStdout();
  pc_probe_arm_from_switches();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "psxvarn: pc_probe armed (9 pcs)\n");
  EXPECT_EQ(pc_probe_armed(), 1);
  EXPECT_EQ(pc_probe_sample_max(), 48u);
  // The marker is gone: arming starts afresh, with eight addresses from set 3 and then the list's
  // one, stored as 0x1234.
  EXPECT_EQ(pc_probe_slot(0)->pc, 0x6A52Cu);
  EXPECT_EQ(pc_probe_slot(8)->pc, 0x1234u);
}
