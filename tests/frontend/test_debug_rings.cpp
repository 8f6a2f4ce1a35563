// The debug commands that read the frontend's rings, through the readers the frontend
// registers at start-up: the present ring's window and path names, the load-transition
// edges oldest first, the stack profile, and the answer while nothing is registered.
#include <gtest/gtest.h>

#include <string>

#include "runtime/debug/debug_command.h"
#include "runtime/debug/debug_command_table.h"
#include "runtime/debug/handle_frontend_rings.h"
#include "runtime/frontend/debug_hooks.h"
#include "runtime/frontend/present_ring.h"
#include "runtime/frontend/vblank_reports.h"

namespace {

// Executes one command line, then takes the reply text it left, so every test can check a whole
// reply as a string.
std::string run(const std::string &line) {
  debug_command_execute(line.c_str());
  std::string reply;
  debug_reply_swap(&reply);
  return reply;
}

// Each test starts with the present ring and the VBlank reports reset and the frontend's readers
// registered, since the commands reach the rings only through those readers.
class DebugRings : public testing::Test {
 protected:
  void SetUp() override {
    present_ring_reset();
    vblank_reports_reset();
    debug_hooks_install();
  }
  // Withdraws the readers so that they do not stay registered for tests that run later in the same
  // process.
  void TearDown() override { handle_frontend_rings_set(nullptr); }
};

// The last argument of a commit comes back first after the path name: the wide commit of 320, 240,
// 428 reads as 428,320,240.
TEST_F(DebugRings, PresentRingWindowWithPathNames) {
  present_ring_commit(PRESENT_BLANK, 320, 240, 0);
  present_ring_commit(PRESENT_43, 320, 240, 320);
  present_ring_commit(PRESENT_WIDE, 320, 240, 428);
  present_ring_commit(PRESENT_NATIVE_43, 256, 224, 256);
  const std::string all = run("{\"id\":3,\"cmd\":\"present_ring\"}");
  // rfind with position 0 matches only at the start of the reply, so this pins the total and the
  // oldest event's number together.
  EXPECT_EQ(all.rfind("{\"id\":3,\"ok\":true,\"total\":4,\"events\":[[0,", 0), 0u) << all;
  EXPECT_NE(all.find(",\"blank\",0,320,240,"), std::string::npos) << all;
  EXPECT_NE(all.find(",\"canonical\",320,320,240,"), std::string::npos) << all;
  EXPECT_NE(all.find(",\"wide\",428,320,240,"), std::string::npos) << all;
  EXPECT_NE(all.find(",\"native43\",256,256,224,"), std::string::npos) << all;
  EXPECT_EQ(all.substr(all.size() - 3), "]}\n") << all;
  // n keeps the newest; out-of-range values are clamped to 1..4096.
  const std::string two = run("{\"id\":4,\"cmd\":\"present_ring\",\"n\":2}");
  // Four commits are numbered 0 to 3, so the newest two begin at 2 and event 1 must be absent.
  EXPECT_EQ(two.rfind("{\"id\":4,\"ok\":true,\"total\":4,\"events\":[[2,", 0), 0u) << two;
  EXPECT_EQ(two.find("[1,"), std::string::npos) << two;
  // -7 is raised to 1, which leaves event 3 alone.
  const std::string one = run("{\"id\":5,\"cmd\":\"present_ring\",\"n\":-7}");
  EXPECT_EQ(one.rfind("{\"id\":5,\"ok\":true,\"total\":4,\"events\":[[3,", 0), 0u) << one;
}

TEST_F(DebugRings, LoadTransitionsOldestFirst) {
  // The expected total and sequence numbers are counted from this reading, so the test does not
  // depend on the counter starting at zero.
  const uint64_t before = load_transition_total();
  vblank_reports_load_transition(100, true, true, false, 3);
  // A run of 70000 does not fit in 16 bits; the reply must show it held at 65535, not wrapped to
  // 4464.
  vblank_reports_load_transition(101, false, true, true, 70000);
  const std::string r = run("{\"id\":6,\"cmd\":\"load_transitions\",\"count\":2}");
  const std::string total = std::to_string(before + 2);
  EXPECT_EQ(r.rfind("{\"id\":6,\"ok\":true,\"total\":" + total + ",\"edges\":[\n{\"seq\":" + std::to_string(before) +
                        ",\"frame\":100,",
                    0),
            0u)
      << r;
  EXPECT_NE(r.find("\"read\":1,\"load\":1,\"turbo\":0,\"load_run\":3}\n,{"), std::string::npos) << r;
  EXPECT_NE(r.find("\"frame\":101,"), std::string::npos) << r;
  EXPECT_NE(r.find("\"read\":0,\"load\":1,\"turbo\":1,\"load_run\":65535}\n]}\n"), std::string::npos) << r;
}

TEST_F(DebugRings, StackProfileAndNothingRegistered) {
  vblank_reports_stack_note(7);
  const std::string sp = run("{\"id\":8,\"cmd\":\"stack_profile\"}");
  EXPECT_EQ(sp.rfind("{\"id\":8,\"ok\":true,\"sp\":{\"now\":{\"f\":7,\"kb\":", 0), 0u) << sp;
  EXPECT_NE(sp.find(",\"stride\":128,\"count\":"), std::string::npos) << sp;
  // From here the same commands must answer with an error that names the command.
  handle_frontend_rings_set(nullptr);
  for (const char *cmd : {"stack_profile", "present_ring", "load_transitions"})
    EXPECT_EQ(run(std::string("{\"id\":9,\"cmd\":\"") + cmd + "\"}"),
              std::string("{\"id\":9,\"ok\":false,\"error\":\"") + cmd +
                  " is not available in this build (the frontend registered no ring readers)\"}\n");
}

}  // namespace
