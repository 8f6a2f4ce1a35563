// The audit of registered mod plugins against the mod manifests under some folders: a
// plugin that no manifest declares can never be activated. Each manifest is read with
// the package store's reader; one it refuses is an error with the reader's text.
#pragma once
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/mods/mod_plugins.h"

namespace PSXVarnV4 {

struct ModPluginAudit {
  size_t manifests = 0;                 // manifests read successfully
  std::vector<std::string> declared;    // plugin ids they declare, sorted
  std::vector<std::string> errors;      // in the order met
  std::vector<std::string> undeclared;  // registered ids no manifest declares
};

// Walks each root recursively (directory links not followed) for files named exactly
// "manifest.toml". A root that is no folder, and a walk stopped by a file system error,
// are errors.
ModPluginAudit mod_audit_registered_plugins(const std::vector<std::filesystem::path> &roots);

}  // namespace PSXVarnV4
