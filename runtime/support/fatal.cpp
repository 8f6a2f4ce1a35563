// Fatal halt: records the first reason, says it on standard error, has the diagnostics
// write their report and ends the process with status 1 (or leaves it serving debug
// commands). Later halts (a fault while halting) skip straight to the exit.
#include "runtime/support/fatal.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "runtime/support/log.h"

static struct {
  const char * fatal_reason = nullptr;
} s_fatal;

const char * fatal_reason() { return s_fatal.fatal_reason; }
void fatal_set_reason(const char * v) { s_fatal.fatal_reason = v; }
static unsigned char s_halted = 0;
static char s_reason_buf[1024];
static PsxFatalHooks s_hooks;

void psx_fatal_set_hooks(const PsxFatalHooks *hooks) { s_hooks = hooks ? *hooks : PsxFatalHooks{}; }

void psx_fatal_halt(const char *message) {
  if (!s_halted) {
    s_halted = 1;
    s_fatal.fatal_reason = message ? message : "(fatal)";
    std::fprintf(stderr, PSX_LOG_PREFIX "FATAL: %s\n", s_fatal.fatal_reason);
    std::fflush(stderr);
    if (s_hooks.report) s_hooks.report(s_fatal.fatal_reason);
  }
  if (s_hooks.keep_serving) s_hooks.keep_serving(s_fatal.fatal_reason);
  std::fflush(stdout);
  std::exit(1);
}

void psx_fatal_haltf(const char *fmt, ...) {
  // The first reason lives in the buffer: a later halt must not rewrite it.
  if (s_halted) psx_fatal_halt(nullptr);
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(s_reason_buf, sizeof s_reason_buf, fmt, ap);
  va_end(ap);
  psx_fatal_halt(s_reason_buf);
}
