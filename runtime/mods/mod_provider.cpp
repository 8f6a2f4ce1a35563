// The launcher's mod provider: the static callback table and its slots, each a thin
// adapter from the launcher's flat records to one operation of the mod runtime's
// package manager. It keeps no state of its own apart from the table's hide word; edits
// refresh the runtime's preview plan (the launcher's diagnostics) and last error.
#include "runtime/mods/mod_provider.h"

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "runtime/mods/host_launch_timing.h"
#include "runtime/mods/mod_live_options.h"
#include "runtime/mods/mod_netplay.h"
#include "runtime/mods/mod_runtime.h"
#include "runtime/mods/mod_runtime_state.h"
#include "runtime/support/copy_text.h"

namespace fs = std::filesystem;
using namespace PSXVarnV4;

namespace {

template <size_t N>
void put(char (&field)[N], const std::string &text) {
  // N is deduced from the array, so the limit passed on is the field's real size; a plain pointer
  // does not compile here.
  psx_copy_text_utf8(field, N, text.c_str());
}

// The catalogue entry at `index` in id order, or null.
const std::string *package_id_at(int32_t index) {
  // Steps through the catalogue from its start on each call. The result points at the catalogue's
  // own key, so it must not be kept across a change that removes the entry.
  const ModCatalog &catalog = mod_runtime_state().manager.catalog;
  if (index < 0 || (size_t)index >= catalog.size()) return nullptr;
  auto it = catalog.begin();
  std::advance(it, index);
  return &it->first;
}

void put_links(const ModPackage &p, VarnLauncherCModAuthorLink (&links)[8], int32_t &count) {
  count = 0;
  for (const ModAuthorLink &l : p.author_links) {
    // The launcher's record has room for 8 links: a package with 10 reports the first 8 and a
    // count of 8.
    if (count == 8) break;
    put(links[count].name, l.name);
    put(links[count].url, l.url);
    count++;
  }
}

// The option record; `value` is what the slot reports as current, `values_of` answers
// the value of another option of the same feature (for the disabled flag).
template <typename ValueOf>
void put_option(const ModPackage &p, const ModOption &o, const std::string &value, ValueOf values_of,
                VarnLauncherCModOption *out) {
  *out = VarnLauncherCModOption{};
  put(out->id, o.id);
  put(out->label, o.label);
  put(out->description, o.description);
  put(out->group, o.group);
  put(out->value, value);
  put(out->default_value, o.default_value);
  const int32_t type = (int32_t)o.type;
  // Types 0 and 1 pass through and everything else becomes 2, so the launcher sees no number
  // outside 0 to 2.
  out->type = type == 0 || type == 1 ? (uint32_t)type : 2u;
  out->min = o.min;
  out->max = o.max;
  out->step = o.step;
  out->choice_count = (int32_t)o.choices.size();
  // The controlling option is looked for in the same feature only. If there is none with that id,
  // the option stays enabled.
  if (!o.disabled_by.empty())
    for (const ModOption &c : p.options)
      if (c.feature == o.feature && c.id == o.disabled_by) {
        // Exactly the text "true" disables; any other value of the controlling option leaves this
        // one usable.
        out->disabled = values_of(c) == "true";
        break;
      }
}

void put_choice(const ModChoice &c, VarnLauncherCModChoice *out) {
  *out = VarnLauncherCModChoice{};
  put(out->value, c.value);
  put(out->label, c.label);
}

// The value the package-level option slot reports: the selection's value, else the default.
std::string package_option_value(const std::string &id, const ModOption &o) {
  const ModSelection &sel = stored_or_empty(mod_runtime_state().manager.selections, id);
  const auto it = sel.values.find(o.id);
  // Presence decides, not content: a stored empty value is reported as it is and does not fall
  // back to the default.
  return it != sel.values.end() ? it->second : o.default_value;
}

bool concerns(const ModResolution::Diagnostic &d, const std::string &package, const std::string &feature) {
  // A diagnostic can name two features, and it belongs to both: a conflict between A and B is
  // listed under A and also under B.
  return (d.package_id == package && d.feature_id == feature) ||
         (d.other_package_id == package && d.other_feature_id == feature);
}

bool removable_version(const ModPackage &p) {
  // Both conditions are needed: a package that did not come from an installation cannot be
  // removed, and neither can one with a feature switched on.
  return !mod_package_in_use(mod_runtime_state().manager, p.id) && p.origin == ModPackageOrigin::installed;
}

// Hidden resources are left out here, for the count slot and the get slot alike, so an index below
// the count finds the same entry in both. The pointers lead into the package and last no longer
// than it does.
std::vector<const ModResource *> feature_resources(const ModPackage &p, const std::string &feature) {
  std::vector<const ModResource *> out;
  for (const ModResource &r : p.resources)
    if (r.feature == feature && !r.hidden) out.push_back(&r);
  return out;
}

// ---- read-only slots

int32_t provider_package_count(void *) { return (int32_t)mod_runtime_state().manager.catalog.size(); }

int32_t provider_package_get(void *, int32_t index, VarnLauncherCModPackage *out) {
  const std::string *id = package_id_at(index);
  if (!id || !out) return 0;
  const ModPackageManager &m = mod_runtime_state().manager;
  const ModPackage *p = m.selected_package(*id);
  // The index runs over the catalogue, while the record is filled from the selected version; an
  // entry without one gives 0 although the count includes it.
  if (!p) return 0;
  *out = VarnLauncherCModPackage{};
  put(out->id, p->id);
  put(out->version, p->version);
  put(out->name, p->name);
  put(out->author, p->author);
  put_links(*p, out->links, out->link_count);
  put(out->description, p->description);
  put(out->license, p->license);
  put(out->source_name, p->source_name);
  put(out->source_url, p->source_url);
  for (const ModFeature &f : p->features)
    if (m.feature_enabled(p->id, f.id)) out->has_enabled_feature = 1;
  // Counts the options of all features together, which matches the index that provider_option_get
  // takes.
  out->option_count = (int32_t)p->options.size();
  out->removable = removable_version(*p);
  return 1;
}

int32_t provider_option_get(void *, const char *package_id, int32_t index, VarnLauncherCModOption *out) {
  if (!package_id || !out || index < 0) return 0;
  const ModPackage *p = mod_runtime_state().manager.selected_package(package_id);
  if (!p || (size_t)index >= p->options.size()) return 0;
  // The index covers the whole package, unlike provider_feature_option_get, which numbers the
  // options of one feature.
  const ModOption &o = p->options[(size_t)index];
  put_option(*p, o, package_option_value(p->id, o),
             [&](const ModOption &c) { return package_option_value(p->id, c); }, out);
  return 1;
}

int32_t provider_choice_get(void *, const char *package_id, const char *option_id, int32_t index,
                            VarnLauncherCModChoice *out) {
  if (!package_id || !option_id || !out || index < 0) return 0;
  const ModPackage *p = mod_runtime_state().manager.selected_package(package_id);
  if (!p) return 0;
  for (const ModOption &o : p->options) {
    if (o.id != option_id) continue;
    // The first option with this id decides. An index past its choices ends the search, even if
    // another feature has an option with the same id.
    if ((size_t)index >= o.choices.size()) return 0;
    put_choice(o.choices[(size_t)index], out);
    return 1;
  }
  return 0;
}

int32_t provider_version_count(void *, const char *package_id) {
  if (!package_id) return 0;
  const ModCatalog &catalog = mod_runtime_state().manager.catalog;
  const auto it = catalog.find(package_id);
  return it == catalog.end() ? 0 : (int32_t)it->second.size();
}

int32_t provider_version_get(void *, const char *package_id, int32_t index, VarnLauncherCModVersion *out) {
  if (!package_id || !out || index < 0) return 0;
  const ModPackageManager &m = mod_runtime_state().manager;
  const auto it = m.catalog.find(package_id);
  if (it == m.catalog.end() || (size_t)index >= it->second.size()) return 0;
  // Versions are numbered in the order of the catalogue's inner map, the same order on every call
  // until the catalogue changes.
  auto v = it->second.begin();
  std::advance(v, index);
  const ModPackage *selected = m.selected_package(package_id);
  const bool is_selected = selected && selected->version == v->first;
  *out = VarnLauncherCModVersion{};
  put(out->version, v->first);
  out->selected = is_selected;
  // Use blocks only the selected version: with 1.0 selected and enabled, 1.0 is not removable,
  // while an installed 1.1 beside it is.
  out->removable = is_selected && mod_package_in_use(m, package_id)
                       ? 0u
                       : (uint32_t)(v->second.origin == ModPackageOrigin::installed);
  return 1;
}

// Features of the selected versions, numbered across packages in id order (hidden ones
// too: the launcher filters them by the table's hide word).
struct FeatureRef {
  const ModPackage *package = nullptr;
  const ModFeature *feature = nullptr;
};

// Must skip the same packages as feature_at, or the launcher's indexes would run past the features
// or miss some.
int32_t provider_feature_count(void *) {
  const ModPackageManager &m = mod_runtime_state().manager;
  int32_t n = 0;
  for (const auto &[id, versions] : m.catalog)
    if (const ModPackage *p = m.selected_package(id)) n += (int32_t)p->features.size();
  return n;
}

FeatureRef feature_at(int32_t index) {
  const ModPackageManager &m = mod_runtime_state().manager;
  if (index < 0) return {};
  for (const auto &[id, versions] : m.catalog) {
    const ModPackage *p = m.selected_package(id);
    if (!p) continue;
    if ((size_t)index < p->features.size()) return {p, &p->features[(size_t)index]};
    // Turns the overall index into one within the next package. With packages of 2, 0 and 3
    // features, index 3 becomes 1 after the first, stays 1 after the second and picks the second
    // feature of the third.
    index -= (int32_t)p->features.size();
  }
  return {};
}

int32_t provider_feature_get(void *, int32_t index, VarnLauncherCModFeature *out) {
  const FeatureRef ref = feature_at(index);
  if (!ref.package || !out) return 0;
  const RuntimeMods &s = mod_runtime_state();
  const ModPackage &p = *ref.package;
  const ModFeature &f = *ref.feature;
  *out = VarnLauncherCModFeature{};
  put(out->id, f.id);
  put(out->package_id, p.id);
  put(out->version, p.version);
  put(out->package_name, p.name);
  put(out->name, f.name);
  // A feature without an author of its own shows the package's author. The links and the source
  // are the package's in either case.
  put(out->author, f.author.empty() ? p.author : f.author);
  put_links(p, out->links, out->link_count);
  put(out->description, f.description);
  put(out->source_name, p.source_name);
  put(out->source_url, p.source_url);
  put(out->group, f.group);
  // Reads the preview plan, which edits refresh, so the launcher sees the effect of a change
  // before anything is committed. Only the first match goes into this record;
  // provider_diagnostic_get gives the rest.
  for (const ModResolution::Diagnostic &d : s.preview_plan.diagnostics)
    if (concerns(d, p.id, f.id)) {
      put(out->diagnostic, d.message);
      out->has_diagnostic = 1;
      break;
    }
  out->enabled = s.manager.feature_enabled(p.id, f.id);
  // Adds 1 for each option of this feature, giving the range of indexes that
  // provider_feature_option_get accepts.
  for (const ModOption &o : p.options) out->option_count += o.feature == f.id;
  out->hidden = f.hidden;
  const int32_t channel = (int32_t)f.channel;
  // A channel outside 0 to 2 is reported as 0.
  out->channel = channel >= 0 && channel <= 2 ? (uint32_t)channel : 0u;
  return 1;
}

// The index-th option of the package that belongs to the feature, or null.
const ModOption *feature_option_at(const ModPackage &p, const std::string &feature, int32_t index) {
  // The index goes down only for options of this feature, because && skips the right side for
  // others. With features a, b, a and index 1 for a, the first option lowers it to 0, b is passed
  // over and the third is returned.
  for (const ModOption &o : p.options)
    if (o.feature == feature && index-- == 0) return &o;
  return nullptr;
}

int32_t provider_feature_option_get(void *, const char *package_id, const char *feature_id, int32_t index,
                                    VarnLauncherCModOption *out) {
  if (!package_id || !feature_id || !out || index < 0) return 0;
  const ModPackageManager &m = mod_runtime_state().manager;
  const ModPackage *p = m.selected_package(package_id);
  const ModOption *o = p ? feature_option_at(*p, feature_id, index) : nullptr;
  if (!o) return 0;
  // The controlling option's live per-feature value decides: the same value this slot
  // reports as the control's current one, so the launcher greys what the user sees set.
  auto value_of = [&](const ModOption &c) { return m.feature_option_value(p->id, c.feature, c.id); };
  put_option(*p, *o, value_of(*o), value_of, out);
  return 1;
}

int32_t provider_feature_choice_get(void *, const char *package_id, const char *feature_id, const char *option_id,
                                    int32_t index, VarnLauncherCModChoice *out) {
  if (!package_id || !feature_id || !option_id || !out || index < 0) return 0;
  const ModPackage *p = mod_runtime_state().manager.selected_package(package_id);
  // Searched by feature and option id together, so equal option ids in two features are kept apart
  // here, unlike in provider_choice_get.
  const ModOption *o = p ? find_option(*p, feature_id, option_id) : nullptr;
  if (!o || (size_t)index >= o->choices.size()) return 0;
  put_choice(o->choices[(size_t)index], out);
  return 1;
}

int32_t provider_diagnostic_count(void *, const char *package_id, const char *feature_id) {
  if (!package_id || !feature_id) return 0;
  int32_t n = 0;
  for (const ModResolution::Diagnostic &d : mod_runtime_state().preview_plan.diagnostics)
    n += concerns(d, package_id, feature_id);
  return n;
}

int32_t provider_diagnostic_get(void *, const char *package_id, const char *feature_id, int32_t index,
                                VarnLauncherCModDiagnostic *out) {
  if (!package_id || !feature_id || !out || index < 0) return 0;
  for (const ModResolution::Diagnostic &d : mod_runtime_state().preview_plan.diagnostics) {
    // A diagnostic that does not concern the feature is skipped without using up an index, since
    // || stops at its first true side.
    if (!concerns(d, package_id, feature_id) || index-- != 0) continue;
    *out = VarnLauncherCModDiagnostic{};
    out->severity = 2;
    put(out->code, d.resource);
    put(out->message, d.message);
    // Reports the opposite side as the related one. For a conflict stored as A with B, asking
    // about A gives B and asking about B gives A.
    const bool subject = d.package_id == package_id && d.feature_id == feature_id;
    put(out->related_package_id, subject ? d.other_package_id : d.package_id);
    put(out->related_feature_id, subject ? d.other_feature_id : d.feature_id);
    return 1;
  }
  return 0;
}

// An unknown package and a feature without visible resources both give 0.
int32_t provider_feature_resource_count(void *, const char *package_id, const char *feature_id) {
  if (!package_id || !feature_id) return 0;
  const ModPackage *p = mod_runtime_state().manager.selected_package(package_id);
  return p ? (int32_t)feature_resources(*p, feature_id).size() : 0;
}

int32_t provider_feature_resource_get(void *, const char *package_id, const char *feature_id, int32_t index,
                                      VarnLauncherCModResource *out) {
  if (!package_id || !feature_id || !out || index < 0) return 0;
  const ModPackageManager &m = mod_runtime_state().manager;
  const ModPackage *p = m.selected_package(package_id);
  if (!p) return 0;
  const std::vector<const ModResource *> list = feature_resources(*p, feature_id);
  if ((size_t)index >= list.size()) return 0;
  const ModResource &r = *list[(size_t)index];
  // The path comes from the manager's choice for this feature, not from the resource record, and
  // is empty when nothing has been chosen.
  const fs::path path = m.feature_resource_path(p->id, feature_id, r.id);
  *out = VarnLauncherCModResource{};
  put(out->id, r.id);
  put(out->label, r.label);
  put(out->description, r.description);
  // In C++20 u8string() returns char8_t text, which does not convert to std::string, so the bytes
  // are copied over unchanged.
  const std::u8string utf8 = path.u8string();
  put(out->path, std::string(utf8.begin(), utf8.end()));
  if (path.empty()) {
    put(out->state, "Not selected");
  } else {
    // The error_code overloads do not throw, so an unreadable or vanished path ends up as not
    // present instead of an exception leaving the slot.
    std::error_code ec;
    const bool folder = r.format == "folder" || r.format == "directory";
    // The kind has to fit the format: a regular file chosen for a folder resource is reported as
    // missing, and so is a folder chosen for a file resource.
    const bool present = folder ? fs::is_directory(path, ec) : fs::is_regular_file(path, ec);
    out->present = present && !ec;
    put(out->state, out->present ? "Selected" : "Selected path is missing");
  }
  put(out->file_patterns, r.file_patterns);
  put(out->file_description, r.file_description);
  out->required = r.required;
  put(out->format, r.format);
  return 1;
}

// Points into the runtime's own string, so the caller should use or copy the text before the next
// edit or commit replaces it. It is an empty string, never null, when there is no error.
const char *provider_error(void *) { return mod_runtime_state().last_error.c_str(); }

// The packages the last scan left out (a manifest that does not read, a folder that does
// not match its manifest): the launcher lists why.
int32_t provider_load_error_count(void *) { return (int32_t)mod_runtime_state().manager.scan_messages.size(); }

int32_t provider_load_error_get(void *, int32_t index, VarnLauncherCModDiagnostic *out) {
  const std::vector<std::string> &messages = mod_runtime_state().manager.scan_messages;
  if (!out || index < 0 || (size_t)index >= messages.size()) return 0;
  *out = VarnLauncherCModDiagnostic{};
  out->severity = 2;
  const std::string &m = messages[(size_t)index];
  // "<manifest path>: <reason>": the package's folder names it, the reason says why.
  const size_t colon = m.find(": ");
  // "/mods/pack/1.0/manifest.toml: bad key" gives "pack 1.0" as the code, from the two folders
  // above the file, and "bad key" as the message.
  std::string where = colon == std::string::npos ? std::string() : m.substr(0, colon);
  if (!where.empty()) where = fs::u8path(where).parent_path().parent_path().filename().string() + " " +
                              fs::u8path(where).parent_path().filename().string();
  // A message without a separator gets this fixed word as its code and is shown whole.
  put(out->code, where.empty() ? std::string("package") : where);
  put(out->message, colon == std::string::npos ? m : m.substr(colon + 2));
  return 1;
}

// ---- editing slots

int32_t provider_install(void *, const char *archive_path) {
  if (!archive_path) return 0;
  ModPackageManager &m = mod_runtime_state().manager;
  std::string id, version, error;
  // The order matters: the scan brings the new files into the catalogue, and selecting follows it
  // with the id and version that the install step filled in. The first failure skips the later
  // steps and leaves its text in error.
  const bool ok = m.install_archive(fs::u8path(archive_path), &id, &version, &error) && m.scan(&error) &&
                  m.select_version(id, version, &error);
  // Called after a failure as well, so the error text reaches the runtime; its result is what the
  // slot returns. The other edits made directly on the manager end in the same way.
  return mod_runtime_selection_changed(ok, error);
}

int32_t provider_remove(void *, const char *package_id, const char *version) {
  if (!package_id || !version) return 0;
  std::string error;
  return mod_runtime_selection_changed(mod_runtime_state().manager.remove_version(package_id, version, &error), error);
}

int32_t provider_enable(void *, const char *package_id, int32_t enabled) {
  // Works on the package as a whole; provider_feature_enable is the slot for a single feature.
  if (!package_id) return 0;
  std::string error;
  return mod_runtime_selection_changed(mod_runtime_state().manager.set_enabled(package_id, enabled != 0, &error),
                                       error);
}

int32_t provider_select(void *, const char *package_id, const char *version) {
  if (!package_id || !version) return 0;
  std::string error;
  return mod_runtime_selection_changed(mod_runtime_state().manager.select_version(package_id, version, &error), error);
}

int32_t provider_set_option(void *, const char *package_id, const char *option_id, const char *value) {
  if (!package_id || !option_id || !value) return 0;
  std::string error;
  return mod_runtime_selection_changed(mod_runtime_state().manager.set_option(package_id, option_id, value, &error),
                                       error);
}

int32_t provider_feature_enable(void *, const char *package_id, const char *feature_id, int32_t enabled) {
  // Hands the arguments on as they are to the runtime's flat call, whose result is returned; so
  // does the feature option slot below.
  return psx_mod_feature_enable(package_id, feature_id, enabled);
}

int32_t provider_feature_set_option(void *, const char *package_id, const char *feature_id, const char *option_id,
                                    const char *value) {
  return psx_mod_feature_set_option(package_id, feature_id, option_id, value);
}

int32_t provider_feature_resource_set_path(void *, const char *package_id, const char *feature_id,
                                           const char *resource_id, const char *path) {
  // Only a null path is refused here. An empty string goes on to the manager as an empty path.
  if (!package_id || !feature_id || !resource_id || !path) return 0;
  std::string error;
  const bool ok = mod_runtime_state().manager.set_feature_resource_path(package_id, feature_id, resource_id,
                                                                       fs::u8path(path), &error);
  return mod_runtime_selection_changed(ok, error);
}

// ---- commit slots

int32_t provider_commit(void *, const char *disc_path) {
  HostLaunchTimingScope scope(kLaunchProviderCommit);
  std::string error;
  // A null disc path becomes an empty one, so the launcher may commit without having a disc
  // chosen.
  const bool ok = mod_runtime_prepare_for_launcher(disc_path ? fs::u8path(disc_path) : fs::path(), &error, {});
  RuntimeMods &s = mod_runtime_state();
  // Success clears the text of an earlier failure; otherwise provider_error would go on reporting
  // it after a good commit.
  if (ok) s.last_error.clear();
  else s.last_error = error;
  scope.ok = ok;
  return ok;
}

int32_t provider_commit_netplay(void *, const char *disc_path) {
  HostLaunchTimingScope scope(kLaunchProviderNetplayCommit);
  const fs::path disc = disc_path ? fs::u8path(disc_path) : fs::path();
  std::string error;
  bool ok = true;
  // A title's netplay profile takes precedence. Without one, content negotiation decides: if it is
  // off, the mods are cleared for the session, and if it is on, they are committed for netplay.
  if (psx_mod_netplay_profile())
    ok = mod_runtime_commit_netplay(disc, &error);
  else if (!mod_runtime_netplay_content_negotiation())
    mod_runtime_clear_for_netplay(&error);
  else
    ok = mod_runtime_commit_for_netplay(disc, &error);
  RuntimeMods &s = mod_runtime_state();
  if (ok) s.last_error.clear();
  else s.last_error = error;
  scope.ok = ok;
  return ok;
}

// The entries are matched by position, so their order must follow the members of
// VarnLauncherCModProvider, and a null marks a slot with no function. The first entry is null too:
// every slot here ignores its void pointer and reads the runtime state directly.
VarnLauncherCModProvider s_provider = {
    nullptr,
    provider_package_count,
    provider_package_get,
    provider_option_get,
    provider_choice_get,
    provider_version_count,
    provider_version_get,
    provider_install,
    provider_remove,
    provider_enable,
    provider_select,
    provider_set_option,
    provider_commit,
    provider_error,
    provider_feature_count,
    provider_feature_get,
    provider_feature_option_get,
    provider_feature_choice_get,
    provider_feature_enable,
    provider_feature_set_option,
    provider_diagnostic_count,
    provider_diagnostic_get,
    nullptr,
    nullptr,
    provider_commit_netplay,
    provider_feature_resource_count,
    provider_feature_resource_get,
    provider_feature_resource_set_path,
    provider_load_error_count,
    provider_load_error_get,
    0,
    0,
    nullptr,
    nullptr,
};

}  // namespace

namespace PSXVarnV4 {

bool mod_package_in_use(const ModPackageManager &m, const std::string &id) {
  const ModPackage *p = m.selected_package(id);
  // With no selected version there is nothing that could be enabled, so the package counts as
  // unused.
  if (!p) return false;
  for (const ModFeature &f : p->features)
    if (m.feature_enabled(id, f.id) || m.feature_implicitly_enabled(id, f.id)) return true;
  return false;
}

// The same static table is returned each time, so the pointer may be kept for the whole run.
const VarnLauncherCModProvider *mod_runtime_launcher_provider() { return &s_provider; }

// Writes into the table that was handed out, so a launcher already holding the pointer sees the
// new value at its next read.
void mod_runtime_set_hide_hidden_features(bool hide) { s_provider.hide_hidden_features = hide ? 1u : 0u; }

}  // namespace PSXVarnV4
