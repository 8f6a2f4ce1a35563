// The guest cycle profile: samples taken by the scheduler with their weights, the
// window of kept samples and the CSV export.
#include <fstream>
#include <sstream>

#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/timing.h"
#include "runtime/debug/debug_server.h"
#include "runtime/debug/guest_cycle_profile.h"
#include "runtime/support/psx_switch.h"
#include "tests/debug/debug_fixture.h"

using CycleProfile = DebugTest;

static std::string read_text(const std::string &path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

TEST_F(CycleProfile, RegisteringTheContextInstallsTheProfile) {
  EXPECT_EQ(debug_server_set_cpu(&cpu), kCycleProfileDefaultPeriod);
  EXPECT_EQ(guest_cycle_profile_period(), 4096u);
  EXPECT_EQ(guest_cycle_profile_capacity(), 524288u);
  cpu.gpr[31] = 0x80011234;
  g_psx_last_fn_entry = 0x80015EC0;
  g_debug_current_func_addr = 0x80016000;
  frame = 5;
  // The total is not reset between tests, so counts and sample numbers are taken relative to this
  // value.
  const uint64_t before = guest_cycle_profile_total();
  psx_advance_cycles(10);  // the first service sets the first sample point, one period on
  EXPECT_EQ(guest_cycle_profile_total(), before);
  // The first sample point lies 4096 cycles after the service above, so advancing 16384 passes it
  // by 12288, three periods. The scheduler takes one sample for the whole step and gives it weight
  // 1 + 3 = 4.
  psx_advance_cycles(4096 * 4);  // three whole periods past the point
  ASSERT_EQ(guest_cycle_profile_total(), before + 1);
  CycleSample s;
  ASSERT_EQ(guest_cycle_profile_get(before, &s), 1);
  EXPECT_EQ(s.weight, 4u);
  EXPECT_EQ(s.cycle, psx_get_cycle_count());
  EXPECT_EQ(s.frame, 5u);
  EXPECT_EQ(s.ra, 0x80011234u);
  EXPECT_EQ(s.fn, 0x80015EC0u);
  EXPECT_EQ(s.disp, 0x80016000u);
  EXPECT_EQ(s.flags, 0);
  psx_advance_cycles(4096);
  ASSERT_EQ(guest_cycle_profile_total(), before + 2);
  ASSERT_EQ(guest_cycle_profile_get(before + 1, &s), 1);
  EXPECT_EQ(s.weight, 1u);
  EXPECT_EQ(debug_server_set_cpu(nullptr), 0u);  // the context gone: no more samples
  EXPECT_EQ(guest_cycle_profile_period(), 0u);
  psx_advance_cycles(4096 * 2);
  EXPECT_EQ(guest_cycle_profile_total(), before + 2);
}

TEST_F(CycleProfile, KeepsTheNewestSamplesAndExportsAFrameWindow) {
  const uint64_t base = guest_cycle_profile_total();
  // More records than the 524288 the ring holds, so the oldest 75712 are overwritten. Each frame
  // gets 1000 samples, with weights cycling through 1, 2 and 3.
  for (uint32_t i = 0; i < 600000; i++) {
    frame = i / 1000;
    guest_cycle_profile_record(i * 4096ull, 1 + i % 3);
  }
  const uint64_t total = base + 600000;
  EXPECT_EQ(guest_cycle_profile_total(), total);
  EXPECT_EQ(guest_cycle_profile_oldest(), total - 524288);
  CycleSample s;
  // Readable sample numbers run from total - 524288 up to total - 1; the numbers just outside
  // either end return 0.
  EXPECT_EQ(guest_cycle_profile_get(total - 524289, &s), 0);
  ASSERT_EQ(guest_cycle_profile_get(total - 524288, &s), 1);
  EXPECT_EQ(guest_cycle_profile_get(total, &s), 0);

  TempDir t;
  uint64_t rows = 0, weights = 0;
  FILE *f = std::fopen(t.file("gcp.csv").c_str(), "w");
  // Both ends of the frame window are included: frames 598 and 599 give 2 * 1000 = 2000 rows, all
  // still in the ring.
  ASSERT_EQ(guest_cycle_profile_write_csv(f, 598, 599, &rows, &weights), 1);
  std::fclose(f);
  EXPECT_EQ(rows, 2000u);
  uint64_t expected_weights = 0;
  for (uint32_t i = 598000; i < 600000; i++) expected_weights += 1 + i % 3;
  EXPECT_EQ(weights, expected_weights);
  const std::string csv = read_text(t.file("gcp.csv"));
  EXPECT_EQ(csv.rfind("seq,cycle,frame,weight,phase,flags,block,fn,ra,native,disp\n", 0), 0u);
  std::ostringstream first;
  // The leading newline ties the match to the start of a row. For sample 598000 the weight is 1 +
  // 598000 % 3 = 2.
  first << "\n" << base + 598000 << "," << 598000ull * 4096 << ",598," << 1 + 598000 % 3 << ",";
  EXPECT_NE(csv.find(first.str()), std::string::npos) << csv.substr(0, 300);
  EXPECT_NE(csv.find(",00000000,"), std::string::npos);  // hex columns, eight digits

  f = std::fopen(t.file("none.csv").c_str(), "w");
  // A window whose first frame is after its last is no failure: the header is written and both
  // counts are set back to 0. A null file, below, does return 0.
  ASSERT_EQ(guest_cycle_profile_write_csv(f, 600, 599, &rows, &weights), 1);
  std::fclose(f);
  EXPECT_EQ(rows, 0u);
  EXPECT_EQ(weights, 0u);
  EXPECT_EQ(read_text(t.file("none.csv")), "seq,cycle,frame,weight,phase,flags,block,fn,ra,native,disp\n");
  EXPECT_EQ(guest_cycle_profile_write_csv(nullptr, 0, 1000, nullptr, nullptr), 0);
}

// The prefix picks the base, so "010" is octal 8. Unset or empty text, trailing characters, a
// minus sign or a value beyond 32 bits give the default 4096, while "0" is accepted and turns
// sampling off.
TEST_F(CycleProfile, PeriodComesFromTheSwitchInAnyBase) {
  const struct {
    const char *value;
    uint32_t period;
  } cases[] = {{nullptr, 4096}, {"", 4096},    {"0x1000", 4096}, {"8192", 8192},       {"010", 8},
               {"0", 0},        {"12x", 4096}, {"-5", 4096},     {"0x100000000", 4096}};
  for (const auto &c : cases) {
    ScopedSwitch period(PSX_SW_GCP_PERIOD, c.value);
    EXPECT_EQ(guest_cycle_profile_install(), c.period) << (c.value ? c.value : "(unset)");
  }
  // Period 0: the scheduler takes no samples.
  ScopedSwitch off(PSX_SW_GCP_PERIOD, "0");
  const uint64_t before = guest_cycle_profile_total();
  // Registering the context reads the switch again, so the override has to be in place before this
  // call.
  EXPECT_EQ(debug_server_set_cpu(&cpu), 0u);
  // Two steps are needed: the first service may do no more than set the sample point, so one step
  // would show no sample even with profiling on.
  psx_advance_cycles(4096 * 8);
  psx_advance_cycles(4096 * 8);
  EXPECT_EQ(guest_cycle_profile_total(), before);
  // The registered context belongs to this fixture, so it is withdrawn before the fixture goes
  // away.
  debug_server_set_cpu(nullptr);
}
