// state.toml in the mods root: the user's selections and shared-source bindings
// (format 2 adds the [[feature]] tables to format 1's [sources] and [[package]]), and
// which installed version a selection designates. The writer escapes every control
// character and proves the text reads back before it replaces the old file, so one odd
// path or value can never leave a state file the next start cannot load.
#include <cstdio>
#include <stdexcept>

#include "runtime/config/toml_access.h"
#include "runtime/mods/mod_manifest_read.h"
#include "runtime/mods/mod_package_manager.h"
#include "runtime/mods/mod_version.h"
#include "runtime/platform/plat_files.h"

namespace fs = std::filesystem;

namespace PSXVarnV4 {

// An explicit version must be in the catalog by its exact text, and a missing one gives null
// rather than another version. An empty version means the highest one present. The result points
// into `catalog`, so it must not be kept across a new scan, which clears the catalog.
const ModPackage *find_selected(const ModCatalog &catalog, const std::string &id, const ModSelection &selection) {
  const auto versions = catalog.find(id);
  if (versions == catalog.end() || versions->second.empty()) return nullptr;
  if (!selection.version.empty()) {
    const auto it = versions->second.find(selection.version);
    return it == versions->second.end() ? nullptr : &it->second;
  }
  const ModPackage *best = nullptr;
  // Versions are ranked by compare_semver because text order differs: 1.10.0 sorts below 1.9.0 as
  // text but is the newer version. With the strict comparison, the first of two equal versions
  // stays.
  for (const auto &entry : versions->second)
    if (!best || compare_semver(entry.first, best->version) > 0) best = &entry.second;
  return best;
}

namespace {

// A TOML basic string. Line feed, carriage return, quote and backslash take their short
// escapes; the other control characters (tab excepted) \u00XX, which TOML requires.
std::string quote_toml(const std::string &text) {
  std::string out = "\"";
  // The unsigned type matters: as signed chars, the bytes of a UTF-8 sequence would be negative,
  // pass the `< 0x20` test and be escaped one by one. Here they are copied unchanged.
  for (unsigned char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += (char)c;
    } else if ((c < 0x20 && c != '\t') || c == 0x7f) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04X", c);
      out += esc;
    } else {
      out += (char)c;
    }
  }
  return out + "\"";
}

// Bare keys may hold only ASCII letters, digits, underscore and hyphen. A key such as a.b has to
// be quoted, or TOML would read it as key b inside a table a; an empty key is legal only in
// quotes.
std::string toml_key(const std::string &key) {
  if (key.empty()) return quote_toml(key);
  for (char c : key)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
      return quote_toml(key);
  return key;
}

void write_table(std::string &out, const char *header, const std::map<std::string, std::string> &entries) {
  // An empty map leaves out the header too; read_state takes a missing table as no entries.
  if (entries.empty()) return;
  out += header;
  out += '\n';
  for (const auto &e : entries) out += toml_key(e.first) + " = " + quote_toml(e.second) + "\n";
}

std::string state_text(const ModPackageManager &m) {
  std::string out = "format_version = 2\n";
  if (!m.source_bindings.empty()) {
    out += "\n[sources]\n";
    for (const auto &b : m.source_bindings) out += quote_toml(b.first) + " = " + quote_toml(b.second.string()) + "\n";
  }
  // The [package.values] header belongs to the latest [[package]] element, so each package's
  // values must be written before the next package begins. The same holds for the [[feature]]
  // tables and their subtables below.
  for (const auto &s : m.selections) {
    out += "\n[[package]]\nid = " + quote_toml(s.first) + "\n";
    if (!s.second.version.empty()) out += "version = " + quote_toml(s.second.version) + "\n";
    const ModPackage *p = find_selected(m.catalog, s.first, s.second);
    // The package-level switch and values are written when the package is not in the catalog, so
    // that the user's choice outlives its absence, or when its single feature is a legacy one.
    // Other packages keep their state in the [[feature]] tables.
    if (!p || (p->features.size() == 1 && p->features[0].legacy)) {
      out += std::string("enabled = ") + (s.second.enabled ? "true" : "false") + "\n";
      write_table(out, "[package.values]", s.second.values);
    }
  }
  for (const auto &s : m.selections) {
    const ModPackage *p = find_selected(m.catalog, s.first, s.second);
    for (const auto &f : s.second.features) {
      bool enabled = f.second.enabled;
      // A feature the user never set is written with its manifest's default. If the package or the
      // feature cannot be found, the stored flag is written as it is.
      if (!f.second.explicitly_set && p)
        if (const ModFeature *feature = find_feature(*p, f.first)) enabled = feature->default_enabled;
      out += "\n[[feature]]\npackage_id = " + quote_toml(s.first) + "\nid = " + quote_toml(f.first) +
             "\nenabled = " + (enabled ? "true" : "false") + "\n";
      write_table(out, "[feature.values]", f.second.values);
      std::map<std::string, std::string> resources;
      for (const auto &r : f.second.resources) resources[r.first] = r.second;
      write_table(out, "[feature.resources]", resources);
    }
  }
  return out;
}

[[noreturn]] void state_fail(const std::string &message) { throw std::runtime_error(message); }

