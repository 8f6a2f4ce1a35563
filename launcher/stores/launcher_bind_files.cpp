// The bind files of one launcher visit: the settings file and the keyboard-binds path the
// game named, and the default name of each profile's file when it named none.
#include "launcher/stores/launcher_bind_files.h"

#include <cstring>

#include "launcher/stores/console_binds.h"
#include "launcher/stores/psx_binds.h"

namespace {

struct BindFiles {
  const char *config = "config.ini";
  const char *keybinds = nullptr;
};
BindFiles s_files;

bool is(const char *id, const char *name) { return id && !std::strcmp(id, name); }

}  // namespace

void launcher_bind_files_set(const char *config_path, const char *keybinds_path) {
  s_files.config = config_path && *config_path ? config_path : "config.ini";
  s_files.keybinds = keybinds_path;
}

const char *launcher_binds_config_path() { return s_files.config; }

const char *launcher_bind_files_keys(const char *id) {
  if (is(id, "snes")) return "keybinds.ini";
  if (s_files.keybinds && *s_files.keybinds) return s_files.keybinds;
  if (is(id, "n64")) return "input.cfg";
  if (is(id, "genesis")) return "settings.ini";
  if (is(id, "gb") || is(id, "gbc")) return "runtime_prefs.ini";
  return "keybinds.ini";
}

const char *launcher_bind_files_n64_pads() {
  static char path[1024];
  rui_n64_pad_binds_path(launcher_bind_files_keys("n64"), path, sizeof path);
  return path;
}

const char *launcher_bind_files_psx_pads() {
  static char path[1024];
  rui_pad_binds_sibling_path(launcher_bind_files_keys("psx"), "input.ini", path, sizeof path);
  return path;
}

void launcher_binds_set_zapper(int mouse, int crosshair) {
  rui_nes_zapper_set(launcher_bind_files_keys("nes"), mouse, crosshair);
}
