// state.toml of the mods root: the reader takes any file without throwing and refuses
// with one reason behind the file's path; a file it accepts saves to a text that loads
// back into the same selections and bindings and saves again byte for byte, or the save
// is refused and the file on disk stays as it was.
#include <filesystem>
#include <string>

#include "runtime/mods/mod_package_manager.h"
#include "tests/fuzz/fuzz_support.h"

using namespace PSXVarnV4;

namespace {

bool same_selections(const ModPackageManager &a, const ModPackageManager &b) {
  if (a.source_bindings != b.source_bindings || a.selections.size() != b.selections.size()) return false;
  for (const auto &[id, s] : a.selections) {
    const auto it = b.selections.find(id);
    if (it == b.selections.end()) return false;
    const ModSelection &t = it->second;
    // A package's values are written only while no feature-style version is installed,
    // and the catalog here is empty, so they all come back.
    if (s.enabled != t.enabled || s.version != t.version || s.values != t.values) return false;
    if (s.features.size() != t.features.size()) return false;
    for (const auto &[fid, f] : s.features) {
      const auto g = t.features.find(fid);
      if (g == t.features.end() || g->second.enabled != f.enabled || !g->second.explicitly_set ||
          g->second.values != f.values || g->second.resources != f.resources)
        return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string path = fuzz_write("mods/state.toml", data, size);
  const std::filesystem::path root = std::filesystem::path(path).parent_path();
  ModPackageManager m(root);
  std::string error;
  if (!m.load_state(&error)) {
    FUZZ_CHECK(error.rfind(path + ": ", 0) == 0 && error.size() > path.size() + 2);
    return 0;
  }
  if (!m.save_state(&error)) {
    FUZZ_CHECK(error.rfind("cannot save state: ", 0) == 0);
    FUZZ_CHECK(fuzz_read(path) == std::string((const char *)data, size));
    return 0;
  }
  const std::string first = fuzz_read(path);
  ModPackageManager again(root);
  FUZZ_CHECK(again.load_state(&error));
  FUZZ_CHECK(same_selections(m, again));
  FUZZ_CHECK(again.save_state(&error));
  FUZZ_CHECK(fuzz_read(path) == first);
  return 0;
}
