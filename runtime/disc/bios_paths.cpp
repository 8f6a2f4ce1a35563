// BIOS path resolution: model tokens, the folder searches and the upward walk. Nothing
// is cached; filesystem errors count as "not there".
#include "runtime/disc/bios_paths.h"

#include "runtime/disc/runtime_paths.h"
#include "runtime/support/paths.h"

namespace fs = std::filesystem;

namespace PSXVarnV4 {

std::string bios_model_token(const fs::path &path) {
  const std::string stem = path.stem().string();
  const size_t dash = stem.rfind('-');
  return upper_c(dash == std::string::npos ? stem : stem.substr(dash + 1));
}

bool bios_name_matches(const fs::path &entry, const std::string &token) {
  // A stem ending in "-", as in "SCPH-.bin", has an empty token; without this test two such names
  // would count as the same model.
  if (token.empty()) return false;
  const std::string ext = upper_c(entry.extension().string());
  // `token` is compared as given, so it must already be upper case, as bios_model_token returns
  // it.
  return (ext == ".BIN" || ext == ".ROM") && bios_model_token(entry) == token;
}

// The first regular file of `folder` (listing order) whose model is `token`.
static fs::path find_model_in(const fs::path &folder, const std::string &token) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return fs::path();
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    // A separate error code keeps one unreadable entry from ending the listing through the loop's
    // `!ec` test.
    std::error_code type_ec;
    if (it->is_regular_file(type_ec) && bios_name_matches(it->path(), token)) return it->path();
  }
  return fs::path();
}

fs::path resolve_bios_rom(const fs::path &path) {
  if (path.empty()) return path;
  std::error_code ec;
  if (host_path_exists(path) && !fs::is_directory(path, ec)) return path;
  const std::string token = bios_model_token(path);
  const fs::path folder = path.parent_path();
  // A bare file name has an empty parent, which is no directory to list, hence "."; the "bios"
  // join below works with an empty folder as it is.
  fs::path found = find_model_in(folder.empty() ? fs::path(".") : folder, token);
  if (found.empty()) found = find_model_in(folder / "bios", token);
  return found.empty() ? path : found;
}

}  // namespace PSXVarnV4

// The absolute form of a path, or the path unchanged when that fails.
static fs::path absolute_or_same(const fs::path &p) {
  std::error_code ec;
  fs::path abs = PSXVarnV4::host_absolute(p, ec);
  return ec ? p : abs;
}

fs::path bios_paths_resolve(const char *setting, const char *argv0) {
  using namespace PSXVarnV4;
  if (!setting || !setting[0]) return fs::path();
  const fs::path p(setting);
  if (host_path_exists(p)) return absolute_or_same(p);
  const fs::path beside = resolve_bios_rom(p);
  // resolve_bios_rom hands back its argument when it finds nothing, so a difference means a model
  // match.
  if (beside != p) return absolute_or_same(beside);
  if (host_path_is_absolute(p)) return p;
  const fs::path exe = exe_dir_from_argv(argv0);
  const fs::path up = runtime_paths_find_upward(exe, p);
  if (!up.empty()) return up / p;
  std::error_code ec;
  // The walk needs an absolute start: a relative "bin" has an empty parent and would stop after
  // one folder.
  fs::path cur = fs::absolute(exe, ec);
  if (ec) cur = exe;
  // With "bios/SCPH-1001.bin" and /opt/app/bin, this looks in /opt/app/bin/bios, its own "bios"
  // subfolder, then /opt/app/bios, and so on.
  for (;;) {
    const fs::path candidate = cur / p;
    const fs::path match = resolve_bios_rom(candidate);
    if (match != candidate && host_path_exists(match)) return match;
    // The root is its own parent, which ends the loop.
    const fs::path parent = cur.parent_path();
    if (parent.empty() || parent == cur) break;
    cur = parent;
  }
  const fs::path kit = fs::path("psxvarn-v4") / p;
  const fs::path kit_root = runtime_paths_find_upward(exe, kit);
  if (!kit_root.empty()) return kit_root / kit;
  return p;
}
