// What the two halves of the manifest reader share (the package tables, and the patch,
// overlay, plugin and derived-disc tables): the three ways of reading a key, the
// condition reader, and the second half's entry. Every failure is thrown; the reader's
// entry catches it once and prefixes the manifest path.
#pragma once
#include <cstdint>
#include <string>
#include <toml.hpp>
#include <vector>

#include "runtime/mods/mod_package.h"

namespace PSXVarnV4 {

// Ends the read with one of the reader's own messages.
[[noreturn]] void manifest_fail(const std::string &message);

// Required: missing or mistyped fails with the TOML library's own error.
std::string manifest_string(const toml::value &table, const std::string &key);
int64_t manifest_int(const toml::value &table, const std::string &key);
bool manifest_bool(const toml::value &table, const std::string &key);
// Optional: absent gives the default; present must have the type.
std::string manifest_string_or(const toml::value &table, const std::string &key, const std::string &fallback);
// Lenient: absent or of another type gives the default.
std::string manifest_lenient_string(const toml::value &table, const std::string &key, const std::string &fallback);
int64_t manifest_lenient_int(const toml::value &table, const std::string &key, int64_t fallback);
bool manifest_lenient_bool(const toml::value &table, const std::string &key, bool fallback);
// The array under `key` (a type error for anything else), or null when absent.
const toml::array *manifest_array(const toml::value &table, const std::string &key);
// Fails with prefix + key for the first key (in file order) outside `allowed`.
void manifest_only_keys(const toml::value &table, const std::vector<std::string> &allowed, const std::string &prefix);

// Adds the entry's when_option/when_value pair and its `when` table to `when`, then
// checks every condition names an option of `feature` and a valid value of it. The
// messages begin with `kind` ("requirement", "patch", "overlay", ...).
void read_conditions(const toml::value &entry, const std::vector<ModOption> &options, const std::string &feature,
                     ModConditions &when, const char *kind);

// The [[patch]], [[overlay]], [[plugin]] and [[derived_disc]] tables, after the package
// tables have been read into `package`.
void read_manifest_content(const toml::value &doc, ModPackage &package, bool feature_style);

}  // namespace PSXVarnV4
