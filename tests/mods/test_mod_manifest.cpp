// Reading manifest.toml: every rule's first message on a small manifest that breaks only
// it, the record a minimal manifest gives (the legacy feature), a full manifest's record,
// and the LUI/ORI guard rule.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/mods/mod_package_manager.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/test_support.h"

using namespace PSXVarnV4;

namespace {

// Matches the five bytes SetUp puts in payload.bin, so an overlay built with it gets past the
// checksum and can fail on a later rule. One case below spells the same digest in capitals.
const std::string kHello = "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824";  // "hello"
// Well-formed as a digest, 64 lowercase hex digits, but not the one of payload.bin. It is defined
// ahead of the strings that paste it in, because these globals are built in order of definition.
const std::string kZeros(64, '0');
// Names the game without a disc digest, which is enough until a feature overlay asks for an exact
// disc.
const std::string kTarget = "[[target]]\ngame_id = \"pellacort\"\n";
// The same target with a digest, for manifests whose feature overlays are meant to get past the
// target rule.
const std::string kDiscTarget = "[[target]]\ngame_id = \"pellacort\"\ndisc_sha256 = \"" + kZeros + "\"\n";
// One [[feature]] table is enough to make the package feature-style; without any, the reader makes
// up a legacy feature and leaves the options' feature keys unread. The builders below refer to
// this id, f.
const std::string kFeature = "[[feature]]\nid = \"f\"\nname = \"F\"\n";

// A manifest of `version` with the package keys, `top` further top-level keys, one
// target (unless `tables` brings its own) and `tables`.
std::string manifest(int version, const std::string &top, const std::string &tables, bool target = true) {
  // TOML gives a key to the last table header above it, so the top-level keys have to come before
  // the target. The version stands first because one case swaps the first 18 characters,
  // "format_version = 1", for a version of 4294967297: that is 2^32 + 1, which would pass as
  // version 1 if it were cut to 32 bits.
  return "format_version = " + std::to_string(version) + "\nid = \"pkg\"\nversion = \"1.0.0\"\nname = \"Pkg\"\n" +
         top + (target ? kTarget : "") + tables;
}
// Text appended to the result continues its last table, which is how cases add a single key to an
// option, patch or overlay.
std::string feature_manifest(int version, const std::string &tables) { return manifest(version, "", kFeature + tables); }

std::string integer_option(const std::string &id, int min, int max, int def, const std::string &feature = "f") {
  // No step is written, so a case can append one and it falls in this option's table. With min 1,
  // max 10 and step 3 the values are 1, 4, 7 and 10; the case with default 5 is off that grid,
  // while the full manifest uses 7.
  return "[[option]]\nfeature = \"" + feature + "\"\nid = \"" + id + "\"\nlabel = \"" + id +
         "\"\ntype = \"integer\"\nmin = " + std::to_string(min) + "\nmax = " + std::to_string(max) +
         "\ndefault = " + std::to_string(def) + "\n";
}
std::string bool_option(const std::string &id) {
  // Ends without a default, so a case may append one, or a disabled_by key, to this same option.
  return "[[option]]\nfeature = \"f\"\nid = \"" + id + "\"\nlabel = \"" + id + "\"\ntype = \"boolean\"\n";
}
std::string main_patch(const std::string &body, const std::string &expected = "00000000", uint64_t address = 0x80010000) {
  // The address is written in decimal, so 0x80010000 becomes 2147549184. The body comes last and
  // supplies the replacement form and any conditions; an empty body is the case with no form at
  // all. One case guards five bytes at 0xFFFFFFFC: the patch would end at 0x100000001, past the
  // 32-bit space.
  return "[[patch]]\nfeature = \"f\"\ntarget = \"main_exe\"\naddress = " + std::to_string(address) +
         "\nexpected = \"" + expected + "\"\n" + body;
}
std::string disc_patch(const std::string &target, uint64_t offset, const std::string &expected) {
  // Guard and replacement are the same hex, so their lengths agree and the position rules are
  // reached. Three bytes at raw offset 2350 end at 2353, past the 2352-byte sector; two bytes at
  // user offset 2047 end at 2049, past 2048. Offset 2048 << 32 divides to sector 2^32, one more
  // than a 32-bit index holds.
  return "[[patch]]\nfeature = \"f\"\ntarget = \"" + target + "\"\noffset = " + std::to_string(offset) +
         "\nexpected = \"" + expected + "\"\nreplace = \"" + expected + "\"\n";
}
std::string file_overlay(const std::string &extra, const std::string &sha = kHello, const std::string &file = "payload.bin") {
  // With the defaults the overlay is valid up to the target rule, so a case changes one argument
  // or appends a key through extra. It declares no size: for a file that comes from the payload
  // itself.
  return "[[overlay]]\nfeature = \"f\"\ntarget = \"disc_raw\"\noffset = 0\nfile = \"" + file + "\"\nsha256 = \"" + sha +
         "\"\n" + extra;
}
// Declaring both size and sha256 makes this a verified resource, the kind a resource overlay may
// draw on. Its size of 100 sets the bound for the slice rule: a 10-byte slice at 95 would end at
// 105, while the full manifest's slice at 90 ends exactly at 100.
const std::string kVerifiedFile = "[[resource]]\nfeature = \"f\"\nid = \"donor\"\nlabel = \"Donor\"\nsize = 100\nsha256 = \"" +
                                  kZeros + "\"\n";
std::string resource_overlay(const std::string &extra) {
  // Leaves out expected_sha256, which a resource overlay must have, so with an empty extra it
  // fails at that rule. The size is the length of the slice, not of the whole resource.
  return "[[overlay]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = 0\nresource = \"donor\"\nsize = 10\nsha256 = \"" +
         kZeros + "\"\n" + extra;
}
std::string derived(const std::string &extra) {
  // Has no feature key: a derived disc belongs to the legacy form and is refused beside
  // [[feature]] tables. SetUp does not write d.vcdiff, so an otherwise valid entry ends at the
  // missing-asset message unless a test creates the file.
  return "[[derived_disc]]\npatch = \"d.vcdiff\"\npatch_sha256 = \"" + kZeros + "\"\noutput_size = 10\noutput_sha256 = \"" +
         kZeros + "\"\n" + extra;
}

// One broken manifest with the reason it must give. The reader reports a single reason, so a match
// also shows that the rules checked earlier accepted the text.
struct Case {
  const char *rule;
  std::string text;
  std::string message;  // the whole reason after "<path>: "; a leading '~' means "contains"
};

class ModManifest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so files and links made by one test are not
  // there in the next.
  TempDir dir;
  void SetUp() override {
    // The payload must stay these exact five letters, since kHello is their digest and the full
    // manifest expects an overlay size of 5. The empty file serves the rule against an empty
    // payload.
    psx_test_write_file(dir.file("pkg/payload.bin"), "hello");
    psx_test_write_file(dir.file("pkg/empty.bin"), "");
  }
  // The reader resolves package files against this file's folder, so the manifest has to sit
  // beside the payloads.
  std::string path() const { return dir.file("pkg/manifest.toml"); }
  // The reader's result on `text`; `error` gets the reason without the path prefix.
  bool read(const std::string &text, ModPackage &p, std::string *error) {
    // Each call overwrites the same manifest, so the cases run one after the other in a single
    // folder.
    psx_test_write_file(path(), text);
    std::string full;
    const bool ok = ModPackageManager::read_manifest(path(), p, &full);
    if (!ok) {
      // rfind with position 0 matches only at the start, so this checks that the reason begins
      // with the manifest's path.
      EXPECT_EQ(full.rfind(path() + ": ", 0), 0u) << full;
      // The 2 is for the colon and space. substr throws when its start lies past the end, so the
      // start is held to the string's size and a message that is too short gives an empty reason.
      if (error) *error = full.substr(std::min(full.size(), path().size() + 2));
    }
    // On success the error string is not written and keeps the text of an earlier failure, so it
    // means something only after a false result.
    return ok;
  }
};

}  // namespace

