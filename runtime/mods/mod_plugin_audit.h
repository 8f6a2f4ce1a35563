// The audit of registered mod plugins against the mod manifests under some folders: a
// plugin that no manifest declares can never be activated. The plugin registry and the
// package manager's manifest reader are not part of this build yet: no plugin is
// registered, and a manifest found is reported as unreadable rather than guessed at.
#pragma once
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace PSXVarnV4 {

struct ModPluginAudit {
  size_t manifests = 0;                 // manifests read
  std::vector<std::string> declared;    // plugin ids they declare, sorted
  std::vector<std::string> errors;      // in the order met
  std::vector<std::string> undeclared;  // registered ids no manifest declares
};

// The ids of the plugins registered in the build that provide at least one hook.
std::vector<std::string> mod_registered_plugin_ids();
// Walks each root recursively (directory links not followed) for files named exactly
// "manifest.toml". A root that is no folder, and a walk stopped by a file system error,
// are errors.
ModPluginAudit mod_audit_registered_plugins(const std::vector<std::filesystem::path> &roots);

}  // namespace PSXVarnV4
