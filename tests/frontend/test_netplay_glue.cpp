// Online play's frontend glue on its own: the per-disc fingerprint expectation, the
// session gate's refusals, and the split-screen viewport's display aspect.
#include <gtest/gtest.h>

#include "runtime/frontend/host_window.h"
#include "runtime/frontend/netplay_glue.h"
#include "runtime/frontend/settings_entry.h"
#include "runtime/state/netplay_config.h"
#include "tests/support/sample_session.h"

// The glue keeps the configuration it is given between calls, since the lookups take no config
// argument. Each test here therefore ends up passing an empty one, so its expectations do not
// carry over to the next.
TEST(NetplayGlue, TheRosterGivesEachDiscItsFingerprint) {
  NetplayGlueConfig c;
  c.expect.required_disc_fp = "game";
  c.expect.required_tracks = 2;
  c.roster = {"/discs/one.cue", "/discs/two.cue"};
  // Entries pair with the roster by index. An empty one falls back to the general fingerprint, so
  // one.cue gives "game", just as an unlisted disc does; two.cue replaces only the fingerprint and
  // keeps the 2 tracks.
  c.roster_fps = {"", "second"};
  netplay_glue_configure(c);
  EXPECT_EQ(netplay_expect_for_disc("/discs/two.cue").required_disc_fp, "second");
  EXPECT_EQ(netplay_expect_for_disc("/discs/two.cue").required_tracks, 2);
  EXPECT_EQ(netplay_expect_for_disc("/discs/one.cue").required_disc_fp, "game");
  EXPECT_EQ(netplay_expect_for_disc("/elsewhere.cue").required_disc_fp, "game");
  netplay_glue_configure({});
}

TEST(NetplayGlue, TheGateRefusesADiscOfAnotherFingerprintAndAnEmptyBind) {
  PsxNetplayConfig request;
  psx_netplay_config_defaults(&request);
  NetplayGlueConfig c;
  c.expect.required_disc_fp = std::string(64, '0');
  netplay_glue_configure(c);
  // Both refusals return false, so the captured message is what tells which check refused.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(netplay_session_gate(psx_test_sample_disc(), "", request));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("psxvarn: netplay refused \xE2\x80\x94 disc mount not valid "
                                                        "for online ("),
            std::string::npos);
  // Dropping the fingerprint expectation first leaves the bind as the reason for the second
  // refusal.
  netplay_glue_configure({});
  request.bind[0] = 0;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(netplay_session_gate(psx_test_sample_disc(), "", request));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("psxvarn: netplay refused \xE2\x80\x94 empty bind (bind=''"),
            std::string::npos);
}

TEST(NetplayGlue, TheFixedViewportAspectKeepsAWideOne) {
  NetplayGlueConfig c;
  c.local_viewport = "vertical_split";  // the one layout game.toml accepts
  c.local_viewport_aspect = "fixed";
  netplay_glue_configure(c);
  const struct {
    // 21:9 is wider than 16:9 and stays; 4:3, which equals 12:9, is narrower and becomes 16:9.
    int32_t num, den, want_num;
  } cases[] = {{21, 9, 21}, {4, 3, 16}};
  for (const auto &k : cases) {
    host_window_set_video_aspect_num(k.num);
    host_window_set_video_aspect_den(k.den);
    apply_netplay_local_viewport_aspect(true);
    EXPECT_EQ(host_window_video_aspect_num(), k.want_num);
    EXPECT_EQ(host_window_video_aspect_den(), 9);
  }
  c.local_viewport_aspect = "adaptive";
  netplay_glue_configure(c);
  apply_netplay_local_viewport_aspect(true);
  EXPECT_EQ(settings_entry_ws_adaptive_view(), 1);
  EXPECT_EQ(settings_entry_ws_adaptive_max_num(), 21);
  // Off, or without the split layout, nothing of the aspect changes.
  host_window_set_video_aspect_num(4);
  host_window_set_video_aspect_den(3);
  // The adaptive configuration is still in force, so only the false argument holds the change
  // back.
  apply_netplay_local_viewport_aspect(false);
  EXPECT_EQ(host_window_video_aspect_num(), 4);
  c.local_viewport = "vertical";  // no layout of game.toml
  netplay_glue_configure(c);
  // Enabled again, so the unaccepted layout name alone must stop the change.
  apply_netplay_local_viewport_aspect(true);
  EXPECT_EQ(host_window_video_aspect_num(), 4);
  // These settings live outside the glue's configuration struct and are zeroed separately, so
  // later tests do not inherit the adaptive view.
  settings_entry_set_ws_adaptive_view(0);
  settings_entry_set_ws_adaptive_max_den(0);
  settings_entry_set_ws_adaptive_max_num(0);
  netplay_glue_configure({});
}
