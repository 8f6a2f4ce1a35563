// The entry's mod steps of a session: commit, the per-session reset, the image to mount,
// the disc additions switched on, the save-state scope.
#include "runtime/frontend/mod_session.h"

#include "runtime/frontend/host_osd.h"
#include "runtime/frontend/host_window.h"
#include "runtime/frontend/local_mouse.h"
#include "runtime/frontend/menu_host.h"
#include "runtime/frontend/mod_pad.h"
#include "runtime/frontend/pad_ext.h"
#include "runtime/mods/mod_disc_additions.h"
#include "runtime/mods/mod_netplay.h"
#include "runtime/mods/mod_runtime.h"
#include "runtime/state/savestate_slots.h"
#include "runtime/support/log.h"
#include "runtime/widescreen/widescreen.h"

bool mod_session_commit_for_session(const std::string &disc) {
  std::string error;
  if (!PSXVarnV4::mod_runtime_commit(disc, &error, true)) {
    psx_log_err("cannot launch with selected mods: %s\n", error.c_str());
    return false;
  }
  // The log names each package left out; the screen says that some were.
  if (!PSXVarnV4::mod_runtime_plan_left_out().empty()) host_osd_push("Mods for another disc left out", 5000);
  // What a mod drove in an earlier session starts from nothing in this one.
  mod_controller_source_reset();
  psx_local_mouse_clear();
  gpu_ws_set_local_view_only(0);
  return true;
}

// A title session plays at one of the aspects its profile offers: the video aspect's
// (21:9, 16:9, else 4:3) when offered, else 4:3; the video aspect then follows the choice.
static void choose_title_aspect() {
  const int32_t num = host_window_video_aspect_num(), den = host_window_video_aspect_den();
  const int index = num * 9 == den * 21 ? 2 : num * 9 == den * 16 ? 1 : 0;
  if (!psx_mod_netplay_set_aspect(index)) psx_mod_netplay_set_aspect(0);
  static constexpr int32_t kAspects[3][2] = {{4, 3}, {16, 9}, {21, 9}};
  const uint32_t chosen = psx_mod_netplay_aspect();
  host_window_set_video_aspect_num(kAspects[chosen < 3 ? chosen : 0][0]);
  host_window_set_video_aspect_den(kAspects[chosen < 3 ? chosen : 0][1]);
}

bool mod_session_commit_for_netplay(const std::string &disc) {
  std::string error;
  const bool negotiation = PSXVarnV4::mod_runtime_netplay_content_negotiation();
  if (!psx_mod_netplay_renderer_allowed(menu_host_video_renderer())) {
    psx_log_err("this title's netplay profile requires OpenGL retained textures; select the OpenGL renderer\n");
    return false;
  }
  bool ok;
  if (psx_mod_netplay_profile()) {
    choose_title_aspect();
    ok = PSXVarnV4::mod_runtime_commit_netplay(disc, &error);
  }
  else if (negotiation)
    ok = PSXVarnV4::mod_runtime_commit_for_netplay(disc, &error);
  else
    ok = PSXVarnV4::mod_runtime_commit_netplay_view(disc, &error);
  if (!ok) {
    psx_log_err(negotiation ? "cannot apply netplay mods: %s\n" : "cannot clear mods for netplay: %s\n",
                error.c_str());
    return false;
  }
  mod_controller_source_reset();
  psx_local_mouse_clear();
  // Kept plugins draw only this player's own view: the margins apply inside local views.
  gpu_ws_set_local_view_only(PSXVarnV4::mod_runtime_netplay_view_active() ? 1 : 0);
  return true;
}

std::string mod_session_mounted_image(const std::string &disc) {
  const std::filesystem::path &effective = PSXVarnV4::mod_runtime_effective_disc_path();
  const bool derived = !disc.empty() && !effective.empty() && effective != std::filesystem::path(disc);
  if (derived) psx_log("mods: mounting the derived disc %s\n", effective.c_str());
  return derived ? effective.string() : disc;
}

void mod_session_enable_disc_additions() { mod_runtime_enable_disc_patches(); }

bool mod_session_scope_save_states() {
  std::string scope, error;
  if (!PSXVarnV4::mod_runtime_savestate_scope(scope, &error) || !savestate_set_content_scope(scope.c_str())) {
    savestate_set_content_scope("invalid");
    psx_log_err("cannot establish save-state scope: %s\n", error.c_str());
    return false;
  }
  if (!scope.empty()) psx_log("save states are kept apart for mod content %s\n", scope.c_str());
  return true;
}
