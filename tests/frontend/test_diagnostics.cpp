// The program's diagnostics seen from outside: the exit report and the freeze heartbeat
// of every run, and the debug command server that only --debug-port starts, served
// through a real run until a client quits it.
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "tests/frontend/program_tree.h"
#include "tests/support/loopback_client.h"
#include "tests/support/x11_window.h"

TEST(Diagnostics, EveryRunLeavesItsReportAndNoServer) {
  ProgramTree tree;
  tree.write_game_toml({{psx_test_sample_disc()}});
  std::string out;
  // Frames enough for the watchdog's first tick, which it takes as soon as its thread
  // runs: on a loaded machine that can be a tenth of a second, what 60 frames take.
  ASSERT_EQ(tree.run({"--headless"}, &out, {"PSX_FRAME_LIMIT=600"}), 0) << out;
  EXPECT_EQ(out.find("debug server"), std::string::npos) << out;
  EXPECT_FALSE(std::filesystem::exists(tree.file("diagnostics"))) << "nothing asked for the server";
  EXPECT_EQ(text_of(tree.file("psx_last_run_report.json")).rfind("{\n  \"reason\": \"atexit\",\n", 0), 0u);
  EXPECT_EQ(text_of(tree.file("psx_freeze_heartbeat.json")).rfind("{\n", 0), 0u);
}