// A few rows break a second rule as well and thereby pin the order of checks. Version 99 with the
// channel "Stable" must report the channel, not the version. The overlay with the capital-letter
// digest names missing.bin, yet must report the digest before any file is opened. The legacy
// requirement with a bogus key must report its ownership.
TEST_F(ModManifest, EachRuleFailsWithItsMessage) {
  // disabled_by lands in the table of b, the last one, and names the integer option n. That option
  // exists in the same feature, so only its type can be the reason for refusal.
  const std::string disabled_by_int = integer_option("n", 0, 9, 1) + bool_option("b") + "disabled_by = \"n\"\n";
  // The default "Fast" equals the choice's label but not its value "fast", so the row fails only
  // if defaults are compared with values and letter case counts.
  const std::string choice =
      "[[option]]\nfeature = \"f\"\nid = \"c\"\nlabel = \"C\"\ntype = \"choice\"\ndefault = \"Fast\"\n"
      "[[option.choice]]\nvalue = \"fast\"\nlabel = \"Fast\"\n";
  // The defaults a = 5 and b = 3 go down, so a nondecreasing order over a, b breaks on them. The
  // rows for direction, count, type and repetition reuse these options and must fail on their own
  // rule. t is there as an option of the wrong type.
  const std::string ordered = integer_option("a", 0, 9, 5) + integer_option("b", 0, 9, 3) + bool_option("t");
  // Neither the package other nor its feature g is described in these manifests, and the reader
  // does not object: rows that append to this text fail on later rules. The table is left open so
  // a row can add a version, a condition or an unknown key.
  const std::string requirement = "[[requirement]]\nfeature = \"f\"\npackage = \"other\"\nrequires_feature = \"g\"\n";
  // Worked numbers for some rows: a u16le value at offset 3 needs bytes 3 and 4 of a guard whose
  // last byte is 3. An option reaching 300 does not fit u8, which ends at 255, and addend -1 turns
  // the minimum 0 into -1. For when_integer, lt 10 lies outside an option ending at 9, and eq 5
  // falls between the values 4 and 6 of a 0 to 8 option with step 2.
  const std::vector<Case> cases = {
      // Package keys, in reading order.
      {"missing id", "format_version = 1\nversion = \"1.0.0\"\nname = \"P\"\n" + kTarget, "~\"id\" not found"},
      {"author link name", manifest(1, "", "[[author_link]]\nname = \"\"\nurl = \"https://a\"\n"),
       "empty or duplicate author link name"},
      {"author link twice",
       manifest(1, "", "[[author_link]]\nname = \"a\"\nurl = \"https://a\"\n[[author_link]]\nname = \"a\"\nurl = \"http://b\"\n"),
       "empty or duplicate author link name"},
      {"author link url", manifest(1, "", "[[author_link]]\nname = \"a\"\nurl = \"ftp://a\"\n"),
       "author link URL must use http or https"},
      {"source url", manifest(1, "source_url = \"ftp://x\"\n", ""), "source URL must use http or https"},
      {"channel before version", manifest(99, "channel = \"Stable\"\n", ""),
       "channel must be stable, experimental or developer"},
      {"version 0", manifest(0, "", ""), "unsupported format_version"},
      {"version 11", manifest(11, "", ""), "unsupported format_version"},
      {"version beyond 32 bits", manifest(1, "", "").replace(0, 18, "format_version = 4294967297"),
       "unsupported format_version"},
      {"package id", "format_version = 1\nid = \"Pkg\"\nversion = \"1.0.0\"\nname = \"P\"\n" + kTarget, "invalid package id"},
      {"semver", "format_version = 1\nid = \"pkg\"\nversion = \"1.2\"\nname = \"P\"\n" + kTarget, "invalid semantic version"},
      {"version as a path", "format_version = 1\nid = \"pkg\"\nversion = \"1.0.0-a/../../x\"\nname = \"P\"\n" + kTarget,
       "invalid semantic version"},
      {"name", "format_version = 1\nid = \"pkg\"\nversion = \"1.0.0\"\nname = \"\"\n" + kTarget, "package name is empty"},
      {"resolver", manifest(1, "resolver = \"mine\"\n", ""), "resolver must be declarative or builtin:<id>"},
      {"save compatibility", manifest(1, "save_compatibility = \"none\"\n", ""),
       "save_compatibility must be shared or isolated"},
      {"preparer version", manifest(8, "prepare = \"tool\"\n", ""),
       "media preparation requires format_version 9 and a valid provider id"},
      {"preparer id", manifest(9, "prepare = \"Tool\"\n", ""),
       "media preparation requires format_version 9 and a valid provider id"},
      {"target game", manifest(1, "", "[[target]]\ngame_id = \"\"\n", false), "target game_id is empty"},
      {"no target", manifest(1, "", "", false), "package has no [[target]] entries"},
      {"dependency", manifest(1, "", "[[dependency]]\nid = \"Other\"\n"), "invalid dependency id"},
      {"conflict", manifest(1, "conflicts = [\"ok\", \"Bad\"]\n", ""), "invalid conflict id"},
      // Features and options.
      {"feature channel version", manifest(5, "", "[[feature]]\nid = \"f\"\nname = \"F\"\nchannel = \"stable\"\n"),
       "per-feature channel requires format_version 6"},
      {"feature channel", manifest(6, "", "[[feature]]\nid = \"f\"\nname = \"F\"\nchannel = \"beta\"\n"),
       "channel must be stable, experimental or developer"},
      {"feature twice", feature_manifest(1, kFeature), "invalid or duplicate feature id"},
      {"feature name", manifest(1, "", "[[feature]]\nid = \"f\"\nname = \"\"\n"), "feature name is empty"},
      {"no feature", manifest(1, "feature = []\n", ""), "package has no [[feature]] entries"},
      {"option feature", feature_manifest(1, integer_option("n", 0, 1, 0, "g")), "option references unknown feature"},
      {"option twice", feature_manifest(1, bool_option("b") + bool_option("b")), "invalid or duplicate option id"},
      {"boolean default", feature_manifest(1, bool_option("b") + "default = \"yes\"\n"),
       "boolean default must be true or false"},
      {"choice default", feature_manifest(1, choice), "choice default is not declared"},
      {"integer off the grid", feature_manifest(1, integer_option("n", 1, 10, 5) + "step = 3\n"),
       "invalid integer bounds/default"},
      {"integer step 0", feature_manifest(1, integer_option("n", 1, 10, 1) + "step = 0\n"), "invalid integer bounds/default"},
      {"integer min above max", feature_manifest(1, integer_option("n", 5, 1, 3)), "invalid integer bounds/default"},
      {"option type", feature_manifest(1, "[[option]]\nfeature = \"f\"\nid = \"x\"\nlabel = \"X\"\ntype = \"float\"\n"),
       "unknown option type"},
      {"disabled_by self", feature_manifest(1, bool_option("b") + "disabled_by = \"b\"\n"),
       "option disabled_by references itself"},
      {"disabled_by integer", feature_manifest(1, disabled_by_int),
       "option disabled_by must name a boolean option in the same feature"},
      // Resources.
      {"resource version", feature_manifest(4, "[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"R\"\n"),
       "resources require format_version 5"},
      {"verified media version",
       feature_manifest(7, "[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"R\"\nformat = \"psx-disc\"\n"),
       "verified media requires format_version 8"},
      {"verified media size missing",
       feature_manifest(8, "[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"R\"\nformat = \"psx-disc\"\nsha256 = \"" +
                               kZeros + "\"\n"),
       "~\"size\" not found"},
      {"verified digest case",
       feature_manifest(8, "[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"R\"\nsize = 1\nsha256 = \"" +
                               std::string(63, '0') + "A\"\n"),
       "invalid verified media identity or format"},
      {"verified size", feature_manifest(8, "[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"R\"\nsize = 536870913\nsha256 = \"" +
                                                kZeros + "\"\n"),
       "invalid verified media identity or format"},
      {"default outside", feature_manifest(5, "[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"R\"\ndefault = \"../x\"\n"),
       "resource default must be a safe package-relative file or folder"},
      {"default of a disc",
       feature_manifest(8, "[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"R\"\nformat = \"psx-disc\"\nsize = 1\n"
                           "sha256 = \"" + kZeros + "\"\ndefault = \"d.bin\"\n"),
       "resource default must be a safe package-relative file or folder"},
      {"hidden at 8", feature_manifest(8, "[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"R\"\nhidden = true\n"),
       "source bindings require format_version 9"},
      {"shared source", feature_manifest(9, "[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"R\"\nshared_source = \"s\"\n"),
       "shared_source requires an input resource and valid id"},
      {"input without preparer", feature_manifest(9, "[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"R\"\ninput_only = true\n"),
       "source inputs require a trusted preparer"},
      {"resource feature", feature_manifest(5, "[[resource]]\nfeature = \"g\"\nid = \"r\"\nlabel = \"R\"\n"),
       "resource references unknown feature"},
      {"resource twice",
       feature_manifest(5, "[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"R\"\n[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"S\"\n"),
       "invalid or duplicate resource id"},
      {"resource label", feature_manifest(5, "[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"\"\n"), "resource label is empty"},
      {"resource format", feature_manifest(5, "[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"R\"\nformat = \"zip\"\n"),
       "unsupported resource format"},
      // Constraints.
      {"constraint version", feature_manifest(2, "[[constraint]]\nfeature = \"f\"\nkind = \"ordered_integer\"\n"),
       "constraints require format_version 3"},
      {"constraint feature", feature_manifest(3, "[[constraint]]\nfeature = \"g\"\nkind = \"ordered_integer\"\n"),
       "constraint references unknown feature"},
      {"constraint kind", feature_manifest(3, "[[constraint]]\nfeature = \"f\"\nkind = \"sum\"\n"), "unknown constraint kind"},
      {"requires_feature version",
       feature_manifest(3, "[[constraint]]\nfeature = \"f\"\nkind = \"requires_feature\"\nrequires_feature = \"f\"\n"),
       "requires_feature constraints require format_version 4"},
      {"requires_feature target",
       feature_manifest(4, "[[constraint]]\nfeature = \"f\"\nkind = \"requires_feature\"\nrequires_feature = \"g\"\n"),
       "requires_feature references unknown feature"},
      {"requires_feature pairing",
       feature_manifest(4, bool_option("t") + "[[constraint]]\nfeature = \"f\"\nkind = \"requires_feature\"\n"
                                              "requires_feature = \"f\"\nrequires_option = \"t\"\n"),
       "requires_feature option constraint requires both requires_option and requires_value"},
      {"requires_feature option",
       feature_manifest(4, "[[constraint]]\nfeature = \"f\"\nkind = \"requires_feature\"\nrequires_feature = \"f\"\n"
                           "requires_option = \"t\"\nrequires_value = \"true\"\n"),
       "requires_feature references unknown option"},
      {"requires_feature value",
       feature_manifest(4, bool_option("t") + "[[constraint]]\nfeature = \"f\"\nkind = \"requires_feature\"\n"
                                              "requires_feature = \"f\"\nrequires_option = \"t\"\nrequires_value = \"on\"\n"),
       "requires_feature references invalid option value"},
      {"direction",
       feature_manifest(3, ordered + "[[constraint]]\nfeature = \"f\"\nkind = \"ordered_integer\"\ndirection = \"up\"\n"
                                     "options = [\"a\", \"b\"]\n"),
       "ordered_integer direction must be nondecreasing or nonincreasing"},
      {"one option",
       feature_manifest(3, ordered + "[[constraint]]\nfeature = \"f\"\nkind = \"ordered_integer\"\n"
                                     "direction = \"nondecreasing\"\noptions = [\"a\"]\n"),
       "ordered_integer requires at least two options"},
      {"boolean in order",
       feature_manifest(3, ordered + "[[constraint]]\nfeature = \"f\"\nkind = \"ordered_integer\"\n"
                                     "direction = \"nondecreasing\"\noptions = [\"a\", \"t\"]\n"),
       "ordered_integer must reference same-feature integer options"},
      {"option twice in order",
       feature_manifest(3, ordered + "[[constraint]]\nfeature = \"f\"\nkind = \"ordered_integer\"\n"
                                     "direction = \"nonincreasing\"\noptions = [\"a\", \"b\", \"a\"]\n"),
       "ordered_integer contains a duplicate option"},
      {"defaults out of order",
       feature_manifest(3, ordered + "[[constraint]]\nfeature = \"f\"\nkind = \"ordered_integer\"\n"
                                     "direction = \"nondecreasing\"\noptions = [\"a\", \"b\"]\n"),
       "constraint defaults are invalid: a must be less than or equal to b"},
      // Feature requirements.
      {"requirement in a legacy package", manifest(7, "", "[[requirement]]\nbogus = 1\n"),
       "requirements require explicit [[feature]] ownership"},
      {"requirement version", feature_manifest(6, requirement), "requirements require format_version 7"},
      {"requirement key", feature_manifest(7, requirement + "comment = \"x\"\n"), "requirement has unknown field: comment"},
      {"requirement feature",
       feature_manifest(7, "[[requirement]]\nfeature = \"g\"\npackage = \"other\"\nrequires_feature = \"g\"\n"),
       "requirement references unknown feature"},
      {"requirement ids",
       feature_manifest(7, "[[requirement]]\nfeature = \"f\"\npackage = \"Other\"\nrequires_feature = \"g\"\n"),
       "requirement references an invalid id"},
      {"requirement of itself",
       feature_manifest(7, "[[requirement]]\nfeature = \"f\"\npackage = \"pkg\"\nrequires_feature = \"g\"\n"),
       "requirement names its own package; use a requires_feature [[constraint]] instead"},
      {"requirement pattern", feature_manifest(7, requirement + "version = \"\"\n"), "requirement version is empty"},
      {"condition pair", feature_manifest(7, bool_option("t") + requirement + "when_value = \"true\"\n"),
       "requirement condition requires both when_option and when_value"},
      {"condition option", feature_manifest(7, requirement + "when_option = \"t\"\nwhen_value = \"true\"\n"),
       "requirement references unknown option"},
      {"condition value", feature_manifest(7, bool_option("t") + requirement + "when = { t = \"on\" }\n"),
       "requirement condition has invalid option value"},
      {"conditions disagree",
       feature_manifest(7, bool_option("t") + requirement + "when_option = \"t\"\nwhen_value = \"true\"\nwhen = { t = \"false\" }\n"),
       "requirement has conflicting conditions for t"},
      // Patches.
      {"patch feature", manifest(1, "", kFeature + "[[patch]]\nfeature = \"g\"\ntarget = \"main_exe\"\naddress = 0\n"),
       "patch references unknown feature"},
      {"patch address", feature_manifest(1, "[[patch]]\nfeature = \"f\"\ntarget = \"main_exe\"\naddress = -4\n"),
       "patch address is negative"},
      {"patch offset", feature_manifest(1, "[[patch]]\nfeature = \"f\"\ntarget = \"disc\"\noffset = -1\n"), "patch offset is negative"},
      {"patch target", feature_manifest(1, "[[patch]]\nfeature = \"f\"\ntarget = \"rom\"\n"),
       "patch target must be main_exe, disc_raw, or disc_user"},
      {"odd hex", feature_manifest(1, main_patch("replace = \"000\"\n", "ABC")), "patch expected must be non-empty hex"},
      {"bad hex", feature_manifest(1, main_patch("replace = \"00\"\n", "GG")), "patch expected must be non-empty hex"},
      {"two forms", feature_manifest(4, main_patch("replace = \"00000000\"\nfields = []\n")),
       "patch requires exactly one of replace, replace_from, or fields"},
      {"no form", feature_manifest(1, main_patch("")), "patch requires exactly one of replace, replace_from, or fields"},
      {"replace length", feature_manifest(1, main_patch("replace = \"0000\"\n")),
       "patch expected/replace must be equal-length non-empty hex"},
      {"replace_from version", feature_manifest(1, integer_option("n", 0, 9, 0) + main_patch("replace_from = { option = \"n\", encoding = \"u8\" }\n")),
       "replace_from requires format_version 2"},
      {"replace_from key",
       feature_manifest(2, integer_option("n", 0, 9, 0) + main_patch("replace_from = { option = \"n\", encoding = \"u8\", comment = 1 }\n")),
       "replace_from has unknown field: comment"},
      {"replace_from offset",
       feature_manifest(2, integer_option("n", 0, 9, 0) + main_patch("replace_from = { option = \"n\", encoding = \"u8\", offset = -1 }\n")),
       "replace_from offset must not be negative"},
      {"replace_from encoding",
       feature_manifest(2, integer_option("n", 0, 9, 0) + main_patch("replace_from = { option = \"n\", encoding = \"u64\" }\n")),
       "replace_from encoding is unsupported"},
      {"typed encoding version",
       feature_manifest(2, integer_option("n", 0, 9, 0) +
                               main_patch("replace_from = { option = \"n\", encoding = \"mips_lui_ori_u32\" }\n", "0008043C10008434")),
       "typed MIPS encodings and omit_when_default require format_version 3"},
      {"replace_from option", feature_manifest(2, bool_option("t") + main_patch("replace_from = { option = \"t\", encoding = \"u8\" }\n")),
       "replace_from must reference a same-feature integer option"},
      {"replace_from range",
       feature_manifest(2, integer_option("n", 0, 9, 0) + main_patch("replace_from = { option = \"n\", encoding = \"u16le\", offset = 3 }\n")),
       "replace_from value exceeds expected byte range"},
      {"replace_from fit", feature_manifest(2, integer_option("n", 0, 300, 0) + main_patch("replace_from = { option = \"n\", encoding = \"u8\" }\n")),
       "replace_from option range/addend does not fit encoding"},
      {"replace_from below zero",
       feature_manifest(2, integer_option("n", 0, 9, 0) + main_patch("replace_from = { option = \"n\", encoding = \"u8\", addend = -1 }\n")),
       "replace_from option range/addend does not fit encoding"},
      {"typed pair alignment",
       feature_manifest(3, integer_option("n", 0, 9, 0) + main_patch("replace_from = { option = \"n\", encoding = \"mips_lui_ori_u32\" }\n",
                                                                      "0008043C10008434", 0x80010002)),
       "typed MIPS LUI/ORI encoding requires one aligned complete main_exe instruction pair at offset zero without an addend"},
      {"typed pair registers",
       feature_manifest(3, integer_option("n", 0, 9, 0) + main_patch("replace_from = { option = \"n\", encoding = \"mips_lui_ori_u32\" }\n",
                                                                      "0008043C10008534")),
       "typed MIPS encoding guard is not a linked LUI/ORI register pair"},
      {"fields version", feature_manifest(3, main_patch("fields = [{ replace = \"00\" }]\n")),
       "sparse patch fields require format_version 4"},
      {"fields empty", feature_manifest(4, main_patch("fields = []\n")), "sparse patch fields must not be empty"},
      {"field key", feature_manifest(4, main_patch("fields = [{ replace = \"00\", note = 1 }]\n")),
       "sparse patch field has unknown field: note"},
      {"field offset", feature_manifest(4, main_patch("fields = [{ replace = \"00\", offset = -2 }]\n")),
       "sparse patch field offset must not be negative"},
      {"field kind", feature_manifest(4, main_patch("fields = [{ replace = \"00\", addend = 1 }]\n")),
       "sparse patch field requires exactly one of literal replace or option encoding"},
      {"field nothing", feature_manifest(4, main_patch("fields = [{ offset = 1 }]\n")),
       "sparse patch field requires exactly one of literal replace or option encoding"},
      {"dynamic field keys", feature_manifest(4, main_patch("fields = [{ addend = 1 }]\n")),
       "sparse dynamic field requires option and encoding"},
      {"literal field", feature_manifest(4, main_patch("fields = [{ replace = \"\" }]\n")),
       "sparse patch literal field must be non-empty hex"},
      {"dynamic encoding", feature_manifest(4, integer_option("n", 0, 9, 0) + main_patch("fields = [{ option = \"n\", encoding = \"u24\" }]\n")),
       "sparse dynamic field encoding is unsupported"},
      {"dynamic option", feature_manifest(4, bool_option("t") + main_patch("fields = [{ option = \"t\", encoding = \"u8\" }]\n")),
       "sparse dynamic field must reference a same-feature integer option"},
      {"dynamic fit", feature_manifest(4, integer_option("n", 0, 70000, 0) + main_patch("fields = [{ option = \"n\", encoding = \"u16le\" }]\n")),
       "sparse dynamic field option range/addend does not fit encoding"},
      {"dynamic typed pair",
       feature_manifest(4, integer_option("n", 0, 9, 0) + main_patch("fields = [{ option = \"n\", encoding = \"mips_lui_ori_u32\" }]\n",
                                                                      "0008043C10008534")),
       "sparse typed MIPS field requires an aligned linked main_exe LUI/ORI guard without an addend"},
      {"field beyond guard", feature_manifest(4, main_patch("fields = [{ replace = \"0000\", offset = 3 }]\n")),
       "sparse patch field exceeds expected guard"},
      {"fields overlap",
       feature_manifest(4, integer_option("n", 0, 9, 0) +
                               main_patch("fields = [{ option = \"n\", encoding = \"mips_lui_ori_u32\" }, { option = \"n\", "
                                          "encoding = \"u16le\", offset = 1 }]\n",
                                          "0008043C10008434")),
       "sparse patch fields overlap"},
      {"sector boundary", feature_manifest(1, disc_patch("disc_raw", 2350, "000000")), "disc patch may not cross a sector boundary"},
      {"user sector boundary", feature_manifest(1, disc_patch("disc_user", 2047, "0000")), "disc patch may not cross a sector boundary"},
      {"guest space", feature_manifest(1, main_patch("replace = \"0000000000\"\n", "0000000000", 0xFFFFFFFCull)),
       "main_exe patch exceeds 32-bit guest address space"},
      {"disc index", feature_manifest(1, disc_patch("disc_user", 2048ull << 32, "00")), "disc patch LBA exceeds runtime index range"},
      {"patch conditions", feature_manifest(1, bool_option("t") + main_patch("replace = \"00000000\"\nwhen_option = \"t\"\nwhen_value = \"on\"\n")),
       "patch condition has invalid option value"},
      {"when_integer version", feature_manifest(3, integer_option("n", 0, 9, 0) + main_patch("replace = \"00000000\"\nwhen_integer = { option = \"n\", op = \"eq\", value = 1 }\n")),
       "when_integer requires format_version 4"},
      {"when_integer key", feature_manifest(4, integer_option("n", 0, 9, 0) + main_patch("replace = \"00000000\"\nwhen_integer = { option = \"n\", op = \"eq\", value = 1, x = 1 }\n")),
       "when_integer has unknown field: x"},
      {"when_integer op", feature_manifest(4, integer_option("n", 0, 9, 0) + main_patch("replace = \"00000000\"\nwhen_integer = { option = \"n\", op = \"==\", value = 1 }\n")),
       "when_integer op must be eq, ne, lt, le, gt, or ge"},
      {"when_integer option", feature_manifest(4, bool_option("t") + main_patch("replace = \"00000000\"\nwhen_integer = { option = \"t\", op = \"eq\", value = 1 }\n")),
       "when_integer must reference a same-feature integer option"},
      {"when_integer bounds", feature_manifest(4, integer_option("n", 0, 9, 0) + main_patch("replace = \"00000000\"\nwhen_integer = { option = \"n\", op = \"lt\", value = 10 }\n")),
       "when_integer value is outside option bounds"},
      {"when_integer grid", feature_manifest(4, integer_option("n", 0, 8, 0) + "step = 2\n" +
                                                    main_patch("replace = \"00000000\"\nwhen_integer = { option = \"n\", op = \"eq\", value = 5 }\n")),
       "when_integer equality value is not selectable"},
      // Overlays.
      {"overlay in a legacy package", manifest(10, "overlay = []\n", ""), "disc overlays require explicit [[feature]] ownership"},
      {"overlay feature", feature_manifest(10, "[[overlay]]\nfeature = \"g\"\n"), "overlay references unknown feature"},
      {"overlay target", feature_manifest(10, "[[overlay]]\nfeature = \"f\"\ntarget = \"disc\"\n"),
       "overlay target must be disc_raw or disc_user"},
      {"overlay offset", feature_manifest(10, "[[overlay]]\nfeature = \"f\"\ntarget = \"disc_raw\"\noffset = -1\n"),
       "overlay offset is negative"},
      {"overlay source", feature_manifest(10, file_overlay("resource = \"donor\"\n")), "overlay requires exactly one file or resource"},
      {"resource overlay version", feature_manifest(9, kVerifiedFile + resource_overlay("")),
       "resource overlays require format_version 10"},
      {"resource overlay source", feature_manifest(10, "[[resource]]\nfeature = \"f\"\nid = \"donor\"\nlabel = \"D\"\n" + resource_overlay("")),
       "overlay requires a verified same-feature file resource"},
      {"resource slice", feature_manifest(10, kVerifiedFile + resource_overlay("resource_offset = 95\n")),
       "overlay resource slice is out of bounds"},
      {"overlay file", feature_manifest(10, file_overlay("", kHello, "../payload.bin")), "overlay file path is unsafe"},
      {"overlay digest case", manifest(10, "", kDiscTarget + kFeature + file_overlay("", "2CF24DBA5FB0A30E26E83B2AC5B9E29E1B161E5C1FA7425E73043362938B9824", "missing.bin"), false),
       "overlay hashes must be lowercase SHA-256"},
      {"resource overlay expectation", feature_manifest(10, kVerifiedFile + resource_overlay("")),
       "resource overlay requires expected_sha256"},
      {"overlay payload missing", feature_manifest(10, file_overlay("", kHello, "missing.bin")), "~cannot open "},
      {"overlay payload empty", feature_manifest(10, file_overlay("", kHello, "empty.bin")), "overlay payload is empty"},
      {"overlay payload checksum", feature_manifest(10, file_overlay("", kZeros)), "overlay payload checksum failed"},
      {"when_feature version", feature_manifest(3, file_overlay("when_feature = { package = \"a\", feature = \"b\", enabled = true }\n")),
       "overlay when_feature requires format_version 4"},
      {"when_feature key", feature_manifest(4, file_overlay("when_feature = { package = \"a\", feature = \"b\", enabled = true, on = 1 }\n")),
       "overlay when_feature has unknown field: on"},
      {"when_feature ids", feature_manifest(4, file_overlay("when_feature = { package = \"A\", feature = \"b\", enabled = true }\n")),
       "overlay when_feature references an invalid id"},
      {"overlay targets", feature_manifest(4, file_overlay("")), "feature disc overlays require an exact disc_sha256 on every [[target]]"},
      // Plugins and derived discs.
      {"plugin in a legacy package", manifest(5, "plugin = []\n", ""), "plugins require explicit [[feature]] ownership"},
      {"plugin version", feature_manifest(4, "[[plugin]]\nfeature = \"f\"\nid = \"p\"\n"), "plugins require format_version 5"},
      {"plugin feature", feature_manifest(5, "[[plugin]]\nfeature = \"g\"\nid = \"p\"\n"), "plugin references unknown feature"},
      {"plugin id", feature_manifest(5, "[[plugin]]\nfeature = \"f\"\nid = \"P\"\n"), "invalid plugin id"},
      {"plugin netplay", feature_manifest(5, "[[plugin]]\nfeature = \"f\"\nid = \"p\"\nnetplay = \"Input\"\n"),
       "plugin netplay must be \"local_view\", \"input\" or \"host_output\""},
      {"derived disc with features", manifest(1, "derived_disc = []\n", kFeature),
       "derived_disc is a legacy conversion artifact and may not be used by feature-style packages"},
      {"plugin conditions", feature_manifest(5, "[[plugin]]\nfeature = \"f\"\nid = \"p\"\nwhen = { t = \"true\" }\n"),
       "plugin references unknown option"},
      {"overlay conditions", feature_manifest(4, bool_option("t") + file_overlay("when_option = \"t\"\n")),
       "overlay condition requires both when_option and when_value"},
      {"derived disc conditions",
       manifest(1, "", "[[option]]\nid = \"t\"\nlabel = \"T\"\ntype = \"boolean\"\n" +
                           derived("when_option = \"t\"\nwhen_value = \"true\"\nwhen = { t = \"false\" }\n")),
       "derived_disc has conflicting conditions for t"},
      {"derived disc kind", manifest(1, "", derived("kind = \"bsdiff\"\n")), "derived_disc kind must be vcdiff"},
      {"derived disc path", manifest(1, "", derived("").replace(derived("").find("d.vcdiff"), 8, "../x.vcdiff")),
       "derived_disc patch path is unsafe"},
      {"derived disc hashes", manifest(1, "", derived("").replace(derived("").find(kZeros), 64, kHello.substr(0, 63))),
       "derived_disc hashes must be lowercase SHA-256"},
      {"derived disc size", manifest(1, "", derived("").replace(derived("").find("= 10"), 4, "= 0")),
       "derived_disc output_size must be positive"},
      {"derived disc asset", manifest(1, "", derived("")), "derived_disc patch asset is missing: d.vcdiff"},
  };
  for (const Case &c : cases) {
    ModPackage p;
    std::string error;
    EXPECT_FALSE(read(c.text, p, &error)) << c.rule;
    // The mark is for reasons with a part the table does not pin down, such as the text around a
    // missing key; substr(1) drops it before the search. The other rows compare the whole reason,
    // so new wording in the reader needs a new row text here.
    if (!c.message.empty() && c.message[0] == '~')
      EXPECT_NE(error.find(c.message.substr(1)), std::string::npos) << c.rule << ": " << error;
    else
      EXPECT_EQ(error, c.message) << c.rule;
  }
}

