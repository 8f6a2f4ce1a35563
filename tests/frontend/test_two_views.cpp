// The sample game's two-view mode through the program: Square on pad 1 splits the
// screen into two views of the world, a black divider on the centre line and the timer
// both players share across it, and the debug server's GPU state reports the split while
// it lasts. Online play, which would show each player's own half as a wide picture of its
// own, stops at the session's start: two peers of the sample game on loopback both end
// there, after the disc check has passed and the split view's 16:9 has been chosen,
// because this build has no online play.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "tests/frontend/running_game.h"
#include "tests/support/golden_image.h"

namespace {

constexpr int kSquareDown = 0xFFFF & ~0x8000;  // the pad's word, active low (guest/game/main.c)
constexpr int kDividerX = 159, kDividerW = 2;  // guest/game/split.h
constexpr int kTimerX = 136, kTimerW = 48, kTimerY = 8, kTimerH = 16, kTimerRow = 9;
constexpr uint8_t kTimerBacking[3] = {72, 16, 24};
constexpr int kTextY = 218;  // the greeting's row (guest/game/main.c)

// game.toml's [netplay] table as the game ships it.
struct Shot {
  std::vector<uint8_t> rgba;
  int w = 0, h = 0;
  const uint8_t *at(int x, int y) const { return &rgba[((size_t)y * w + x) * 4]; }
  bool is(int x, int y, const uint8_t rgb[3]) const {
    const uint8_t *p = at(x, y);
    return p[0] == rgb[0] && p[1] == rgb[1] && p[2] == rgb[2];
  }
  int count_in_row(int y, int x0, int x1, const uint8_t rgb[3]) const {
    int n = 0;
    for (int x = x0; x < x1; x++) n += is(x, y, rgb);
    return n;
  }
};

Shot screenshot(const RunningGame &game, const std::string &name) {
  Shot s;
  const std::string reply = game.ask("\"cmd\":\"screenshot\",\"id\":5,\"path\":\"" + name + "\"");
  EXPECT_NE(reply.find("\"path\":\"" + name + "\""), std::string::npos) << reply;
  EXPECT_TRUE(psx_test_read_png(game.tree().file("diagnostics/" + name), &s.rgba, &s.w, &s.h));
  return s;
}

// Frames on from now.
void wait_frames(const RunningGame &game, int frames) {
  const long long start = number_of(game.ask("\"cmd\":\"frame\",\"id\":2"), "frame");
  for (int i = 0; i < 3000 && number_of(game.ask("\"cmd\":\"frame\",\"id\":2"), "frame") < start + frames; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

void press_square(const RunningGame &game) {
  EXPECT_NE(game.ask("\"cmd\":\"press\",\"id\":3,\"buttons\":" + std::to_string(kSquareDown) + ",\"frames\":3")
                .find("\"ok\":true"),
            std::string::npos);
  wait_frames(game, 12);
}

// The game's view-count word, as read_ram gives its bytes.
std::string views_word(const RunningGame &game) {
  const std::string reply = game.ask("\"cmd\":\"read_ram\",\"id\":6,\"addr\":\"80139800\",\"len\":4");
  const std::string key = "\"hex\":\"";
  const size_t at = reply.find(key);
  return at == std::string::npos ? reply : reply.substr(at + key.size(), 8);
}

std::string split_state(const RunningGame &game) {
  const std::string reply = game.ask("\"cmd\":\"gpu_state\",\"id\":4");
  const size_t at = reply.find("\"vertical_split\":");
  return at == std::string::npos ? reply : reply.substr(at, reply.find('}', at) + 1 - at);
}

}  // namespace

TEST(TwoViews, SquareSplitsTheScreenAndTheDebugServerSeesTheSplit) {
  const std::string netplay = shipped_game_table("netplay");
  ASSERT_NE(netplay.find("local_viewport_state_addr = \"80139800\""), std::string::npos) << netplay;
  RunningGame game({psx_test_sample_disc()}, "--headless", "", {}, {}, netplay);
  ASSERT_TRUE(game.ready()) << game.output();
  EXPECT_EQ(split_state(game), "\"vertical_split\":{\"active\":0,\"left_age\":255,\"right_age\":255}");
  const Shot one = screenshot(game, "one.png");
  ASSERT_EQ(one.w, 320);
  const uint8_t black[3] = {0, 0, 0};
  EXPECT_EQ(one.count_in_row(120, kDividerX, kDividerX + kDividerW, black), 0) << "no divider in one view";
  EXPECT_EQ(one.count_in_row(kTimerRow, 0, 320, kTimerBacking), 0) << "nor a timer";

  press_square(game);
  EXPECT_EQ(views_word(game), "02000000") << "the view-count word, the split gate game.toml names";
  // Both halves drawn through drawing areas of their own this frame, the gate matching.
  EXPECT_EQ(split_state(game), "\"vertical_split\":{\"active\":1,\"left_age\":0,\"right_age\":0}");
  const Shot two = screenshot(game, "two.png");
  ASSERT_EQ(two.w, 320);
  // Between the timer and the greeting, which are drawn over it, the divider is all there is.
  int divider = 0;
  for (int y = kTimerY + kTimerH; y < kTextY; y++)
    divider += two.count_in_row(y, kDividerX, kDividerX + kDividerW, black);
  EXPECT_EQ(divider, kDividerW * (kTextY - kTimerY - kTimerH));
  EXPECT_EQ(two.count_in_row(two.h - 1, kDividerX, kDividerX + kDividerW, black), kDividerW) << "to the bottom";
  EXPECT_EQ(two.count_in_row(kTimerRow, 0, 320, kTimerBacking), kTimerW) << "one timer panel across the centre line";
  EXPECT_EQ(two.count_in_row(kTimerRow, kTimerX, kTimerX + kTimerW, kTimerBacking), kTimerW);
  EXPECT_TRUE(two.is(kDividerX, kTimerY, kTimerBacking)) << "over the divider's top";
  // Each half shows the world: the sky beside the cube, the ground below it.
  for (int x : {8, 152, 168, 312}) {
    const uint8_t *sky = two.at(x, 50), *ground = two.at(x, 232);
    EXPECT_GT(sky[2], sky[1]) << x;
    EXPECT_GT(ground[1], ground[2]) << x;
  }

  press_square(game);
  wait_frames(game, 10);
  EXPECT_EQ(split_state(game).substr(0, 29), "\"vertical_split\":{\"active\":0,") << "the halves aged out";
  const Shot back = screenshot(game, "back.png");
  EXPECT_EQ(back.count_in_row(120, kDividerX, kDividerX + kDividerW, black), 0);
}

TEST(TwoViews, LoopbackPeersStopAtTheSessionStartAfterTheDiscCheck) {
  const int ports[2] = {free_loopback_port(), free_loopback_port()};
  ProgramTree trees[2];
  std::string out[2];
  int status[2] = {-1, -1};
  std::thread peers[2];
  for (int i = 0; i < 2; i++) {
    trees[i].write_game_toml({{psx_test_sample_disc()}, true, "PLCT_000.01", shipped_game_table("netplay")});
    trees[i].bundle_mod("pellacort-title");  // the title's online settings
    peers[i] = std::thread([&, i] {
      status[i] = trees[i].run(
          {"--headless", "--net-slot", std::to_string(i), "--net-bind", "127.0.0.1:" + std::to_string(ports[i]),
           "--net-peer", "127.0.0.1:" + std::to_string(ports[1 - i]), "--net-session-id", "62"},
          &out[i], {"PSX_FRAME_LIMIT=600"});
    });
  }
  for (std::thread &t : peers) t.join();
  for (int i = 0; i < 2; i++) {
    EXPECT_EQ(status[i], 1) << out[i];
    EXPECT_NE(out[i].find("psxvarn: mod selected fixed display aspect 16:9\n"), std::string::npos)
        << "the split view's aspect, chosen before the start is tried:\n"
        << out[i];
    EXPECT_EQ(out[i].find("netplay refused"), std::string::npos) << "the sample disc passes the check:\n" << out[i];
    const std::string failed =
        "psxvarn: netplay start failed (-1) \xE2\x80\x94 This build has no netplay: it was built "
        "without the netplay library. (slot=" +
        std::to_string(i) + " bind=127.0.0.1:" + std::to_string(ports[i]) +
        " peer=127.0.0.1:" + std::to_string(ports[1 - i]) + ")\n";
    EXPECT_NE(out[i].find(failed), std::string::npos) << out[i];
    EXPECT_EQ(out[i].find("pellacort:"), std::string::npos) << "the game never ran:\n" << out[i];
  }
}
