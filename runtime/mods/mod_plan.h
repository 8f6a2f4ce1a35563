// The mod plan: what resolving the enabled packages, features and options gives the
// mod runtime to commit at game start (guarded writes, disc overlays, derived discs,
// plugins, verified resources), the conflict reports kept when resolution fails, and
// the context handed to a built-in resolver. Plain values; copies of a plan share the
// verified resource contents.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "runtime/mods/mod_package.h"

namespace PSXVarnV4 {

struct ModResolution {
  struct Write {
    struct Field {
      uint64_t offset = 0;  // from the first guard byte
      std::vector<uint8_t> bytes;
    };
    ModPatchTarget target = ModPatchTarget::main_exe;
    uint64_t address = 0;
    std::vector<uint8_t> expected;  // what the target must hold first; never empty
    std::vector<uint8_t> replace;   // the whole replacement, or empty for a sparse write
    std::vector<Field> fields;      // sparse replacement, by ascending offset
    std::string package_id;
    std::string feature_id;
  };
  struct Overlay {
    ModPatchTarget target = ModPatchTarget::disc_raw;
    uint64_t offset = 0;
    std::vector<uint8_t> payload;
    std::string sha256;
    std::string expected_sha256;  // of the replaced stock range; may be empty
    std::string package_id;
    std::string feature_id;
  };
  struct DerivedDisc {
    std::string kind;
    std::filesystem::path patch;
    std::string patch_sha256;
    uint64_t output_size = 0;
    std::string output_sha256;
    std::string package_id;
  };
  struct Plugin {
    std::string id;
    std::string package_id;
    std::string feature_id;
    bool netplay_local_view = false;
    bool netplay_input = false;
    bool netplay_host_output = false;
  };
  struct Resource {
    std::string package_id;
    std::string feature_id;
    std::string id;
    std::filesystem::path path;
    std::string format;
    std::string sha256;                                 // verified resources only
    std::shared_ptr<const std::vector<uint8_t>> data;  // their contents; null otherwise
  };
  // One conflict report; `message` is also a line of `errors`.
  struct Diagnostic {
    std::string message;
    std::string resource;  // the contested thing's key
    std::string package_id;
    std::string feature_id;
    std::string other_package_id;  // the claimant already accepted
    std::string other_feature_id;
  };
  // A feature switched on by another package's requirement.
  struct ImplicitFeature {
    std::string package_id;
    std::string feature_id;
    std::string required_by_package;
    std::string required_by_feature;
  };

  bool ok = false;
  std::string fingerprint;                 // 64 lower-case hex digits when ok
  std::vector<const ModPackage *> packages;  // into the store's catalog, dependency order
  std::vector<Write> writes;
  std::vector<Overlay> overlays;
  std::vector<DerivedDisc> derived_discs;
  std::vector<Plugin> plugins;
  std::vector<Resource> resources;
  std::vector<Diagnostic> diagnostics;           // kept when resolution fails
  std::vector<ImplicitFeature> implicit_features;  // kept when resolution fails
  std::map<std::string, ModSelection> selections;  // the effective selections, when ok
  // Enabled packages that target neither this game nor this image: left out of the plan
  // (with a notice), never a reason to refuse it. One text each.
  std::vector<std::string> left_out;
  std::vector<std::string> errors;
};

// What a built-in resolver sees of the running resolution, valid during its call.
struct ModBuiltinResolverContext {
  const std::map<std::string, const ModPackage *> *packages = nullptr;  // the active packages
  const std::map<std::string, ModSelection> *selections = nullptr;      // effective selections
};

}  // namespace PSXVarnV4
