// The debug server tests' harness.
#include "tests/debug_server/server_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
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

ChildProcess start_child(const std::function<void()> &body) {
  ChildProcess child;
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return child;
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe_fds[0]);
    ::dup2(pipe_fds[1], 2);
    body();
    std::fflush(stderr);
    _exit(0);
  }
  ::close(pipe_fds[1]);
  ::fcntl(pipe_fds[0], F_SETFL, O_NONBLOCK);
  child.pid = pid;
  child.err_fd = pipe_fds[0];
  return child;
}

ChildResult wait_child(const ChildProcess &child, int timeout_ms) {
  ChildResult result;
  if (child.pid < 0) return result;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  char buf[4096];
  auto drain = [&] {
    ssize_t r;
    while ((r = ::read(child.err_fd, buf, sizeof buf)) > 0) result.err.append(buf, (size_t)r);
  };
  for (;;) {
    drain();
    if (::waitpid(child.pid, &status, WNOHANG) == child.pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(child.pid, SIGKILL);
      ::waitpid(child.pid, &status, 0);
      break;
    }
    pollfd p = {child.err_fd, POLLIN, 0};
    ::poll(&p, 1, 10);
  }
  drain();
  ::close(child.err_fd);
  result.exited = WIFEXITED(status);
  result.code = result.exited ? WEXITSTATUS(status) : -1;
  result.signaled = WIFSIGNALED(status);
  result.signal = result.signaled ? WTERMSIG(status) : 0;
  return result;
}

ChildResult run_child(const std::function<void()> &body, int timeout_ms) {
  return wait_child(start_child(body), timeout_ms);
}

std::string read_text(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}