// The debug server's token once the run has written it; empty when it never appears.
static std::string wait_for_token(const ProgramTree &tree) {
  std::string token;
  for (int i = 0; i < 3000 && token.size() != 33; i++) {
    token = text_of(tree.file("diagnostics/debug-token"));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (token.size() != 33) return "";
  token.pop_back();  // its newline
  return token;
}

// One request with the token; the reply, or "(no connection)".
static std::string ask(int port, const std::string &token, const std::string &members) {
  std::string reply = "(no connection)";
  for (int i = 0; i < 500 && reply == "(no connection)"; i++) {
    reply = send_raw(port, "{" + members + ",\"token\":\"" + token + "\"}\n");
    if (reply == "(no connection)") std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return reply;
}

// The presented frame count, 0 when the reply has none.
static uint64_t frame_of(int port, const std::string &token) {
  const std::string reply = ask(port, token, "\"cmd\":\"frame\",\"id\":1");
  const size_t at = reply.find("\"frame\":");
  return at == std::string::npos ? 0 : std::stoull(reply.substr(at + 8));
}

static std::vector<std::string> freeze_dumps(const ProgramTree &tree) {
  std::vector<std::string> out;
  for (const auto &e : std::filesystem::directory_iterator(tree.path()))
    if (e.path().filename().string().rfind("psx_freeze_dump_", 0) == 0) out.push_back(e.path().string());
  return out;
}

// A user's windowed session: seconds of paced play, a pause held for five seconds, play
// again, then the window's close button. The host's own waits (events, present, pacing,
// the pause loop, the shutdown) are no freeze, and the exit report says the window was
// closed.
TEST(Diagnostics, AWindowedRunWithAHeldPauseEndsByItsCloseWithoutFreezeDumps) {
  const char *d = std::getenv("DISPLAY");
  if (!d || !*d) GTEST_SKIP() << "no X display (the test command runs these under xvfb-run)";
  ProgramTree tree;
  tree.write_game_toml({{psx_test_sample_disc()}});
  const int port = free_loopback_port();
  const std::string title = "psxvarn close test " + std::to_string(port);
  std::string out;
  int status = -1;
  std::thread run([&] {
    // Idle skip as the shipped game.toml has it: without it the sample game's few
    // functions, waiting for each field in one loop, look to the classifier like a spin
    // wherever the loop itself takes wall time (a sanitizer build).
    status = tree.run({"--window-title", title, "--debug-port", std::to_string(port)}, &out,
                      {"PSX_FRAME_LIMIT=1000000", "PSX_IDLE_SKIP=1"});
  });
  const std::string token = wait_for_token(tree);
  // Until the run has presented `frames` frames and `at_least` has passed; false when a
  // minute goes by first (the run ended, or hangs).
  auto play = [&](uint64_t frames, std::chrono::seconds at_least) {
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
      const auto spent = std::chrono::steady_clock::now() - start;
      if (spent >= at_least && frame_of(port, token) >= frames) return true;
      if (spent > std::chrono::seconds(60)) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  };
  bool closed = false;
  // Four seconds of play at least: twice the watchdog's window.
  if (!token.empty() && play(120, std::chrono::seconds(4))) {
    EXPECT_EQ(ask(port, token, "\"cmd\":\"host_pause\",\"id\":2,\"on\":1"), "{\"id\":2,\"ok\":true,\"depth\":1}\n");
    const uint64_t paused_at = frame_of(port, token);
    std::this_thread::sleep_for(std::chrono::seconds(5));
    EXPECT_LE(frame_of(port, token), paused_at + 1) << "the pause held the game";
    EXPECT_EQ(ask(port, token, "\"cmd\":\"host_pause\",\"id\":3,\"on\":0"), "{\"id\":3,\"ok\":true,\"depth\":0}\n");
    EXPECT_TRUE(play(frame_of(port, token) + 150, std::chrono::seconds(3))) << "the game went on";
    closed = x11_close_window_titled(title, 10000);
  }
  if (!closed) (void)ask(port, token, "\"cmd\":\"quit\",\"id\":9");
  run.join();
  ASSERT_FALSE(token.empty()) << out;
  ASSERT_TRUE(closed) << "no window titled " << title;
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("psxvarn: exit requested (sdl_window_close)"), std::string::npos) << out;
  EXPECT_EQ(text_of(tree.file("psx_last_run_report.json"))
                .rfind("{\n  \"reason\": \"atexit\",\n  \"exit_origin\": \"sdl_window_close\",\n", 0),
            0u)
      << text_of(tree.file("psx_last_run_report.json"));
  // Only a machine too loaded for ten frames in two seconds of play may have had a dump
  // (slow frames are real); the host's waits are no freeze of any kind.
  for (const std::string &dump : freeze_dumps(tree))
    EXPECT_NE(text_of(dump).find("\"wedge_kind_name\":\"slow_frames\""), std::string::npos)
        << dump << ":\n"
        << text_of(dump).substr(0, 2000);
  EXPECT_EQ(text_of(tree.file("psx_freeze_heartbeat.json")).rfind("{\n", 0), 0u);
  EXPECT_TRUE(std::filesystem::exists(tree.file("cards/card1.mcd"))) << "the close flushed the cards";
}

TEST(Diagnostics, DebugPortServesTheRunUntilQuit) {
  ProgramTree tree;
  tree.write_game_toml({{psx_test_sample_disc()}});
  const int port = free_loopback_port();
  std::string out;
  int status = -1;
  // Far more frames than the test needs: the run ends by the quit command.
  std::thread run([&] {
    status = tree.run({"--headless", "--debug-port", std::to_string(port)}, &out, {"PSX_FRAME_LIMIT=20000"});
  });
  const std::string token_file = tree.file("diagnostics/debug-token");
  std::string token;
  for (int i = 0; i < 2000 && token.size() != 33; i++) {
    token = text_of(token_file);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(token.size(), 33u) << "no token";
  token.pop_back();  // its newline
  struct stat st = {};
  ASSERT_EQ(::stat(token_file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto ask = [&](const std::string &members) {
    std::string reply = "(no connection)";
    for (int i = 0; i < 500 && reply == "(no connection)"; i++) {
      reply = send_raw(port, "{" + members + ",\"token\":\"" + token + "\"}\n");
      if (reply == "(no connection)") std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return reply;
  };
  EXPECT_EQ(ask("\"cmd\":\"frame\",\"id\":1").rfind("{\"id\":1,\"ok\":true,\"frame\":", 0), 0u);
  // The headless frames go into the frame history while the server runs.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const std::string history = ask("\"cmd\":\"history\",\"id\":2");
  ASSERT_EQ(history.rfind("{\"id\":2,\"ok\":true,\"count\":", 0), 0u) << history;
  EXPECT_GT(std::stoull(history.substr(std::strlen("{\"id\":2,\"ok\":true,\"count\":"))), 0u) << history;
  EXPECT_EQ(send_raw(port, "{\"cmd\":\"frame\",\"id\":3}\n"),
            "{\"id\":3,\"ok\":false,\"error\":\"missing or wrong token\"}\n");
  EXPECT_EQ(ask("\"cmd\":\"quit\",\"id\":4"), "{\"id\":4,\"ok\":true}\n");
  run.join();
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("psxvarn: debug server LISTENING on 127.0.0.1:" + std::to_string(port)), std::string::npos) << out;
  EXPECT_EQ(out.find("ran Pellacort for 20000 frames"), std::string::npos) << "the run was not ended by quit";
  EXPECT_EQ(text_of(tree.file("psx_last_run_report.json"))
                .rfind("{\n  \"reason\": \"atexit\",\n  \"exit_origin\": \"tcp_quit\",\n", 0),
            0u);
  // The memory cards were flushed by the orderly exit.
  EXPECT_TRUE(std::filesystem::exists(tree.file("cards/card1.mcd")));
}
