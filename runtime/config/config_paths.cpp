// Project root search and folder-relative paths for the configuration loaders.
#include "runtime/config/config_paths.h"

#include "runtime/disc/runtime_paths.h"

namespace fs = std::filesystem;

namespace PSXVarnV4 {

// Any kind of object counts; a missing one is absent, every other error is thrown.
static bool marker_present(const fs::path &p) { return fs::exists(fs::status(p)); }

fs::path find_project_root(const fs::path &config_path) {
  fs::path abs = host_path_is_absolute(config_path) ? config_path : fs::absolute(config_path);
  fs::path start = abs.parent_path();
  if (marker_present(start / "licenses" / "psxvarn-LICENSE")) return start;
  static const char *const kCheckoutMarkers[] = {".gitignore", ".git", "CMakeLists.txt"};
  fs::path dir = start;
  for (int visited = 0; visited < 8; visited++) {
    for (const char *m : kCheckoutMarkers)
      if (marker_present(dir / m)) return dir;
    fs::path parent = dir.parent_path();
    if (parent == dir) break;
    dir = parent;
  }
  return start;
}

fs::path relative_to_folder(const fs::path &path, const fs::path &folder) {
  if (path.empty() || folder.empty() || !host_path_is_absolute(path)) return path;
  std::error_code ec;
  fs::path p = fs::weakly_canonical(path, ec);
  if (ec) return path;
  fs::path f = fs::weakly_canonical(folder, ec);
  if (ec) return path;
  fs::path rel = p.lexically_relative(f);
  if (rel.empty() || rel.is_absolute() || *rel.begin() == "..") return path;
  return rel;
}

}  // namespace PSXVarnV4
