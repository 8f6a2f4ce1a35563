// Project root search and folder-relative paths for the configuration loaders.
#include "runtime/config/config_paths.h"

#include "runtime/support/paths.h"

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

}  // namespace PSXVarnV4
