// Mod package records: one package version as its manifest.toml describes it, with its
// features, options, resources, constraints, requirements, guarded patches, disc
// overlays, plugins and derived discs, and the user's selections for a package. All
// records are plain values in manifest order. Also the rules every part of the package
// store shares: the identifier rule, the package-relative path rule, the version folder
// rule, the whole-file reader and the digest texts.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace PSXVarnV4 {

enum class ModChannel : int32_t { stable = 0, experimental = 1, developer = 2 };
enum class ModPackageOrigin : int32_t { bundled = 0, installed = 1 };
// Numbered as the launcher's option record numbers them.
enum class ModOptionType : int32_t { boolean = 0, choice = 1, integer = 2 };
enum class ModConstraintKind : int32_t { ordered_integer = 0, requires_feature = 1 };
enum class ModOrderDirection : int32_t { nondecreasing = 0, nonincreasing = 1 };

// Byte spaces a patch or overlay addresses: the main executable by guest address, the
// disc as raw 2352-byte sectors, or as 2048-byte user-data blocks.
enum class ModPatchTarget : int32_t { main_exe = 0, disc_raw = 1, disc_user = 2 };
// How an integer option's value becomes bytes; mips_lui_ori_u32 splits it over the
// immediates of a LUI/ORI instruction pair (8 bytes).
enum class ModValueEncoding : int32_t { u8 = 0, u16le = 1, u32le = 2, mips_lui_ori_u32 = 3 };
enum class ModIntegerPredicateOp : int32_t { eq = 0, ne = 1, lt = 2, le = 3, gt = 4, ge = 5 };

// Option id -> the value text that must hold; empty means unconditional.
using ModConditions = std::map<std::string, std::string>;

struct ModAuthorLink {
  std::string name;
  std::string url;
};

struct ModTarget {
  std::string game_id;
  std::string exe_sha256;   // empty or as written
  std::string disc_sha256;  // empty or as written
};

struct ModRequirement {
  std::string id;
  std::string version = "*";  // a version pattern
};

struct ModFeature {
  std::string id;
  std::string name;
  std::string author;
  std::string description;
  std::string group = "General";
  ModChannel channel = ModChannel::stable;
  bool default_enabled = false;
  bool hidden = false;
  bool legacy = false;  // the feature made up for a package without [[feature]] tables
};

struct ModChoice {
  std::string value;
  std::string label;
};

struct ModOption {
  std::string feature;
  std::string id;
  std::string label;
  std::string description;
  std::string group = "General";
  ModOptionType type = ModOptionType::boolean;
  std::string default_value;  // "true"/"false", a choice value, or canonical decimal text
  int64_t min = 0;
  int64_t max = 0;
  int64_t step = 1;
  std::vector<ModChoice> choices;
  std::string disabled_by;  // a boolean option of the same feature, or empty
};

struct ModResource {
  std::string feature;
  std::string id;
  std::string label;
  std::string description;
  std::string file_patterns;
  std::string file_description;
  std::string format = "file";  // file, folder, directory, psx-disc, n64-rom
  bool required = false;
  int64_t size = 0;      // verified media: 1 to 512 MiB
  std::string sha256;    // verified media: 64 lower-case hex digits
  std::string shared_source;
  bool input_only = false;
  bool hidden = false;
  std::string default_path;  // package-relative, against the package root
};

struct ModConstraint {
  std::string feature;
  ModConstraintKind kind = ModConstraintKind::ordered_integer;
  ModOrderDirection direction = ModOrderDirection::nondecreasing;
  std::vector<std::string> options;
  std::string requires_feature;
  std::string requires_option;
  std::string requires_value;
};

struct ModFeatureRequirement {
  std::string feature;
  std::string package;
  std::string version = "*";
  std::string requires_feature;
  ModConditions when;
};

struct ModPatchField {
  uint64_t offset = 0;           // inside the guard bytes
  std::vector<uint8_t> replace;  // literal field; empty for a dynamic one
  std::string option;            // dynamic field
  ModValueEncoding encoding = ModValueEncoding::u8;
  int64_t addend = 0;
};

// A guarded byte edit: written only where the target holds `expected`.
struct ModPatch {
  std::string feature;
  ModPatchTarget target = ModPatchTarget::main_exe;
  uint64_t address = 0;
  std::vector<uint8_t> expected;
  std::vector<uint8_t> replace;
  std::string replace_option;
  ModValueEncoding replace_encoding = ModValueEncoding::u8;
  uint64_t replace_offset = 0;
  int64_t replace_addend = 0;
  bool omit_when_default = false;
  std::string when_option;  // the first entry of `when`
  std::string when_value;
  ModConditions when;
  bool has_when_integer = false;
  std::string when_integer_option;
  ModIntegerPredicateOp when_integer_op = ModIntegerPredicateOp::eq;
  int64_t when_integer_value = 0;
  std::vector<ModPatchField> fields;
  int64_t order = 0;
};

// A disc byte range replaced by a package file or a slice of a verified resource.
struct ModOverlay {
  std::string feature;
  ModPatchTarget target = ModPatchTarget::disc_raw;
  uint64_t offset = 0;
  std::filesystem::path file;
  std::string resource;
  uint64_t resource_offset = 0;
  std::string sha256;
  std::string expected_sha256;
  uint64_t size = 0;
  ModConditions when;
  bool has_when_feature = false;
  std::string when_feature_package;
  std::string when_feature_feature;
  bool when_feature_enabled = true;
  int64_t order = 0;
};

