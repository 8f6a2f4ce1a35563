// The log prefix convention in one place.
#include "runtime/support/log.h"

#include <cstdarg>
#include <cstdio>

// Flushing after each call gets the text out even if the process dies next. vfprintf uses up ap,
// so callers only end it.
static void log_to(FILE *f, const char *fmt, va_list ap) {
  std::fputs(PSX_LOG_PREFIX, f);
  std::vfprintf(f, fmt, ap);
  std::fflush(f);
}

void psx_log(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  log_to(stdout, fmt, ap);
  va_end(ap);
}

void psx_log_err(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  log_to(stderr, fmt, ap);
  va_end(ap);
}
