// The entry's mod steps of a session: commit, the per-session reset, the image to mount,
// the disc additions switched on, the save-state scope.
#include "runtime/frontend/mod_session.h"

#include "runtime/frontend/local_mouse.h"
#include "runtime/frontend/pad_ext.h"
#include "runtime/mods/mod_disc_additions.h"
#include "runtime/mods/mod_netplay.h"
#include "runtime/mods/mod_runtime.h"
#include "runtime/state/savestate_slots.h"
#include "runtime/support/log.h"

bool mods_commit_for_session(const std::string &disc) {
  std::string error;
  if (!PSXVarnV4::mod_runtime_commit(disc, &error, true)) {
    psx_log_err("cannot launch with selected mods: %s\n", error.c_str());
    return false;
  }
  // What a mod drove in an earlier session starts from nothing in this one.
  mod_controller_source_reset();
  psx_local_mouse_clear();
  return true;
}

bool mods_commit_for_netplay(const std::string &disc) {
  std::string error;
  const bool negotiation = PSXVarnV4::mod_runtime_netplay_content_negotiation();
  bool ok;
  if (psx_mod_netplay_profile())
    ok = PSXVarnV4::mod_runtime_commit_netplay(disc, &error);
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
  return true;
}

std::string mods_mounted_image(const std::string &disc) {
  const std::filesystem::path &effective = PSXVarnV4::mod_runtime_effective_disc_path();
  const bool derived = !disc.empty() && !effective.empty() && effective != std::filesystem::path(disc);
  if (derived) psx_log("mods: mounting the derived disc %s\n", effective.c_str());
  return derived ? effective.string() : disc;
}

void mods_enable_disc_additions() { mod_runtime_enable_disc_patches(); }

bool mods_scope_save_states() {
  std::string scope, error;
  if (!PSXVarnV4::mod_runtime_savestate_scope(scope, &error) || !savestate_set_content_scope(scope.c_str())) {
    savestate_set_content_scope("invalid");
    psx_log_err("cannot establish save-state scope: %s\n", error.c_str());
    return false;
  }
  if (!scope.empty()) psx_log("save states are kept apart for mod content %s\n", scope.c_str());
  return true;
}
