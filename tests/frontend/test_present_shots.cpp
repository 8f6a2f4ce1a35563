// Present screenshots through the frontend's renderer window: a request becomes a PNG of
// the next present and moves the shot sequence; requests while nothing is presented are
// refused; telemetry counts presents and publishes the composition.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "runtime/frontend/present.h"
#include "runtime/frontend/present_shots.h"
#include "runtime/render_gl/gl_renderer.h"
#include "tests/support/test_support.h"

// The window check comes first because the refusals below only mean something while nothing is
// presented: "a.png" is a usable name, so its 0 comes from the missing window.
TEST(PresentShots, RequestWithoutAWindowIsRefused) {
  ASSERT_FALSE(present_active());
  EXPECT_EQ(present_shot_request("a.png"), 0);
  EXPECT_EQ(present_shot_request(""), 0);
  EXPECT_EQ(present_shot_request(nullptr), 0);
  char name[16];
  // A refused request must leave nothing pending, so there is no name to take.
  EXPECT_EQ(present_shot_take(name, sizeof name), 0);
}

TEST(PresentShots, RequestProducesAPng) {
  const char *d = std::getenv("DISPLAY");
  if (!d || !*d) GTEST_SKIP() << "no X display (the test command runs these under xvfb-run)";
  TempDir dir;
  ASSERT_EQ(present_open(true), 1);
  gl_renderer_set_screenshot_dir(dir.path().c_str());
  // The sequence and the present counter carry on across tests in one process, so both are read
  // beforehand and compared as differences.
  const uint32_t seq = present_shot_seq();
  PsxVideoTelemetry before;
  present_shots_telemetry_snapshot(&before);
  EXPECT_EQ(present_shot_request("first.png"), 1);
  EXPECT_EQ(present_shot_request("second.png"), 1);  // replaces the untaken one
  // The 512-character name is refused without disturbing the pending request: second.png is still
  // the file written below.
  EXPECT_EQ(present_shots_telemetry_capture(std::string(512, 'x').c_str()), 0);
  // One present serves the one pending request, so the sequence moves by 1 although two requests
  // were accepted.
  gl_renderer_present_blank();  // the next present
  EXPECT_EQ(present_shot_seq(), seq + 1);
  EXPECT_EQ(present_shot_ok(), 1);
  int w = 0, h = 0, n = 0;
  unsigned char *img = stbi_load(dir.file("second.png").c_str(), &w, &h, &n, 3);
  ASSERT_NE(img, nullptr) << "second.png is a PNG";
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  stbi_image_free(img);
  EXPECT_FALSE(std::filesystem::exists(dir.file("first.png")));
  PsxVideoTelemetry after;
  present_shots_telemetry_snapshot(&after);
  EXPECT_EQ(after.presents, before.presents + 1);
  EXPECT_EQ(after.composition_valid, 1);
  EXPECT_EQ(after.backend, 2);
  EXPECT_EQ(after.out_w, 640);
  present_close();
}

TEST(PresentShots, TelemetryCountsAndStatus) {
  PsxVideoTelemetry a, b;
  present_shots_telemetry_snapshot(&a);
  // A status of -1 means the outcome is unknown: the present is counted, but no status becomes
  // available.
  present_shots_telemetry_present(-1);
  present_shots_telemetry_snapshot(&b);
  EXPECT_EQ(b.presents, a.presents + 1);
  EXPECT_EQ(b.status_available, 0);
  present_shots_telemetry_present(0);
  present_shots_telemetry_snapshot(&b);
  // The baseline `a` predates both presents, so a rise of exactly 1 shows that 0 counts as an
  // error and -1 does not.
  EXPECT_EQ(b.errors, a.errors + 1);
  EXPECT_EQ(b.status_available, 1);
  EXPECT_EQ(present_shots_telemetry_compose(1, 2, 0, 0, 320, 240, 0, 0) >= 0, true);
  present_shots_telemetry_snapshot(&b);
  EXPECT_EQ(b.backend, 1);
  EXPECT_EQ(b.scale, 2);
  EXPECT_EQ(b.out_w, 320);
}
