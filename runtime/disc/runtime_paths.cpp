// Runtime path resolution and the remembered BIOS and disc paths. Nothing is cached:
// every operation that needs the executable's folder works it out from argv0.
#include "runtime/disc/runtime_paths.h"

#include <unistd.h>

#include <cstdlib>

#include "runtime/platform/launch_state.h"
#include "runtime/platform/plat_files.h"
#include "runtime/support/log.h"
#include "runtime/support/paths.h"
#include "runtime/support/psx_switch.h"

namespace fs = std::filesystem;

using PSXVarnV4::host_path_exists;
using PSXVarnV4::host_path_is_absolute;

// The parent folder of a source made absolute; empty when the conversion fails.
static fs::path parent_of_absolute(const char *source) {
  std::error_code ec;
  fs::path abs = PSXVarnV4::host_absolute(fs::path(source), ec);
  return ec ? fs::path() : abs.parent_path();
}

fs::path runtime_exe_dir_from_sources(const char *module_name, size_t module_len, const char *appimage,
                                      const char *argv0) {
  fs::path dir;
  if (module_name && module_len >= 1 && module_len < kExeModuleNameCap)
    dir = fs::path(std::string(module_name, module_len)).parent_path();
  if (dir.empty() && appimage && appimage[0]) dir = parent_of_absolute(appimage);
  if (dir.empty() && argv0 && argv0[0]) dir = parent_of_absolute(argv0);
  if (dir.empty()) dir = ".";
  return dir;
}

fs::path exe_dir_from_argv(const char *argv0) {
  char buf[kExeModuleNameCap];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
  return runtime_exe_dir_from_sources(n > 0 ? buf : nullptr, n > 0 ? (size_t)n : 0, std::getenv("APPIMAGE"), argv0);
}

fs::path runtime_paths_anchor_on_exe_dir(const char *argv0, const fs::path &path) {
  if (path.empty()) return path;
  return PSXVarnV4::host_resolve(exe_dir_from_argv(argv0), path);
}

fs::path runtime_paths_find_upward(const fs::path &start_in, const fs::path &relative) {
  fs::path start = start_in;
  if (!host_path_is_absolute(start)) {
    std::error_code ec;
    start = fs::absolute(start_in, ec);
    if (ec) start = fs::current_path(ec);
  }
  std::error_code ec;
  if (!fs::is_directory(start, ec)) start = start.parent_path();
  for (;;) {
    if (host_path_exists(start / relative)) return start;
    fs::path parent = start.parent_path();
    if (parent.empty() || parent == start) return fs::path();
    start = parent;
  }
}

// The absolute form of an existing path; the conversion's own result on error.
static fs::path made_absolute(const fs::path &p) {
  std::error_code ec;
  return PSXVarnV4::host_absolute(p, ec);
}

fs::path resolve_existing_runtime_path(const char *name_text, const char *argv0) {
  if (!name_text || !name_text[0]) return fs::path();
  fs::path name(name_text);
  if (host_path_exists(name)) return made_absolute(name);
  if (host_path_is_absolute(name)) return fs::path();
  fs::path dir = exe_dir_from_argv(argv0);
  if (host_path_exists(dir / name)) return made_absolute(dir / name);
  fs::path found = runtime_paths_find_upward(dir, name);
  if (!found.empty()) return made_absolute(found / name);
  return fs::path();
}

fs::path runtime_paths_sidecar_cfg(const char *argv0, const char *name) { return exe_dir_from_argv(argv0) / name; }

// A remembered path is one line; anything larger is not such a file.
constexpr uint64_t kRememberedPathMaxBytes = 64 * 1024;

fs::path read_cached_path(const char *argv0, const char *name) {
  std::vector<uint8_t> bytes;
  std::string err;
  const std::string file = runtime_paths_sidecar_cfg(argv0, name).string();
  plat_remove_stale_temps(file);  // left by a write that was killed part-way
  if (!plat_read_file(file, &bytes, &err, kRememberedPathMaxBytes)) return fs::path();
  std::string text(bytes.begin(), bytes.end());
  std::string line = text.substr(0, text.find('\n'));
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  if (line.empty()) return fs::path();
  return runtime_paths_anchor_on_exe_dir(argv0, fs::path(line));
}

void runtime_paths_write_cached(const char *argv0, const char *name, const fs::path &path) {
  fs::path dir = exe_dir_from_argv(argv0);
  // Forward slashes everywhere (generic form: backslashes are separators only on Windows).
  std::string text = PSXVarnV4::relative_to_folder(path, dir).generic_string() + "\n";
  // A failed write leaves the old remembered path; the next start simply uses that.
  std::string err;
  plat_write_file_atomic((dir / name).string(), text, &err);
}

const std::vector<PlatFileFilter> &runtime_paths_disc_image_filters() {
  static const std::vector<PlatFileFilter> filters = {
      {"PS1 Disc Images (*.cue;*.bin;*.img;*.iso;*.car;*.chd)", "*.cue;*.bin;*.img;*.iso;*.car;*.chd"},
      {"All Files (*.*)", "*.*"}};
  return filters;
}

const std::vector<PlatFileFilter> &runtime_paths_bios_image_filters() {
  static const std::vector<PlatFileFilter> filters = {{"PlayStation BIOS (*.bin)", "*.bin"},
                                                      {"All Files (*.*)", "*.*"}};
  return filters;
}

bool runtime_paths_pick_file(const char *title, const std::vector<PlatFileFilter> &filters, fs::path &out,
                       const char *option) {
  // A file dialog waits for a user as a message box does; the tests' switch keeps both shut.
  const bool no_dialogs = psx_switch_on(PSX_SW_NO_DIALOGS);
  if (launch_headless() || launch_hidden_window() || no_dialogs) {
    psx_log_err(
        "%s \xE2\x80\x94 cannot prompt for '%s'.\n  Supply it on the command line:  %s <path>   (or set it in "
        "game.toml).\n",
        no_dialogs && !launch_headless() && !launch_hidden_window() ? "dialogs are off (PSX_NO_DIALOGS)" : "headless", title, option);
    return false;
  }
  std::string chosen, err;
  int r = plat_dialog_open_file(title, filters, &chosen, &err);
  if (r == PLAT_DIALOG_CHOSEN) {
    out = chosen;
    return true;
  }
  if (r == PLAT_DIALOG_UNAVAILABLE)
    psx_log_err("%s \xE2\x80\x94 cannot prompt for '%s'.\n  Supply it on the command line:  %s <path>\n", err.c_str(),
                title, option);
  return false;
}

static std::string upper_stem(const fs::path &p) { return PSXVarnV4::upper_c(p.stem().string()); }

int32_t runtime_paths_roster_index_for_disc(const std::vector<fs::path> &roster, const fs::path &disc) {
  if (disc.empty()) return -1;
  std::string key = upper_stem(disc);
  for (size_t i = 0; i < roster.size(); i++)
    if (upper_stem(roster[i]) == key) return (int32_t)i;
  return -1;
}
