// The program's diagnostics seen from outside: the exit report and the freeze heartbeat
// of every run, and the debug command server that only --debug-port starts, served
// through a real run until a client quits it.
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "tests/frontend/program_tree.h"
#include "tests/support/loopback_client.h"

TEST(Diagnostics, EveryRunLeavesItsReportAndNoServer) {
  ProgramTree tree;
  tree.write_game_toml({{psx_test_sample_disc()}});
  std::string out;
  // Frames enough for the watchdog's first tick, which it takes at once.
  ASSERT_EQ(tree.run({"--headless"}, &out, {"PSX_FRAME_LIMIT=60"}), 0) << out;
  EXPECT_EQ(out.find("debug server"), std::string::npos) << out;
  EXPECT_FALSE(std::filesystem::exists(tree.file("diagnostics"))) << "nothing asked for the server";
  EXPECT_EQ(text_of(tree.file("psx_last_run_report.json")).rfind("{\n  \"reason\": \"atexit\",\n", 0), 0u);
  EXPECT_EQ(text_of(tree.file("psx_freeze_heartbeat.json")).rfind("{\n", 0), 0u);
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
