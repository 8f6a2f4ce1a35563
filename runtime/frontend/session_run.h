// Running and ending a game session: the optional traces armed, the guest run loop, and
// what follows its return: the return to the launcher's tear-down, or, when the guest
// ended, the exit trace, the end-of-run report, the orderly shutdown and the tear-down.
// Every other way out of a session (the window's close, quit from a menu) ends through
// the same shutdown. Main (emulation) thread.
#pragma once
#include <cstdint>
#include <string>

#include "psx_cpu.h"
#include "runtime/support/psx_switch.h"

// Set when the session should end by returning to the launcher rather than ending the
// process (the in-game menu's return-to-launcher request sets it).
int32_t session_run_netplay_from_lobby();
void session_run_set_netplay_from_lobby(int32_t v);

// Arms the traces the developer switches ask for ("PSX_PARITY_TRACE" with its thread,
// trigger and watch list; "PSX_DEVTRACE").
void session_arm_traces();

struct SessionRunOptions {
  uint64_t frame_limit = 0;  // the developer's limit on the run; 0 none
  std::string picture_png;   // with a limit, where the displayed picture goes
  std::string game_name;     // for the limit's report
  std::string exit_trace = "psx_cps_exit_trace.json";
};
// Runs the guest and ends the session; the process's exit code.
int session_run(CPUState *cpu, const SessionRunOptions &options);
// Whether the session that ended was ended for the launcher (its tear-down done).
bool session_run_ended_for_launcher();

// The orderly shutdown of the host runtime before the process ends on every path: online
// play, rewind, memory cards flushed, game options saved, overlay captures written,
// audio closed, player 1 closed, the debug server stopped. The window stays.
void session_run_shutdown_runtime();
// Ends the session's host side: online play, rewind and memory cards as above, audio and
// player 1 closed, the renderer contexts shut down, the presentation and the window
// destroyed, the return-to-launcher request cleared. SDL stays up.
void session_run_teardown_keep_lobby();
// The window's close or a quit: shuts the runtime down and ends the process with 0.
[[noreturn]] void session_run_host_quit(const char *origin);

// The exit trace of a run whose top-level dispatch returned: final registers, the last
// 128 function-trace records, 40 stack words. False when the file cannot be opened.
bool session_run_write_exit_trace(const CPUState *cpu, const char *path);
// A switch's number in any C base (strtoul base 0) when set and not empty, else
// `fallback`.
uint32_t session_run_env_number_or_default(PsxSwitch id, uint32_t fallback);
