// Editing the user's selections and reading them back: packages and features on or off,
// versions, option values, and the removal of an installed version nothing uses. Inside
// a package, requires_feature constraints switch needed features on (closure) and
// dependants off (cascade), and ordered_integer constraints refuse an edit; across
// packages, [[requirement]] entries switch features on only in the computed effective
// selections, never in the stored ones. Every edit works on a copy of one selection.
#include <system_error>

#include "runtime/mods/mod_option_values.h"
#include "runtime/mods/mod_package_manager.h"
#include "runtime/mods/mod_version.h"

namespace fs = std::filesystem;

namespace PSXVarnV4 {

namespace {

// Returns false after storing the message, so a refusal is a single return statement. A caller
// that passes no error string loses the text but still gets the refusal.
bool fail(std::string *error, const std::string &message) {
  if (error) *error = message;
  return false;
}

// Both tests matter: a package with two features is feature-style even if one of them is marked
// legacy, and set_enabled and set_option then refuse it.
bool legacy_package(const ModPackage &p) { return p.features.size() == 1 && p.features[0].legacy; }

// Goes by the effective state and not by stored flags, so a package nobody has touched still
// counts as active when one of its features is on by default.
bool any_feature_enabled(const ModPackage &p, const ModSelection &s) {
  for (const ModFeature &f : p.features)
    if (feature_effectively_enabled(f, s)) return true;
  return false;
}

}  // namespace

// ---- the rules of one package

const ModSelection &stored_or_empty(const std::map<std::string, ModSelection> &selections, const std::string &id) {
  // Static because the function returns a reference: a local would be gone by the time the caller
  // reads it. An id without a stored selection therefore reads as one with nothing set, and the
  // package's defaults apply.
  static const ModSelection empty;
  const auto it = selections.find(id);
  return it == selections.end() ? empty : it->second;
}

// Null stands for three cases: the package has no such feature, the feature is legacy and keeps
// its state on the selection itself, or nothing was ever stored for it. The pointer leads into the
// selection passed in, so it must not outlive that entry.
const ModFeatureSelection *find_feature_selection(const ModPackage &package, const ModSelection &selection,
                                                  const std::string &feature) {
  const ModFeature *f = find_feature(package, feature);
  if (!f || f->legacy) return nullptr;
  const auto it = selection.features.find(feature);
  return it == selection.features.end() ? nullptr : &it->second;
}

// A legacy feature follows the package flag. Another feature follows the user's explicit choice,
// and failing that the package's default.
bool feature_effectively_enabled(const ModFeature &feature, const ModSelection &selection) {
  if (feature.legacy) return selection.enabled;
  const auto it = selection.features.find(feature.id);
  // Finding an entry is not enough, because set_feature_option creates one just to hold an option
  // value and leaves explicitly_set alone. Without this test, changing an option of a feature that
  // is on by default could switch it off.
  if (it != selection.features.end() && it->second.explicitly_set) return it->second.enabled;
  return feature.default_enabled;
}

// A stored value wins over the package's default, and an option the package does not know gives an
// empty string. Stored values are returned unchecked, which is why the setters validate them
// before storing.
std::string effective_option_value(const ModPackage &package, const ModSelection &selection,
                                   const std::string &feature, const std::string &option) {
  const ModFeature *f = find_feature(package, feature);
  if (f && f->legacy) {
    // Legacy options sit directly in the selection's values; those of other features sit in the
    // entry of their feature.
    const auto it = selection.values.find(option);
    if (it != selection.values.end()) return it->second;
  } else if (const ModFeatureSelection *fs = find_feature_selection(package, selection, feature)) {
    const auto it = fs->values.find(option);
    if (it != fs->values.end()) return it->second;
  }
  const ModOption *o = find_option(package, feature, option);
  return o ? o->default_value : std::string();
}

std::string prospective_option_value(const ModPackage &package, const ModSelection &selection,
                                     const std::string &feature, const std::string &option) {
  return effective_option_value(package, selection, feature, option);
}

// Every condition must hold, and an empty list matches. The comparison is on text, so "1" and "01"
// are different values.
bool conditions_match(const ModPackage &package, const ModSelection &selection, const std::string &feature,
                      const ModConditions &when) {
  for (const auto &c : when)
    if (effective_option_value(package, selection, feature, c.first) != c.second) return false;
  return true;
}

// A constraint binds only while the feature that owns it is on. With the owner off or unknown it
// counts as satisfied, so switching a feature off always releases its own constraints.
bool runtime_constraint_satisfied(const ModPackage &package, const ModSelection &selection,
                                  const ModConstraint &constraint, std::string *message) {
  const ModFeature *owner = find_feature(package, constraint.feature);
  if (!owner || !feature_effectively_enabled(*owner, selection)) return true;
  if (constraint.kind == ModConstraintKind::ordered_integer) {
    std::string reason;
    // constraint_satisfied fetches the values through the callback, so it judges the selection
    // passed in, which during an edit is the working copy and not the stored one. The reason goes
    // through a local string so that message is written only on failure.
    const bool ok = constraint_satisfied(
        package, constraint,
        [&](const std::string &option) {
          return prospective_option_value(package, selection, constraint.feature, option);
        },
        &reason);
    if (!ok && message) *message = reason;
    return ok;
  }
  if (constraint.kind == ModConstraintKind::requires_feature) {
    const ModFeature *required = find_feature(package, constraint.requires_feature);
    const std::string label = required && !required->name.empty() ? required->name : constraint.requires_feature;
    // The required feature has to be on and, when the constraint names an option, hold exactly the
    // named value. Each case has its own message: "requires B mode = fast" when only the value is
    // wrong, "requires B to be enabled" when B is off or not in the package.
    if (required && feature_effectively_enabled(*required, selection)) {
      if (constraint.requires_option.empty()) return true;
      if (effective_option_value(package, selection, constraint.requires_feature, constraint.requires_option) ==
          constraint.requires_value)
        return true;
      const ModOption *o = find_option(package, constraint.requires_feature, constraint.requires_option);
      const std::string option = o && !o->label.empty() ? o->label : constraint.requires_option;
      if (message) *message = "requires " + label + " " + option + " = " + constraint.requires_value;
      return false;
    }
    if (message) *message = "requires " + label + " to be enabled";
    return false;
  }
  // A kind this function does not handle counts as unsatisfied, so an edit that leaves its owner
  // enabled is refused instead of passing unchecked.
  if (message) *message = "unsupported constraint kind";
  return false;
}

// Stops at the first constraint that fails, in package order, so failing_feature and message
// describe the same one. Neither is written when everything holds.
bool package_constraints_satisfied(const ModPackage &package, const ModSelection &selection,
                                   std::string *failing_feature, std::string *message) {
  for (const ModConstraint &c : package.constraints) {
    if (runtime_constraint_satisfied(package, selection, c, message)) continue;
    if (failing_feature) *failing_feature = c.feature;
    return false;
  }
  return true;
}

// Switches on, depth first, whatever the feature needs inside its package; the feature itself is
// left to the caller. A failure can leave the selection partly edited, so callers pass a copy and
// drop it on false.
bool apply_feature_requirements(const ModPackage &package, ModSelection &selection, const std::string &feature,
                                std::set<std::string> &visiting, std::string *error) {
  // visiting holds the features on the current path. If A requires B and B requires A, the second
  // arrival at A returns true here and ends the recursion. Names are erased on the way out, so a
  // feature reached by two separate paths is walked twice, with the same result.
  if (!visiting.insert(feature).second) return true;
  for (const ModConstraint &c : package.constraints) {
    if (c.kind != ModConstraintKind::requires_feature || c.feature != feature) continue;
    const ModFeature *required = find_feature(package, c.requires_feature);
    // A legacy feature cannot be switched on through selection.features, since its state is the
    // package's own flag.
    if (!required || required->legacy) {
      visiting.erase(feature);
      return fail(error, feature + ": has an invalid feature requirement");
    }
    ModFeatureSelection &r = selection.features[c.requires_feature];
    r.enabled = r.explicitly_set = true;
    // The required value replaces what the user had chosen. If two requirements want different
    // values of one option, the later one wins here, and in an edit commit_checked then refuses
    // the result.
    if (!c.requires_option.empty()) r.values[c.requires_option] = c.requires_value;
    if (!apply_feature_requirements(package, selection, c.requires_feature, visiting, error)) {
      visiting.erase(feature);
      return false;
    }
  }
  visiting.erase(feature);
  return true;
}

// Switches off features whose requirements no longer hold, repeating until a pass changes nothing.
// Say A requires B, B requires C, and C was just switched off: if A's constraint comes first, pass
// one finds B still on and then turns B off, pass two turns A off, and pass three ends the loop.
void cascade_unsatisfied_feature_requirements(const ModPackage &package, ModSelection &selection) {
  if (package.constraints.empty()) return;
  for (bool changed = true; changed;) {
    changed = false;
    for (const ModConstraint &c : package.constraints) {
      if (c.kind != ModConstraintKind::requires_feature) continue;
      const ModFeature *owner = find_feature(package, c.feature);
      // Legacy owners are passed over because they have no flag of their own here; if their
      // constraint fails, the final package check refuses the edit instead.
      if (!owner || owner->legacy || !feature_effectively_enabled(*owner, selection)) continue;
      if (runtime_constraint_satisfied(package, selection, c, nullptr)) continue;
      ModFeatureSelection &f = selection.features[c.feature];
      f.enabled = false;
      // The off state must be explicit. A feature that is on by default would otherwise still read
      // as enabled, and this loop would find it again on every pass.
      f.explicitly_set = true;
      changed = true;
    }
  }
}

// ---- edits

bool ModPackageManager::set_enabled(const std::string &id, bool enabled, std::string *error) {
  // Two separate refusals: the first means that no version of the package is in the catalog, the
  // second that the selected version cannot be found.
  if (!catalog.count(id)) return fail(error, "package is not installed");
  const ModPackage *p = selected_package(id);
  if (!p) return fail(error, "package/version is not installed");
  if (!legacy_package(*p)) return fail(error, "feature-style packages must be enabled per feature");
  selections[id].enabled = enabled;
  return true;
}

// Changes only the version and checks no constraints. Stored features and values stay; entries for
// features that the new version lacks are ignored on lookup, because find_feature_selection asks
// the package first.
bool ModPackageManager::select_version(const std::string &id, const std::string &version, std::string *error) {
  const auto it = catalog.find(id);
  if (it == catalog.end() || !it->second.count(version)) return fail(error, "package version is not installed");
  selections[id].version = version;
  return true;
}

bool ModPackageManager::set_option(const std::string &id, const std::string &option, const std::string &value,
                                   std::string *error) {
  const ModPackage *p = selected_package(id);
  if (!p) return fail(error, "package/version is not installed");
  if (!legacy_package(*p)) return fail(error, "feature-style package options must name a feature");
  // "legacy" is the feature id under which a legacy package's options are looked up. The value is
  // validated before it is stored, since later reads return it as it stands.
  const ModOption *o = find_option(*p, "legacy", option);
  if (!o) return fail(error, "unknown package option");
  if (!valid_option_value(*o, value)) return fail(error, "invalid option value");
  selections[id].values[option] = value;
  return true;
}

namespace {

// The last step of a feature edit: the working selection replaces the stored one only
// when every constraint of the package holds on it.
bool commit_checked(std::map<std::string, ModSelection> &selections, const ModPackage &p, const std::string &id,
                    const std::string &feature, ModSelection &working, std::string *error) {
  std::string failing, message;
  // The feature at fault may not be the one being edited, so the error names the one whose
  // constraint failed. On failure the stored selection has not been touched.
  if (!package_constraints_satisfied(p, working, &failing, &message))
    return fail(error, id + "/" + (failing.empty() ? feature : failing) + ": " + message);
  selections[id] = std::move(working);
  return true;
}

}  // namespace

// Works on a copy from start to end, so a refusal at any step leaves the stored selection as it
// was.
bool ModPackageManager::set_feature_enabled(const std::string &id, const std::string &feature, bool enabled,
                                            std::string *error) {
  const ModPackage *p = selected_package(id);
  const ModFeature *f = p ? find_feature(*p, feature) : nullptr;
  if (!f || f->legacy) return fail(error, "unknown package feature");
  ModSelection working = stored_or_empty(selections, id);
  if (enabled) {
    std::set<std::string> visiting;
    // Switches on what the feature needs first. Those features are stored as explicit choices and
    // stay on when this one is later switched off.
    if (!apply_feature_requirements(*p, working, feature, visiting, error)) return false;
  }
  ModFeatureSelection &fs = working.features[feature];
  fs.enabled = enabled;
  fs.explicitly_set = true;
  // The cascade runs only when switching off: with A requiring B, turning B off takes A with it.
  // When switching on, a constraint that breaks elsewhere is not resolved by quietly disabling
  // another feature; commit_checked refuses the edit.
  if (!enabled) cascade_unsatisfied_feature_requirements(*p, working);
  return commit_checked(selections, *p, id, feature, working, error);
}

bool ModPackageManager::set_feature_option(const std::string &id, const std::string &feature,
                                           const std::string &option, const std::string &value, std::string *error) {
  const ModPackage *p = selected_package(id);
  const ModFeature *f = p ? find_feature(*p, feature) : nullptr;
  const ModOption *o = f && !f->legacy ? find_option(*p, feature, option) : nullptr;
  if (!o) return fail(error, "unknown feature option");
  if (!valid_option_value(*o, value)) return fail(error, "invalid feature option value");
  ModSelection working = stored_or_empty(selections, id);
  // explicitly_set stays as it was, so storing an option never counts as switching the feature on
  // or off.
  working.features[feature].values[option] = value;
  // If A requires B with mode = fast and the user sets B's mode to slow, A is switched off here.
  // An ordered_integer constraint is not cascaded, so breaking one on an enabled feature refuses
  // the edit. While the feature is off such values can be stored, and set_feature_enabled refuses
  // to switch it on until they are changed.
  cascade_unsatisfied_feature_requirements(*p, working);
  return commit_checked(selections, *p, id, feature, working, error);
}

// ---- queries

const ModPackage *ModPackageManager::selected_package(const std::string &id) const {
  return find_selected(catalog, id, stored_or_empty(selections, id));
}

const ModFeature *ModPackageManager::selected_feature(const std::string &id, const std::string &feature) const {
  const ModPackage *p = selected_package(id);
  return p ? find_feature(*p, feature) : nullptr;
}

// Looks at the stored selections only, so a feature that is on just because another package
// requires it gives false here; feature_implicitly_enabled covers that case.
bool ModPackageManager::feature_enabled(const std::string &id, const std::string &feature) const {
  const ModFeature *f = selected_feature(id, feature);
  return f && feature_effectively_enabled(*f, stored_or_empty(selections, id));
}

// Never true together with feature_enabled. Each call that gets past the first test works out the
// effective selections of the whole catalog again, so avoid it in tight loops.
bool ModPackageManager::feature_implicitly_enabled(const std::string &id, const std::string &feature) const {
  if (feature_enabled(id, feature)) return false;
  std::vector<ModResolution::ImplicitFeature> implicit;
  effective_selections(&implicit, nullptr, nullptr);
  for (const auto &i : implicit)
    if (i.package_id == id && i.feature_id == feature) return true;
  return false;
}

std::string ModPackageManager::feature_option_value(const std::string &id, const std::string &feature,
                                                    const std::string &option) const {
  const ModPackage *p = selected_package(id);
  return p ? effective_option_value(*p, stored_or_empty(selections, id), feature, option) : std::string();
}

std::string ModPackageManager::feature_option_value(const ModResolution &plan, const std::string &id,
                                                    const std::string &feature, const std::string &option) const {
  const ModPackage *p = selected_package(id);
  return p ? effective_option_value(*p, stored_or_empty(plan.selections, id), feature, option) : std::string();
}

// Lists ids that have a stored selection but no version in the catalog. The selections themselves
// are kept, so the settings apply again once the package is back.
std::vector<std::string> ModPackageManager::dormant_selections() const {
  std::vector<std::string> out;
  for (const auto &s : selections) {
    const auto it = catalog.find(s.first);
    if (it == catalog.end() || it->second.empty()) out.push_back(s.first);
  }
  return out;
}

// Applies the requirements between packages to a copy of the stored selections. A requirement that
// cannot be met is reported and skipped: its owner stays on, and the caller judges from the
// diagnostics or messages.
std::map<std::string, ModSelection> ModPackageManager::effective_selections(
    std::vector<ModResolution::ImplicitFeature> *implicit, std::vector<ModResolution::Diagnostic> *diagnostics,
    std::vector<std::string> *messages) const {
  std::map<std::string, ModSelection> working = selections;
  if (catalog.empty()) return working;
  // Each requirement is acted on once, which bounds the loop and keeps a failing one from being
  // reported on every pass. It is entered only after its owner is on and its conditions match, so
  // one that is still inactive gets another chance in the next pass.
  std::set<std::tuple<std::string, std::string, std::string, std::string>> edges;
  // A feature switched on late can have requirements of its own in a package already visited. With
  // packages a, b and c, where c needs a feature of a and that feature needs one of b, pass one
  // enables a's, pass two b's, and pass three finds nothing left.
  for (bool changed = true; changed;) {
    changed = false;
    for (const auto &entry : catalog) {
      const std::string &k = entry.first;
      const ModSelection sk = stored_or_empty(working, k);  // a copy: working[x] may change below
      const ModPackage *pk = find_selected(catalog, k, sk);
      if (!pk) continue;
      for (const ModFeatureRequirement &q : pk->feature_requirements) {
        const ModFeature *owner = find_feature(*pk, q.feature);
        if (!owner || !feature_effectively_enabled(*owner, sk)) continue;
        if (!conditions_match(*pk, sk, q.feature, q.when)) continue;
        if (!edges.emplace(k, q.feature, q.package, q.requires_feature).second) continue;
        const std::string &x = q.package;
        auto report = [&](const std::string &reason) {
          const std::string message =
              k + "/" + q.feature + " requires " + x + "/" + q.requires_feature + ", but " + reason;
          if (messages) messages->push_back(message);
          if (diagnostics) {
            ModResolution::Diagnostic d;
            d.message = message;
            d.resource = "requirement:" + x + "/" + q.requires_feature;
            d.package_id = k;
            d.feature_id = q.feature;
            d.other_package_id = x;
            d.other_feature_id = q.requires_feature;
            diagnostics->push_back(std::move(d));
          }
        };
        const auto versions = catalog.find(x);
        if (versions == catalog.end() || versions->second.empty()) {
          report("package " + x + " is not in this build's mod catalog");
          continue;
        }
        const ModSelection &sx = stored_or_empty(working, x);
        const ModPackage *px = find_selected(catalog, x, sx);
        if (!px) {
          report("the selected version of " + x + " is not installed");
          continue;
        }
        // The range is held against the one version find_selected returned; no other installed
        // version is tried.
        if (!version_satisfies(px->version, q.version)) {
          report(x + " " + px->version + " does not satisfy " + q.version);
          continue;
        }
        const ModFeature *t = find_feature(*px, q.requires_feature);
        if (!t || t->legacy) {
          report(x + " " + px->version + " has no feature " + q.requires_feature);
          continue;
        }
        // A feature that is already on needs no change and is not listed as implicit. One that is
        // off is switched on below even if the user switched it off explicitly, but only in the
        // computed result.
        if (feature_effectively_enabled(*t, sx)) continue;
        // Edited as a copy, so that a requirement failing inside the package leaves working[x]
        // unchanged.
        ModSelection c = sx;
        ModFeatureSelection &tf = c.features[t->id];
        tf.enabled = tf.explicitly_set = true;
        std::set<std::string> visiting;
        std::string e;
        if (!apply_feature_requirements(*px, c, t->id, visiting, &e)) {
          report(e);
          continue;
        }
        working[x] = std::move(c);
        changed = true;
        // Records the feature that was asked for and who asked. Others that
        // apply_feature_requirements switched on along with it are not listed.
        if (implicit) implicit->push_back({x, t->id, k, q.feature});
      }
    }
  }
  return working;
}

// ---- removal

bool ModPackageManager::remove_version(const std::string &id, const std::string &version, std::string *error) {
  std::vector<ModResolution::ImplicitFeature> implicit;
  // Uses the effective selections, so a version kept in use only by another package's requirement
  // also counts as active.
  const std::map<std::string, ModSelection> effective = effective_selections(&implicit, nullptr, nullptr);
  const ModSelection &own = stored_or_empty(effective, id);
  const ModPackage *active = find_selected(catalog, id, own);
  // Blocks only the selected version, and only while one of its features is on. An unselected
  // version, or a selected one with everything off, goes on to the checks below.
  if (active && active->version == version && any_feature_enabled(*active, own)) {
    for (const auto &i : implicit)
      if (i.package_id == id)
        return fail(error, "cannot remove a version required by " + i.required_by_package + "/" + i.required_by_feature);
    return fail(error, "cannot remove an active package version");
  }
  for (const auto &entry : catalog) {
    if (entry.first == id) continue;
    const ModSelection &s = stored_or_empty(effective, entry.first);
    const ModPackage *p = find_selected(catalog, entry.first, s);
    if (!p || !any_feature_enabled(*p, s)) continue;
    for (const ModRequirement &d : p->dependencies) {
      // Looks only at the version being removed: if an active package's dependency accepts it, the
      // removal is refused, whether or not another installed version would do as well.
      if (d.id != id || !version_satisfies(version, d.version)) continue;
      return fail(error, "cannot remove a version required by " + entry.first);
    }
  }
  const auto versions = catalog.find(id);
  if (versions == catalog.end() || !versions->second.count(version))
    return fail(error, "package version is not installed");
  const auto it = versions->second.find(version);
  if (it->second.origin == ModPackageOrigin::bundled)
    return fail(error, "cannot remove a bundled package; it ships with the game");
  // The folder the id and version name under installed/, never a path the record carries.
  fs::path folder;
  std::error_code ec;
  // When no folder can be formed, the error is set by hand and remove_all is skipped, so nothing
  // is deleted through an empty path.
  if (!mod_version_folder(installed_root(), id, version, folder))
    ec = std::make_error_code(std::errc::invalid_argument);
  else
    fs::remove_all(folder, ec);
  // The catalog changes only after the folder is gone, so a failed deletion keeps the version
  // listed. A folder that was already missing is no error to remove_all, and the record is then
  // dropped as usual.
  if (ec) return fail(error, "cannot remove package version: " + ec.message());
  // The package's own folder goes with its last version (it holds nothing else).
  std::error_code ignored;
  if (fs::is_empty(folder.parent_path(), ignored)) fs::remove(folder.parent_path(), ignored);
  versions->second.erase(it);
  // An id without versions leaves the catalog entirely. Its stored selection remains and shows up
  // in dormant_selections.
  if (versions->second.empty()) catalog.erase(versions);
  return true;
}

}  // namespace PSXVarnV4
