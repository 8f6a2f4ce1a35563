// Test harness of the debug command server: a machine booted as the core tests boot it,
// the server started on a free loopback port with its folders in a temporary folder, and
// clients that send one line and read the reply while the test's thread plays the
// emulation thread.
#pragma once
#include <functional>
#include <string>

#include "tests/core/fixtures/core_fixture.h"
#include "tests/support/child_processes.h"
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

// The text of a file, empty when it cannot be read.
std::string read_text(const std::string &path);
