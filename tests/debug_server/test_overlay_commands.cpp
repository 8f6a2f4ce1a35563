// The overlay and native-module commands over the server: the loader's status, candidate
// list and shadow records, and the switches they set.
#include <string>

#include "runtime/native/overlay_loader.h"
#include "tests/debug_server/server_fixture.h"

TEST_F(ServerTest, OverlayLoaderCommandsAnswerFromTheLoader) {
  overlay_loader_shutdown();
  const std::string status = ask_json("\"cmd\":\"overlay_loader_status\",\"id\":3");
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
