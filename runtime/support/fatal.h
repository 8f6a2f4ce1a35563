// The one routine that stops emulation when a guest-visible condition cannot be modelled.
#pragma once

// Never returns. The message (null means "(fatal)") becomes the fatal reason; the
// process ends with status 1, unless the diagnostics keep it serving (see PsxFatalHooks).
[[noreturn]] void psx_fatal_halt(const char *message);
// Formats the message first (printf-style), then halts.
[[noreturn]] void psx_fatal_haltf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// The first fatal reason, null while the run is healthy. The crash handlers set it too.
const char * fatal_reason();
void fatal_set_reason(const char * v);

// What the diagnostics do at a halt; their install fills it (empty: nothing).
struct PsxFatalHooks {
  // Once, at the first halt: the last-run report and the final freeze dump.
  void (*report)(const char *reason);
  // Every halt, last: does not return while a debug server listens (it keeps answering
  // commands about the halted machine); returns at once otherwise.
  void (*keep_serving)(const char *reason);
};
void psx_fatal_set_hooks(const PsxFatalHooks *hooks);
