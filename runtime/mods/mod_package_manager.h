// The mod package store: the mods root with its shipped (bundled/) and installed
// (installed/) package versions, the catalog a scan builds from them, the user's
// selections and shared-source bindings persisted in state.toml, the selection edits
// that keep one package's features consistent, and archive installation. An ordinary
// copyable value; it takes no lock, so its one owner serialises every call.
//
// Operations that can fail return false and put one message into the optional last
// error pointer; an edit works on a copy and replaces the stored state only when every
// check has passed.
#pragma once
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "runtime/mods/mod_media.h"
#include "runtime/mods/mod_package.h"
#include "runtime/mods/mod_plan.h"

namespace PSXVarnV4 {

// Package id -> version text -> package, both in byte order of their keys.
using ModCatalog = std::map<std::string, std::map<std::string, ModPackage>>;

class ModPackageManager {
 public:
  explicit ModPackageManager(std::filesystem::path root = {});

  // True with the whole manifest in `package` (its root the manifest's folder, as
  // passed); false with the reason in *error (when given) and a record to discard.
  static bool read_manifest(const std::filesystem::path &manifest, ModPackage &package, std::string *error);

  // ---- the store and its scan
  // A new root: generated defaults, catalog, selections and bindings start empty.
  void set_root(std::filesystem::path root);
  std::filesystem::path installed_root() const;
  std::filesystem::path bundled_root() const;
  // Rebuilds the catalog and scan_messages (selections stay): moves the legacy
  // packages/ folder into installed/, then reads bundled/ and installed/ (the installed
  // copy of a version wins). An unreadable folder: "cannot scan packages: <reason>".
  bool scan(std::string *error);

  // ---- the state file (root/state.toml)
  bool load_state(std::string *error);
  bool save_state(std::string *error) const;

  // ---- selection editing and queries
  bool set_enabled(const std::string &id, bool enabled, std::string *error);
  bool select_version(const std::string &id, const std::string &version, std::string *error);
  bool remove_version(const std::string &id, const std::string &version, std::string *error);
  bool set_option(const std::string &id, const std::string &option, const std::string &value, std::string *error);
  bool set_feature_enabled(const std::string &id, const std::string &feature, bool enabled, std::string *error);
  bool set_feature_option(const std::string &id, const std::string &feature, const std::string &option,
                          const std::string &value, std::string *error);
  const ModPackage *selected_package(const std::string &id) const;
  const ModFeature *selected_feature(const std::string &id, const std::string &feature) const;
  bool feature_enabled(const std::string &id, const std::string &feature) const;
  bool feature_implicitly_enabled(const std::string &id, const std::string &feature) const;
  std::string feature_option_value(const std::string &id, const std::string &feature,
                                   const std::string &option) const;
  std::string feature_option_value(const ModResolution &plan, const std::string &id, const std::string &feature,
                                   const std::string &option) const;
  // Ids of stored selections the catalog has no version of, ascending.
  std::vector<std::string> dormant_selections() const;
  // The stored selections with other packages' [[requirement]] entries applied; each
  // output vector may be null.
  std::map<std::string, ModSelection> effective_selections(std::vector<ModResolution::ImplicitFeature> *implicit,
                                                           std::vector<ModResolution::Diagnostic> *diagnostics,
                                                           std::vector<std::string> *messages) const;

  // ---- archive installation
  // Installs a ZIP archive as installed/<id>/<version> (staged under .staging/, then
  // published by one rename) and adds it to the catalog. Each output may be null.
  bool install_archive(const std::filesystem::path &archive, std::string *id, std::string *version,
                       std::string *error);
  // Removes the staging folders that installs killed part-way left (those an install
  // still at work holds stay); how many went. Every install and the runtime's start do.
  int remove_stale_staging() const;

