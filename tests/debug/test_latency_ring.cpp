// Frame latency ring and GPU timeline: the statistics' percentiles, the summary and dump
// texts around missing marks, and the timeline's freeze and window.
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "runtime/support/diag_stamp.h"
#include "runtime/support/gpu_timeline.h"
#include "runtime/support/latency_ring.h"
#include "tests/support/test_support.h"

// The statistics function is checked on plain sample arrays first. The ring test then opens three
// frames with different marks missing and compares how many samples each statistic gets, using
// summary and stat_n, before matching the whole dump against a pattern. That test depends on the
// ring being untouched when it starts, so frames opened earlier in the process would break its
// first assertion. The timeline test works from a base total instead, and its stamps come from
// registered sources.
TEST(LatencyRing, PercentilesTakeTheSampleAtTheirIndex) {
  struct Case {
    std::vector<double> samples;
    double mean, min, max, p50, p95;
  };
  std::vector<double> hundred;
  for (int i = 100; i >= 1; i--) hundred.push_back(i);
  // The expected percentiles sit at index n * p, cut to a whole number, of the sorted samples. For
  // 100 samples that is index 50 and 95, values 51 and 96; for two, both land on index 1, the
  // larger. No samples give zeros.
  const Case cases[] = {
      {{}, 0, 0, 0, 0, 0},
      {{10.0, 20.0}, 15.0, 10.0, 20.0, 20.0, 20.0},
      {{20.0, 10.0}, 15.0, 10.0, 20.0, 20.0, 20.0},
      {{7.0}, 7.0, 7.0, 7.0, 7.0, 7.0},
      {{5, 1, 4, 2, 3}, 3.0, 1.0, 5.0, 3.0, 5.0},
      {hundred, 50.5, 1.0, 100.0, 51.0, 96.0},
  };
  for (const Case &c : cases) {
    // latency_stats takes a pointer to mutable data, so it gets a copy and the case stays as
    // written.
    std::vector<double> s = c.samples;
    const LatencyStats st = latency_stats(s.data(), (int)s.size());
    EXPECT_EQ(st.n, (int)c.samples.size());
    EXPECT_DOUBLE_EQ(st.mean, c.mean);
    EXPECT_DOUBLE_EQ(st.min, c.min);
    EXPECT_DOUBLE_EQ(st.max, c.max);
    EXPECT_DOUBLE_EQ(st.p50, c.p50) << c.samples.size() << " samples";
    EXPECT_DOUBLE_EQ(st.p95, c.p95) << c.samples.size() << " samples";
  }
}

static std::string summary(int n) {
  char buf[2048];
  return std::string(buf, (size_t)latency_ring_summary_json(buf, sizeof buf, n));
}

// Returns -1 when the statistic is absent, which keeps that apart from one present with no
// samples. The pattern cannot cross a closing brace, so it stays within the named object, and it
// needs "n" to be the last field there.
static int stat_n(const std::string &text, const std::string &name) {
  std::smatch m;
  if (!std::regex_search(text, m, std::regex("\"" + name + "\":\\{[^}]*\"n\":(\\d+)\\}"))) return -1;
  return std::stoi(m[1]);
}

