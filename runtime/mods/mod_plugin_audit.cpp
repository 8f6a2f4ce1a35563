// The mod plugin audit over the folders given on the command line.
#include "runtime/mods/mod_plugin_audit.h"

#include <set>

#include "runtime/mods/mod_package_manager.h"

namespace fs = std::filesystem;

namespace PSXVarnV4 {

ModPluginAudit mod_audit_registered_plugins(const std::vector<fs::path> &roots) {
  ModPluginAudit audit;
  std::set<std::string> declared;
  for (const fs::path &root : roots) {
    std::error_code ec;
    if (!fs::is_directory(root, ec)) {
      audit.errors.push_back(root.string() + ": not a directory");
      continue;
    }
    // If the folder cannot be opened, the iterator equals the end and the reason is reported after
    // the loop.
    fs::recursive_directory_iterator it(root, fs::directory_options::none, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      // A separate code, so that a file whose type cannot be read is skipped without ending the
      // walk.
      std::error_code type_ec;
      if (it->path().filename() != "manifest.toml" || !it->is_regular_file(type_ec)) continue;
      ModPackage package;
      std::string error;
      if (!ModPackageManager::read_manifest(it->path(), package, &error)) {
        // The walk goes on, but this manifest's plugins stay uncounted, so their ids may show up
        // as undeclared.
        audit.errors.push_back(error);
        continue;
      }
      audit.manifests++;
      for (const ModPlugin &plugin : package.plugins) declared.insert(plugin.id);
    }
    if (ec) audit.errors.push_back(root.string() + ": " + ec.message());
  }
  // The set makes this list ascending and free of repeats, however many manifests declare an id.
  audit.declared.assign(declared.begin(), declared.end());
  for (const std::string &id : mod_registered_plugin_ids())
    if (!declared.count(id)) audit.undeclared.push_back(id);
  return audit;
}

}  // namespace PSXVarnV4
