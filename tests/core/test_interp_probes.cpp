// Boundary diagnostics: the crossing probe's watch list (from its switch or set),
// its per-frame counts, rings and report, and its armed trip; the per-frame site
// counters; and the trace-range parser with its refusals.
#include <string>

#include "runtime/core/interp_probes.h"
#include "runtime/core/machine.h"
#include "tests/core/fixtures/core_fixture.h"

// Drives the crossing probe, the site counters and the range parser directly and checks what comes
// back: counts, report text and process exits. The probe, its watch list and the frame number are
// state that outlives a test, so the fixture resets them on both sides. Counts are grouped by the
// frame number, which the tests set by hand before making crossings or counting a site. The parser
// needs none of that state and runs from a table of texts, capacities and expected results.
class Probes : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    interp_probes_reset();
    psx_machine_frame_set(0);
  }
  void TearDown() override {
    interp_probes_reset();  // nothing stays armed or set for the next test
    psx_machine_frame_set(0);
    CoreTest::TearDown();
  }
  // Notes n crossings of kind 0 in whichever frame is set, from one fixed source. The registers
  // are taken from cpu at the time of the note, so a test that checks them sets them first.
  void crossings(int n, uint32_t target = 0x8001A954) {
    for (int i = 0; i < n; i++) interp_probes_xprobe_call_note(&cpu, target, 0x80010000, 0);
  }
};

TEST_F(Probes, WatchListComesFromItsSwitchOrIsSet) {
  ScopedSwitch watch(PSX_SW_XPROBE_WATCH, "0x8001A954, 0x80046264");
  // No set call comes before this query, so the list can come from the switch alone.
  EXPECT_EQ(interp_probes_xprobe_watch(0x0001A954), 1) << "any segment";
  EXPECT_EQ(interp_probes_xprobe_watch_count(), 2);
  uint32_t a = 0;
  // Index 1 is the second and last entry. It comes back without its segment bits: 0x80046264 is
  // read as 0x00046264. Indexes 2 and -1 lie outside the list and return 0.
  EXPECT_EQ(interp_probes_xprobe_watch_get(1, &a), 1);
  EXPECT_EQ(a, 0x00046264u);
  EXPECT_EQ(interp_probes_xprobe_watch_get(2, &a), 0);
  EXPECT_EQ(interp_probes_xprobe_watch_get(-1, &a), 0);
  std::string many;
  // The entries are decimal and end in semicolons ("4096;4100;..."), so this also covers a second
  // number base and a second separator.
  for (int i = 0; i < 33; i++) many += std::to_string(0x1000 + 4 * i) + ";";
  interp_probes_xprobe_watch_set(many.c_str());
  EXPECT_EQ(interp_probes_xprobe_watch_count(), 32) << "a 33rd entry is ignored";
  // 0x100, 010 and 12 make the three entries; 0x200 stands after the word that stops parsing and
  // is not reached.
  interp_probes_xprobe_watch_set("0x100\t010 12 junk 0x200");
  EXPECT_EQ(interp_probes_xprobe_watch_count(), 3) << "parsing stops at the first non-number";
  EXPECT_EQ(interp_probes_xprobe_watch(8), 1) << "010 is octal";
  // The switch is still in force here, so a list filled from it again would make the last check
  // return 1.
  interp_probes_xprobe_watch_set(nullptr);
  EXPECT_EQ(interp_probes_xprobe_watch_count(), 0);
  EXPECT_EQ(interp_probes_xprobe_watch(0x8001A954), 0) << "the environment the switch is not read again";
}

