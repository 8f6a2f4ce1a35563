// The frontend's side of Playtest Diagnostics: the recording's host record (incident
// screenshots, the video telemetry and configuration, the render-pass counters), the
// replay's mod controller source, and the plugins the session activates.
#include "runtime/frontend/playtest_host.h"

#include <algorithm>

#include "runtime/debug/playtest_plugins.h"
#include "runtime/debug/playtest_record.h"
#include "runtime/debug/playtest_replay.h"
#include "runtime/frontend/host_osd.h"
#include "runtime/frontend/mod_pad.h"
#include "runtime/frontend/pad_ext.h"
#include "runtime/frontend/present_shots.h"
#include "runtime/mods/mod_runtime.h"
#include "runtime/render_passes/render_pass.h"
#include "runtime/support/psx_switch.h"

namespace {

int set_lines(const char *line1, const char *line2) {
  return host_osd_set_diagnostics(line1 ? line1 : "", line2 ? line2 : "");
}

void video_telemetry(PlaytestVideoTelemetry *out) {
  PsxVideoTelemetry v{};
  present_shots_telemetry_snapshot(&v);
  *out = {v.presents,
          v.errors,
          v.composition_valid,
          v.status_available,
          {v.backend, v.scale, v.src_w, v.src_h, v.out_w, v.out_h, v.dst_w, v.dst_h}};
}

void render_passes(PlaytestRenderPasses *out) {
  RenderPassStats stats{};
  render_pass_get_stats(&stats);
  *out = {stats.passes, stats.aborted, stats.verify_checks, stats.verify_mismatch, render_pass_verification_enabled()};
}

void video_config(PlaytestVideoConfig *out) {
  PsxVideoConfigTelemetry v{};
  present_shots_config_telemetry(&v);
  *out = {v.renderer, v.resolution_preset, v.aspect_num, v.aspect_den, v.widescreen};
}

}  // namespace

void playtest_host_install() {
  // Their static registration has run already when the plugins are linked in; this call
  // is what links them in (a library member nothing calls is left out). Registering again
  // changes nothing.
  playtest_register_diagnostics();
  const PlaytestHostHooks hooks = {host_osd_push,   set_lines,     present_shots_telemetry_capture,
                                   video_telemetry, render_passes, video_config};
  playtest_set_host_hooks(&hooks);
  const PlaytestReplayHooks replay = {psx_mod_set_controller_source, psx_mod_set_controller_source_connected};
  playtest_replay_set_hooks(&replay);
}

std::vector<std::string> playtest_host_plan() {
  std::vector<std::string> ids = PSXVarnV4::mod_runtime_plan_plugin_ids();
  const char *replay = psx_switch_given(PSX_SW_DIAGNOSTIC_REPLAY);
  if (psx_switch_on(PSX_SW_PLAYTEST_DIAGNOSTICS) || (replay && *replay))
    for (const char *id : {psx_playtest_diagnostic::kDiagnosticsPluginId, psx_playtest_diagnostic::kOverlayPluginId})
      if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  return ids;
}
