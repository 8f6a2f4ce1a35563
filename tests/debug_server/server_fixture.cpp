// The debug server tests' harness.
#include "tests/debug_server/server_fixture.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "runtime/debug/debug_command.h"
#include "runtime/debug/debug_command_table.h"
#include "runtime/debug/debug_server.h"
#include "runtime/debug/diag_files.h"
#include "runtime/platform/plat_socket.h"

void ServerTest::SetUp() {
  CoreTest::SetUp();
  diag_set_folder(dir.file("diag"));
  diag_set_report_dir(dir.path());
  port = free_loopback_port();
  start_switches();
  start();
}

void ServerTest::start() {
  debug_server_init(port);
  int listening = 0;
  debug_server_get_status(&listening, nullptr, nullptr);
  ASSERT_EQ(listening, 1);
  token = read_text(dir.file("diag/debug-token"));
  if (!token.empty() && token.back() == '\n') token.pop_back();
  ASSERT_EQ(token.size(), 32u);
}

void ServerTest::TearDown() {
  debug_server_shutdown();
  diag_set_folder("");
  diag_set_report_dir("");
  CoreTest::TearDown();
}

std::string ServerTest::ask(const std::string &line) {
  std::atomic<bool> done{false};
  std::string reply;
  std::thread client([&] {
    reply = send_raw(port, line + "\n");
    done = true;
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done && std::chrono::steady_clock::now() < deadline) {
    debug_server_poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  client.join();
  return reply;
}

std::string ServerTest::ask_json(const std::string &members) {
  return ask("{" + members + (members.empty() ? "" : ",") + "\"token\":\"" + token + "\"}");
}

std::string run_command(const std::string &line) {
  debug_command_execute(line.c_str());
  std::string reply;
  debug_reply_swap(&reply);
  return reply;
}

std::string read_text(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}
