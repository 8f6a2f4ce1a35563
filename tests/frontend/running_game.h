// The program running with its debug server, as the debug command tests drive it: the
// sample game started (headless unless asked otherwise) with --debug-port, requests with
// the run's token over loopback TCP, and a table of requests whose replies are checked as
// JSON, for their id and for the pieces they must hold.
#pragma once
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/frontend/program_tree.h"
#include "tests/support/child_processes.h"
#include "tests/support/json_check.h"
#include "tests/support/loopback_client.h"


// The number after "key": in a reply; -1 when absent.
inline long long number_of(const std::string &reply, const std::string &key) {
  const std::string k = "\"" + key + "\":";
  const size_t at = reply.find(k);
  if (at == std::string::npos) return -1;
  return std::strtoll(reply.c_str() + at + k.size(), nullptr, 10);
}

inline size_t count_of(const std::string &text, const std::string &needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) n++;
  return n;
}

// The program running headless with the debug server, and requests to it.
class RunningGame {
 public:
  // `mode`: the window flag of the run ("--headless", or "--hidden-window" for one whose
  // window takes events under the X server); `settings`: a settings.toml for it.
  // `extra`: more arguments after the mode; `env`: more environment for the run;
  // `game_tables`: more of its game.toml; `prepare`: more files for the program's folder
  // (mods, packs) before it starts.
  explicit RunningGame(const std::vector<std::string> &discs, const std::string &mode = "--headless",
                       const std::string &settings = "", const std::vector<std::string> &extra = {},
                       const std::vector<std::string> &env = {}, const std::string &game_tables = "",
                       const std::function<void(const ProgramTree &)> &prepare = {}) {
    tree_.write_game_toml({discs, true, "PLCT_000.01", game_tables});
    if (!settings.empty()) tree_.write("settings.toml", settings);
    if (prepare) prepare(tree_);
    port_ = free_loopback_port();
    // Far more frames than the tests need: the run ends by the quit command.
    run_ = std::thread([this, mode, extra, env] {
      std::vector<std::string> args = {mode, "--debug-port", std::to_string(port_)};
      args.insert(args.end(), extra.begin(), extra.end());
      std::vector<std::string> vars = {"PSX_FRAME_LIMIT=2000000"};
      vars.insert(vars.end(), env.begin(), env.end());
      status_ = tree_.run(args, &out_, vars);
      done_ = true;
    });
    read_token();
    // The game has read its data from the disc and keyed its chime by frame 300.
    for (int i = 0; ready() && i < 3000 && number_of(ask("\"cmd\":\"frame\",\"id\":0"), "frame") < 300; i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ~RunningGame() { stop(); }
  // The token of a run that started again in the same process (a restart): it writes a
  // new one.
  void read_token() {
    const std::string old = token_, token_file = tree_.file("diagnostics/debug-token");
    token_.clear();
    for (int i = 0; i < 3000 && (token_.size() != 33 || token_.substr(0, 32) == old); i++) {
      token_ = text_of(token_file);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (token_.size() == 33) token_.pop_back();
  }
  // Waits for the run to end by itself; its exit status.
  int wait_exit() {
    if (run_.joinable()) run_.join();
    return status_;
  }
  // Ends the run by the quit command; its output is complete afterwards.
  void stop() {
    if (!run_.joinable()) return;
    ask("\"cmd\":\"quit\",\"id\":0");
    run_.join();
  }
  std::string ask(const std::string &members) const {
    std::string reply = "(no connection)";
    // A run that has ended answers nothing: no waiting for it.
    for (int i = 0; i < 500 && reply == "(no connection)" && !done_; i++) {
      reply = send_raw(port_, "{" + members + ",\"token\":\"" + token_ + "\"}\n");
      if (reply == "(no connection)") std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return reply;
  }
  bool ready() const { return token_.size() == 32; }
  const std::string &token() const { return token_; }
  const std::string &output() const { return out_; }
  const ProgramTree &tree() const { return tree_; }
  int port() const { return port_; }
  // The running program's process (0 when none is found): the child started with this
  // run's debug port.
  int process_id() const {
    for (int pid : psx_test_live_children())
      if (psx_test_process_command(pid).find("--debug-port " + std::to_string(port_)) != std::string::npos) return pid;
    return 0;
  }

 private:
  ProgramTree tree_;
  int port_ = 0, status_ = -1;
  std::atomic<bool> done_{false};
  std::string token_, out_;
  std::thread run_;
};

// One request of a family table: what to send after "cmd" and "id", and what the reply
// must hold.
struct Case {
  std::string cmd, args;
  std::vector<std::string> holds;
};
// Sends each case and checks its reply is one valid JSON object beginning with its id and
// ok, holding every listed piece; the replies (on one line) by command and arguments.
inline std::map<std::string, std::string> run_table(const RunningGame &game, const std::vector<Case> &cases) {
  std::map<std::string, std::string> replies;
  int id = 100;
  for (const Case &c : cases) {
    const std::string members = "\"cmd\":\"" + c.cmd + "\",\"id\":" + std::to_string(++id) + c.args;
    std::string reply = game.ask(members);
    // Replies written in pieces hold a line break after each: one line to search.
    std::erase(reply, '\n');
    std::string why;
    EXPECT_TRUE(psx_test_json_valid(reply, &why)) << members << " -> " << why << "\n" << reply;
    EXPECT_EQ(reply.rfind("{\"id\":" + std::to_string(id) + ",\"ok\":", 0), 0u) << members << "\n" << reply;
    for (const std::string &piece : c.holds)
      EXPECT_NE(reply.find(piece), std::string::npos) << members << " lacks " << piece << "\n" << reply;
    replies[c.cmd + c.args] = reply;
  }
  return replies;
}


// A suite that shares one headless run of the sample game among its tests.
class RunningGameSuite : public ::testing::Test {
 protected:
  // The OpenXR loader is pointed at a runtime manifest that is not there: the headset
  // answers are this machine's whatever the host has installed.
  static void SetUpTestSuite() {
    game_ = new RunningGame({psx_test_sample_disc()}, "--headless", "", {},
                            {"XR_RUNTIME_JSON=" + psx_test_build_dir() + "/no-openxr-runtime.json"});
  }
  static void TearDownTestSuite() {
    delete game_;
    game_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(game_->ready()) << "no token; output:\n" << game_->output(); }
  static std::string ask(const std::string &members) { return game_->ask(members); }
  static std::map<std::string, std::string> run_table(const std::vector<Case> &cases) {
    return ::run_table(*game_, cases);
  }
  static inline RunningGame *game_ = nullptr;
};
