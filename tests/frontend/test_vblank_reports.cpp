// The VBlank callback's diagnostics on a fake clock: the interval and bench-window texts
// and their refusals, the frame report's off values, the cadence line once an interval,
// the frame-rate readout once a second, and the load-transition and stack-profile rings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/frontend/fps_telemetry.h"
#include "runtime/frontend/host_toggles.h"
#include "runtime/frontend/present.h"
#include "runtime/frontend/vblank_reports.h"
#include "runtime/platform/sdl/plat_sdl_window.h"
#include "tests/support/test_support.h"

namespace {

// Each test switches on a report through scoped switches, drives whole VBlank callbacks against a
// clock that moves only when told to, and compares the exact text or ring contents that result.
// The fixture installs that clock and clears the module's state around each test, and its helpers
// advance time by 20 ms a frame, a steady 50 Hz, so expected rates and line counts follow from
// frame numbers alone. The clock keeps running between captures within a test, so consecutive
// frame ranges form one continuous session unless the test resets the reports in between. The two
// ring tests bypass the clock and call their recording functions directly.
uint64_t g_now_ns = 0;
uint64_t fake_now() { return g_now_ns; }

int count(const std::string &text, const std::string &what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

class VblankReports : public testing::Test {
 protected:
  void SetUp() override {
    g_now_ns = 1000000000ull;
    vblank_reports_set_clock(fake_now);
    vblank_reports_reset();
    host_toggles_reset();
  }
  // The reports, their clock and the switches outlive the fixture object, so they are cleared here
  // as well for tests of other fixtures in the same program.
  void TearDown() override {
    vblank_reports_reset();
    vblank_reports_set_clock(nullptr);
    host_toggles_reset();
  }
  // Frames first..last, each one 20 ms after the one before, as whole callbacks.
  static void run(uint64_t first, uint64_t last) {
    // Time moves before the tick, so frame 1 is seen at 1.020 s and frame 51 exactly one second
    // later. Tests that expect N intervals therefore run 50 * N + 1 frames.
    for (uint64_t f = first; f <= last; f++) {
      RuntimePerfFrameScope scope;
      g_now_ns += 20000000;
      vblank_reports_tick(f);
    }
  }
  struct Output {
    std::string out, err;
  };
  // GoogleTest permits one active capture per stream, so both are ended here before returning and
  // calls cannot be nested.
  static Output capture(uint64_t first, uint64_t last) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    run(first, last);
    Output o;
    o.out = testing::internal::GetCapturedStdout();
    o.err = testing::internal::GetCapturedStderr();
    return o;
  }
};

TEST_F(VblankReports, PerfIntervalTexts) {
  // Numbers outside the range are limited without a refusal, 100 up to 250 and 700000 down to
  // 600000, while trailing letters refuse the whole text and leave 5000 in force.
  struct Case {
    const char *text;
    const char *interval;
    bool refused;
  } cases[] = {
      {"100", "interval=250 ms", false},   {"10x", "interval=5000 ms", true}, {"700000", "interval=600000 ms", false},
      {"1000", "interval=1000 ms", false}, {"", "interval=5000 ms", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    // SetUp runs once for the whole test, so each row needs its own reset to start again at a
    // first callback.
    vblank_reports_reset();
    ScopedSwitch on(PSX_SW_RUNTIME_PERF_DIAG, "1");
    ScopedSwitch ms(PSX_SW_RUNTIME_PERF_DIAG_MS, c.text);
    const Output o = capture(1, 1);
    EXPECT_NE(o.out.find(c.interval), std::string::npos) << o.out;
    const std::string refusal = std::string("psxvarn: ignoring invalid PSX_RUNTIME_PERF_DIAG_MS='") + c.text + "'\n";
    // A refused row must have the refusal as its entire stderr, so a repeated or additional
    // message fails it.
    EXPECT_EQ(o.err == refusal, c.refused) << o.err;
  }
}

// The first interval only takes the baseline; then one line per interval.
TEST_F(VblankReports, CadenceLineOncePerInterval) {
  ScopedSwitch on(PSX_SW_RUNTIME_PERF_DIAG, "1");
  ScopedSwitch ms(PSX_SW_RUNTIME_PERF_DIAG_MS, "1000");
  const Output o = capture(1, 151);  // 3 s after the first callback
  EXPECT_EQ(count(o.out, "psxvarn: runtime cadence: "), 2) << o.out;
  EXPECT_NE(o.out.find("guest=50.00 Hz"), std::string::npos) << o.out;
}

TEST_F(VblankReports, BenchWindow) {
  ScopedSwitch on(PSX_SW_RUNTIME_PERF_DIAG, "1");
  {
    ScopedSwitch window(PSX_SW_BENCH_WINDOW, "100:50");
    const Output o = capture(1, 300);
    EXPECT_NE(o.err.find("psxvarn: ignoring invalid PSX_BENCH_WINDOW='100:50' (expected start:end, start >= 1, end > "
                         "start)\n"),
              std::string::npos);
    EXPECT_EQ(count(o.out, "[BENCH]"), 0);
  }
  // In order: a start below 1, no colon, no numbers, an end equal to the start, and a negative
  // end.
  for (const char *bad : {"0:10", "5", "a:b", "5:5", "3:-1"}) {
    vblank_reports_reset();
    ScopedSwitch window(PSX_SW_BENCH_WINDOW, bad);
    const Output o = capture(1, 20);
    EXPECT_NE(o.err.find("ignoring invalid PSX_BENCH_WINDOW"), std::string::npos) << bad;
  }
  vblank_reports_reset();
  ScopedSwitch window(PSX_SW_BENCH_WINDOW, "100:200");
  // Stops one frame short of the end. No reset follows, so the open window carries over into the
  // next capture, where frame 200 closes it and the frames up to 400 must not report it again.
  Output o = capture(1, 199);
  EXPECT_NE(o.out.find(", bench=100:200\n"), std::string::npos) << o.out;
  EXPECT_EQ(count(o.out, "[BENCH]"), 0);
  o = capture(200, 400);
  EXPECT_EQ(count(o.out, "[BENCH]"), 1);
  // 100 frames of 20 ms each; the scope ends each callback at once, so all of it is guest work.
  EXPECT_NE(o.out.find("[BENCH] window=100:200 frames=100 wall_ms=2000.000 guest_work_ms=2000.000 pacer_ms=0.000"),
            std::string::npos)
      << o.out;
}

TEST_F(VblankReports, FrameReport) {
  for (const char *off : {"0", "-5"}) {
    vblank_reports_reset();
    ScopedSwitch report(PSX_SW_FRAME_REPORT_MS, off);
    // The 200 callbacks span almost 4 s, so a value wrongly taken as an interval would have time
    // to print.
    EXPECT_EQ(capture(1, 200).out, "") << off;
  }
  vblank_reports_reset();
  ScopedSwitch report(PSX_SW_FRAME_REPORT_MS, "1000");
  const Output o = capture(1, 101);  // 2 s at 50 frames a second
  EXPECT_EQ(count(o.out, "psxvarn: frame report every 1000 ms\n"), 1);
  EXPECT_EQ(count(o.out, "psxvarn: frames="), 2) << o.out;
  // The first callback starts the timing, so the line due 1000 ms later comes at frame 51: 51
  // frames seen, but 50 periods of 20 ms between them, hence 50.0 fps. The second line falls on
  // frame 101.
  EXPECT_NE(o.out.find("psxvarn: frames=51 elapsed_ms=1000 fps=50.0 avg_fps=50.0 emu_busy=100.0%"), std::string::npos)
      << o.out;
}

TEST_F(VblankReports, FpsReadoutOnceASecond) {
  ScopedSwitch fps(PSX_SW_FPS_TELEMETRY, "1");
  const Output o = capture(1, 101);
  EXPECT_EQ(count(o.err, "[FPS] game: 50.0 fps"), 2) << o.err;
}

// Windowed, the readout goes into the title after the title it found, and switching it
// off gives that title back.
TEST_F(VblankReports, FpsReadoutInTheWindowTitle) {
  const char *d = std::getenv("DISPLAY");
  if (!d || !*d) GTEST_SKIP() << "no X display (the test command runs these under xvfb-run)";
  ASSERT_EQ(present_open(true), 1);
  SDL_Window *window = present_window();
  // The title has to be set before the first readout, because the readout keeps the title it finds
  // and restores that one at the end.
  ASSERT_TRUE(plat_sdl_set_window_title(window, "Game title"));
  ScopedSwitch fps(PSX_SW_FPS_TELEMETRY, "1");
  // Frames 1 to 51 span exactly one second, just enough for the first readout; frames 52 to 101
  // bring the second.
  capture(1, 51);
  const std::string title = plat_sdl_get_window_title(window);
  EXPECT_EQ(title.rfind("Game title  [Game 50 fps ", 0), 0u) << title;
  EXPECT_EQ(title.back(), ']') << title;
  capture(52, 101);
  EXPECT_EQ(std::string(plat_sdl_get_window_title(window)).rfind("Game title  [Game 50 fps ", 0), 0u)
      << "the readout replaces the last one";
  fps_telemetry_toggle();
  EXPECT_EQ(std::string(plat_sdl_get_window_title(window)), "Game title");
  present_close();
}

TEST_F(VblankReports, LoadTransitionsOnChangesOnly) {
  vblank_reports_load_transition(1, false, false, false, 0);
  EXPECT_EQ(load_transition_total(), 0u) << "the same as the start";
  vblank_reports_load_transition(2, true, false, false, 0);
  vblank_reports_load_transition(3, true, false, false, 0);
  vblank_reports_load_transition(4, true, true, true, 70000);
  ASSERT_EQ(load_transition_total(), 2u);
  LoadTransition t = {};
  // Entries are numbered from 0 in order of recording, so entry 1 is the change at frame 4 and
  // entry 2, equal to the total, does not exist yet.
  ASSERT_EQ(load_transition_get(1, &t), 1);
  EXPECT_EQ(t.frame, 4u);
  EXPECT_EQ(t.run, 65535) << "limited";
  EXPECT_EQ(t.loading, 1);
  EXPECT_EQ(t.turbo, 1);
  EXPECT_EQ(load_transition_get(2, &t), 0);
  // The alternating flag makes every call a change, including the first, which differs from the
  // state left by frame 4: 2 + 600 = 602.
  for (uint32_t f = 0; f < 600; f++) vblank_reports_load_transition(10 + f, f & 1, false, false, 0);
  EXPECT_EQ(load_transition_total(), 602u);
  EXPECT_EQ(load_transition_get(602 - 513, &t), 0) << "only the newest 512 are kept";
  ASSERT_EQ(load_transition_get(602 - 512, &t), 1);
  // Entry 602 - 512 = 90 is the oldest one left. Two entries came before the loop, so it was
  // written at f = 88, with frame 10 + 88 = 98.
  EXPECT_EQ(t.frame, 10u + 600 - 512);
}

TEST_F(VblankReports, StackProfileEvery128thFrame) {
  for (uint32_t f = 1; f <= 300; f++) vblank_reports_stack_note(f);
  // The current reading follows every call, not just the sampled frames: 300 is no multiple of
  // 128, and only 128 and 256 enter the samples.
  EXPECT_EQ(g_stack_frame_now, 300u);
  EXPECT_GT(g_stack_used_now_kb, 0u);
  EXPECT_GE(g_stack_used_max_kb, g_stack_used_now_kb);
  char buf[512];
  const int n = stack_profile_json(buf, sizeof buf);
  EXPECT_EQ(n, (int)std::strlen(buf));
  const std::string json = buf;
  EXPECT_EQ(json.rfind("{\"now\":{\"f\":300,\"kb\":", 0), 0u) << json;
  EXPECT_NE(json.find(",\"stride\":128,\"count\":2,\"samples\":[{\"f\":128,\"kb\":"), std::string::npos) << json;
  EXPECT_NE(json.find("},{\"f\":256,\"kb\":"), std::string::npos) << json;
  EXPECT_EQ(json.substr(json.size() - 3), "}]}") << json;
  // A buffer too small for every sample still holds a whole object.
  char small[100];
  // Samples that do not fit are left out whole and the closing brackets still get their room, so
  // the text stays terminated and complete.
  stack_profile_json(small, sizeof small);
  const std::string cut = small;
  EXPECT_EQ(cut.substr(cut.size() - 2), "]}") << cut;
  EXPECT_EQ(cut.find("\"f\":256"), std::string::npos) << cut;
}

}  // namespace