TEST_F(Probes, CrossingsAreCountedPerFrameAndReported) {
  interp_probes_xprobe_watch_set("0x8001A954 0x80046264");
  EXPECT_EQ(interp_probes_xprobe_call_note(&cpu, 0x80012345, 0x80010000, 0), 0) << "not watched";
  // Different values in a0 and v0 show which register a note kept: kind 0 reports 0xA0, kind 1
  // reports 0xB0.
  cpu.gpr[4] = 0xA0;
  cpu.gpr[2] = 0xB0;
  // Frame 3 gets three crossings, two of them to 0x8001A954, hence "cr":3 and "a954":2 in its
  // summary. Frame 4 gets one.
  psx_machine_frame_set(3);
  crossings(2);
  interp_probes_xprobe_call_note(&cpu, 0x80046264, 0x80010010, 1);
  psx_machine_frame_set(4);
  crossings(1);
  char json[65536];
  // The return value is the length of the text. The buffer is filled before the string copies it,
  // because arguments are evaluated before the constructor runs.
  std::string text(json, (size_t)interp_probes_xprobe_json(json, sizeof json));
  EXPECT_EQ(text.rfind("{\"tripped\":0,\"trip_frame\":4,", 0), 0u) << text;
  EXPECT_NE(text.find("\"summary\":[{\"f\":3,\"cr\":3,\"a954\":2,\"dmax\":0,"), std::string::npos) << text;
  EXPECT_NE(text.find("{\"f\":4,\"cr\":1,\"a954\":1,"), std::string::npos)
      << "the running frame, pushed for the report";
  EXPECT_NE(text.find("\"op\":\"RES\",\"site\":21,\"src\":\"0x80010010\",\"tgt\":\"0x80046264\",\"ds\":\"0x000000B0\""),
            std::string::npos)
      << "kind 1 keeps v0: " << text;
  EXPECT_NE(text.find("\"ds\":\"0x000000A0\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"detail\":[{\"f\":3,"), std::string::npos) << "from before the running frame: " << text;
  EXPECT_NE(text.find("\"ist\":\"0x0\",\"imk\":\"0x0\""), std::string::npos) << text;
  // A small buffer ends the lists early but keeps the text terminated.
  char small[300];
  const int n = interp_probes_xprobe_json(small, sizeof small);
  EXPECT_LT(n, (int)sizeof small);
  EXPECT_EQ(std::string(small).size(), (size_t)n);
}

TEST_F(Probes, ArmedFrameThresholdTripsOnTheCrossingAfterIt) {
  interp_probes_xprobe_watch_set("0x8001A954");
  ScopedSwitch trip(PSX_SW_XPROBE_FRAME_TRIP, "100");
  ScopedSwitch warmup(PSX_SW_XPROBE_WARMUP, "2");
  // 150 crossings are over the threshold of 100, but frame 1 is below the warmup of 2.
  psx_machine_frame_set(1);  // before the warmup frame nothing trips
  crossings(150);
  psx_machine_frame_set(2);
  // Exactly 100 crossings do not trip; the count has to pass the threshold, so the 101st does.
  crossings(100);
  char json[512];
  EXPECT_NE(std::string(json, (size_t)interp_probes_xprobe_json(json, sizeof json)).find("\"frame_trip\":100"),
            std::string::npos);
  // The crossing runs in a child process, so the exit does not end the test and this process's
  // count stays at 100.
  EXPECT_EXIT(crossings(1), testing::ExitedWithCode(1),
              "xprobe: interp<->compiled boundary onset trip \\(per-frame crossings/host-stack over armed threshold");
  // Armed by command: a host stack threshold every crossing passes. The main thread's stack
  // top is only known to the page, so the crossing is made from below 8 KiB of locals.
  interp_probes_xprobe_arm(0, 1, 0);
  EXPECT_EXIT(
      {
        volatile char deep[8192];
        deep[0] = 1;
        deep[sizeof deep - 1] = 1;
        crossings(deep[0]);
      },
      testing::ExitedWithCode(1), "xprobe: interp<->compiled boundary onset trip");
}