// A package file reached through a link that leaves the package folder is not read: an
// overlay's payload, a derived disc's patch, through a file link or a folder link. A link
// that stays inside the package is followed.
TEST_F(ModManifest, PackageFilesThatLeaveThePackageAreRefused) {
  namespace fs = std::filesystem;
  // Same bytes as the package's own payload, so the digest matches and the location is the one
  // thing left to refuse.
  psx_test_write_file(dir.file("outside/payload.bin"), "hello");
  psx_test_write_file(dir.file("outside/d.vcdiff"), "patch");
  // link.bin is a plain name within the package; only following the link shows where it leads. The
  // folder link sub does the same one level up, so sub/payload.bin holds no ".." that a check on
  // the text could catch.
  fs::create_symlink(dir.file("outside/payload.bin"), dir.file("pkg/link.bin"));
  fs::create_directory_symlink(dir.file("outside"), dir.file("pkg/sub"));
  // The third row trades the 8 characters of d.vcdiff for sub/d.vcdiff. The two overlays also have
  // a target without a disc digest, yet the link is what gets reported, so it is found before the
  // target rule.
  const Case cases[] = {
      {"overlay file link", feature_manifest(10, file_overlay("", kHello, "link.bin")),
       "overlay file leaves the package folder"},
      {"overlay folder link", feature_manifest(10, file_overlay("", kHello, "sub/payload.bin")),
       "overlay file leaves the package folder"},
      {"derived disc folder link",
       manifest(1, "", derived("").replace(derived("").find("d.vcdiff"), 8, "sub/d.vcdiff")),
       "derived_disc patch leaves the package folder"},
  };
  for (const Case &c : cases) {
    ModPackage p;
    std::string error;
    EXPECT_FALSE(read(c.text, p, &error)) << c.rule;
    EXPECT_EQ(error, c.message) << c.rule;
  }
  // Now the default name itself is a link, so the entry needs no change and its path looks like
  // any file beside the manifest.
  fs::create_symlink(dir.file("outside/d.vcdiff"), dir.file("pkg/d.vcdiff"));
  ModPackage p;
  std::string error;
  EXPECT_FALSE(read(manifest(1, "", derived("")), p, &error));
  EXPECT_EQ(error, "derived_disc patch leaves the package folder");
  // remove deletes the link and not the file it points to, which frees the name for a link that
  // stays inside.
  fs::remove(dir.file("pkg/d.vcdiff"));
  // The content is five plain letters and no VCDIFF data; the read below passes, so at this stage
  // the patch is located but not parsed.
  psx_test_write_file(dir.file("pkg/real.vcdiff"), "patch");
  fs::create_symlink(dir.file("pkg/real.vcdiff"), dir.file("pkg/d.vcdiff"));
  // With the link's end back inside the package the same manifest is accepted: the resolved place
  // counts, not the use of a link.
  EXPECT_TRUE(read(manifest(1, "", derived("")), p, &error)) << error;
}

