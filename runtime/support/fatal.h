// The one routine that stops emulation when a guest-visible condition cannot be modelled.
#pragma once

// Never returns. The message (null means "(fatal)") becomes the fatal reason; the
// process ends with status 1.
[[noreturn]] void psx_fatal_halt(const char *message);
// Formats the message first (printf-style), then halts.
[[noreturn]] void psx_fatal_haltf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// The first fatal reason, null while the run is healthy.
extern const char *g_psx_fatal_reason;
