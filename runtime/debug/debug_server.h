// The debug command server: a local tool sends one JSON request line per connection to
// 127.0.0.1 and gets back the JSON text the named command produced on the emulation
// thread. Nothing starts it but debug_server_init, which the program entry calls only when
// the user asks for it. Every request must carry the run's token ("token":"..."), which
// start-up writes into a file only this user can read. Also the guest context the
// diagnostics read registers from.
#pragma once
#include <cstdint>
#include <string>

#include "psx_cpu.h"

constexpr int kDebugServerDefaultPort = 4370;
// The longest request line, its newline included; a longer one is refused, not cut.
constexpr int kDebugRequestMax = 8191;

// One connection's request line as its bytes arrive: a line feed ends it (the line is
// what came before, without one carriage return directly before the feed);
// kDebugRequestMax bytes without one make it too long.
struct DebugRequestBuffer {
  char line[kDebugRequestMax + 1];
  size_t held = 0;
};
enum class DebugRequestState { kPartial, kLine, kTooLong };
// After `n` more bytes were received into line + held (at most kDebugRequestMax - held).
DebugRequestState debug_request_added(DebugRequestBuffer *b, size_t n);

// Records the guest context with the core (psx_machine_set_cpu) and installs the
// guest cycle profile; returns its sample period. A null context (the machine being set
// up again) takes the profile out with it and returns 0.
uint32_t debug_server_set_cpu(CPUState *cpu);

// Starts the server on 127.0.0.1:port (0 or less: 4370): reads the start-up switches,
// writes a fresh token to "debug-token" in the diagnostics folder, listens, and starts the
// I/O thread "psx-dbg-io". A failure is printed and leaves the server off; the rest of
// the program runs on. Does nothing while the server runs.
void debug_server_init(int port);
// Emulation thread, at safe points: runs the posted request, if any.
void debug_server_poll();
// After the interpreter's poll; the server has no pause of its own.
void debug_server_wait_if_paused();
// Stops the I/O thread and closes the socket (a later init starts afresh).
void debug_server_shutdown();
// listening: 1 while a socket listens; port; the last socket error of start-up (errno).
// Each output may be null.
void debug_server_get_status(int *listening, int *port, int *last_error);
int debug_server_is_connected();
// Milliseconds spent in blocking sends so far; clients dropped (none are).
uint64_t debug_server_get_tcp_stall_ms();
int debug_server_get_tcp_drops();
// The token file of the running server (empty while not started).
std::string debug_server_token_path();

// The quit command: once this command's reply has reached its client (or after a bounded
// wait), the exit origin becomes "tcp_quit", the server stops and the program ends in
// order with status 0.
void debug_server_quit_after_reply();