// Pins the values filled in for keys the manifest leaves out; changing one of them changes how
// short manifests load.
TEST_F(ModManifest, MinimalManifestIsOneLegacyFeature) {
  ModPackage p;
  // Left in place before the read to show that a successful read overwrites what the record held.
  p.name = "left over";
  std::string error;
  // The option is the one table beyond the minimum. In a feature-style package its unknown feature
  // would be refused; here the manifest must still be accepted.
  ASSERT_TRUE(read("format_version = 1\nid = \"pkg\"\nversion = \"1.0.0\"\nname = \"Pkg\"\nauthor = \"Me\"\n" + kTarget +
                       // Without [[feature]] tables an option's own feature key is not read.
                       "[[option]]\nfeature = \"elsewhere\"\nid = \"b\"\nlabel = \"B\"\ntype = \"boolean\"\ndefault = true\n",
                   p, &error))
      << error;
  EXPECT_EQ(p.format_version, 1);
  EXPECT_EQ(p.name, "Pkg");
  // From here to the channel the values are defaults, since the manifest gives no resolver,
  // save_compatibility or channel.
  EXPECT_EQ(p.resolver, "declarative");
  EXPECT_EQ(p.save_compatibility, "shared");
  EXPECT_EQ(p.channel, ModChannel::stable);
  EXPECT_EQ(p.origin, ModPackageOrigin::installed);
  // The root is the folder that holds the manifest, without the file name.
  EXPECT_EQ(p.root, dir.file("pkg"));
  ASSERT_EQ(p.targets.size(), 1u);
  EXPECT_EQ(p.targets[0].game_id, "pellacort");
  ASSERT_EQ(p.features.size(), 1u);
  // The reader makes up this feature so that a legacy package also has an owner for its options.
  // It takes its name and author from the package.
  const ModFeature &f = p.features[0];
  EXPECT_EQ(f.id, "legacy");
  EXPECT_TRUE(f.legacy);
  EXPECT_EQ(f.name, "Pkg");
  EXPECT_EQ(f.author, "Me");
  EXPECT_EQ(f.group, "General");
  EXPECT_FALSE(f.default_enabled);
  ASSERT_EQ(p.options.size(), 1u);
  // The manifest says elsewhere; the id of the made-up feature is stored in its place.
  EXPECT_EQ(p.options[0].feature, "legacy");
  EXPECT_EQ(p.options[0].default_value, "false") << "a TOML boolean is not the string default";
}