  // ---- feature resources and media preparation
  // A user-chosen path (a shared-source resource binds its source instead). Errors:
  // "unknown feature resource", "resource path is empty", "selected resource path is not
  // a directory" / "... not a file".
  bool set_feature_resource_path(const std::string &id, const std::string &feature, const std::string &resource,
                                 const std::filesystem::path &path, std::string *error);
  // A default folder relative to the mods root, kept in memory only (set_root clears it).
  bool set_generated_feature_resource_default(const std::string &id, const std::string &feature,
                                              const std::string &resource, const std::filesystem::path &path,
                                              std::string *error);
  std::filesystem::path generated_resource_default(const std::string &id, const std::string &feature,
                                                   const std::string &resource) const;
  // The path that stands for the resource now; empty when none does (never fails).
  std::filesystem::path feature_resource_path(const std::string &id, const std::string &feature,
                                              const std::string &resource) const;
  // Runs the media preparers of the enabled features of packages targeting the game and
  // stores their outputs as selected paths; on any failure the selections stay as they
  // were. A progress callback that returns false cancels: "Preparation canceled.".
  bool prepare_resources(const std::string &game_id, const std::filesystem::path &disc_path,
                         const std::filesystem::path &imports_dir, std::string *error, bool alternate,
                         const ModProgressFn &progress);

  // ---- the mod plan
  // The plan for one game image: every problem is a line of `errors`, and the plan has
  // contents (and `ok`) only when there is none. Preview plans (skip_prepared_media)
  // leave out what only media preparation produces.
  ModResolution resolve(const std::string &game_id, const std::string &exe_sha256, const std::string &disc_sha256,
                        bool skip_prepared_media) const;

  std::map<std::tuple<std::string, std::string, std::string>, std::filesystem::path> generated_defaults;
  std::filesystem::path root;
  bool developer_channel_available = true;
  std::vector<std::string> scan_messages;
  ModCatalog catalog;
  std::map<std::string, ModSelection> selections;
  std::map<std::string, std::filesystem::path> source_bindings;

 private:
  void migrate_legacy_root();
  bool scan_root(const std::filesystem::path &folder, ModPackageOrigin origin, std::string *error);
};

// Begins with "https://" or "http://" (lower case; the prefix alone passes).
bool valid_web_url(const std::string &text);

// Removes the developer-channel features and every record they own; false when no
// feature is left.
bool strip_developer_features(ModPackage &package);
// The selection stored under the id, or an empty one (nothing enabled, no values).
const ModSelection &stored_or_empty(const std::map<std::string, ModSelection> &selections, const std::string &id);
// The package a selection designates: its pinned version, else the newest installed.
const ModPackage *find_selected(const ModCatalog &catalog, const std::string &id, const ModSelection &selection);

// The user's path for the resource, else the manifest default when it exists with the
// expected kind inside the package folder (links resolved; otherwise empty), else the
// fallback. Empty for a legacy or undeclared feature.
std::filesystem::path effective_resource_path(const ModPackage &package, const ModSelection &selection,
                                              const std::string &feature, const std::string &resource,
                                              const std::filesystem::path &fallback);

// ---- the plan's cross-package checks
// The diagnostics name of one byte: "main_exe:0x80010000-0x80010001".
std::string byte_resource(ModPatchTarget target, uint64_t position);
// Collisions, guards, duplicate providers, then the fingerprint (resolution's last stage).
void check_plan(const std::map<std::string, ModSelection> &effective, const std::string &disc_sha256,
                ModResolution &plan);
// The canonical text whose SHA-256 is the plan's fingerprint.
std::string plan_fingerprint_text(const std::map<std::string, ModSelection> &effective,
                                  const std::string &disc_sha256, const ModResolution &plan);

// ---- the rules that keep one package's features consistent (used by the edits above
// and by plan resolution)
const ModFeatureSelection *find_feature_selection(const ModPackage &package, const ModSelection &selection,
                                                  const std::string &feature);
bool feature_effectively_enabled(const ModFeature &feature, const ModSelection &selection);
std::string effective_option_value(const ModPackage &package, const ModSelection &selection,
                                   const std::string &feature, const std::string &option);
std::string prospective_option_value(const ModPackage &package, const ModSelection &selection,
                                     const std::string &feature, const std::string &option);
bool conditions_match(const ModPackage &package, const ModSelection &selection, const std::string &feature,
                      const ModConditions &when);
bool runtime_constraint_satisfied(const ModPackage &package, const ModSelection &selection,
                                  const ModConstraint &constraint, std::string *message);
bool package_constraints_satisfied(const ModPackage &package, const ModSelection &selection,
                                   std::string *failing_feature, std::string *message);
bool apply_feature_requirements(const ModPackage &package, ModSelection &selection, const std::string &feature,
                                std::set<std::string> &visiting, std::string *error);
void cascade_unsatisfied_feature_requirements(const ModPackage &package, ModSelection &selection);

}  // namespace PSXVarnV4
