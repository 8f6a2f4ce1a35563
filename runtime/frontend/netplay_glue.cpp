// Online play's frontend glue: the disc expectations and the session gate, the local
// viewport aspect, the start-failure report and the session end. Owns the game's online
// disc expectations, the last failure text and the last exit reason text.
#include "runtime/frontend/netplay_glue.h"

#include <cstdio>
#include <filesystem>

#include "runtime/disc/runtime_paths.h"
#include "runtime/frontend/host_window.h"
#include "runtime/frontend/settings_entry.h"
#include "runtime/state/lobby.h"
#include "runtime/widescreen/widescreen.h"

#include "runtime/core/scheduler.h"
#include "runtime/frontend/session_run.h"
#include "runtime/state/netplay.h"
#include "runtime/state/netplay_config.h"
#include "runtime/state/netplay_texts.h"

// The buffer itself is handed out by netplay_start_failure_why, so a pointer kept from an earlier
// failure shows the newer text after the next one. Static storage starts zeroed, which gives ""
// before a failure.
static char s_why[192];
// The pointer is kept, not the characters, so the text it names has to outlive the session.
static const char *s_exit_reason_text = nullptr;
static NetplayGlueConfig s_config;

void netplay_glue_configure(const NetplayGlueConfig &config) { s_config = config; }

PSXVarnV4::NetplayDiscExpect netplay_expect_for_disc(const std::string &image) {
  PSXVarnV4::NetplayDiscExpect expect = s_config.expect;
  const std::vector<std::filesystem::path> roster(s_config.roster.begin(), s_config.roster.end());
  const int32_t i = runtime_paths_roster_index_for_disc(roster, image);
  // The fingerprint list may be shorter than the roster, so the index is checked against it too.
  // With three discs and two fingerprints, the disc at index 2 keeps the game-wide expectation, as
  // does a disc outside the roster (negative index).
  if (i >= 0 && (size_t)i < s_config.roster_fps.size() && !s_config.roster_fps[(size_t)i].empty())
    expect.required_disc_fp = s_config.roster_fps[(size_t)i];
  return expect;
}

bool netplay_session_gate(const std::string &disc, const std::string &expected_serial,
                          const PsxNetplayConfig &config) {
  std::string fingerprint;
  // An empty disc path skips identification and is refused by the empty-fingerprint check further
  // down.
  if (!disc.empty()) {
    const PSXVarnV4::NetplayDiscExpect expect = netplay_expect_for_disc(disc);
    const PSXVarnV4::DiscIdentity id = PSXVarnV4::identify_disc(disc, expected_serial, 0, false, false, &expect);
    const bool verified = id.netplay_ok && !id.toc_fingerprint.empty();
    if (!verified) {
      std::fprintf(stderr, "psxvarn: netplay refused \xE2\x80\x94 disc mount not valid for online (%s)\n",
                   !id.netplay_error.empty() ? id.netplay_error.c_str() : "TOC fingerprint missing or policy failed");
      return false;
    }
    fingerprint = id.toc_fingerprint;
    // The lobby gets the fingerprint before the bind address is checked, so a refusal for an empty
    // bind still leaves it set there.
    psx_lobby_set_disc_fp(fingerprint.c_str());
  }
  if (fingerprint.empty()) {
    std::fprintf(stderr,
                 "psxvarn: netplay refused \xE2\x80\x94 no verified disc TOC fingerprint (mount the supported .cue "
                 "dump)\n");
    return false;
  }
  if (!config.bind[0]) {
    std::fprintf(stderr, "psxvarn: netplay refused \xE2\x80\x94 empty bind (bind='%s' peer='%s' session=%u)\n",
                 config.bind, config.peer, config.session_id);
    return false;
  }
  return true;
}

void apply_netplay_local_viewport_aspect(bool on) {
  static const char *const kAspects[] = {"16:9", "21:9", "adaptive", "fixed"};
  // 0 means an unknown aspect name; otherwise the position in kAspects plus one, so 3 is
  // "adaptive" and 4 is "fixed".
  int aspect = 0;
  for (int i = 0; i < 4; i++)
    if (s_config.local_viewport_aspect == kAspects[i]) aspect = i + 1;
  // Switching off leaves the window's aspect and the adaptive view as they are.
  if (!on || s_config.local_viewport != "vertical_split" || !aspect) {
    gpu_ws_set_netplay_local_viewport(0, 0);
    return;
  }
  gpu_ws_set_netplay_local_viewport(1, psx_netplay_local_port());
  // "fixed" follows the window's present aspect, compared by cross-multiplication: 42:18 counts as
  // 21:9 because 42 * 9 and 18 * 21 are both 378. This must be worked out before the two setters
  // below overwrite the values it reads.
  const bool wide21 = aspect == 2 || (aspect == 4 && host_window_video_aspect_num() * 9 == host_window_video_aspect_den() * 21);
  host_window_set_video_aspect_num(wide21 ? 21 : 16);
  host_window_set_video_aspect_den(9);
  // Cleared for each aspect first, so an adaptive view set earlier does not survive a change to a
  // fixed one; the adaptive case turns it on again below.
  settings_entry_set_ws_adaptive_view(0);
  std::printf("psxvarn: mod selected fixed display aspect %u:%u\n", (unsigned)host_window_video_aspect_num(),
              (unsigned)host_window_video_aspect_den());
  if (aspect == 3) {
    settings_entry_set_ws_adaptive_view(1);
    settings_entry_set_ws_adaptive_max_num(21);
    settings_entry_set_ws_adaptive_max_den(9);
    std::printf("psxvarn: mod selected adaptive display aspect (initial %d:%d, range 4:3 through %u:%u)\n", 16, 9,
                21u, 9u);
  }
}

void netplay_start_failure(int code, const PsxNetplayConfig &config) {
  netplay_start_failure_text(code, 0, config.bind, config.peer, -1, 0, "", s_why, sizeof s_why);
  std::fprintf(stderr, "psxvarn: netplay start failed (%d) \xE2\x80\x94 %s (slot=%d bind=%s peer=%s)\n", code, s_why,
               config.slot, config.bind, config.peer);
}

const char *netplay_start_failure_why() { return s_why; }

void netplay_soft_exit(const char *reason) {
  // Stored before either way out, so the launcher can still read it after a return to the lobby. A
  // null text prints nothing on the quit path.
  s_exit_reason_text = netplay_exit_reason_text(reason);
  psx_netplay_shutdown();
  if (session_run_netplay_from_lobby()) {
    std::printf("psxvarn: netplay ended (%s) \xE2\x80\x94 returning to lobby\n", reason ? reason : "?");
    std::fflush(stdout);
    scheduler_request_return_to_lobby();
    return;
  }
  if (s_exit_reason_text) std::fprintf(stderr, "psxvarn: %s\n", s_exit_reason_text);
  session_run_host_quit(reason ? reason : "netplay_exit");
}

const char *netplay_exit_reason() { return s_exit_reason_text; }

