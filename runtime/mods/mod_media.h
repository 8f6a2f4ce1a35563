// The extension registries mod packages name and the loader of verified media: media
// preparers (which turn a user's input resources into a package's prepared resources
// before a plan is resolved), built-in resolvers (which compute a package's writes in
// code), and the reader that loads a verified resource and checks its size and SHA-256.
// Both registries belong to the plugin registry (mod_plugins.cpp). Nothing in this
// program registers a preparer or a resolver; they are filled only by extensions, so
// packages that need one are refused with a clear message.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "runtime/mods/mod_plan.h"

namespace PSXVarnV4 {

// A fraction in 0..1 (-1 when there is no measurable progress) and a message; false asks
// to cancel.
using ModProgressFn = std::function<bool(float fraction, const std::string &message)>;

// What a preparer is given for one enabled feature.
struct ModPrepareContext {
  const ModPackage *package = nullptr;
  std::string feature_id;
  std::filesystem::path disc_path;    // the user's disc image
  std::filesystem::path imports_dir;  // where imported content may go
  std::filesystem::path base_dir;     // the folder holding the mods root
  std::map<std::string, std::filesystem::path> inputs;  // input resource id -> path (may be empty)
  ModProgressFn progress;                               // possibly empty
};

// Fills outputs (resource id -> path) for the feature's prepared resources; false with
// the reason in *error.
using ModPrepareFn = std::function<bool(const ModPrepareContext &context,
                                        std::map<std::string, std::filesystem::path> &outputs, std::string &error)>;
struct MediaPreparer {
  ModPrepareFn first;
  ModPrepareFn alternate;
};

// False for an id that is not a package identifier, an empty first callback, or an id
// already registered (the first registration stays).
bool mod_register_media_preparer(const std::string &id, ModPrepareFn first, ModPrepareFn alternate);
// The registered preparer, or null.
const MediaPreparer *mod_find_media_preparer(const std::string &id);

// Appends the package's writes (and may append error lines); false on failure.
using ModBuiltinResolverFn =
    std::function<bool(const ModPackage &package, const ModSelection &selection, const ModBuiltinResolverContext &context,
                       std::vector<ModResolution::Write> &writes, std::vector<std::string> &errors)>;
bool mod_register_builtin_resolver(const std::string &id, ModBuiltinResolverFn resolver);
const ModBuiltinResolverFn *mod_find_builtin_resolver(const std::string &id);

// The donor medium at `path` read as its format and checked against the declared size
// (1 to 512 MiB) and SHA-256: a "file" as it is, an "n64-rom" brought to big-endian byte
// order, a "psx-disc" (any image the disc reader opens) as the 2048-byte user data of
// its data track. One shared buffer for every reader. False with the reason in *error.
bool load_mod_media(const std::filesystem::path &path, const std::string &format, int64_t size,
                    const std::string &sha256, std::shared_ptr<const std::vector<uint8_t>> &out, std::string *error);

}  // namespace PSXVarnV4