// Booleans as "true"/"false", integers as decimal text, strings as they are.
void read_scalars(const toml::value &table, std::map<std::string, std::string> &out, const char *message) {
  // The first value of another kind, such as a float, array or nested table, fails the whole load.
  // State written by write_table holds strings only, but an unquoted true or 12 is accepted too
  // and becomes the text "true" or "12".
  if (!table.is_table()) state_fail(message);
  for (const auto &e : table.as_table()) {
    const toml::value &v = e.second;
    if (v.is_boolean())
      out[e.first] = v.as_boolean() ? "true" : "false";
    else if (v.is_integer())
      out[e.first] = std::to_string(v.as_integer());
    else if (v.is_string())
      out[e.first] = v.as_string().str;
    else
      state_fail(message);
  }
}

void read_state(const toml::value &doc, ModPackageManager &m) {
  // toml::find throws when the key is missing or has another type. Like the state_fail exceptions,
  // that ends in load_state's catch and becomes its error text.
  const int64_t format = toml::find<toml::integer>(doc, "format_version");
  if (format != 1 && format != 2) state_fail("unsupported state format_version");
  if (const toml::value *sources = toml_entry(doc, "sources")) {
    for (const auto &e : sources->as_table()) {
      if (!valid_mod_id(e.first) || !e.second.is_string()) state_fail("invalid shared source binding");
      m.source_bindings[e.first] = fs::path(e.second.as_string().str);
    }
  }
  if (const toml::array *packages = toml_array(doc, "package")) {
    for (const toml::value &entry : *packages) {
      const std::string id = toml::find<std::string>(entry, "id");
      if (!valid_mod_id(id)) state_fail("invalid state package id");
      ModSelection s;
      s.enabled = manifest_lenient_bool(entry, "enabled", false);
      // A version that is not a string is passed over, which leaves it empty, and find_selected
      // then picks the highest version.
      if (const toml::value *v = toml_entry(entry, "version"))
        if (v->is_string()) s.version = v->as_string().str;
      if (const toml::value *values = toml_entry(entry, "values"))
        read_scalars(*values, s.values, "state option values must be scalar");
      // This replaces the whole selection, so the last of two entries with the same id wins. It
      // would also wipe features already stored, which is why packages are read before features.
      m.selections[id] = std::move(s);
    }
  }
  if (format != 2) return;
  if (const toml::array *features = toml_array(doc, "feature")) {
    for (const toml::value &entry : *features) {
      const std::string package = toml::find<std::string>(entry, "package_id");
      const std::string id = toml::find<std::string>(entry, "id");
      if (!valid_mod_id(package) || !valid_mod_id(id)) state_fail("invalid state feature identity");
      ModFeatureSelection f;
      // Stricter than the package's switch: a missing or non-boolean `enabled` throws here.
      f.enabled = toml::find<bool>(entry, "enabled");
      // With this set, state_text writes the flag read here and no longer looks up the manifest's
      // default.
      f.explicitly_set = true;
      if (const toml::value *values = toml_entry(entry, "values"))
        read_scalars(*values, f.values, "state feature option values must be scalar");
      if (const toml::value *resources = toml_entry(entry, "resources")) {
        for (const auto &r : resources->as_table()) {
          if (!valid_mod_id(r.first)) state_fail("invalid state feature resource id");
          if (!r.second.is_string()) state_fail("state feature resource paths must be strings");
          f.resources[r.first] = r.second.as_string().str;
        }
      }
      // Indexing creates a default selection when the package has no [[package]] entry, so its
      // features are kept all the same. A repeated feature id replaces the earlier one.
      m.selections[package].features[id] = std::move(f);
    }
  }
}

}  // namespace

// The old state is dropped first, so a missing state.toml is a success with nothing selected. No
// exception derived from std::exception leaves this method; it turns into false and a message that
// starts with the file's path.
bool ModPackageManager::load_state(std::string *error) {
  selections.clear();
  source_bindings.clear();
  const fs::path path = root / "state.toml";
  std::error_code ec;
  if (!fs::exists(path, ec)) return true;
  try {
    read_state(toml_parse_file(path), *this);
    return true;
  } catch (const std::exception &e) {
    if (error) *error = path.string() + ": " + e.what();
    return false;
  }
}

bool ModPackageManager::save_state(std::string *error) const {
  std::error_code ec;
  // A folder that already exists is no error here, so this matters only for the first save.
  fs::create_directories(root, ec);
  if (ec) {
    if (error) *error = "cannot create mods directory: " + ec.message();
    return false;
  }
  const std::string text = state_text(*this);
  // A value that is not UTF-8, or too long a line, would leave a file the next load
  // refuses; the old file stays instead.
  try {
    (void)toml_parse_text(text, "state.toml");
  } catch (const std::exception &e) {
    if (error) *error = std::string("cannot save state: ") + e.what();
    return false;
  }
  std::string why;
  if (!plat_write_file_atomic((root / "state.toml").string(), text, &why)) {
    if (error) *error = "cannot publish state: " + why;
    return false;
  }
  return true;
}

}  // namespace PSXVarnV4
