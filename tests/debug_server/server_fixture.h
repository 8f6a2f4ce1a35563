// Test harness of the debug command server: a machine booted as the core tests boot it,
// the server started on a free loopback port with its folders in a temporary folder, and
// clients that send one line and read the reply while the test's thread plays the
// emulation thread. Also child processes for the tests that end a process.
#pragma once
#include <functional>
#include <string>

#include "tests/core/fixtures/core_fixture.h"
#include "tests/support/loopback_client.h"

class ServerTest : public CoreTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Starts the server (SetUp does, after start_switches()).
  void start();
  // Sends the line (a newline added) while this thread polls as the emulation thread
  // would, until the client has its reply.
  std::string ask(const std::string &line);
  // The same with the token added as a "token" member of a JSON line.
  std::string ask_json(const std::string &members);
  // Switches read at the server's start; a test overrides them before start().
  virtual void start_switches() {}

  TempDir dir;
  int port = 0;
  std::string token;
};

// Runs the request line as the server would on the emulation thread; the reply.
std::string run_command(const std::string &line);

struct ChildResult {
  bool exited = false;
  int code = -1;
  bool signaled = false;
  int signal = 0;
  std::string err;  // what the child wrote on standard error
};
// A forked child running `body` (its standard error captured); the child ends with
// status 0 when the body returns.
struct ChildProcess {
  int pid = -1;
  int err_fd = -1;
};
ChildProcess start_child(const std::function<void()> &body);
// Waits for the child to end; one still running after `timeout_ms` is killed and
// reported as signalled.
ChildResult wait_child(const ChildProcess &child, int timeout_ms = 20000);
// Both at once.
ChildResult run_child(const std::function<void()> &body, int timeout_ms = 20000);
// The text of a file, empty when it cannot be read.
std::string read_text(const std::string &path);