TEST_F(Probes, SiteCountersKeepFramesAndTheirMaximum) {
  // The joint report at the end prints this counter as dispatch_80046264.
  PsxSiteCounter &c = g_sites.dd264;
  c.reset();
  char json[1024];
  EXPECT_EQ(std::string(json, (size_t)interp_probes_site_json(json, sizeof json, "s", &c)),
            "\"s\":{\"max_per_frame\":0,\"cur_frame\":-1,\"cur_count\":0,\"history\":[]}");
  // Frame 7 is counted twice and frame 9 once. The first count in frame 9 starts cur_count again
  // at 1, while frame 7 stays in the history and its 2 remains the maximum.
  psx_machine_frame_set(7);
  interp_probes_site_count(&c);
  interp_probes_site_count(&c);
  psx_machine_frame_set(9);
  interp_probes_site_count(&c);
  EXPECT_EQ(c.cur_frame, 9u);
  EXPECT_EQ(c.cur_count, 1u);
  EXPECT_EQ(c.max_per_frame, 2u);
  std::string text(json, (size_t)interp_probes_site_json(json, sizeof json, "s", &c));
  EXPECT_EQ(text.rfind("\"s\":{\"max_per_frame\":2,\"cur_frame\":9,\"cur_count\":1,\"history\":[{\"f\":7,\"n\":2,", 0),
            0u)
      << text;
  // Forty more frames with one count each overfill the history but leave the maximum at 2.
  for (uint32_t f = 10; f < 50; f++) {
    psx_machine_frame_set(f);
    interp_probes_site_count(&c);
  }
  EXPECT_EQ(c.history.kept(), 32u) << "the newest 32 frames";
  std::string all(json, (size_t)interp_probes_re954_json(json, sizeof json));
  EXPECT_EQ(all.rfind("\"reentry_interp_8001A954\":{", 0), 0u) << all;
  EXPECT_NE(all.find("},\"dispatch_8001A954\":{"), std::string::npos) << all;
  EXPECT_NE(all.find("},\"dispatch_80046264\":{\"max_per_frame\":2,\"cur_frame\":49"), std::string::npos) << all;
}

// A result of zero or more is the number of ranges parsed. -1 refuses a malformed text or a
// negative capacity, and -2 a text with more ranges than max.
struct RangeCase {
  const char *text;
  int max, result;
  const char *why;  // part of the refusal's reason
};

class TraceRanges : public ::testing::TestWithParam<RangeCase> {};

TEST_P(TraceRanges, ParseOrRefuseWithAReason) {
  const RangeCase &c = GetParam();
  // The array has four places, so no case may give a max above 4.
  PsxTraceRange items[4] = {};
  const char *why = nullptr;
  EXPECT_EQ(interp_probes_parse_trace_ranges(c.text, items, c.max, &why), c.result) << c.text;
  if (c.result < 0) {
    // This has to be an ASSERT: building a std::string from a null pointer in the next check would
    // be undefined.
    ASSERT_NE(why, nullptr);
    EXPECT_NE(std::string(why).find(c.why), std::string::npos) << why;
  } else {
    EXPECT_EQ(why, nullptr);
  }
}

// An empty or blank text is a valid list of no ranges, yet a semicolon with nothing after it is
// refused. 0x80000100,0x100 is refused although both name the same physical address.
INSTANTIATE_TEST_SUITE_P(
    Cases, TraceRanges,
    ::testing::Values(RangeCase{"0x100,0x200;0x300,0x400", 4, 2, ""}, RangeCase{" 0x100 , 0x200 ; 768,1024 ", 4, 2, ""},
                      RangeCase{"", 4, 0, ""}, RangeCase{"  \t ", 4, 0, ""}, RangeCase{"0x200,0x100", 4, -1, "below"},
                      RangeCase{"0x80000100,0x100", 4, -1, "below"}, RangeCase{"1,2;3,4;5,6", 2, -2, "room"},
                      RangeCase{"0x100,0x200;", 4, -1, "missing"}, RangeCase{"-1,5", 4, -1, "sign"},
                      RangeCase{"0x100 0x200", 4, -1, "comma"}, RangeCase{"1,2,3", 4, -1, "semicolon"},
                      RangeCase{"0x100000000,0x100000001", 4, -1, "32 bits"}, RangeCase{"1,", 4, -1, "missing"},
                      RangeCase{"1,2", -1, -1, "negative"}));

TEST(TraceRangesStored, ItemsAreMaskedToPhysical) {
  PsxTraceRange items[2] = {};
  ASSERT_EQ(interp_probes_parse_trace_ranges("0x80010000,0x80020000", items, 2), 1);
  EXPECT_EQ(items[0].lo, 0x10000u);
  EXPECT_EQ(items[0].hi, 0x20000u);
  // A null text is refused, unlike an empty one, and so is a null array.
  EXPECT_EQ(interp_probes_parse_trace_ranges(nullptr, items, 2), -1);
  EXPECT_EQ(interp_probes_parse_trace_ranges("1,2", nullptr, 2), -1);
}
