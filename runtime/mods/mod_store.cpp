// The package store's folders and catalog scan: bundled/ (shipped with the game) and
// installed/ (the user's), each <id>/<version>/manifest.toml, and the legacy packages/
// folder that every scan moves into installed/. A broken manifest is one scan message;
// only an unreadable folder stops a scan.
#include <system_error>

#include "runtime/mods/mod_package_manager.h"

namespace fs = std::filesystem;

namespace PSXVarnV4 {

ModPackageManager::ModPackageManager(fs::path root_in) : root(std::move(root_in)) {}

// Everything read under the old root is dropped, but nothing is read from the new one: the caller
// has to run scan and load_state again.
void ModPackageManager::set_root(fs::path root_in) {
  root = std::move(root_in);
  generated_defaults.clear();
  catalog.clear();
  selections.clear();
  source_bindings.clear();
}

fs::path ModPackageManager::installed_root() const { return root / "installed"; }
fs::path ModPackageManager::bundled_root() const { return root / "bundled"; }

// Migration comes first so that versions moved out of packages/ are found by this same scan. The
// installed folder is read last, so its copy replaces a bundled one with the same id and version.
// If that second read fails, the catalog still holds the bundled packages.
bool ModPackageManager::scan(std::string *error) {
  catalog.clear();
  scan_messages.clear();
  migrate_legacy_root();
  if (!scan_root(bundled_root(), ModPackageOrigin::bundled, error)) return false;
  return scan_root(installed_root(), ModPackageOrigin::installed, error);
}

namespace {

// The directories (links followed) directly in `folder`, in the file system's order.
bool list_folders(const fs::path &folder, std::vector<fs::path> &out, std::error_code &ec) {
  fs::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    // Each entry has its own error code, so one whose kind cannot be determined, such as a broken
    // link, is skipped without ending the walk.
    std::error_code kind;
    if (it->is_directory(kind)) out.push_back(it->path());
  }
  return !ec;
}

// A recursive copy whose partial result is removed, so that a later scan never takes
// a half-copied version for a whole one.
bool copy_folder(const fs::path &from, const fs::path &to) {
  std::error_code ec;
  fs::copy(from, to, fs::copy_options::recursive, ec);
  if (!ec) return true;
  std::error_code ignored;
  fs::remove_all(to, ignored);
  return false;
}

}  // namespace

// Works through packages/<id>/<version> and moves one version at a time. A version that cannot be
// moved is counted and the rest go on, while an unreadable folder ends the walk.
void ModPackageManager::migrate_legacy_root() {
  const fs::path legacy = root / "packages";
  std::error_code ec;
  if (!fs::exists(legacy, ec)) return;
  size_t failures = 0;
  std::vector<fs::path> ids;
  bool walked = list_folders(legacy, ids, ec);
  for (size_t i = 0; walked && i < ids.size(); i++) {
    std::vector<fs::path> versions;
    if (!(walked = list_folders(ids[i], versions, ec))) break;
    const std::string id = ids[i].filename().string();
    for (const fs::path &from : versions) {
      const std::string version = from.filename().string();
      std::error_code ignored;
      // A version the store already has wins, and the legacy copy is deleted without comparing the
      // two.
      if (fs::exists(bundled_root() / id / version, ignored) || fs::exists(installed_root() / id / version, ignored)) {
        fs::remove_all(from, ignored);
        continue;
      }
      std::error_code made;
      fs::create_directories(installed_root() / id, made);
      if (made) {
        failures++;
        continue;
      }
      const fs::path to = installed_root() / id / version;
      std::error_code moved;
      // A rename is tried first, but it cannot cross file systems, so the fallback copies the
      // folder. The source is removed only once the copy is complete, which leaves one whole
      // version at every point.
      fs::rename(from, to, moved);
      if (!moved) continue;
      if (copy_folder(from, to))
        fs::remove_all(from, ignored);
      else
        failures++;
    }
  }
  // The old folder goes, along with any stray files in it, only when every folder could be listed
  // and no version failed. Otherwise it stays, and the next scan tries again with what is left.
  if (walked && failures == 0) {
    std::error_code ignored;
    fs::remove_all(legacy, ignored);
    return;
  }
  scan_messages.push_back(legacy.string() + ": could not migrate " + std::to_string(failures) +
                          " package version(s) to " + installed_root().string() + "; the old catalog was left in place");
}

bool ModPackageManager::scan_root(const fs::path &folder, ModPackageOrigin origin, std::string *error) {
  std::error_code ec;
  // A store folder that does not exist is an empty one, not a failure, as on a first start with
  // nothing installed.
  if (!fs::exists(folder, ec) || ec) return true;
  std::vector<fs::path> packages;
  bool ok = list_folders(folder, packages, ec);
  for (size_t i = 0; ok && i < packages.size(); i++) {
    std::vector<fs::path> versions;
    if (!(ok = list_folders(packages[i], versions, ec))) break;
    for (const fs::path &version_folder : versions) {
      const fs::path manifest = version_folder / "manifest.toml";
      std::error_code missing;
      // A version folder without a manifest is skipped without a message.
      if (!fs::exists(manifest, missing)) continue;
      ModPackage package;
      std::string why;
      if (!read_manifest(manifest, package, &why)) {
        scan_messages.push_back(why);
        continue;
      }
      // The folder names have to agree with the manifest because migration identifies versions by
      // path alone. A folder 1.0.0 whose manifest says 1.0.1 is reported and left out.
      if (packages[i].filename().string() != package.id || version_folder.filename().string() != package.version) {
        scan_messages.push_back(manifest.string() + ": package path does not match manifest id/version");
        continue;
      }
      // With the developer channel available the package stays whole. Otherwise its developer
      // features are removed, and a package left with no features is not listed.
      if (!developer_channel_available && !strip_developer_features(package)) continue;
      package.origin = origin;
      const std::string id = package.id, version = package.version;
      catalog[id][version] = std::move(package);
    }
  }
  if (ok) return true;
  // `ec` still holds the error of the list_folders call that failed, since the checks on single
  // manifests use their own code.
  if (error) *error = "cannot scan packages: " + ec.message();
  return false;
}

namespace {

// Keeps the order of the remaining records. Any record type with a `feature` member naming its
// owner will do.
template <typename T>
void drop_owned(std::vector<T> &records, const std::set<std::string> &features) {
  std::vector<T> kept;
  for (T &r : records)
    if (!features.count(r.feature)) kept.push_back(std::move(r));
  records = std::move(kept);
}

}  // namespace

// Features are split first to collect the developer ids, then every record owned by one of those
// ids is dropped, so no option, patch or plugin is left pointing at a removed feature. A new kind
// of feature-owned record needs its own drop_owned line here. False means that no features remain.
bool strip_developer_features(ModPackage &package) {
  std::set<std::string> developer;
  std::vector<ModFeature> kept;
  for (ModFeature &f : package.features) {
    if (f.channel == ModChannel::developer)
      developer.insert(f.id);
    else
      kept.push_back(std::move(f));
  }
  package.features = std::move(kept);
  if (!developer.empty()) {
    drop_owned(package.options, developer);
    drop_owned(package.constraints, developer);
    drop_owned(package.feature_requirements, developer);
    drop_owned(package.patches, developer);
    drop_owned(package.overlays, developer);
    drop_owned(package.plugins, developer);
    drop_owned(package.resources, developer);
  }
  return !package.features.empty();
}

}  // namespace PSXVarnV4
