// The overlay and native-module commands over the server: the loader's status, candidate
// list and shadow records, and the switches they set.
#include <string>

#include "runtime/native/overlay_loader.h"
#include "psx_module_abi.h"
#include "tests/debug_server/server_fixture.h"

// Checks the overlay loader from two sides: the first test sends commands and compares replies,
// the second calls the loader's interrupt check directly and reads its skip counter. Both shut the
// loader down first, so that state from earlier tests does not show in the results. The switches
// live in the loader and outlast a command, so the tests turn them back after use.
TEST_F(ServerTest, OverlayLoaderCommandsAnswerFromTheLoader) {
  overlay_loader_shutdown();
  const std::string status = ask_json("\"cmd\":\"overlay_loader_status\",\"id\":3");
  // rfind with position 0 matches at the start alone, so this pins the beginning of the reply and
  // leaves the rest free.
  EXPECT_EQ(status.rfind("{\"id\":3,\"ok\":true,\"active\":0,\"registered\":0,", 0), 0u) << status;
  EXPECT_NE(status.find("\"dispatch_native\":0,"), std::string::npos) << status;
  EXPECT_EQ(ask_json("\"cmd\":\"overlay_candidates\",\"id\":4"), "{\"id\":4,\"ok\":true,\"candidates\":[]}\n\n");
  EXPECT_EQ(ask_json("\"cmd\":\"overlay_diff_on\",\"id\":5"), "{\"id\":5,\"ok\":true,\"diff_mode\":1}\n\n");
  const std::string shadow = ask_json("\"cmd\":\"overlay_shadow_dump\",\"id\":6");
  EXPECT_EQ(shadow.rfind("{\"id\":6,\"ok\":true,\"shadow\":{\"diff_mode\":1,\"shadow_calls\":0,", 0), 0u) << shadow;
  EXPECT_EQ(ask_json("\"cmd\":\"overlay_diff_off\",\"id\":7"), "{\"id\":7,\"ok\":true,\"diff_mode\":0}\n\n");
  EXPECT_EQ(ask_json("\"cmd\":\"overlay_native_off\",\"id\":8"), "{\"id\":8,\"ok\":true,\"native_exec\":0}\n\n");
  EXPECT_EQ(ask_json("\"cmd\":\"overlay_native_on\",\"id\":9"), "{\"id\":9,\"ok\":true,\"native_exec\":1}\n\n");
  const std::string detail = ask_json("\"cmd\":\"overlay_shadow_detail\",\"id\":10");
  EXPECT_EQ(detail.rfind("{\"id\":10,\"ok\":true,\"detail\":{\"captured\":0,\"addr\":\"0x00000000\",\"regs\":[]", 0), 0u)
      << detail;
}

// The rate limit lets every n-th check from native code (slot 1 of the modules' service
// table) through and counts the others.
TEST_F(ServerTest, OverlayIrqRateLimitSkipsAllButEveryNthCheck) {
  overlay_loader_shutdown();
  using Check = void (*)(CPUState *);
  const Check check = reinterpret_cast<Check>(overlay_loader_callbacks()[PSX_SLOT_CI]);
  CPUState cpu{};
  // Takes the difference of two counter readings, so what was skipped before the call does not
  // matter.
  auto skipped_of = [&](int n) {
    uint64_t before = 0, after = 0;
    overlay_loader_get_irq_suppress(nullptr, nullptr, &before);
    for (int i = 0; i < n; i++) check(&cpu);
    overlay_loader_get_irq_suppress(nullptr, nullptr, &after);
    return (int)(after - before);
  };
  const struct {
    const char *n;
    // With n 4, eight checks let two through and skip six. Both 1 and 0 skip none.
    int skipped_of_eight;
  } cases[] = {{"4", 6}, {"1", 0}, {"0", 0}};
  for (const auto &c : cases) {
    ask_json(std::string("\"cmd\":\"overlay_irq_ratelimit\",\"id\":3,\"n\":") + c.n);
    EXPECT_EQ(skipped_of(8), c.skipped_of_eight) << c.n;
    // The count reported belongs to the current case and is no running total: the second case
    // expects 0 after the first had 6.
    EXPECT_EQ(ask_json("\"cmd\":\"overlay_irq_suppress_off\",\"id\":4"),
              "{\"id\":4,\"ok\":true,\"irq_suppress\":0,\"was_suppressed\":" + std::to_string(c.skipped_of_eight) +
                  "}\n\n")
        << c.n;
  }
  // Here rate 0 means skip everything, unlike n 0 given to the rate limit command, which skips
  // nothing.
  ask_json("\"cmd\":\"overlay_irq_suppress_on\",\"id\":5");
  EXPECT_EQ(skipped_of(1), 1) << "rate 0 skips every check";
  overlay_loader_set_irq_suppress(0, 0);
  EXPECT_EQ(skipped_of(1), 0);
}
