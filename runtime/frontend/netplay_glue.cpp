// Online play's frontend glue: the start-failure report and the session end. Owns the
// last failure text and the last exit reason text.
#include "runtime/frontend/netplay_glue.h"

#include <cstdio>

#include "runtime/core/scheduler.h"
#include "runtime/frontend/session_run.h"
#include "runtime/state/netplay.h"
#include "runtime/state/netplay_config.h"
#include "runtime/state/netplay_texts.h"

static char s_why[192];
static const char *s_exit_reason_text = nullptr;

void netplay_start_failure(int code, const PsxNetplayConfig &config) {
  netplay_start_failure_text(code, 0, config.bind, config.peer, -1, 0, "", s_why, sizeof s_why);
  std::fprintf(stderr, "psxvarn: netplay start failed (%d) \xE2\x80\x94 %s (slot=%d bind=%s peer=%s)\n", code, s_why,
               config.slot, config.bind, config.peer);
}

const char *netplay_start_failure_why() { return s_why; }

void netplay_soft_exit(const char *reason) {
  s_exit_reason_text = netplay_exit_reason_text(reason);
  psx_netplay_shutdown();
  if (g_netplay_from_lobby) {
    std::printf("psxvarn: netplay ended (%s) \xE2\x80\x94 returning to lobby\n", reason ? reason : "?");
    std::fflush(stdout);
    psx_request_return_to_lobby();
    return;
  }
  if (s_exit_reason_text) std::fprintf(stderr, "psxvarn: %s\n", s_exit_reason_text);
  host_quit(reason ? reason : "netplay_exit");
}

const char *netplay_exit_reason() { return s_exit_reason_text; }