struct ModPlugin {
  std::string feature;
  std::string id;
  ModConditions when;
  int64_t order = 0;
  bool netplay_local_view = false;
  bool netplay_input = false;
  bool netplay_host_output = false;
};

// A legacy conversion: a VCDIFF patch that turns the user's disc into a new image.
struct ModDerivedDisc {
  std::string kind;
  std::filesystem::path patch;
  std::string patch_sha256;
  uint64_t output_size = 0;
  std::string output_sha256;
  std::string when_option;
  std::string when_value;
  ModConditions when;
};

struct ModPackage {
  int32_t format_version = 0;
  std::string id;
  std::string version;
  std::string name;
  std::string author;
  std::vector<ModAuthorLink> author_links;
  std::string description;
  std::string license;
  std::string source_name;
  std::string source_url;
  std::string resolver = "declarative";
  std::string prepare;
  std::string save_compatibility = "shared";
  ModChannel channel = ModChannel::stable;
  ModPackageOrigin origin = ModPackageOrigin::installed;  // set by the store, not the reader
  std::filesystem::path root;                              // the folder of manifest.toml
  std::vector<ModTarget> targets;
  std::vector<ModRequirement> dependencies;
  std::vector<std::string> conflicts;
  std::vector<ModFeature> features;
  std::vector<ModOption> options;
  std::vector<ModConstraint> constraints;
  std::vector<ModFeatureRequirement> feature_requirements;
  std::vector<ModPatch> patches;
  std::vector<ModOverlay> overlays;
  std::vector<ModPlugin> plugins;
  std::vector<ModResource> resources;
  std::vector<ModDerivedDisc> derived_discs;
  // What the reader passed over: keys of the package, its features, options and targets
  // it does not know (a misspelt optional key), each as "unknown key \"k\" in <table>".
  std::vector<std::string> notes;
};

struct ModFeatureSelection {
  bool enabled = false;
  bool explicitly_set = false;  // false: the manifest default decides
  std::map<std::string, std::string> values;
  std::map<std::string, std::string> resources;  // resource id -> path (UTF-8)
  bool operator==(const ModFeatureSelection &) const = default;
};

// The user's choices for one package.
struct ModSelection {
  bool enabled = false;  // legacy packages only
  std::string version;   // pinned version; empty = newest installed
  std::map<std::string, std::string> values;
  std::map<std::string, ModFeatureSelection> features;
  bool operator==(const ModSelection &) const = default;
};

// Lookups in manifest order; the pointers stay valid while the package is unchanged.
const ModFeature *find_feature(const ModPackage &package, const std::string &feature);
const ModOption *find_option(const ModPackage &package, const std::string &feature, const std::string &option);
const ModOption *find_option(const std::vector<ModOption> &options, const std::string &feature,
                             const std::string &option);
const ModResource *find_resource(const ModPackage &package, const std::string &feature, const std::string &resource);

const char *mod_channel_name(ModChannel channel);
// Exact "stable", "experimental" or "developer"; anything else leaves `channel` alone.
bool mod_channel_from_name(const std::string &text, ModChannel &channel);

// 1 to 96 bytes of a-z, 0-9, '-', '.', '_', neither first nor last a '.'.
bool valid_mod_id(const std::string &text);
// A relative name of 1 to 512 characters ('/' and '\' both separate) that stays inside
// its folder: no root, no drive, and no empty, "." or ".." component once normalised.
bool safe_archive_name(const std::string &name);
// A version text that can name one folder: 1 to 255 bytes of 0-9, A-Z, a-z, '.', '+',
// '-', and not "." or "..". Versions name installed/<id>/<version>, so the pre-release
// part, otherwise free, must not carry a separator or a parent step.
bool mod_version_folder_name(const std::string &version);
// installed_root/<id>/<version>, when the id is an identifier, the version a folder name
// and the result lies lexically under installed_root; false (out untouched) otherwise.
bool mod_version_folder(const std::filesystem::path &installed_root, const std::string &id,
                        const std::string &version, std::filesystem::path &out);

// A whole regular file of at most 256 MiB. Errors: "cannot open <path>", "archive is
// too large", "cannot read <path>".
bool read_file(const std::filesystem::path &path, std::vector<uint8_t> &bytes, std::string *error);
// SHA-256 of the bytes as 64 lower-case hexadecimal digits.
std::string fingerprint_text(const std::string &bytes);
std::string fingerprint_text(const std::vector<uint8_t> &bytes);
// Two lower-case hexadecimal digits per byte.
std::string hex_bytes(const std::vector<uint8_t> &bytes);
// Exactly 64 characters of 0-9, a-f.
bool lowercase_sha256(const std::string &text);

// Hexadecimal text with underscores and white space ignored; false for an odd count
// of digits or another character. An empty text gives true and no bytes.
bool parse_hex_bytes(const std::string &text, std::vector<uint8_t> &bytes);
bool parse_value_encoding(const std::string &name, ModValueEncoding &encoding);
bool parse_integer_predicate_op(const std::string &name, ModIntegerPredicateOp &op);
// Bytes the encoding fills (8 for the LUI/ORI pair) and the largest value it holds.
uint64_t mod_encoding_width(ModValueEncoding encoding);
uint64_t mod_encoding_max(ModValueEncoding encoding);

}  // namespace PSXVarnV4
