// Start-up of the native overlay loader: where the module cache is, and which game and
// code-generation configuration its folders must match.
#include "runtime/native/overlay_start.h"

#include "runtime/native/overlay_loader.h"
#include "runtime/support/log.h"
#include "runtime/support/switches.h"

void overlay_loader_start(const PSXVarnV4::GameConfig &game, const std::string &exe_dir) {
  std::string root = psx_switch_text(PSX_SW_OVERLAY_CACHE_ROOT);
  if (root.empty() && game.runtime.overlay_cache) root = exe_dir + "/overlay_cache";
  if (root.empty()) return;
  if (!overlay_loader_init(root.c_str(), game.id.c_str(), PSXVarnV4::overlay_codegen_config_hash(game))) {
    psx_log_err("overlay loader: %s\n", overlay_loader_last_msg());
    return;
  }
  char tag[1024];
  if (overlay_cache_tag_dir("gcc", tag, sizeof tag)) psx_log("overlay loader: modules from %s\n", tag);
}
