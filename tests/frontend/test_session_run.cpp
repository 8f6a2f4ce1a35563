// The session's run and end as the program does them: the exit trace's format, the traces
// the developer switches arm, and whole runs of the program, headless and in a hidden
// window on the virtual X server.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "runtime/core/machine.h"
#include "runtime/debug/device_trace.h"
#include "runtime/debug/fntrace.h"
#include "runtime/debug/parity_trace.h"
#include "runtime/frontend/headless_boot.h"
#include "runtime/frontend/session.h"
#include "runtime/frontend/session_run.h"
#include "runtime/support/psx_switch.h"
#include "tests/frontend/program_tree.h"
#include "tests/support/test_support.h"

static std::string read_text(const std::string &path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

static uint32_t words_at(uint32_t) { return 0x12345678u; }

TEST(ExitTrace, EmptyTailAndFortyStackWords) {
  TempDir t;
  fntrace_clear();
  CPUState cpu = {};
  cpu.pc = 0;
  cpu.gpr[31] = 0x80010010u;
  cpu.gpr[29] = 0x801FFF02u;  // not word-aligned: the stack is read from 0x801FFF00
  cpu.read_word = words_at;
  ASSERT_TRUE(session_run_write_exit_trace(&cpu, t.file("trace.json").c_str()));
  const std::string text = read_text(t.file("trace.json"));
  EXPECT_EQ(text.rfind("{\n  \"final_pc\": \"0x00000000\",\n  \"final_ra\": \"0x80010010\",\n  \"final_sp\": "
                       "\"0x801FFF02\",\n  \"fntrace_seq\": 0,\n  \"tail\": [\n  ],\n  \"stack\": [\n",
                       0),
            0u)
      << text;
  EXPECT_EQ(occurrences(text, "{\"addr\":"), 40u);
  EXPECT_NE(text.find("    {\"addr\":\"0x801FFEC0\",\"val\":\"0x12345678\"},\n"), std::string::npos) << text;
  EXPECT_NE(text.find("    {\"addr\":\"0x801FFF5C\",\"val\":\"0x12345678\"}\n  ]\n}\n"), std::string::npos) << text;
  EXPECT_FALSE(session_run_write_exit_trace(&cpu, t.file("missing/trace.json").c_str()));
}

// With every dispatch logged, the tail keeps the last 128 records, oldest first.
TEST(ExitTrace, TailOfTheLast128Dispatches) {
  TempDir t;
  psx_switch_override(PSX_SW_FNTRACE_ALL, "1");
  static CPUState cpu;
  psx_test_boot_sample(&cpu, psx_test_sample_disc());
  fntrace_read_switches();
  fntrace_clear();  // the count is this run's alone, whatever ran before in the process
  ASSERT_EQ(headless_run_frames(&cpu, 30), 30u);
  psx_switch_restore(PSX_SW_FNTRACE_ALL);
  fntrace_read_switches();
  const uint64_t seq = fntrace_total();
  ASSERT_GT(seq, 128u);
  ASSERT_TRUE(session_run_write_exit_trace(&cpu, t.file("trace.json").c_str()));
  const std::string text = read_text(t.file("trace.json"));
  EXPECT_EQ(occurrences(text, "{\"seq\":"), 128u);
  EXPECT_NE(text.find("\"fntrace_seq\": " + std::to_string(seq) + ",\n"), std::string::npos);
  EXPECT_NE(text.find("    {\"seq\":" + std::to_string(seq - 128) + ",\"frame\":"), std::string::npos);
  const size_t last = text.find("    {\"seq\":" + std::to_string(seq - 1) + ",");
  ASSERT_NE(last, std::string::npos);
  // The last record's line ends the tail without a comma.
  EXPECT_EQ(text.find("}\n  ],\n  \"stack\"", last), text.find('\n', last) - 1) << text.substr(last, 200);
  session_release_cpu();
}

TEST(SessionTraces, NumbersInAnyBaseAndTheWatchList) {
  const struct {
    const char *tcb, *watch;
    uint32_t tcb_value;
    int watched;
  } cases[] = {
      {"0x10", nullptr, 16, 6},
      {"", "0x80000010,,0x80000020", 0xA000E35Cu, 2},
      {"020", "1,2,3,4,5,6,7", 16, 6},
      {"1000", ",", 1000, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.tcb);
    psx_switch_override(PSX_SW_PARITY_TRACE, "1");
    psx_switch_override(PSX_SW_PARITY_TCB, c.tcb);
    psx_switch_override(PSX_SW_PARITY_WATCH, c.watch);
    EXPECT_EQ(session_run_env_number_or_default(PSX_SW_PARITY_TCB, 0xA000E35Cu), c.tcb_value);
    testing::internal::CaptureStdout();
    session_arm_traces();
    const std::string said = testing::internal::GetCapturedStdout();
    char line[96];
    std::snprintf(line, sizeof line, "psxvarn: parity trace ARMED tcb=0x%08X trigger=0x800CD3F8 (%d watch)\n",
                  c.tcb_value, c.watched);
    EXPECT_NE(said.find(line), std::string::npos) << said;
    EXPECT_NE(said.find("psxvarn: device-event trace ARMED\n"), std::string::npos) << said;
    EXPECT_TRUE(parity_trace_is_armed());
    EXPECT_TRUE(device_trace_is_armed());
  }
  for (PsxSwitch s : {PSX_SW_PARITY_TRACE, PSX_SW_PARITY_TCB, PSX_SW_PARITY_WATCH}) psx_switch_restore(s);
  parity_trace_arm(0);
  device_trace_arm(0);
  testing::internal::CaptureStdout();
  session_arm_traces();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// The program in a hidden window: it reports its cadence, presents its frames and ends
// the run at the limit with the same picture a headless run writes.
TEST(SessionRun, ProgramInAHiddenWindowWritesTheHeadlessPicture) {
  PSX_TEST_NEED_DISPLAY();
  ProgramTree tree;
  tree.write_game_toml({{psx_test_sample_disc()}});
  std::string headless, windowed;
  ASSERT_EQ(tree.run({"--headless"}, &headless, {"PSX_FRAME_LIMIT=30", "PSX_FRAME_PNG=" + tree.file("h.png")}), 0)
      << headless;
  EXPECT_NE(headless.find("psxvarn: headless frontend enabled\n"), std::string::npos) << headless;
  EXPECT_EQ(headless.find("present cadence"), std::string::npos) << headless;
  ASSERT_EQ(tree.run({"--hidden-window", "--window-title", "Cube"}, &windowed,
                     {"PSX_FRAME_LIMIT=30", "PSX_FRAME_PNG=" + tree.file("w.png")}),
            0)
      << windowed;
  EXPECT_TRUE(appear_in_order(
      windowed, {"psxvarn: host refresh unknown; keeping 59.94 Hz pacing\n",
                 "psxvarn: present cadence: wall-clock pacer (16.6834 ms/frame); driver vsync "
                 "off (host refresh unknown)\n",
                 "psxvarn runtime: executing from PC=0xBFC00000\n", "psxvarn: ran Pellacort for 30 frames"}));
  EXPECT_EQ(windowed.find("headless frontend"), std::string::npos) << windowed;
  EXPECT_EQ(read_text(tree.file("h.png")), read_text(tree.file("w.png")));
  // A run that ends at its limit is not a guest's end: no exit trace.
  EXPECT_FALSE(std::filesystem::exists(tree.file("psx_cps_exit_trace.json")));
}

// The program validating OpenGL without showing anything: its hidden context comes up,
// the run reaches its limit unpaced and unpresented, and the picture is written.
TEST(SessionRun, ProgramHeadlessOpenGLValidatesItsContext) {
  PSX_TEST_NEED_DISPLAY();
  ProgramTree tree;
  tree.write_game_toml({{psx_test_sample_disc()}});
  std::string said;
  ASSERT_EQ(tree.run({"--headless-opengl"}, &said, {"PSX_FRAME_LIMIT=30", "PSX_FRAME_PNG=" + tree.file("g.png")}), 0)
      << said;
  EXPECT_TRUE(appear_in_order(said, {"psxvarn: hidden OpenGL headless enabled (backend=opengl hidden=1 audio=0 "
                                     "controllers=0)\n",
                                     "psxvarn: ran Pellacort for 30 frames"}))
      << said;
  EXPECT_EQ(said.find("headless frontend enabled"), std::string::npos) << said;
  EXPECT_EQ(said.find("present cadence"), std::string::npos) << said;
  EXPECT_TRUE(std::filesystem::exists(tree.file("g.png")));
}
