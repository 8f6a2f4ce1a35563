// Feature resources: which path stands for each [[resource]] of an enabled feature (the
// user's choice, a shared source binding, the manifest default inside the package
// folder, or a generated default under the mods root), the edits that set them, and
// media preparation, which runs the registered preparers and records their outputs as
// the user's paths.
#include <algorithm>
#include <system_error>

#include "runtime/mods/mod_media.h"
#include "runtime/mods/mod_package_manager.h"
#include "runtime/support/paths.h"

namespace fs = std::filesystem;

namespace PSXVarnV4 {

namespace {

// Returns false in every case, so a caller can set the message and leave in one statement. A null
// `error` just drops the text.
bool fail(std::string *error, const std::string &message) {
  if (error) *error = message;
  return false;
}

// Both spellings mean a directory; any other format string is held to be a regular file.
bool expects_directory(const ModResource &r) { return r.format == "folder" || r.format == "directory"; }

// The path exists (links followed) with the kind the resource's format expects.
bool has_expected_kind(const ModResource &r, const fs::path &path) {
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  // A missing path ends as false either way: through the error code here or through the kind test
  // below.
  if (ec) return false;
  return expects_directory(r) ? fs::is_directory(st) : fs::is_regular_file(st);
}

}  // namespace

// ---- path rules

fs::path effective_resource_path(const ModPackage &package, const ModSelection &selection, const std::string &feature,
                                 const std::string &resource, const fs::path &fallback) {
  const ModFeature *f = find_feature(package, feature);
  // An unknown or legacy feature yields an empty path even when the caller supplied a fallback.
  if (!f || f->legacy) return {};
  if (const ModFeatureSelection *fs_ = find_feature_selection(package, selection, feature)) {
    const auto it = fs_->resources.find(resource);
    // The user's stored choice wins and is returned without looking at the disk again; its kind
    // was tested when set_feature_resource_path stored it. An empty stored string counts as no
    // choice.
    if (it != fs_->resources.end() && !it->second.empty()) return fs::path(it->second);
  }
  const ModResource *r = find_resource(package, feature, resource);
  // The fallback serves only where the manifest has nothing to offer: an undeclared resource, no
  // default path, or a package without a root folder.
  if (!r || r->default_path.empty() || package.root.empty()) return fallback;
  // The manifest default decides from here on: a default that fails gives no path, so a
  // broken package never silently falls back to a generated folder.
  const fs::path candidate = package.root / fs::path(r->default_path);
  if (!has_expected_kind(*r, candidate) || !path_stays_inside(candidate, package.root)) return {};
  return candidate;
}

fs::path ModPackageManager::generated_resource_default(const std::string &id, const std::string &feature,
                                                       const std::string &resource) const {
  // Keyed by package, feature and resource together. An empty result means no generated default,
  // which then acts as an empty fallback.
  const auto it = generated_defaults.find({id, feature, resource});
  return it == generated_defaults.end() ? fs::path() : it->second;
}

fs::path ModPackageManager::feature_resource_path(const std::string &id, const std::string &feature,
                                                  const std::string &resource) const {
  const ModPackage *p = selected_package(id);
  if (!p) return {};
  const ModResource *r = find_resource(*p, feature, resource);
  // Features naming the same shared source resolve to one path, so the feature's own stored choice
  // is not looked at first.
  if (r && !r->shared_source.empty()) {
    const auto bound = source_bindings.find(r->shared_source);
    // An explicit binding ends the search, whatever the packages declare.
    if (bound != source_bindings.end()) return bound->second;
    // Without a binding, the first usable path in catalog order is taken from any package with a
    // stored selection. This calls effective_resource_path directly, because feature_resource_path
    // would enter this same scan again for a shared resource and never finish.
    for (const auto &entry : catalog) {
      const auto stored = selections.find(entry.first);
      const ModPackage *q = selected_package(entry.first);
      if (!q || stored == selections.end()) continue;
      for (const ModResource &other : q->resources) {
        if (other.shared_source != r->shared_source) continue;
        fs::path path = effective_resource_path(*q, stored->second, other.feature, other.id,
                                                generated_resource_default(entry.first, other.feature, other.id));
        if (!path.empty()) return path;
      }
    }
    return {};
  }
  // A resource that is not shared needs no stored selection: the manifest default or the generated
  // one can still answer.
  return effective_resource_path(*p, stored_or_empty(selections, id), feature, resource,
                                 generated_resource_default(id, feature, resource));
}

bool ModPackageManager::set_feature_resource_path(const std::string &id, const std::string &feature,
                                                  const std::string &resource, const fs::path &path,
                                                  std::string *error) {
  const ModPackage *p = selected_package(id);
  const ModFeature *f = p ? find_feature(*p, feature) : nullptr;
  // Each lookup depends on the one before, so an unknown package, an unknown or legacy feature and
  // an undeclared resource all end in the same message.
  const ModResource *r = f && !f->legacy ? find_resource(*p, feature, resource) : nullptr;
  if (!r) return fail(error, "unknown feature resource");
  if (path.empty()) return fail(error, "resource path is empty");
  if (!has_expected_kind(*r, path))
    return fail(error, expects_directory(*r) ? "selected resource path is not a directory"
                                             : "selected resource path is not a file");
  if (!r->shared_source.empty()) {
    // Bound to the source and not to this feature, so the change reaches every resource that names
    // the source.
    source_bindings[r->shared_source] = path;
    return true;
  }
  // Indexing creates the selection and feature entries when the user had none yet.
  selections[id].features[feature].resources[resource] = path.string();
  return true;
}

bool ModPackageManager::set_generated_feature_resource_default(const std::string &id, const std::string &feature,
                                                               const std::string &resource, const fs::path &path,
                                                               std::string *error) {
  const ModPackage *p = selected_package(id);
  const ModResource *r = p ? find_resource(*p, feature, resource) : nullptr;
  // Shared resources are refused, since their path belongs to the source binding. The path must be
  // purely relative because it is joined to the mods root below.
  if (!r || !r->shared_source.empty() || path.empty() || path.is_absolute() || path.has_root_name() ||
      path.has_root_directory())
    return fail(error, "invalid generated resource default");
  // A drive-letter prefix is a root name only on some hosts; refuse it everywhere.
  const std::string text = path.generic_string();
  if (text.size() >= 2 && text[1] == ':') return fail(error, "invalid generated resource default");
  // A trailing separator gives an empty last component, so "packs/" is refused as well as
  // "a/../b".
  for (const fs::path &part : path)
    if (part.empty() || part == "." || part == "..")
      return fail(error, "generated resource default must stay relative to mods root");
  std::error_code ec;
  // The folder need not exist yet; a caller can register the default first, then ask for its path
  // and create it.
  const fs::path absolute = fs::absolute(root / path, ec);
  if (ec) return fail(error, ec.message());
  generated_defaults[{id, feature, resource}] = absolute;
  return true;
}

// ---- media preparation

bool ModPackageManager::prepare_resources(const std::string &game_id, const fs::path &disc_path,
                                          const fs::path &imports_dir, std::string *error, bool alternate,
                                          const ModProgressFn &progress) {
  try {
    // Decisions are read from the effective selections, while outputs go into a copy of the stored
    // ones, so differences between the two are not written back as user choices.
    const std::map<std::string, ModSelection> effective = effective_selections(nullptr, nullptr, nullptr);
    std::map<std::string, ModSelection> working = selections;
    for (const auto &entry : catalog) {
      const std::string &k = entry.first;
      const ModSelection &s = stored_or_empty(effective, k);
      const ModPackage *p = find_selected(catalog, k, s);
      if (!p || p->prepare.empty()) continue;
      const bool targeted = std::any_of(p->targets.begin(), p->targets.end(),
                                        [&](const ModTarget &t) { return t.game_id == "*" || t.game_id == game_id; });
      if (!targeted) continue;
      for (const ModFeature &f : p->features) {
        if (!feature_effectively_enabled(f, s)) continue;
        // Looked up per enabled feature, so a package whose features are all off passes without
        // its preparer being installed.
        const MediaPreparer *preparer = mod_find_media_preparer(p->prepare);
        if (!preparer) return fail(error, p->name + ": media preparer is not installed");
        if (progress && !progress(-1.0f, "Preparing " + f.name)) return fail(error, "Preparation canceled.");
        ModPrepareContext context;
        context.package = p;
        context.feature_id = f.id;
        context.disc_path = disc_path;
        context.imports_dir = imports_dir;
        context.base_dir = root.parent_path();
        context.progress = progress;
        for (const ModResource &r : p->resources) {
          if (r.feature != f.id || !r.input_only) continue;
          // Reads the member selections, not `working`: outputs recorded earlier in this run are
          // not yet visible here.
          fs::path path = feature_resource_path(k, f.id, r.id);
          if (path.empty() && r.required) return fail(error, p->name + ": select " + r.label);
          // An optional input without a path is still passed, as an empty path under its id.
          context.inputs[r.id] = std::move(path);
        }
        const ModPrepareFn &callback = alternate ? preparer->alternate : preparer->first;
        std::map<std::string, fs::path> outputs;
        std::string why;
        if (!callback || !callback(context, outputs, why)) return fail(error, p->name + ": " + why);
        for (const auto &out : outputs) {
          const ModResource *r = find_resource(*p, f.id, out.first);
          // An output must be declared for this same feature, must not be an input, and must have
          // a digest in the manifest.
          if (!r || r->input_only || r->sha256.empty())
            return fail(error, "preparer returned an undeclared or unverified output");
          working[k].features[f.id].resources[out.first] = out.second.string();
        }
        // The opposite check: each required output must have been returned, while optional ones
        // may be absent.
        for (const ModResource &r : p->resources)
          if (r.feature == f.id && !r.input_only && r.required && !outputs.count(r.id))
            return fail(error, p->name + ": preparer omitted " + r.label);
      }
    }
    if (progress && !progress(-1.0f, "Verifying prepared content")) return fail(error, "Preparation canceled.");
    // Published only after every feature succeeded. If the third of three fails, is canceled or
    // throws, the stored selections stay as they were, without the first two's outputs.
    selections = std::move(working);
    return true;
  } catch (const std::exception &e) {
    return fail(error, e.what());
  }
}

}  // namespace PSXVarnV4