// The ring is process-wide: the first test to open frames sees it empty.
TEST(LatencyRing, SummaryAndDumpFollowTheStampedMarks) {
  ASSERT_EQ(latency_ring_total(), 0u);
  const std::string empty = summary(0);
  EXPECT_EQ(empty.rfind("{\"backend\":\"?\",\"present_mode\":1,\"frames\":0,", 0), 0u) << empty;
  for (const char *s : {"frame_period", "input_to_swap", "swap_block", "input_to_paced"})
    EXPECT_EQ(stat_n(empty, s), 0) << s;
  char dump[1024];
  EXPECT_EQ(std::string(dump, (size_t)latency_ring_dump_json(dump, sizeof dump, 0)), "[]");
  latency_ring_mark(LAT_PACED);  // no record yet: nothing happens

  latency_ring_set_backend("opengl-with-a-long-name");
  // A null name leaves the earlier one in place, which the summary below shows cut to 15
  // characters.
  latency_ring_set_backend(nullptr);
  latency_ring_set_present_mode(2);
  // Frame 0: every mark. Frame 1: the swap never returned. Frame 2: paced only.
  latency_ring_frame_begin();
  std::this_thread::sleep_for(std::chrono::microseconds(200));
  for (unsigned m : {LAT_PACED, LAT_SWAP_BEGIN, LAT_SWAP_END}) latency_ring_mark(m);
  latency_ring_frame_begin();
  latency_ring_mark(LAT_PACED);
  latency_ring_mark(LAT_SWAP_BEGIN);
  latency_ring_mark(7);  // not a mark
  latency_ring_frame_begin();
  latency_ring_restamp_input();
  latency_ring_mark(LAT_PACED);
  const std::string s = summary(0);
  EXPECT_EQ(s.rfind("{\"backend\":\"opengl-with-a-l\",\"present_mode\":2,\"frames\":3,", 0), 0u) << s;
  // A period needs two frames, so three frames give two.
  EXPECT_EQ(stat_n(s, "frame_period"), 2);
  // Frame 1 counts here without its swap's end, so this statistic needs only the swap's beginning;
  // frame 2 has neither mark.
  EXPECT_EQ(stat_n(s, "input_to_swap"), 2);
  EXPECT_EQ(stat_n(s, "swap_block"), 1);  // frame 1's swap never returned
  EXPECT_EQ(stat_n(s, "input_to_paced"), 3);
  EXPECT_EQ(stat_n(summary(1), "frame_period"), 1);  // frame 2 against frame 1
  EXPECT_EQ(stat_n(summary(1), "swap_block"), 0);

  const std::string d(dump, (size_t)latency_ring_dump_json(dump, sizeof dump, 0));
  std::smatch m;
  // A mark that was not stamped is written as -1.0, and frame 0's input as 0.0.
  ASSERT_TRUE(std::regex_match(
      d, m,
      std::regex(R"(\[\{"f":0,"input":0\.0,"paced":([0-9.]+),"swap_begin":[0-9.]+,"swap_end":[0-9.]+\},)"
                 R"(\{"f":1,"input":[0-9.]+,"paced":[0-9.]+,"swap_begin":[0-9.]+,"swap_end":-1\.0\},)"
                 R"(\{"f":2,"input":[0-9.]+,"paced":[0-9.]+,"swap_begin":-1\.0,"swap_end":-1\.0\}\])")))
      << d;
  EXPECT_GE(std::stod(m[1]), 200.0);  // paced after the 200 µs wait
  // A small buffer: entries stop while 128 bytes still remain, and the array is closed.
  char small[200];
  const std::string cut(small, (size_t)latency_ring_dump_json(small, sizeof small, 0));
  EXPECT_EQ(cut.rfind("[{\"f\":0,", 0), 0u) << cut;
  EXPECT_EQ(cut.back(), ']');
  // Entries stop once the text passes about 200 - 128 = 72 bytes, well before the third frame.
  EXPECT_EQ(cut.find("\"f\":2"), std::string::npos);
}

TEST(GpuTimeline, FrozenTimelineIgnoresNotesAndTheWindowEnds) {
  uint64_t cycle = 5000;
  uint32_t batch = 40, frame = 3;
  const PsxDiagSources src = {&cycle, &batch, &frame, nullptr, nullptr, nullptr, nullptr, nullptr};
  diag_set_sources(&src);
  const uint64_t base = gpu_timeline_total();
  // The second value is passed unsigned and read back signed, so 0xFFFFFFFF returns as -1.
  gpu_timeline_note(GPU_TL_FILL, 0x00100020, 0xFFFFFFFFu);
  gpu_timeline_set_frozen(1);
  // A note made while frozen takes no number, so base + 1 stays free for the first note after the
  // thaw.
  gpu_timeline_note(GPU_TL_VBLANK, 1, 0);
  EXPECT_EQ(gpu_timeline_total(), base + 1);
  gpu_timeline_set_frozen(0);
  GpuTimelineRecord r;
  ASSERT_EQ(gpu_timeline_get(base, &r), 1);
  EXPECT_EQ(r.cycle, 5000u);  // the committed count, without the batch
  EXPECT_EQ(r.frame, 3u);
  EXPECT_EQ(r.a, 0x00100020);
  EXPECT_EQ(r.b, -1);
  EXPECT_EQ(r.kind, GPU_TL_FILL);
  EXPECT_EQ(gpu_timeline_get(base + 1, &r), 0);
  // 32,768 more notes are exactly enough to push out the fill at base; the oldest left is the
  // loop's first, with value 0.
  for (int i = 0; i < 32768; i++) gpu_timeline_note(GPU_TL_VBLANK, (uint32_t)i, 0);
  EXPECT_EQ(gpu_timeline_get(base, &r), 0);
  ASSERT_EQ(gpu_timeline_get(base + 1, &r), 1);
  EXPECT_EQ(r.a, 0);
  // The sources point at this test's locals, so they are withdrawn before it returns.
  diag_set_sources(nullptr);
  const struct {
    unsigned kind;
    const char *name;
  } names[] = {{0, "?"}, {1, "vblank"}, {5, "ll_end"}, {8, "disp_capture"}, {9, "fill"}, {10, "?"}};
  for (const auto &n : names) EXPECT_STREQ(gpu_timeline_kind_name(n.kind), n.name);
}