TEST_F(ModManifest, ParseFailureLeavesTheRecord) {
  ModPackage p;
  p.name = "kept";
  std::string error;
  // The key has no value, which is a TOML syntax error, so reading stops before any rule is
  // checked and before the record is touched. A record filled earlier therefore survives.
  EXPECT_FALSE(read("format_version = \n", p, &error));
  EXPECT_EQ(p.name, "kept");
  // Two things at once: a manifest that does not exist gives a plain false, and a null error
  // pointer is accepted when the caller wants no reason.
  EXPECT_FALSE(ModPackageManager::read_manifest(dir.file("none/manifest.toml"), p, nullptr));
}

TEST_F(ModManifest, FullManifestRecord) {
  // Not used by the big manifest below, which has features and so may hold no derived disc; it is
  // for the legacy manifest read at the end of the test.
  psx_test_write_file(dir.file("pkg/d.vcdiff"), "VCD");
  // The keys depend on each other. Version 10 is needed by the resource overlay, prepare by the
  // resource marked input_only, and the target with a digest by the feature overlays. Both
  // features have an option n, since ids are unique per feature: requires_option n means the
  // boolean of g, and the ordering constraint means the integer of f. That constraint holds
  // because m starts at 45 and n at 7.
  const std::string text =
      "format_version = 10\nid = \"pkg\"\nversion = \"2.1.0-rc.1\"\nname = \"Pkg\"\nsource_url = \"https://\"\n"
      "channel = \"experimental\"\nprepare = \"tool\"\nresolver = \"builtin:\"\nsave_compatibility = \"isolated\"\n"
      "conflicts = [\"rival\"]\n" +
      kDiscTarget +
      "[[dependency]]\nid = \"base\"\n"
      "[[author_link]]\nname = \"Home\"\nurl = \"http://example.org\"\n"
      "[[feature]]\nid = \"f\"\nname = \"F\"\ndefault_enabled = \"true\"\nhidden = true\n"
      "[[feature]]\nid = \"g\"\nname = \"G\"\nchannel = \"developer\"\ngroup = \"Extras\"\n"
      "[[option]]\nfeature = \"f\"\nid = \"n\"\nlabel = \"N\"\ntype = \"integer\"\nmin = 1\nmax = 10\nstep = 3\ndefault = 7\n"
      "[[option]]\nfeature = \"f\"\nid = \"m\"\nlabel = \"M\"\ntype = \"integer\"\nmin = 45\nmax = 300\nstep = 1.5\ndefault = 45\n"
      "[[option]]\nfeature = \"g\"\nid = \"n\"\nlabel = \"Other N\"\ntype = \"boolean\"\n"
      "[[option]]\nfeature = \"f\"\nid = \"t\"\nlabel = \"T\"\ntype = \"boolean\"\ndefault = \"true\"\n"
      "[[option]]\nfeature = \"f\"\nid = \"c\"\nlabel = \"C\"\ntype = \"choice\"\ndefault = \"b\"\ndisabled_by = \"t\"\n"
      "[[option.choice]]\nvalue = \"a\"\nlabel = \"A\"\n[[option.choice]]\nvalue = \"b\"\nlabel = \"B\"\n"
      "[[resource]]\nfeature = \"f\"\nid = \"donor\"\nlabel = \"Donor\"\nsize = 100\nsha256 = \"" + kZeros +
      "\"\nfile_patterns = [\"*.bin\"]\nrequired = \"true\"\n"
      "[[resource]]\nfeature = \"g\"\nid = \"input\"\nlabel = \"Input\"\ninput_only = true\nshared_source = \"src\"\n"
      "[[resource]]\nfeature = \"f\"\nid = \"pack\"\nlabel = \"Pack\"\nformat = \"folder\"\ndefault = \"packs/a/../b\"\n"
      "[[constraint]]\nfeature = \"f\"\nkind = \"ordered_integer\"\ndirection = \"nonincreasing\"\noptions = [\"m\", \"n\"]\n"
      "[[constraint]]\nfeature = \"f\"\nkind = \"requires_feature\"\nrequires_feature = \"g\"\nrequires_option = \"n\"\n"
      "requires_value = \"false\"\n"
      "[[requirement]]\nfeature = \"f\"\npackage = \"base\"\nrequires_feature = \"core\"\nversion = \"^1.0.0\"\n"
      "when_option = \"t\"\nwhen_value = \"true\"\nwhen = { t = \"true\", c = \"a\" }\n"
      "[[patch]]\nfeature = \"f\"\ntarget = \"disc\"\noffset = 2350\nexpected = \"DE AD\"\nreplace = \"be_ef\"\norder = 9\n"
      "comment = \"ignored\"\n"
      "[[patch]]\nfeature = \"f\"\ntarget = \"main_exe\"\naddress = 0x80010000\nexpected = \"00 00\"\n"
      "replace_from = { option = \"m\", encoding = \"u8\", addend = -45, offset = 1 }\n"
      "[[patch]]\nfeature = \"f\"\ntarget = \"main_exe\"\naddress = 0x80010008\nexpected = \"0008043C10008434\"\n"
      "fields = [{ option = \"n\", encoding = \"mips_lui_ori_u32\" }, { replace = \"AAAA\", offset = 2 }]\n"
      "when_integer = { option = \"n\", op = \"lt\", value = 5 }\nwhen = { c = \"b\" }\n"
      "[[overlay]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = 4096\nfile = \"payload.bin\"\nsha256 = \"" + kHello +
      "\"\nwhen_feature = { package = \"base\", feature = \"core\", enabled = false }\n"
      "[[overlay]]\nfeature = \"f\"\ntarget = \"disc_raw\"\noffset = 0\nresource = \"donor\"\nresource_offset = 90\n"
      "size = 10\nsha256 = \"" + kHello + "\"\nexpected_sha256 = \"" + kZeros + "\"\norder = \"late\"\n"
      "[[plugin]]\nfeature = \"g\"\nid = \"pellacort.diagnostics\"\nnetplay = \"host_output\"\n"
      "[[plugin]]\nfeature = \"f\"\nid = \"other\"\nnetplay = \"\"\n";
  ModPackage p;
  std::string error;
  ASSERT_TRUE(read(text, p, &error)) << error;
  // The manifest gives a source URL but no name for it, so this name is a default.
  EXPECT_EQ(p.source_name, "Project page");
  EXPECT_EQ(p.channel, ModChannel::experimental);
  EXPECT_EQ(p.conflicts, std::vector<std::string>{"rival"});
  ASSERT_EQ(p.dependencies.size(), 1u);
  // The dependency on base states no version and gets the pattern for any version.
  EXPECT_EQ(p.dependencies[0].version, "*");
  ASSERT_EQ(p.features.size(), 2u);
  EXPECT_FALSE(p.features[0].default_enabled) << "a string is not a boolean";
  EXPECT_TRUE(p.features[0].hidden);
  EXPECT_EQ(p.features[0].channel, ModChannel::experimental) << "inherited";
  EXPECT_EQ(p.features[1].channel, ModChannel::developer);
  ASSERT_EQ(p.options.size(), 5u);
  // Defaults are stored as text whatever the option's type. 7 is on the grid that starts at 1 with
  // step 3.
  EXPECT_EQ(p.options[0].default_value, "7");
  EXPECT_EQ(p.options[1].step, 1) << "a float step reads as 1";
  // Here the default is the string "true", the form a boolean option accepts; the bare true of the
  // minimal manifest was passed over.
  EXPECT_EQ(p.options[3].default_value, "true");
  EXPECT_EQ(p.options[4].choices.size(), 2u);
  ASSERT_EQ(p.resources.size(), 3u);
  EXPECT_EQ(p.resources[0].size, 100);
  EXPECT_EQ(p.resources[0].file_patterns, "") << "lenient: an array reads as empty";
  // required was given as a string, so like default_enabled it reads as false and raises no error.
  EXPECT_FALSE(p.resources[0].required);
  // The path steps up once but stays within the package, so it is accepted, and it is kept as
  // written instead of being shortened to packs/b.
  EXPECT_EQ(p.resources[2].default_path, "packs/a/../b");
  ASSERT_EQ(p.constraints.size(), 2u);
  EXPECT_EQ(p.constraints[0].direction, ModOrderDirection::nonincreasing);
  EXPECT_EQ(p.constraints[1].kind, ModConstraintKind::requires_feature);
  ASSERT_EQ(p.feature_requirements.size(), 1u);
  // t is named by both when_option and the when table with the same value, so it merges into one
  // condition. Two different values are an error, as one of the failing rows shows.
  EXPECT_EQ(p.feature_requirements[0].when, (ModConditions{{"c", "a"}, {"t", "true"}}));
  ASSERT_EQ(p.patches.size(), 3u);
  // disc is accepted as another name for disc_raw. The two bytes at 2350 end at 2352, exactly the
  // end of the sector, where one byte more would be refused.
  EXPECT_EQ(p.patches[0].target, ModPatchTarget::disc_raw);
  // Spaces and underscores may split the hex digits: "DE AD" and "be_ef" count as two bytes each,
  // in either letter case.
  EXPECT_EQ(p.patches[0].expected, (std::vector<uint8_t>{0xDE, 0xAD}));
  EXPECT_EQ(p.patches[0].order, 9);
  // Option m runs from 45 to 300, so the addend -45 moves it to 0 to 255, the whole range of a u8
  // and no more. Offset 1 then puts it in the last byte of the two-byte guard.
  EXPECT_EQ(p.patches[1].replace_addend, -45);
  EXPECT_EQ(p.patches[1].replace_offset, 1u);
  EXPECT_EQ(p.patches[2].order, 2) << "the default order is the entry's position";
  // The typed pair changes the low half of both instruction words, bytes 0-1 and 4-5 of the guard,
  // so the literal at bytes 2-3 does not overlap it. In the failing row a u16le at offset 1 covers
  // bytes 1-2 and meets the first half.
  ASSERT_EQ(p.patches[2].fields.size(), 2u) << "a literal may rewrite the bytes between a typed pair's immediates";
  EXPECT_TRUE(p.patches[2].has_when_integer);
  // A when table with a single entry also fills the pair of fields named after when_option and
  // when_value.
  EXPECT_EQ(p.patches[2].when_option, "c");
  EXPECT_EQ(p.patches[2].when_value, "b");
  ASSERT_EQ(p.overlays.size(), 2u);
  EXPECT_EQ(p.overlays[0].file, dir.file("pkg/payload.bin"));
  // Taken from the five bytes of payload.bin, since a file overlay declares no size.
  EXPECT_EQ(p.overlays[0].size, 5u);
  // The separate flag is needed because enabled = false is a real condition and differs from
  // having none.
  EXPECT_TRUE(p.overlays[0].has_when_feature);
  EXPECT_FALSE(p.overlays[0].when_feature_enabled);
  // The slice 90 + 10 ends exactly at the resource's 100 bytes. The read succeeds with no donor
  // file present, so its bytes are not checked at this stage.
  EXPECT_EQ(p.overlays[1].size, 10u);
  EXPECT_EQ(p.overlays[1].order, 1) << "a mistyped optional key takes its default";
  ASSERT_EQ(p.plugins.size(), 2u);
  EXPECT_TRUE(p.plugins[0].netplay_host_output);
  // An empty netplay string is accepted and sets none of the three marks, unlike an unknown word,
  // which is refused.
  EXPECT_FALSE(p.plugins[1].netplay_input || p.plugins[1].netplay_local_view || p.plugins[1].netplay_host_output);

  // The legacy form: a derived disc, found beside the manifest.
  ASSERT_TRUE(read(manifest(1, "", derived("")), p, &error)) << error;
  // The record filled by the big manifest was read into again and must now describe this one.
  ASSERT_EQ(p.derived_discs.size(), 1u);
  EXPECT_EQ(p.derived_discs[0].kind, "vcdiff");
  EXPECT_EQ(p.derived_discs[0].patch, dir.file("pkg/d.vcdiff"));
  EXPECT_EQ(p.derived_discs[0].output_size, 10u);
}

