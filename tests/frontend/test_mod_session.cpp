// The entry's online-play commit on a mods folder and the sample disc: a feature whose
// plugin only draws this player's own view is kept and turns the widescreen layer's
// local-view-only mode on (an ordinary commit turns it off again); under a title's
// online-play profile the session aspect is chosen from the video aspect among the
// offered ones and the video aspect follows it, and a renderer the profile cannot use is
// refused before anything is committed.
#include <gtest/gtest.h>

#include "runtime/frontend/host_window.h"
#include "runtime/frontend/menu_host.h"
#include "runtime/frontend/mod_session.h"
#include "runtime/frontend/register_builtin_plugins.h"
#include "runtime/mods/mod_netplay.h"
#include "runtime/mods/mod_netplay_profile.h"
#include "runtime/mods/mod_runtime.h"
#include "runtime/mods/mod_runtime_state.h"
#include "runtime/widescreen/widescreen.h"
#include "tests/mods/mod_store_fixture.h"
#include "tests/support/sample_session.h"

using namespace PSXVarnV4;

namespace {

constexpr const char *kGame = "PLCT_000.01";

struct ModSession : ::testing::Test {
  mod_store_test::ModsRoot root;
  std::string disc = psx_test_sample_disc("bin");

  void SetUp() override {
    psx_register_builtin_widescreen_hud_plugin();
    root.write("installed", "own", "1.0.0",
               std::string("format_version = 7\nid = \"own\"\nversion = \"1.0.0\"\nname = \"Own\"\n[[target]]\n"
                           "game_id = \"") +
                   kGame + "\"\n" + mod_store_test::feature("view") +
                   "[[plugin]]\nfeature = \"view\"\nid = \"psx.widescreen-hud\"\nnetplay = \"local_view\"\n");
    std::string error;
    ASSERT_TRUE(mod_runtime_initialize(root.root(), kGame, 0x80010000, psx_test_sample_exe(), &error)) << error;
    mod_runtime_end_netplay();
    mod_runtime_set_netplay_content_negotiation(false);
  }
  void TearDown() override {
    mod_runtime_end_netplay();
    gpu_ws_set_local_view_only(0);
    host_window_set_video_aspect_num(4);
    host_window_set_video_aspect_den(3);
  }
};

}  // namespace

TEST_F(ModSession, AnOwnViewCommitLimitsTheMarginsToLocalViews) {
  ASSERT_TRUE(mod_runtime_state().manager.set_feature_enabled("own", "view", true, nullptr));
  testing::internal::CaptureStdout();
  ASSERT_TRUE(mod_session_commit_for_netplay(disc));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("psxvarn: netplay keeps own/view for this player's own view only\n"), std::string::npos) << out;
  EXPECT_TRUE(mod_runtime_netplay_view_active());
  EXPECT_EQ(gpu_ws_local_view_only(), 1);
  mod_runtime_end_netplay();
  ASSERT_TRUE(mod_session_commit_for_session(disc));
  EXPECT_EQ(gpu_ws_local_view_only(), 0);
  // Nothing kept: the own-view session is vanilla and the margins apply everywhere.
  ASSERT_TRUE(mod_runtime_state().manager.set_feature_enabled("own", "view", false, nullptr));
  ASSERT_TRUE(mod_session_commit_for_netplay(disc));
  EXPECT_EQ(gpu_ws_local_view_only(), 0);
}

// The profile stays registered for the rest of this test's process.
TEST_F(ModSession, ATitleProfileChoosesTheSessionAspectAndItsRenderer) {
  static const RODAdoNetplayProfile profile = {"test.title-simulation", "1", 1, 1, 0, 3, nullptr, nullptr, 1,
                                               nullptr, nullptr, nullptr, nullptr};
  ASSERT_EQ(psx_mod_register_netplay_profile(&profile), 1);
  const int32_t renderer = menu_host_video_renderer();
  menu_host_set_video_renderer(0);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(mod_session_commit_for_netplay(disc));
  EXPECT_NE(testing::internal::GetCapturedStderr().find(
                "psxvarn: this title's netplay profile requires OpenGL retained textures; select the OpenGL renderer\n"),
            std::string::npos);
  menu_host_set_video_renderer(1);
  const struct {
    int32_t num, den;
    uint32_t aspect;
    int32_t session_num, session_den;
  } cases[] = {{16, 9, 1, 16, 9}, {21, 9, 0, 4, 3} /* not offered */, {4, 3, 0, 4, 3}, {5, 4, 0, 4, 3}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.num << ":" << c.den);
    host_window_set_video_aspect_num(c.num);
    host_window_set_video_aspect_den(c.den);
    testing::internal::CaptureStderr();
    // The simulation plugin is not registered: the commit itself fails after the choice.
    EXPECT_FALSE(mod_session_commit_for_netplay(disc));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Title netplay simulation plugin is not registered"),
              std::string::npos);
    EXPECT_EQ(psx_mod_netplay_aspect(), c.aspect);
    EXPECT_EQ(host_window_video_aspect_num(), c.session_num);
    EXPECT_EQ(host_window_video_aspect_den(), c.session_den);
  }
  menu_host_set_video_renderer(renderer);
}
