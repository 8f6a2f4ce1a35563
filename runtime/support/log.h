// Log lines: standard output or error, prefixed with the product word ("psxvarn: ...").
#pragma once

#define PSX_LOG_PREFIX "psxvarn: "

// printf-style; the prefix is added, the newline is the caller's.
void psx_log(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void psx_log_err(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
