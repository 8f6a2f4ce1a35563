// The execution-phase sampler over the server: its thread samples the phase the test's
// thread (playing the emulation thread) keeps current, the per-second buckets and the
// hot-address tables count what it saw, and the commands clamp their arguments. The
// program runs under ThreadSanitizer too, which holds the sampler's reads of the core
// free of data races.
#include <string>

#include "runtime/core/interpreter.h"
#include "runtime/debug/phase_sampler.h"
#include "tests/debug_server/server_fixture.h"

namespace {

long long number_after(const std::string &reply, const std::string &key) {
  const size_t at = reply.find("\"" + key + "\":");
  return at == std::string::npos ? -1 : std::stoll(reply.substr(at + key.size() + 3));
}

class PhaseSamplerTest : public ServerTest {
 protected:
  std::string profile(int window) {
    return ask_json("\"cmd\":\"phase_profile\",\"id\":1,\"window\":" + std::to_string(window));
  }
  // Keeps `phase` current until the sampler's count `key` of `cmd` has grown.
  bool sampled_in(int phase, const std::string &cmd, const std::string &key) {
    const long long before = number_after(ask_json(cmd), key);
    psx_exec_phase_exchange(phase);
    bool grew = false;
    for (int i = 0; i < 4000 && !grew; i++) grew = number_after(ask_json(cmd), key) > before;
    psx_exec_phase_exchange(0);
    return grew;
  }
};

TEST_F(PhaseSamplerTest, TheThreadSamplesThePhaseOfTheEmulationThread) {
  EXPECT_TRUE(sampled_in(1, "\"cmd\":\"phase_profile\",\"id\":2", "interp_total"));
  // In translated code the function entered last is the hot address.
  psx_note_fn_entry(0x80012340);
  EXPECT_TRUE(sampled_in(3, "\"cmd\":\"phase_hot\",\"id\":3,\"set\":\"static\"", "phase_samples_total"));
  const std::string hot = ask_json("\"cmd\":\"phase_hot\",\"id\":4,\"set\":\"static\",\"top\":64");
  EXPECT_NE(hot.find("{\"addr\":\"0x80012340\",\"samples\":"), std::string::npos) << hot;
}

TEST_F(PhaseSamplerTest, BucketsAndHotTablesCountEachSample) {
  const std::string before = profile(62);
  const uint64_t last_second = phase_sampler_second() - 1;
  // Native samples taken in an exception handler count in both.
  for (int i = 0; i < 5; i++) phase_sampler_count(last_second, 2, 1, 0x80050000, 0);
  const std::string after = profile(62);
  EXPECT_EQ(number_after(after, "native_samples") - number_after(before, "native_samples"), 5) << after;
  EXPECT_EQ(number_after(after, "exc_samples") - number_after(before, "exc_samples"), 5) << after;
  EXPECT_GE(number_after(after, "samples_total") - number_after(before, "samples_total"), 5);
  EXPECT_EQ(number_after(after, "interp_total"), number_after(before, "interp_total"));

  // Seventeen addresses of one hash: sixteen take the probe slots, the last is a drop.
  const std::string hot0 = ask_json("\"cmd\":\"phase_hot\",\"id\":5,\"set\":\"static\"");
  for (uint32_t k = 0; k < 17; k++) phase_sampler_count(last_second, 3, 0, 0, 0x80100000 + k * 16384);
  phase_sampler_count(last_second, 3, 0, 0, 0x80100000);
  const std::string hot1 = ask_json("\"cmd\":\"phase_hot\",\"id\":6,\"set\":\"static\",\"top\":64");
  EXPECT_EQ(number_after(hot1, "hash_drops") - number_after(hot0, "hash_drops"), 1) << hot1;
  EXPECT_EQ(number_after(hot1, "phase_samples_total") - number_after(hot0, "phase_samples_total"), 18);
  EXPECT_NE(hot1.find("{\"addr\":\"0x80100000\",\"samples\":2,"), std::string::npos) << hot1;
  EXPECT_NE(hot1.find("{\"addr\":\"0x8013C000\",\"samples\":1,"), std::string::npos) << hot1;
  EXPECT_EQ(hot1.find("\"0x80140000\""), std::string::npos) << hot1;
  const std::string native = ask_json("\"cmd\":\"phase_hot\",\"id\":7");
  EXPECT_NE(native.find("\"set\":\"native\""), std::string::npos) << native;
  EXPECT_NE(native.find("{\"addr\":\"0x80050000\",\"samples\":"), std::string::npos) << native;
}

TEST_F(PhaseSamplerTest, ArgumentsAreClamped) {
  struct {
    std::string members, piece;
  } cases[] = {
      {"\"cmd\":\"phase_profile\",\"id\":8,\"window\":100", "{\"id\":8,\"ok\":true,\"window_s\":62,\"samples\":"},
      {"\"cmd\":\"phase_profile\",\"id\":8,\"window\":0", "\"window_s\":1,"},
      {"\"cmd\":\"phase_profile\",\"id\":8", "\"window_s\":10,"},
      {"\"cmd\":\"phase_hot\",\"id\":9,\"set\":\"native\",\"top\":0",
       "{\"id\":9,\"ok\":true,\"set\":\"native\",\"phase_samples_total\":"},
      {"\"cmd\":\"phase_hot\",\"id\":9,\"set\":\"sx\"", "\"set\":\"static\""},
  };
  for (const auto &c : cases) EXPECT_NE(ask_json(c.members).find(c.piece), std::string::npos) << c.members;
  // top 0 lists at most one address.
  const std::string one = ask_json("\"cmd\":\"phase_hot\",\"id\":10,\"set\":\"static\",\"top\":0");
  EXPECT_EQ(one.find("},{"), std::string::npos) << one;
}

}  // namespace
