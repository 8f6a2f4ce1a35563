// Reading a manifest's guarded patches, disc overlays, plugins and derived discs: each
// entry is checked whole as it is read (guards, encodings against their options, byte
// ranges of the target, payload checksums, package files that stay inside the package),
// in the order [[patch]], [[overlay]], [[plugin]], [[derived_disc]].
#include <limits>

#include "runtime/mods/mod_manifest_read.h"
#include "runtime/mods/mod_option_values.h"
#include "runtime/support/paths.h"

namespace fs = std::filesystem;

namespace PSXVarnV4 {

namespace {

// Used for two limits in read_patch: the end of a main_exe patch in the guest address space, and
// the sector index of a disc patch.
constexpr uint64_t k4GiB = 1ull << 32;

// The option's whole range, moved by the addend, is a value the encoding can hold.
bool value_fits(const ModOption &option, int64_t addend, ModValueEncoding encoding) {
  // Both ends are computed with overflow checks because min, max and addend are manifest numbers
  // that may lie near the int64_t limits; a sum that overflows counts as not fitting. For an
  // encoding whose maximum is 255, a range of 0 to 250 with addend 5 gives 5 to 255 and fits,
  // while addend 6 reaches 256 and is refused.
  int64_t low = 0, high = 0;
  if (__builtin_add_overflow(option.min, addend, &low) || __builtin_add_overflow(option.max, addend, &high))
    return false;
  // The sign of low is tested first: with min not above max, a non-negative low means high is
  // non-negative too, so the cast to unsigned keeps its value.
  return low >= 0 && (uint64_t)high <= mod_encoding_max(encoding);
}

// LUI r, hi followed by ORI r, r, lo (r not the zero register), little endian at `at`.
bool linked_lui_ori(const std::vector<uint8_t> &bytes, uint64_t at) {
  // Reads eight bytes starting at `at` without a bounds check, so callers must first prove that
  // many are there: read_replace_from requires an eight-byte guard, read_fields tests the
  // remaining length earlier in the same condition.
  auto word = [&](uint64_t i) {
    return (uint32_t)bytes[i] | (uint32_t)bytes[i + 1] << 8 | (uint32_t)bytes[i + 2] << 16 | (uint32_t)bytes[i + 3] << 24;
  };
  const uint32_t lui = word(at), ori = word(at + 4);
  const uint32_t r = (lui >> 16) & 31;
  // LUI must have a zero source field, and ORI must read and write the register LUI loaded. For
  // example, 0x3C088001 then 0x35081234 passes: opcodes 0x0F and 0x0D, register 8 in all three
  // places, immediates 0x8001 and 0x1234.
  return (lui >> 26) == 0x0F && ((lui >> 21) & 31) == 0 && r != 0 && (ori >> 26) == 0x0D && ((ori >> 21) & 31) == r &&
         ((ori >> 16) & 31) == r;
}

// A package file that is there must stay inside the package folder: a link on its path
// that leads out of it is refused (a missing one is each reader's own failure).
void package_file_inside(const ModPackage &p, const fs::path &file, const char *what) {
  std::error_code ec;
  // symlink_status looks at the link itself, so a link whose target is missing still counts as
  // present and is checked. With the error_code overload a missing file raises nothing here and
  // falls through to the caller's own test.
  if (fs::exists(fs::symlink_status(file, ec)) && !path_stays_inside(file, p.root))
    manifest_fail(std::string(what) + " leaves the package folder");
}

// Gives null both for an unknown option and for one of another type, so callers need a single
// test. They dereference the result right after manifest_fail, which relies on manifest_fail not
// returning.
const ModOption *integer_option(const ModPackage &p, const std::string &feature, const std::string &id) {
  const ModOption *o = find_option(p, feature, id);
  return o && o->type == ModOptionType::integer ? o : nullptr;
}

// Fills the replace_* members of a patch whose value comes from an option. read_patch must already
// have set feature, target, address and expected, because the checks here measure against them.
void read_replace_from(const toml::value &rf, const ModPackage &p, ModPatch &patch) {
  if (p.format_version < 2) manifest_fail("replace_from requires format_version 2");
  manifest_only_keys(rf, {"option", "offset", "addend", "encoding", "omit_when_default"},
                     "replace_from has unknown field: ");
  patch.replace_option = manifest_string(rf, "option");
  const std::string encoding = manifest_string(rf, "encoding");
  const int64_t offset = manifest_lenient_int(rf, "offset", 0);
  if (offset < 0) manifest_fail("replace_from offset must not be negative");
  // The cast comes after the sign test; a negative offset would otherwise turn into a huge
  // unsigned one.
  patch.replace_offset = (uint64_t)offset;
  patch.replace_addend = manifest_lenient_int(rf, "addend", 0);
  patch.omit_when_default = manifest_lenient_bool(rf, "omit_when_default", false);
  if (!parse_value_encoding(encoding, patch.replace_encoding)) manifest_fail("replace_from encoding is unsupported");
  const bool mips = patch.replace_encoding == ModValueEncoding::mips_lui_ori_u32;
  // Stricter than the version 2 gate at the top: a version 2 package may use replace_from only
  // with the plain encodings and without omit_when_default.
  if ((mips || patch.omit_when_default) && p.format_version < 3)
    manifest_fail("typed MIPS encodings and omit_when_default require format_version 3");
  const ModOption *o = integer_option(p, patch.feature, patch.replace_option);
  if (!o) manifest_fail("replace_from must reference a same-feature integer option");
  const uint64_t n = patch.expected.size();
  // The offset is compared with n first so that the subtraction cannot wrap. With four expected
  // bytes and a two-byte encoding, offset 2 leaves two bytes and passes, while offset 3 leaves one
  // and fails.
  if (patch.replace_offset > n || n - patch.replace_offset < mod_encoding_width(patch.replace_encoding))
    manifest_fail("replace_from value exceeds expected byte range");
  if (!value_fits(*o, patch.replace_addend, patch.replace_encoding))
    manifest_fail("replace_from option range/addend does not fit encoding");
  // Plain encodings are done here; the rest applies only to a value split over an instruction
  // pair.
  if (!mips) return;
  // In this form the pair has to be the whole guard. A pair inside a longer guard can only be
  // written as an entry of fields. The n != 8 test also makes the eight-byte read in
  // linked_lui_ori valid.
  if (patch.target != ModPatchTarget::main_exe || n != 8 || patch.replace_offset != 0 || patch.replace_addend != 0 ||
      patch.address % 4 != 0)
    manifest_fail(
        "typed MIPS LUI/ORI encoding requires one aligned complete main_exe instruction pair at offset zero without "
        "an addend");
  if (!linked_lui_ori(patch.expected, 0)) manifest_fail("typed MIPS encoding guard is not a linked LUI/ORI register pair");
}

// Reads the sparse form, where one long guard is matched but only some of its bytes are written.
// Like read_replace_from, it needs the patch's feature, target, address and expected bytes set
// beforehand.
void read_fields(const toml::value &value, const ModPackage &p, ModPatch &patch) {
  if (p.format_version < 4) manifest_fail("sparse patch fields require format_version 4");
  const toml::array &fields = value.as_array();
  if (fields.empty()) manifest_fail("sparse patch fields must not be empty");
  const uint64_t n = patch.expected.size();
  std::vector<std::pair<uint64_t, uint64_t>> written;  // [begin, end) of every earlier field
  for (const toml::value &f : fields) {
    manifest_only_keys(f, {"encoding", "replace", "offset", "option", "addend"}, "sparse patch field has unknown field: ");
    const int64_t offset = manifest_lenient_int(f, "offset", 0);
    if (offset < 0) manifest_fail("sparse patch field offset must not be negative");
    ModPatchField field;
    field.offset = (uint64_t)offset;
    const bool has_replace = f.contains("replace"), has_option = f.contains("option"),
               has_encoding = f.contains("encoding"), has_addend = f.contains("addend");
    // A field is literal only if replace stands alone, and dynamic if replace is absent and any
    // option key is present. Replace together with option is neither, and so is a field with none
    // of the keys; both fail on the next test. An addend alone counts as dynamic and then fails
    // for lacking option and encoding.
    const bool literal = has_replace && !has_option && !has_encoding && !has_addend;
    const bool dynamic = !has_replace && (has_option || has_encoding || has_addend);
    if (!literal && !dynamic) manifest_fail("sparse patch field requires exactly one of literal replace or option encoding");
    if (dynamic && !(has_option && has_encoding)) manifest_fail("sparse dynamic field requires option and encoding");
    uint64_t length = 0;
    bool mips = false;
    if (literal) {
      if (!parse_hex_bytes(manifest_string(f, "replace"), field.replace) || field.replace.empty())
        manifest_fail("sparse patch literal field must be non-empty hex");
      length = field.replace.size();
    } else {
      field.option = manifest_string(f, "option");
      const std::string encoding = manifest_string(f, "encoding");
      if (!parse_value_encoding(encoding, field.encoding)) manifest_fail("sparse dynamic field encoding is unsupported");
      field.addend = manifest_lenient_int(f, "addend", 0);
      const ModOption *o = integer_option(p, patch.feature, field.option);
      if (!o) manifest_fail("sparse dynamic field must reference a same-feature integer option");
      if (!value_fits(*o, field.addend, field.encoding))
        manifest_fail("sparse dynamic field option range/addend does not fit encoding");
      mips = field.encoding == ModValueEncoding::mips_lui_ori_u32;
      // The order of these tests matters: the offset and remaining length are proved before
      // linked_lui_ori reads the guard. Narrowing the sum to 32 bits does not change its remainder
      // by 4. Unlike replace_from, the pair may sit anywhere in the guard that is aligned.
      if (mips && !(field.addend == 0 && patch.target == ModPatchTarget::main_exe &&
                    (uint32_t)(patch.address + field.offset) % 4 == 0 && field.offset <= n && n - field.offset >= 8 &&
                    linked_lui_ori(patch.expected, field.offset)))
        manifest_fail("sparse typed MIPS field requires an aligned linked main_exe LUI/ORI guard without an addend");
      length = mod_encoding_width(field.encoding);
    }
    // Written as a subtraction after the offset test, so a very large offset cannot wrap round and
    // look valid.
    if (field.offset > n || length > n - field.offset) manifest_fail("sparse patch field exceeds expected guard");
    // A typed pair writes only its two immediates; the other bytes may be rewritten.
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    // A pair at offset 0 claims bytes 0 to 1 and 4 to 5, the low halves of two little-endian
    // words. A two-byte literal at offset 2 is therefore accepted, while one at offset 4 is
    // refused as an overlap.
    if (mips)
      ranges = {{field.offset, field.offset + 2}, {field.offset + 4, field.offset + 6}};
    else
      ranges = {{field.offset, field.offset + length}};
    // Ranges are half open, so fields that merely touch, such as [0, 2) and [2, 4), do not
    // overlap. The new ranges join the list only after this test, so a field is never compared
    // with itself.
    for (const auto &r : ranges)
      for (const auto &w : written)
        if (r.first < w.second && w.first < r.second) manifest_fail("sparse patch fields overlap");
    written.insert(written.end(), ranges.begin(), ranges.end());
    patch.fields.push_back(std::move(field));
  }
}

// Reads a condition that compares an integer option of the patch's own feature with a constant.
void read_when_integer(const toml::value &wi, const ModPackage &p, ModPatch &patch) {
  if (p.format_version < 4) manifest_fail("when_integer requires format_version 4");
  manifest_only_keys(wi, {"op", "value", "option"}, "when_integer has unknown field: ");
  patch.has_when_integer = true;
  patch.when_integer_option = manifest_string(wi, "option");
  if (!parse_integer_predicate_op(manifest_string(wi, "op"), patch.when_integer_op))
    manifest_fail("when_integer op must be eq, ne, lt, le, gt, or ge");
  patch.when_integer_value = manifest_int(wi, "value");
  const ModOption *o = integer_option(p, patch.feature, patch.when_integer_option);
  if (!o) manifest_fail("when_integer must reference a same-feature integer option");
  // A constant outside the option's bounds is refused for every operator, the ordering ones
  // included.
  if (patch.when_integer_value < o->min || patch.when_integer_value > o->max)
    manifest_fail("when_integer value is outside option bounds");
  // Only eq and ne need a value the option can really take. For lt, le, gt and ge the constant is
  // a threshold, so it may be one that valid_option_value rejects as long as it lies within the
  // bounds.
  const bool equality = patch.when_integer_op == ModIntegerPredicateOp::eq || patch.when_integer_op == ModIntegerPredicateOp::ne;
  if (equality && !valid_option_value(*o, std::to_string(patch.when_integer_value)))
    manifest_fail("when_integer equality value is not selectable");
}

// The first condition, copied where older readers of the record look for it.
void copy_first_condition(const ModConditions &when, std::string &option, std::string &value) {
  // First means first in the container's own iteration order. With no conditions, both strings are
  // left as they were.
  if (when.empty()) return;
  option = when.begin()->first;
  value = when.begin()->second;
}

// Reads one [[patch]] entry. The steps depend on each other: feature, target, address and guard
// come first, then the replacement form that is checked against them, then the range of the whole
// patch. The patch joins the package only after every check, so a failing entry leaves no partial
// record. position is the entry's index in its array.
void read_patch(const toml::value &e, int64_t position, bool feature_style, ModPackage &p) {
  ModPatch patch;
  // Without feature style the feature key is not read and the patch belongs to "legacy", which
  // must already exist among the package's features.
  patch.feature = feature_style ? manifest_string(e, "feature") : "legacy";
  if (!find_feature(p, patch.feature)) manifest_fail("patch references unknown feature");
  const std::string target = manifest_string(e, "target");
  int64_t where = 0;
  // This branch leaves patch.target at its default, which the later checks compare with main_exe.
  if (target == "main_exe") {
    where = manifest_int(e, "address");
    if (where < 0) manifest_fail("patch address is negative");
  } else if (target == "disc_raw" || target == "disc" || target == "disc_user") {
    // "disc" is accepted as another spelling of "disc_raw".
    patch.target = target == "disc_user" ? ModPatchTarget::disc_user : ModPatchTarget::disc_raw;
    where = manifest_int(e, "offset");
    if (where < 0) manifest_fail("patch offset is negative");
  } else {
    manifest_fail("patch target must be main_exe, disc_raw, or disc_user");
  }
  patch.address = (uint64_t)where;
  if (!parse_hex_bytes(manifest_string(e, "expected"), patch.expected) || patch.expected.empty())
    manifest_fail("patch expected must be non-empty hex");
  // The three results add up as 0 or 1 each, so the sum is 1 only when a single form is present.
  if (e.contains("replace") + e.contains("replace_from") + e.contains("fields") != 1)
    manifest_fail("patch requires exactly one of replace, replace_from, or fields");
  if (e.contains("replace")) {
    if (!parse_hex_bytes(manifest_string(e, "replace"), patch.replace) || patch.replace.size() != patch.expected.size())
      manifest_fail("patch expected/replace must be equal-length non-empty hex");
  } else if (e.contains("replace_from")) {
    read_replace_from(e.at("replace_from"), p, patch);
  } else {
    read_fields(e.at("fields"), p, patch);
  }
  const uint64_t n = patch.expected.size();
  if (patch.target == ModPatchTarget::main_exe) {
    // The address is tested first so that the subtraction cannot wrap. At 0xFFFFFFFC a four-byte
    // patch ends exactly at the limit and passes, while five bytes fail.
    if (patch.address >= k4GiB || n > k4GiB - patch.address)
      manifest_fail("main_exe patch exceeds 32-bit guest address space");
  } else {
    // Disc offsets count in whole 2352-byte sectors for raw targets and in 2048-byte user data for
    // disc_user. For disc_user, offset 4090 lies 2042 bytes into its sector, so six bytes just fit
    // and seven would cross.
    const uint64_t sector = patch.target == ModPatchTarget::disc_raw ? 2352 : 2048;
    if (patch.address % sector + n > sector) manifest_fail("disc patch may not cross a sector boundary");
    if (patch.address / sector >= k4GiB) manifest_fail("disc patch LBA exceeds runtime index range");
  }
  // Without an explicit order the entry's index is used, which keeps the sequence of the manifest.
  patch.order = manifest_lenient_int(e, "order", position);
  read_conditions(e, p.options, patch.feature, patch.when, "patch");
  copy_first_condition(patch.when, patch.when_option, patch.when_value);
  if (e.contains("when_integer")) read_when_integer(e.at("when_integer"), p, patch);
  p.patches.push_back(std::move(patch));
}

// Reads one [[overlay]] entry, whose bytes come either from a package file, read and hashed here,
// or from a slice of a declared resource, for which only the manifest's figures are checked here.
void read_overlay(const toml::value &e, int64_t position, ModPackage &p) {
  ModOverlay o;
  o.feature = manifest_string(e, "feature");
  if (!find_feature(p, o.feature)) manifest_fail("overlay references unknown feature");
  const std::string target = manifest_string(e, "target");
  if (target == "disc_user")
    o.target = ModPatchTarget::disc_user;
  else if (target != "disc_raw")
    manifest_fail("overlay target must be disc_raw or disc_user");
  const int64_t offset = manifest_int(e, "offset");
  if (offset < 0) manifest_fail("overlay offset is negative");
  o.offset = (uint64_t)offset;
  const bool from_resource = e.contains("resource");
  // The two flags being equal means both keys are there or neither is.
  if (from_resource == e.contains("file")) manifest_fail("overlay requires exactly one file or resource");
  if (from_resource) {
    if (p.format_version < 10) manifest_fail("resource overlays require format_version 10");
    o.resource = manifest_string(e, "resource");
    const ModResource *r = find_resource(p, o.feature, o.resource);
    // The resource needs a known positive size for the slice check below, and a well-formed hash.
    if (!r || r->input_only || r->format != "file" || r->size <= 0 || !lowercase_sha256(r->sha256))
      manifest_fail("overlay requires a verified same-feature file resource");
    const int64_t start = manifest_lenient_int(e, "resource_offset", 0);
    const int64_t size = manifest_int(e, "size");
    // Once start is known not to exceed the resource size, the subtraction cannot go negative. In
    // a 4096-byte resource a slice starting at 4000 may hold 96 bytes but not 97.
    if (start < 0 || size <= 0 || start > r->size || size > r->size - start)
      manifest_fail("overlay resource slice is out of bounds");
    o.resource_offset = (uint64_t)start;
    o.size = (uint64_t)size;
  } else {
    const std::string file = manifest_string(e, "file");
    // The name is checked as text before it is joined to the package root; package_file_inside
    // then checks where the resulting path really leads.
    if (!safe_archive_name(file)) manifest_fail("overlay file path is unsafe");
    o.file = p.root / file;
    package_file_inside(p, o.file, "overlay file");
  }
  o.sha256 = manifest_string(e, "sha256");
  // Optional for a file overlay, where an empty string means none was given; a resource overlay
  // must supply it.
  o.expected_sha256 = manifest_string_or(e, "expected_sha256", "");
  if (!lowercase_sha256(o.sha256) || (!o.expected_sha256.empty() && !lowercase_sha256(o.expected_sha256)))
    manifest_fail("overlay hashes must be lowercase SHA-256");
  if (from_resource) {
    if (o.expected_sha256.empty()) manifest_fail("resource overlay requires expected_sha256");
  } else {
    // The payload is loaded only to verify its hash and learn its length; the record keeps the
    // path and size, not the bytes. A missing file, which package_file_inside lets pass, fails
    // here.
    std::vector<uint8_t> payload;
    std::string why;
    if (!read_file(o.file, payload, &why)) manifest_fail(why);
    if (payload.empty()) manifest_fail("overlay payload is empty");
    if (fingerprint_text(payload) != o.sha256) manifest_fail("overlay payload checksum failed");
    o.size = payload.size();
  }
  // Guarantees that offset plus size can be computed in 64 bits; whether the range lies on the
  // disc is not tested here.
  if (o.size > std::numeric_limits<uint64_t>::max() - o.offset) manifest_fail("overlay range overflows");
  o.order = manifest_lenient_int(e, "order", position);
  read_conditions(e, p.options, o.feature, o.when, "overlay");
  if (e.contains("when_feature")) {
    if (p.format_version < 4) manifest_fail("overlay when_feature requires format_version 4");
    const toml::value &wf = e.at("when_feature");
    manifest_only_keys(wf, {"package", "feature", "enabled"}, "overlay when_feature has unknown field: ");
    o.has_when_feature = true;
    o.when_feature_package = manifest_string(wf, "package");
    o.when_feature_feature = manifest_string(wf, "feature");
    o.when_feature_enabled = manifest_bool(wf, "enabled");
    // Only the form of the two ids is checked. The named package and feature are not looked up
    // here.
    if (!valid_mod_id(o.when_feature_package) || !valid_mod_id(o.when_feature_feature))
      manifest_fail("overlay when_feature references an invalid id");
  }
  p.overlays.push_back(std::move(o));
}

// Reads one [[plugin]] entry. The record holds an id, an order and conditions, and no file is
// opened for it here.
void read_plugin(const toml::value &e, int64_t position, ModPackage &p) {
  ModPlugin plugin;
  plugin.feature = manifest_string(e, "feature");
  if (!find_feature(p, plugin.feature)) manifest_fail("plugin references unknown feature");
  plugin.id = manifest_string(e, "id");
  if (!valid_mod_id(plugin.id)) manifest_fail("invalid plugin id");
  plugin.order = manifest_lenient_int(e, "order", position);
  // An absent or empty netplay leaves all three flags at their defaults; otherwise one of them is
  // set, so a plugin cannot ask for two roles.
  const std::string netplay = manifest_lenient_string(e, "netplay", "");
  if (netplay == "local_view")
    plugin.netplay_local_view = true;
  else if (netplay == "input")
    plugin.netplay_input = true;
  else if (netplay == "host_output")
    plugin.netplay_host_output = true;
  else if (!netplay.empty())
    manifest_fail("plugin netplay must be \"local_view\", \"input\" or \"host_output\"");
  read_conditions(e, p.options, plugin.feature, plugin.when, "plugin");
  p.plugins.push_back(std::move(plugin));
}

// Reads one [[derived_disc]] entry. The two hashes are checked for form only, and the patch file
// has to exist but is not read here.
void read_derived_disc(const toml::value &e, ModPackage &p) {
  ModDerivedDisc d;
  d.kind = manifest_lenient_string(e, "kind", "vcdiff");
  const std::string patch = manifest_string(e, "patch");
  d.patch_sha256 = manifest_string(e, "patch_sha256");
  const int64_t output_size = manifest_int(e, "output_size");
  d.output_sha256 = manifest_string(e, "output_sha256");
  if (d.kind != "vcdiff") manifest_fail("derived_disc kind must be vcdiff");
  if (!safe_archive_name(patch)) manifest_fail("derived_disc patch path is unsafe");
  if (!lowercase_sha256(d.patch_sha256) || !lowercase_sha256(d.output_sha256))
    manifest_fail("derived_disc hashes must be lowercase SHA-256");
  if (output_size <= 0) manifest_fail("derived_disc output_size must be positive");
  d.output_size = (uint64_t)output_size;
  // Conditions are resolved against the "legacy" feature, which matches read_manifest_content
  // refusing these entries in feature-style packages.
  read_conditions(e, p.options, "legacy", d.when, "derived_disc");
  copy_first_condition(d.when, d.when_option, d.when_value);
  d.patch = p.root / patch;
  std::error_code ec;
  // is_regular_file follows links, so a link to a regular file passes this test and is then judged
  // by package_file_inside. A file system error counts as missing.
  if (!fs::is_regular_file(d.patch, ec)) manifest_fail("derived_disc patch asset is missing: " + patch);
  package_file_inside(p, d.patch, "derived_disc patch");
  p.derived_discs.push_back(std::move(d));
}

}  // namespace

// Expects the package's root, format version, targets, features, options and resources to be
// filled in already, since the entry readers look them up in p. Entries are appended in manifest
// order.
void read_manifest_content(const toml::value &doc, ModPackage &p, bool feature_style) {
  if (const toml::array *patches = manifest_array(doc, "patch"))
    for (size_t i = 0; i < patches->size(); i++) read_patch((*patches)[i], (int64_t)i, feature_style, p);

  if (doc.contains("overlay")) {
    // The ownership test depends on the key being present, so even an empty overlay array is
    // refused without feature style.
    if (!feature_style) manifest_fail("disc overlays require explicit [[feature]] ownership");
    const toml::array &overlays = *manifest_array(doc, "overlay");
    for (size_t i = 0; i < overlays.size(); i++) read_overlay(overlays[i], (int64_t)i, p);
    // An overlay is bound to the exact contents of a disc, so one target without a well-formed
    // disc hash fails the whole package. An empty overlay array adds nothing and does not impose
    // this.
    if (!p.overlays.empty())
      for (const ModTarget &t : p.targets)
        if (!lowercase_sha256(t.disc_sha256))
          manifest_fail("feature disc overlays require an exact disc_sha256 on every [[target]]");
  }

  if (doc.contains("plugin")) {
    if (!feature_style) manifest_fail("plugins require explicit [[feature]] ownership");
    // Tested once before the loop, so the version rule holds for an empty plugin array as well.
    if (p.format_version < 5) manifest_fail("plugins require format_version 5");
    const toml::array &plugins = *manifest_array(doc, "plugin");
    for (size_t i = 0; i < plugins.size(); i++) read_plugin(plugins[i], (int64_t)i, p);
  }

  if (doc.contains("derived_disc")) {
    // The reverse of the rule for overlays and plugins: this section is accepted only without
    // feature style.
    if (feature_style)
      manifest_fail("derived_disc is a legacy conversion artifact and may not be used by feature-style packages");
    for (const toml::value &e : *manifest_array(doc, "derived_disc")) read_derived_disc(e, p);
  }
}

}  // namespace PSXVarnV4
