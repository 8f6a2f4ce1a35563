// Reading a package's manifest.toml: the package keys and the tables up to
// [[requirement]], in the order the format fixes (the patch, overlay, plugin and
// derived-disc tables follow in mod_manifest_content.cpp). The first broken rule ends
// the read; nothing is collected or repaired.
#include <algorithm>
#include <set>
#include <stdexcept>

#include "runtime/config/toml_access.h"
#include "runtime/mods/mod_manifest_read.h"
#include "runtime/mods/mod_option_values.h"
#include "runtime/mods/mod_package_manager.h"
#include "runtime/mods/mod_version.h"

namespace fs = std::filesystem;

namespace PSXVarnV4 {

// Ends the whole read: the exception travels up to read_manifest, which puts the file's path in
// front of the message. Code after a failed check relies on this never returning, for example when
// it dereferences a pointer just tested for null.
void manifest_fail(const std::string &message) { throw std::runtime_error(message); }

// A missing key or a value of another type throws inside toml::find, so required keys need no
// check of their own.
std::string manifest_string(const toml::value &table, const std::string &key) {
  return toml::find<std::string>(table, key);
}
int64_t manifest_int(const toml::value &table, const std::string &key) {
  return toml::find<toml::integer>(table, key);
}
bool manifest_bool(const toml::value &table, const std::string &key) { return toml::find<bool>(table, key); }

// Only an absent key gives the fallback. A key that is present with the wrong type still ends the
// read, unlike in the lenient readers below.
std::string manifest_string_or(const toml::value &table, const std::string &key, const std::string &fallback) {
  return table.contains(key) ? manifest_string(table, key) : fallback;
}

// Here a value of the wrong type counts as absent. The integer and boolean versions do the same:
// step = "2" is a string, so manifest_lenient_int returns its fallback of 1 for it.
std::string manifest_lenient_string(const toml::value &table, const std::string &key, const std::string &fallback) {
  if (!table.contains(key)) return fallback;
  const toml::value &v = table.at(key);
  return v.is_string() ? toml::get<std::string>(v) : fallback;
}
int64_t manifest_lenient_int(const toml::value &table, const std::string &key, int64_t fallback) {
  if (!table.contains(key)) return fallback;
  const toml::value &v = table.at(key);
  return v.is_integer() ? v.as_integer() : fallback;
}
bool manifest_lenient_bool(const toml::value &table, const std::string &key, bool fallback) {
  if (!table.contains(key)) return fallback;
  const toml::value &v = table.at(key);
  return v.is_boolean() ? v.as_boolean() : fallback;
}

// Null means the key is absent; an empty array gives a valid pointer to no entries, and a key that
// is not an array throws. The pointer leads into `table`, so it lives only as long as the parsed
// document.
const toml::array *manifest_array(const toml::value &table, const std::string &key) {
  return table.contains(key) ? &table.at(key).as_array() : nullptr;
}

// The first unknown key in file order is the one named, so the message points at the topmost
// mistake. `prefix` is the message text the key is appended to.
void manifest_only_keys(const toml::value &table, const std::vector<std::string> &allowed, const std::string &prefix) {
  for (const auto &entry : toml_entries_in_file_order(table))
    if (std::find(allowed.begin(), allowed.end(), entry.first) == allowed.end()) manifest_fail(prefix + entry.first);
}

bool valid_web_url(const std::string &text) { return text.rfind("https://", 0) == 0 || text.rfind("http://", 0) == 0; }

namespace {

constexpr const char *kChannelMessage = "channel must be stable, experimental or developer";

bool one_of(const std::string &text, std::initializer_list<const char *> names) {
  for (const char *n : names)
    if (text == n) return true;
  return false;
}

// The owning feature of an option or resource: named in a package with [[feature]]
// tables, the made-up "legacy" feature otherwise.
std::string owning_feature(const toml::value &entry, bool feature_style) {
  // "legacy" has to match the id read_features gives its made-up feature, or the find_feature
  // checks of options and resources would fail. In such a package a `feature` key on the entry is
  // not looked at.
  return feature_style ? manifest_string(entry, "feature") : "legacy";
}

// Has to run first: the later readers depend on the format version, id, name, channel and preparer
// set here. All the strings are read before the rules are checked, so a missing key is reported
// ahead of a bad version number.
void read_identity(const toml::value &doc, const fs::path &manifest, ModPackage &p) {
  p.format_version = toml_int32(doc, "format_version");  // saturated, so the range check sees it
  p.id = manifest_string(doc, "id");
  p.version = manifest_string(doc, "version");
  p.name = manifest_string(doc, "name");
  p.author = manifest_string_or(doc, "author", "");
  if (const toml::array *links = manifest_array(doc, "author_link")) {
    std::set<std::string> names;
    for (const toml::value &e : *links) {
      ModAuthorLink link{manifest_string(e, "name"), manifest_string(e, "url")};
      // insert returns false in `.second` for a name already seen, so one condition covers both
      // the empty and the repeated name.
      if (link.name.empty() || !names.insert(link.name).second) manifest_fail("empty or duplicate author link name");
      if (!valid_web_url(link.url)) manifest_fail("author link URL must use http or https");
      p.author_links.push_back(std::move(link));
    }
  }
  p.description = manifest_string_or(doc, "description", "");
  p.license = manifest_string_or(doc, "license", "");
  p.source_name = manifest_string_or(doc, "source_name", "");
  p.source_url = manifest_string_or(doc, "source_url", "");
  if (!p.source_url.empty()) {
    if (!valid_web_url(p.source_url)) manifest_fail("source URL must use http or https");
    if (p.source_name.empty()) p.source_name = "Project page";
  }
  p.resolver = manifest_string_or(doc, "resolver", "declarative");
  p.save_compatibility = manifest_string_or(doc, "save_compatibility", "shared");
  // Without the key, the channel keeps the value a new ModPackage starts with.
  if (doc.contains("channel") && !mod_channel_from_name(manifest_string(doc, "channel"), p.channel))
    manifest_fail(kChannelMessage);
  p.root = manifest.parent_path();

  // Later rules also ask for minimum versions within this range: 3 for constraints, 4 for
  // requires_feature constraints, 5 for resources, 6 for a channel per feature, 7 for
  // requirements, 8 for verified media, 9 for preparation and source bindings.
  if (p.format_version < 1 || p.format_version > 10) manifest_fail("unsupported format_version");
  if (!valid_mod_id(p.id)) manifest_fail("invalid package id");
  // The version also names the package's folder, so it must be one safe component.
  if (!parse_semver(p.version) || !mod_version_folder_name(p.version)) manifest_fail("invalid semantic version");
  if (p.name.empty()) manifest_fail("package name is empty");
  // rfind with position 0 tests for a prefix. Which name follows "builtin:" is not checked here.
  if (p.resolver != "declarative" && p.resolver.rfind("builtin:", 0) != 0)
    manifest_fail("resolver must be declarative or builtin:<id>");
  if (!one_of(p.save_compatibility, {"shared", "isolated"}))
    manifest_fail("save_compatibility must be shared or isolated");

  // Read leniently, so a value that is not a string counts as no preparer. It has to be settled
  // before read_resources, which accepts input-only resources only when a preparer is named.
  p.prepare = manifest_lenient_string(doc, "prepare", "");
  if (!p.prepare.empty() && (p.prepare.size() > 96 || p.format_version < 9 || !valid_mod_id(p.prepare)))
    manifest_fail("media preparation requires format_version 9 and a valid provider id");
}

void read_targets_and_links(const toml::value &doc, ModPackage &p) {
  if (const toml::array *targets = manifest_array(doc, "target"))
    for (const toml::value &e : *targets) {
      // The two hashes are optional and stay empty when not given; only the game id must have
      // text.
      ModTarget t{manifest_string(e, "game_id"), manifest_string_or(e, "exe_sha256", ""),
                  manifest_string_or(e, "disc_sha256", "")};
      if (t.game_id.empty()) manifest_fail("target game_id is empty");
      p.targets.push_back(std::move(t));
    }
  // Tested on the result, so a missing `target` key and an empty array fail alike.
  if (p.targets.empty()) manifest_fail("package has no [[target]] entries");
  if (const toml::array *deps = manifest_array(doc, "dependency"))
    for (const toml::value &e : *deps) {
      ModRequirement r{manifest_string(e, "id"), manifest_string_or(e, "version", "*")};
      if (!valid_mod_id(r.id)) manifest_fail("invalid dependency id");
      p.dependencies.push_back(std::move(r));
    }
  if (doc.contains("conflicts")) {
    // Converting to a vector of strings throws when one element has another type. The ids are
    // checked for form only; whether such a package is installed plays no part in reading.
    p.conflicts = toml::find<std::vector<std::string>>(doc, "conflicts");
    for (const std::string &id : p.conflicts)
      if (!valid_mod_id(id)) manifest_fail("invalid conflict id");
  }
}

void read_features(const toml::value &doc, bool feature_style, ModPackage &p) {
  if (!feature_style) {
    // Gives a package without [[feature]] tables one feature that carries the package's own texts
    // and channel, so that options and resources have an owner and the rest of the code needs no
    // special case.
    ModFeature legacy;
    legacy.id = "legacy";
    legacy.name = p.name;
    legacy.author = p.author;
    legacy.description = p.description;
    legacy.channel = p.channel;
    // The flag, not the id, is what legacy_feature in mod_live_options.cpp tests to choose between
    // package-wide and per-feature edits.
    legacy.legacy = true;
    p.features.push_back(std::move(legacy));
    return;
  }
  std::set<std::string> ids;
  // The array pointer cannot be null here, because feature_style is true only when the document
  // has the key.
  for (const toml::value &e : *manifest_array(doc, "feature")) {
    ModFeature f;
    f.id = manifest_string(e, "id");
    f.name = manifest_string(e, "name");
    f.author = manifest_string_or(e, "author", "");
    f.description = manifest_string_or(e, "description", "");
    f.group = manifest_string_or(e, "group", "General");
    f.default_enabled = manifest_lenient_bool(e, "default_enabled", false);
    f.hidden = manifest_lenient_bool(e, "hidden", false);
    // Each feature starts from the package's channel and replaces it only with a `channel` key of
    // its own, which a version 5 manifest may not have.
    f.channel = p.channel;
    if (e.contains("channel")) {
      if (p.format_version < 6) manifest_fail("per-feature channel requires format_version 6");
      if (!mod_channel_from_name(manifest_string(e, "channel"), f.channel)) manifest_fail(kChannelMessage);
    }
    if (!valid_mod_id(f.id) || !ids.insert(f.id).second) manifest_fail("invalid or duplicate feature id");
    if (f.name.empty()) manifest_fail("feature name is empty");
    p.features.push_back(std::move(f));
  }
  // Reached when the key is present but its array is empty.
  if (p.features.empty()) manifest_fail("package has no [[feature]] entries");
}

void read_options(const toml::value &doc, bool feature_style, ModPackage &p) {
  const toml::array *entries = manifest_array(doc, "option");
  if (!entries) return;
  // Ids are unique within a feature, not within the package: two features may both have an option
  // "speed", but one feature may not have it twice.
  std::set<std::pair<std::string, std::string>> ids;
  for (const toml::value &e : *entries) {
    ModOption o;
    o.feature = owning_feature(e, feature_style);
    o.id = manifest_string(e, "id");
    o.label = manifest_string(e, "label");
    o.description = manifest_string_or(e, "description", "");
    o.group = manifest_string_or(e, "group", "General");
    o.disabled_by = manifest_string_or(e, "disabled_by", "");
    const std::string type = manifest_string(e, "type");
    // Relies on read_features having filled p.features, as do the same checks in the other
    // readers.
    if (!find_feature(p, o.feature)) manifest_fail("option references unknown feature");
    if (!valid_mod_id(o.id) || !ids.insert({o.feature, o.id}).second) manifest_fail("invalid or duplicate option id");
    // Each branch sets the message for the shared check after the branches. An unknown type
    // throws, so the message is never null where it is used.
    const char *bad_default = nullptr;
    if (type == "boolean") {
      o.type = ModOptionType::boolean;
      o.default_value = manifest_lenient_string(e, "default", "false");
      bad_default = "boolean default must be true or false";
    } else if (type == "choice") {
      o.type = ModOptionType::choice;
      o.default_value = manifest_string(e, "default");
      // The two-argument toml::find throws without a `choice` key, so a choice option has to bring
      // its list. The list is filled before the default is checked against the option.
      for (const toml::value &c : toml::find(e, "choice").as_array())
        o.choices.push_back({manifest_string(c, "value"), manifest_string(c, "label")});
      bad_default = "choice default is not declared";
    } else if (type == "integer") {
      o.type = ModOptionType::integer;
      o.min = manifest_int(e, "min");
      o.max = manifest_int(e, "max");
      o.step = manifest_lenient_int(e, "step", 1);
      // Defaults are kept as text for every type, so a default of 5 is stored as "5" and passes
      // through the same check as the others.
      o.default_value = std::to_string(manifest_int(e, "default"));
      bad_default = "invalid integer bounds/default";
    } else {
      manifest_fail("unknown option type");
    }
    if (!valid_option_value(o, o.default_value)) manifest_fail(bad_default);
    p.options.push_back(std::move(o));
  }
  // A second pass, because an option may name a switch declared further down in the file; in the
  // first loop that one would not be in p.options yet.
  for (const ModOption &o : p.options) {
    if (o.disabled_by.empty()) continue;
    // Needs its own test: a boolean option naming itself would pass the check below, since it
    // exists, is boolean and belongs to the same feature.
    if (o.disabled_by == o.id) manifest_fail("option disabled_by references itself");
    const ModOption *by = find_option(p, o.feature, o.disabled_by);
    if (!by || by->type != ModOptionType::boolean)
      manifest_fail("option disabled_by must name a boolean option in the same feature");
  }
}

void read_resources(const toml::value &doc, bool feature_style, ModPackage &p) {
  if (!doc.contains("resource")) return;
  // Depends on the key alone, so even an empty resource array is refused below version 5.
  if (p.format_version < 5) manifest_fail("resources require format_version 5");
  std::set<std::pair<std::string, std::string>> ids;
  for (const toml::value &e : *manifest_array(doc, "resource")) {
    ModResource r;
    r.feature = owning_feature(e, feature_style);
    r.id = manifest_string(e, "id");
    r.label = manifest_string(e, "label");
    r.description = manifest_lenient_string(e, "description", "");
    r.file_patterns = manifest_lenient_string(e, "file_patterns", "");
    r.file_description = manifest_lenient_string(e, "file_description", "");
    r.format = manifest_lenient_string(e, "format", "file");
    r.required = manifest_lenient_bool(e, "required", false);
    // Any one of these signs makes both size and sha256 mandatory: an entry with format "n64-rom"
    // and no size fails in manifest_int just below.
    const bool verified =
        e.contains("size") || e.contains("sha256") || r.format == "psx-disc" || r.format == "n64-rom";
    if (verified) {
      if (p.format_version < 8) manifest_fail("verified media requires format_version 8");
      const int64_t size = manifest_int(e, "size");
      r.sha256 = manifest_string(e, "sha256");
      // The upper limit is 536870912 bytes (512 MiB), itself allowed. The signed value is checked
      // before it is stored, so a negative size is refused here. Folder formats are not in this
      // list, because a size and hash describe a single file.
      if (size < 1 || size > 0x20000000 || !lowercase_sha256(r.sha256) ||
          !one_of(r.format, {"psx-disc", "n64-rom", "file"}))
        manifest_fail("invalid verified media identity or format");
      r.size = size;
    }
    r.shared_source = manifest_lenient_string(e, "shared_source", "");
    r.input_only = manifest_lenient_bool(e, "input_only", false);
    r.hidden = manifest_lenient_bool(e, "hidden", false);
    r.default_path = manifest_lenient_string(e, "default", "");
    // A default path is only for plain files and folders inside the package. Verified, input-only
    // and shared resources may not have one, and the name has to pass safe_archive_name.
    if (!r.default_path.empty() && (!safe_archive_name(r.default_path) || verified || r.input_only ||
                                    !r.shared_source.empty() || !one_of(r.format, {"file", "folder", "directory"})))
      manifest_fail("resource default must be a safe package-relative file or folder");
    // `hidden` counts as well, so a hidden resource needs version 9 even when it is not an input.
    if ((r.input_only || r.hidden || !r.shared_source.empty()) && p.format_version < 9)
      manifest_fail("source bindings require format_version 9");
    if (!r.shared_source.empty() && (!r.input_only || !valid_mod_id(r.shared_source)))
      manifest_fail("shared_source requires an input resource and valid id");
    // The preparer itself needs version 9, so this ties every input-only resource to a package
    // that names one.
    if (r.input_only && p.prepare.empty()) manifest_fail("source inputs require a trusted preparer");
    if (!find_feature(p, r.feature)) manifest_fail("resource references unknown feature");
    if (!valid_mod_id(r.id) || !ids.insert({r.feature, r.id}).second) manifest_fail("invalid or duplicate resource id");
    if (r.label.empty()) manifest_fail("resource label is empty");
    // Catches the formats of unverified entries; verified ones have already passed the narrower
    // list above.
    if (!one_of(r.format, {"file", "folder", "n64-rom", "psx-disc", "directory"}))
      manifest_fail("unsupported resource format");
    p.resources.push_back(std::move(r));
  }
}

void read_requires_feature(const toml::value &e, const ModPackage &p, ModConstraint &c) {
  c.kind = ModConstraintKind::requires_feature;
  if (p.format_version < 4) manifest_fail("requires_feature constraints require format_version 4");
  c.requires_feature = manifest_string(e, "requires_feature");
  if (!find_feature(p, c.requires_feature)) manifest_fail("requires_feature references unknown feature");
  c.requires_option = manifest_lenient_string(e, "requires_option", "");
  c.requires_value = manifest_lenient_string(e, "requires_value", "");
  // Both keys or neither. The lenient read turns a value that is not a string into an empty one,
  // so requires_value = 3 fails here as a missing half, while "3" in quotes is accepted.
  if (c.requires_option.empty() != c.requires_value.empty())
    manifest_fail("requires_feature option constraint requires both requires_option and requires_value");
  // Without an option the constraint asks only that the other feature be enabled.
  if (c.requires_option.empty()) return;
  const ModOption *o = find_option(p, c.requires_feature, c.requires_option);
  if (!o) manifest_fail("requires_feature references unknown option");
  // Checks the wanted value against the option's own rules, so a constraint that no setting could
  // meet is refused when the manifest is read.
  if (!valid_option_value(*o, c.requires_value)) manifest_fail("requires_feature references invalid option value");
}

void read_ordered_integer(const toml::value &e, const ModPackage &p, ModConstraint &c) {
  c.kind = ModConstraintKind::ordered_integer;
  const std::string direction = manifest_string(e, "direction");
  c.options = toml::find<std::vector<std::string>>(e, "options");
  // Only "nonincreasing" is assigned; for "nondecreasing" the field keeps the value ModConstraint
  // starts with, so that default must not change.
  if (direction == "nonincreasing")
    c.direction = ModOrderDirection::nonincreasing;
  else if (direction != "nondecreasing")
    manifest_fail("ordered_integer direction must be nondecreasing or nonincreasing");
  if (c.options.size() < 2) manifest_fail("ordered_integer requires at least two options");
  std::set<std::string> seen;
  for (const std::string &id : c.options) {
    // Looks in the constraint's own feature, which read_constraints has set before calling.
    const ModOption *o = find_option(p, c.feature, id);
    if (!o || o->type != ModOptionType::integer)
      manifest_fail("ordered_integer must reference same-feature integer options");
    if (!seen.insert(id).second) manifest_fail("ordered_integer contains a duplicate option");
  }
  // Dereferences without a null check because the loop above has found every listed option. With
  // it constraint_satisfied sees the defaults in place of a user's selection, so a package cannot
  // start out breaking its own rule.
  const auto defaults = [&](const std::string &id) { return find_option(p, c.feature, id)->default_value; };
  std::string reason;
  if (!constraint_satisfied(p, c, defaults, &reason)) manifest_fail("constraint defaults are invalid: " + reason);
}

void read_constraints(const toml::value &doc, ModPackage &p) {
  if (!doc.contains("constraint")) return;
  if (p.format_version < 3) manifest_fail("constraints require format_version 3");
  for (const toml::value &e : *manifest_array(doc, "constraint")) {
    ModConstraint c;
    // Read by name in every package, unlike for options and resources: without [[feature]] tables
    // the entry has to say "legacy".
    c.feature = manifest_string(e, "feature");
    const std::string kind = manifest_string(e, "kind");
    if (!find_feature(p, c.feature)) manifest_fail("constraint references unknown feature");
    if (kind == "requires_feature")
      read_requires_feature(e, p, c);
    else if (kind == "ordered_integer")
      read_ordered_integer(e, p, c);
    else
      manifest_fail("unknown constraint kind");
    p.constraints.push_back(std::move(c));
  }
}

void read_requirements(const toml::value &doc, bool feature_style, ModPackage &p) {
  if (!doc.contains("requirement")) return;
  // A requirement belongs to a declared feature; the made-up legacy one cannot have any.
  if (!feature_style) manifest_fail("requirements require explicit [[feature]] ownership");
  if (p.format_version < 7) manifest_fail("requirements require format_version 7");
  for (const toml::value &e : *manifest_array(doc, "requirement")) {
    // Stricter than the notes given for other tables: a misspelt "when" would otherwise drop the
    // condition and make the requirement apply at all times.
    manifest_only_keys(e, {"feature", "package", "version", "requires_feature", "when", "when_option", "when_value"},
                       "requirement has unknown field: ");
    ModFeatureRequirement r;
    r.feature = manifest_string(e, "feature");
    if (!find_feature(p, r.feature)) manifest_fail("requirement references unknown feature");
    r.package = manifest_string(e, "package");
    r.requires_feature = manifest_string(e, "requires_feature");
    r.version = manifest_lenient_string(e, "version", "*");
    // The two ids belong to another package, whose contents are not known during this read, so
    // only their form is checked.
    if (!valid_mod_id(r.package) || !valid_mod_id(r.requires_feature))
      manifest_fail("requirement references an invalid id");
    if (r.package == p.id)
      manifest_fail("requirement names its own package; use a requires_feature [[constraint]] instead");
    // A missing version means "*", any version; one written as an empty text is an error.
    if (r.version.empty()) manifest_fail("requirement version is empty");
    // Takes p.options to look up what the conditions refer to, so read_options has to come first.
    read_conditions(e, p.options, r.feature, r.when, "requirement");
    p.feature_requirements.push_back(std::move(r));
  }
}

// Optional keys are read by name, so a misspelt one would be passed over without a word:
// the keys of the tables a modder writes by hand that no reader knows become notes.
void note_unknown_keys(const toml::value &table, const std::vector<std::string> &known, const std::string &where,
                       ModPackage &p) {
  for (const auto &entry : toml_entries_in_file_order(table))
    if (std::find(known.begin(), known.end(), entry.first) == known.end())
      p.notes.push_back("unknown key \"" + entry.first + "\" in " + where);
}

// This list has to name every top-level key that some reader takes, including those of
// read_manifest_content. A new key left out here still works but produces a note for each package
// that uses it.
void note_unknown_keys(const toml::value &doc, ModPackage &p) {
  note_unknown_keys(doc,
                    {"format_version", "id", "version", "name", "author", "author_link", "description", "license",
                     "source_name", "source_url", "resolver", "save_compatibility", "channel", "prepare", "target",
                     "dependency", "conflicts", "feature", "option", "resource", "constraint", "requirement", "patch",
                     "overlay", "plugin", "derived_disc"},
                    "the package", p);
  auto each = [&](const char *array, const std::vector<std::string> &known) {
    if (const toml::array *entries = manifest_array(doc, array))
      for (const toml::value &e : *entries) {
        // Looks the id up without throwing, because a note must not turn a readable manifest into
        // a failed one. A key "stpe" in option "speed" gives: unknown key "stpe" in [[option]]
        // "speed". Targets have no id, so their notes name only the table.
        const toml::value *id = e.is_table() ? toml_entry(e, "id") : nullptr;
        const std::string name = id && id->is_string() ? " \"" + id->as_string().str + "\"" : "";
        note_unknown_keys(e, known, std::string("[[") + array + "]]" + name, p);
      }
  };
  each("feature", {"id", "name", "author", "description", "group", "default_enabled", "hidden", "channel"});
  each("option", {"feature", "id", "label", "description", "group", "disabled_by", "type", "default", "choice", "min",
                  "max", "step"});
  // Requirements are not among these tables because read_requirements has already refused their
  // unknown keys.
  each("target", {"game_id", "exe_sha256", "disc_sha256"});
}

}  // namespace

bool ModPackageManager::read_manifest(const fs::path &manifest, ModPackage &package, std::string *error) {
  try {
    // Parsed before the package is reset, so a file that is not valid TOML leaves the caller's
    // package as it was. A rule broken later leaves it partly filled, so its contents count only
    // when the result is true.
    const toml::value doc = toml_parse_file(manifest);
    package = ModPackage();
    // Decides for all the readers whether entries name their feature or belong to the made-up one.
    // The order of the calls below matters: features come before whatever refers to them, options
    // before constraints and requirements.
    const bool feature_style = doc.contains("feature");
    read_identity(doc, manifest, package);
    read_targets_and_links(doc, package);
    read_features(doc, feature_style, package);
    read_options(doc, feature_style, package);
    read_resources(doc, feature_style, package);
    read_constraints(doc, package);
    read_requirements(doc, feature_style, package);
    read_manifest_content(doc, package, feature_style);
    // Comes last, so notes are made only for a manifest that passed every rule.
    note_unknown_keys(doc, package);
    return true;
  } catch (const std::exception &e) {
    // Catches the TOML library's own errors as well as manifest_fail, so both reach the caller in
    // the same form: path, colon, message.
    if (error) *error = manifest.string() + ": " + e.what();
    return false;
  }
}

}  // namespace PSXVarnV4
