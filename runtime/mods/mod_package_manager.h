// The mod package store's entry for manifests: reading one package version's
// manifest.toml into a validated record. The first broken rule ends the read with one
// error text, "<manifest path>: <reason>".
#pragma once
#include <filesystem>
#include <string>

#include "runtime/mods/mod_package.h"

namespace PSXVarnV4 {

class ModPackageManager {
 public:
  // True with the whole manifest in `package` (its root the manifest's folder, as
  // passed); false with the reason in *error (when given) and a record to discard.
  static bool read_manifest(const std::filesystem::path &manifest, ModPackage &package, std::string *error);
};

// Begins with "https://" or "http://" (lower case; the prefix alone passes).
bool valid_web_url(const std::string &text);

}  // namespace PSXVarnV4