// The typed LUI/ORI value needs a linked pair: LUI r4 then ORI r4, r4 at an aligned
// address; the same pair with the ORI writing r5 is refused.
TEST_F(ModManifest, LuiOriGuard) {
  // The default 0x08000010 is the value the guard already loads: LUI puts 0x0800 in the upper half
  // and ORI adds 0x0010. The top of the range, 0x7FFFFFFF, is the largest value the int parameters
  // of integer_option can carry.
  const std::string option = integer_option("addr", 0, 0x7FFFFFFF, 0x08000010);
  // Has no offset or addend, as this encoding demands: one value is spread over both instructions
  // of the pair.
  const std::string typed = "replace_from = { option = \"addr\", encoding = \"mips_lui_ori_u32\" }\n";
  ModPackage p;
  std::string error;
  // The guard is in memory order, little-endian: 00 08 04 3C is 0x3C040800, lui r4, 0x0800, and 10
  // 00 84 34 is 0x34840010, ori r4, r4, 0x0010. ORI reads and writes the register LUI set, which
  // makes the pair linked. The address 0x80010000 is a multiple of 4, as the rule asks.
  ASSERT_TRUE(read(feature_manifest(3, option + main_patch(typed, "0008043C10008434")), p, &error)) << error;
  ASSERT_EQ(p.patches.size(), 1u);
  EXPECT_EQ(p.patches[0].replace_encoding, ModValueEncoding::mips_lui_ori_u32);
  EXPECT_EQ(p.patches[0].expected.size(), 8u);
  // One digit differs: 10 00 85 34 is 0x34850010, ori r5, r4, 0x0010. The full value ends up in r5
  // while r4 keeps only the upper half, so the two instructions do not build one register.
  EXPECT_FALSE(read(feature_manifest(3, option + main_patch(typed, "0008043C10008534")), p, &error));
  EXPECT_EQ(error, "typed MIPS encoding guard is not a linked LUI/ORI register pair");
  // Both instructions here name r0, so a comparison of registers alone would call them linked.
  // MIPS ignores writes to r0 and the pair loads nothing, so the register number has to be tested
  // as well.
  EXPECT_FALSE(read(feature_manifest(3, option + main_patch(typed, "0008003C10000034")), p, &error))
      << "the zero register is no pair";
  EXPECT_EQ(error, "typed MIPS encoding guard is not a linked LUI/ORI register pair");
}
