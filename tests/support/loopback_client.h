// Clients of a loopback TCP server under test: a free port to start it on, and one
// request sent as one connection with the whole reply read back.
#pragma once
#include <string>

// A loopback port nothing listens on now.
int free_loopback_port();
// Sends `bytes` to 127.0.0.1:port as one connection and reads until the server closes it;
// "(no connection)" when nothing listens.
std::string send_raw(int port, const std::string &bytes);
