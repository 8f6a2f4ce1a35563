// The last-run report ("psx_last_run_report.json" in the reports' folder) that every end
// of the process leaves behind, the exit origin that says why it ended, and the handlers
// that write the report on a fault signal, SIGABRT, SIGINT, SIGTERM, SIGHUP (the terminal
// closed: origin "console_close") and the normal exit.
#pragma once
#include <cstdint>

#include "runtime/platform/plat_crash_signals.h"
#include "runtime/support/json_writer.h"

// Installs the crash and exit handlers and the fatal halt's report; the program entry
// calls it once, early, before it registers the exit handlers that must run before the
// exit report (memory-card flush, options save). Later calls do nothing.
void psx_crash_trace_install_handlers();
// Records why the process is ending (a literal: it must outlive the process); null is
// ignored.
void psx_crash_trace_set_exit_origin(const char *origin);
const char *psx_crash_trace_exit_origin();
// What the session ran with, written as the report's "session" member (a JSON object
// from `writer`, which is given a buffer and its size and returns the length; 0 or less
// leaves the member out). The frontend registers it; null removes it.
void psx_crash_trace_set_session_writer(int (*writer)(char *, int));
// Writes the report with `reason` (null or empty: "(unknown)"); `fault` is the fault
// signal's description, null otherwise. It is written twice: first whole with
// "native_stack": null, then again with the native stack scan, so a process that dies
// during the scan still leaves a complete file. 1 when the file was written.
int psx_crash_trace_dump(const char *reason, const PlatFaultInfo *fault);

// The guest memory peeks around the registered context's registers, as JSON members
// "ra" (64 bytes around ra), "s0" (48 around s0), "jal_target" (64 at the target of the J
// or JAL that set ra; empty when that word is none) and "overlay_80165000" (64 bytes at
// `overlay_address`). Each is {"addr":"0x%08X","len":%u,"hex":"..."}: up to that many
// bytes from the scratchpad or main RAM, clipped at their ends (none from anywhere else).
void crash_register_peeks_json(PsxJsonWriter &w, uint32_t overlay_address);
