// The rules the mod package records share: identifiers, package-relative names, version
// folders, versions and their order and patterns, canonical integers, option values,
// ordering constraints, hex texts, the whole-file reader and plan copies.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "runtime/mods/mod_option_values.h"
#include "runtime/mods/mod_package.h"
#include "runtime/mods/mod_plan.h"
#include "runtime/mods/mod_version.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/test_support.h"

using namespace PSXVarnV4;

TEST(ModRecords, Identifiers) {
  // Length is counted in bytes, and 96 is the most accepted; the refused list ends with the same
  // text one byte longer.
  const std::string longest(96, 'a');
  // The dot is the only character with a rule about its place: not first and not last, though two
  // in a row are fine. A hyphen or an underscore may lead.
  for (const std::string &id : {std::string("a"), std::string("0"), std::string("a-b_c.d"), std::string("-x"),
                                std::string("a..b"), std::string("_y"), longest})
    EXPECT_TRUE(valid_mod_id(id)) << id;
  for (const std::string &id : {std::string(""), std::string(".a"), std::string("a."), std::string("aB"),
                                std::string("a b"), std::string("a/b"), std::string("caf\xc3\xa9"), longest + "a"})
    EXPECT_FALSE(valid_mod_id(id)) << id;
}

TEST(ModRecords, SafeArchiveNames) {
  // A parent step is accepted while the name still ends at something inside the package: "a/../b"
  // comes to "b". Backslashes are accepted inside a name too.
  for (const char *name : {"a", "a/b", "a/../b", "dir\\file.txt", "./a", "a//b", "-x"})
    EXPECT_TRUE(safe_archive_name(name)) << name;
  // Refused are names that come to a folder, such as "a/..", those that climb out, such as
  // "a/./../../b", and those that start at a root or a drive. Drive letters and leading
  // backslashes are refused on every platform.
  for (const char *name : {"", "..", "a/..", "a/", "./", "a//b/..", "/abs", "\\abs", "C:x", "c:", "../evil.dll",
                           "a/./../../b", "a/b/../../.."})
    EXPECT_FALSE(safe_archive_name(name)) << name;
  EXPECT_TRUE(safe_archive_name(std::string(512, 'a')));
  EXPECT_FALSE(safe_archive_name(std::string(513, 'a')));
  // The explicit length keeps all three bytes; built from the plain literal, the string would end
  // at the NUL and the test would only check "a".
  EXPECT_FALSE(safe_archive_name(std::string("a\0b", 3))) << "a NUL would shorten the name the system sees";
}

// A version names installed/<id>/<version>: one component, never a separator or a
// parent step, and the folder always lies under the installed root.
TEST(ModRecords, VersionFolders) {
  for (const char *v : {"1.0.0", "1.0.0-rc.1", "1.2.3-rc+7", "1.0.0-", "2.0.0-Beta-2"})
    EXPECT_TRUE(mod_version_folder_name(v)) << v;
  // Separators, colons, spaces and bytes outside ASCII are refused even after a well-formed
  // version number, and the length has a limit as well.
  for (const char *v : {"", ".", "..", "1.0.0-a/../../x", "1.0.0-a\\b", "1.0.0-a b", "1.0.0-\xc3\xa9", "1.0.0-a:b"})
    EXPECT_FALSE(mod_version_folder_name(v)) << v;
  EXPECT_FALSE(mod_version_folder_name(std::string(256, '1')));

  // The out path starts with a marker, so a refusal that wrote to it anyway would be noticed.
  std::filesystem::path out = "untouched";
  ASSERT_TRUE(mod_version_folder("/m/installed", "pkg", "1.0.0", out));
  EXPECT_EQ(out, "/m/installed/pkg/1.0.0");
  // The root is normalised first: "/m/./installed/" and "/m/installed" lead to the same folder.
  ASSERT_TRUE(mod_version_folder("/m/./installed/", "pkg", "1.0.0-rc", out));
  EXPECT_EQ(out, "/m/installed/pkg/1.0.0-rc");
  out = "untouched";
  EXPECT_FALSE(mod_version_folder("/m/installed", "pkg", "..", out));
  EXPECT_FALSE(mod_version_folder("/m/installed", "pkg", "1.0.0-a/../../../x", out));
  // The package id becomes a folder name as well, so it has to pass its own rule: a valid version
  // does not make up for "Pkg" or "..".
  EXPECT_FALSE(mod_version_folder("/m/installed", "Pkg", "1.0.0", out));
  EXPECT_FALSE(mod_version_folder("/m/installed", "..", "1.0.0", out));
  EXPECT_EQ(out, "untouched");
}

TEST(ModRecords, Channels) {
  ModChannel c = ModChannel::developer;
  // Names are compared exactly; a capital or a leading space is enough for a refusal.
  EXPECT_FALSE(mod_channel_from_name("Stable", c));
  EXPECT_FALSE(mod_channel_from_name(" stable", c));
  EXPECT_EQ(c, ModChannel::developer) << "a refused name leaves the channel";
  EXPECT_TRUE(mod_channel_from_name("experimental", c));
  EXPECT_EQ(c, ModChannel::experimental);
  // A value outside the enumeration still gets a name, so the result can be printed without a null
  // check.
  EXPECT_STREQ(mod_channel_name((ModChannel)7), "stable");
  EXPECT_STREQ(mod_channel_name(ModChannel::developer), "developer");
}

TEST(ModRecords, Lookups) {
  ModPackage p;
  p.features.resize(2);
  p.features[0].id = "a";
  p.features[1].id = "b";
  ModOption o;
  o.feature = "a";
  o.id = "x";
  p.options = {o};
  ModResource r;
  r.feature = "b";
  r.id = "disc";
  p.resources = {r};
  // The lookups return pointers into the package's own vectors, which is why addresses are
  // compared. Such a pointer is no longer valid once its vector grows or the package is gone.
  EXPECT_EQ(find_feature(p, "b"), &p.features[1]);
  EXPECT_EQ(find_feature(p, "B"), nullptr);
  EXPECT_EQ(find_option(p, "a", "x"), &p.options[0]);
  // An option or a resource is found by feature and id together, so two features may use the same
  // id.
  EXPECT_EQ(find_option(p, "b", "x"), nullptr) << "the same id in another feature";
  EXPECT_EQ(find_resource(p, "b", "disc"), &p.resources[0]);
  EXPECT_EQ(find_resource(p, "a", "disc"), nullptr);
}

TEST(ModRecords, HexAndDigests) {
  std::vector<uint8_t> bytes;
  // Spaces, line breaks and underscores between digits are skipped and both cases are read;
  // hex_bytes writes lower case without separators. An odd number of digits, as in "ABC", is
  // refused.
  ASSERT_TRUE(parse_hex_bytes("DE AD_be\nEF", bytes));
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0xDE, 0xAD, 0xBE, 0xEF}));
  EXPECT_EQ(hex_bytes(bytes), "deadbeef");
  EXPECT_FALSE(parse_hex_bytes("ABC", bytes));
  EXPECT_FALSE(parse_hex_bytes("GG", bytes));
  // Empty text is valid and stands for no bytes. The vector held bytes from the parse above, so it
  // must come out cleared.
  ASSERT_TRUE(parse_hex_bytes("", bytes));
  EXPECT_TRUE(bytes.empty());
  EXPECT_EQ(hex_bytes({}), "");
  // This is the SHA-256 of the five bytes of "hello", which ties the fingerprint to the standard
  // hash and to lower-case digits.
  EXPECT_EQ(fingerprint_text(std::string("hello")), "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824");
  EXPECT_TRUE(lowercase_sha256(fingerprint_text(std::string())));
  // The same digits in capitals are refused, so fingerprints can be compared as plain text.
  EXPECT_FALSE(lowercase_sha256("2CF24DBA5FB0A30E26E83B2AC5B9E29E1B161E5C1FA7425E73043362938B9824"));

  // The value starts as u8, so the check after the call shows that it was really written.
  ModValueEncoding e = ModValueEncoding::u8;
  EXPECT_TRUE(parse_value_encoding("mips_lui_ori_u32", e));
  EXPECT_EQ(e, ModValueEncoding::mips_lui_ori_u32);
  // Eight bytes, because the value is spread over two instructions of four bytes each, a lui and
  // an ori.
  EXPECT_EQ(mod_encoding_width(e), 8u);
  EXPECT_FALSE(parse_value_encoding("U8", e));
  ModIntegerPredicateOp op = ModIntegerPredicateOp::eq;
  EXPECT_TRUE(parse_integer_predicate_op("ge", op));
  EXPECT_EQ(op, ModIntegerPredicateOp::ge);
  EXPECT_FALSE(parse_integer_predicate_op("=", op));
}

TEST(ModRecords, ReadFile) {
  TempDir t;
  psx_test_write_file(t.file("a.bin"), "abc");
  psx_test_write_file(t.file("empty.bin"), "");
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(read_file(t.file("a.bin"), bytes, &error));
  EXPECT_EQ(bytes, (std::vector<uint8_t>{'a', 'b', 'c'}));
  // The vector still holds "abc" from the first read. An empty file is a success and has to
  // replace those bytes, not add to them.
  ASSERT_TRUE(read_file(t.file("empty.bin"), bytes, &error));
  EXPECT_TRUE(bytes.empty());
  EXPECT_FALSE(read_file(t.file("missing.bin"), bytes, &error));
  EXPECT_EQ(error, "cannot open " + t.file("missing.bin"));
  // The error pointer may be null. Folders need this test because on some systems opening one as a
  // file stream succeeds and only the reading fails.
  EXPECT_FALSE(read_file(t.path(), bytes, nullptr)) << "a folder is no file";
}

TEST(ModVersions, Parse) {
  const auto v = parse_semver("01.2.3-rc.1+x");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->major, 1);
  EXPECT_EQ(v->minor, 2);
  EXPECT_EQ(v->patch, 3);
  // Everything after the first hyphen is kept as one text, including the "+x" part. The leading
  // zero of "01" is accepted and drops out in the number.
  EXPECT_EQ(v->prerelease, "rc.1+x");
  // The largest 64-bit signed value still parses; one more, in the list below, is refused instead
  // of wrapping.
  EXPECT_TRUE(parse_semver("9223372036854775807.0.0"));
  const auto bare = parse_semver("1.2.3-");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->prerelease, "");
  // "1.2.3+7" is refused because a plus is only taken after a hyphen. Signs, spaces and a leading
  // "v" are refused too.
  for (const char *text : {"1.2", "1.2.3.4", "1.2.3.", "v1.2.3", " 1.2.3", "1..3", "1.2.3+7", "", "1.2-3.4",
                           "99999999999999999999.0.0", "9223372036854775808.0.0", "+1.2.3", "1.2.a"})
    EXPECT_FALSE(parse_semver(text)) << text;
}

TEST(ModVersions, Order) {
  struct Case {
    const char *a, *b;
    int sign;
  };
  // Numbers are compared as numbers only if both texts parse. "1.9" does not, so "1.10.0" against
  // it is a text comparison and comes out lower. Prerelease parts are always text, which puts
  // rc.10 before rc.9. The last row shows that bytes compare as unsigned values.
  const Case cases[] = {
      {"1.10.0", "1.9.0", 1},          {"1.10.0", "1.9", -1},       {"1.0.0-rc.10", "1.0.0-rc.9", -1},
      {"1.0.0", "1.0.0-rc", 1},        {"1.0.0-alpha", "1.0.0-beta", -1}, {"01.2.3", "1.2.3", 0},
      {"1.2.3-", "1.2.3", 0},          {"2.0.0", "10.0.0", -1},     {"abc", "abd", -1},
      {"1.0.0-rc", "1.0.0-rc.1", -1},  {"\xff", "a", 1},
  };
  for (const Case &c : cases) {
    const int got = compare_semver(c.a, c.b);
    // Only the sign is compared, as the size of the result carries no promise.
    EXPECT_EQ((got > 0) - (got < 0), c.sign) << c.a << " vs " << c.b;
  }
}

TEST(ModVersions, Patterns) {
  struct Case {
    const char *version, *pattern;
    bool matches;
  };
  // "^" asks for the same major number and nothing lower, also for major 0, so 0.9.9 satisfies
  // "^0.2.0". A pattern without a known operator is compared as exact text: "=1.2.3" and "1.x"
  // match nothing here, and "1.2.3-" does not match "1.2.3" although the two order as equal.
  const Case cases[] = {
      {"anything", "", true},       {"x", "*", true},           {"1.4.0", ">=1.2.0", true},
      {"1.1.0", ">=1.2.0", false},  {"1.2.0", "<=1.2.0", true}, {"2.0.0", ">", true},
      {"1.0.0", "<", false},        {"1.0.0", "^", false},      {"1.4.0", "^1.2.0", true},
      {"2.0.0", "^1.2.0", false},   {"1.2.0-rc", "^1.2.0", false}, {"1.3.0-beta", "^1.2.0", true},
      {"0.9.9", "^0.2.0", true},    {"1.0.0", "^0.2.0", false}, {"1.2.3", "=1.2.3", false},
      {"1.2.3-", "1.2.3", false},   {"1.2.3", "1.2.3", true},   {"1.2.3", "1.x", false},
      {"1.2.3", ">1.2.3", false},   {"1.2.4", ">1.2.3", true},  {"1.2.3", "<1.2.4", true},
  };
  for (const Case &c : cases) EXPECT_EQ(version_satisfies(c.version, c.pattern), c.matches) << c.version << " " << c.pattern;
}

TEST(ModOptionValues, CanonicalIntegers) {
  int64_t v = 0;
  // The smallest value comes last on purpose, because the check after the loop reads what the last
  // call stored.
  for (const char *text : {"42", "-7", "0", "9223372036854775807", "-9223372036854775808"})
    EXPECT_TRUE(parse_canonical_int64(text, v)) << text;
  EXPECT_EQ(v, INT64_MIN);
  for (const char *text : {"+7", "007", " 7", "7 ", "-0", "1e3", "0x10", "", "9223372036854775808", "-"})
    EXPECT_FALSE(parse_canonical_int64(text, v)) << text;
  // Callers must go by the return value: after a refusal the output may already hold a converted
  // number, here 7 from "007".
  ASSERT_FALSE(parse_canonical_int64("007", v));
  EXPECT_EQ(v, 7) << "the converted value is stored even when the text is not canonical";
}

TEST(ModOptionValues, ValidValues) {
  ModOption integer;
  integer.type = ModOptionType::integer;
  integer.min = 0;
  integer.max = 10;
  // Steps are counted from min, so 0, 5 and 10 are the valid values. "15" is on a step but above
  // max, and "05" is the right number in a form that is not canonical.
  integer.step = 5;
  for (const char *t : {"0", "5", "10"}) EXPECT_TRUE(valid_option_value(integer, t)) << t;
  for (const char *t : {"3", "15", "-5", "05", "true"}) EXPECT_FALSE(valid_option_value(integer, t)) << t;
  integer.step = 0;
  EXPECT_FALSE(valid_option_value(integer, "0")) << "no step, no value";
  // Over the full range the distance from min to max does not fit a signed 64-bit integer, so the
  // step check must not compute it as one. Both ends have to pass.
  integer.min = INT64_MIN;
  integer.max = INT64_MAX;
  integer.step = 1;
  EXPECT_TRUE(valid_option_value(integer, "-9223372036854775808"));
  EXPECT_TRUE(valid_option_value(integer, "9223372036854775807"));

  // No type is set, so a new option is boolean by default.
  ModOption boolean;
  for (const char *t : {"true", "false"}) EXPECT_TRUE(valid_option_value(boolean, t));
  for (const char *t : {"True", "1", "yes", ""}) EXPECT_FALSE(valid_option_value(boolean, t)) << t;

  ModOption choice;
  choice.type = ModOptionType::choice;
  choice.choices = {{"fast", "Fast"}, {"slow", "Slow"}};
  EXPECT_TRUE(valid_option_value(choice, "slow"));
  EXPECT_FALSE(valid_option_value(choice, "Slow")) << "a label is not a value";
}

TEST(ModOptionValues, OrderingConstraints) {
  ModPackage p;
  ModOption a, b;
  a.feature = b.feature = "f";
  a.id = "near";
  a.label = "Near plane";
  b.id = "far";
  b.label = "Far plane";
  p.options = {a, b};
  ModConstraint c;
  c.feature = "f";
  // "ghost" is named by the constraint but is no option of the package, so there is no label for
  // it.
  c.options = {"near", "far", "ghost"};
  std::map<std::string, std::string> values = {{"near", "5"}, {"far", "3"}, {"ghost", "9"}};
  // The source reads the map by reference, so the value changes below take effect without building
  // it again.
  const ModValueSource source = [&](const std::string &id) { return values[id]; };
  std::string reason = "untouched";
  // Neither kind nor direction is set: the defaults are an ordering constraint and nondecreasing.
  // The first pair, 5 then 3, already fails, and the reason names that pair.
  EXPECT_FALSE(constraint_satisfied(p, c, source, &reason));
  EXPECT_EQ(reason, "Near plane must be less than or equal to Far plane");
  // Turned round, near 5 and far 3 are in order, and the check goes on to far 3 and ghost 4, which
  // are not.
  c.direction = ModOrderDirection::nonincreasing;
  values["ghost"] = "4";
  EXPECT_FALSE(constraint_satisfied(p, c, source, &reason));
  EXPECT_EQ(reason, "Far plane must be greater than or equal to ghost") << "an unknown option shows its id";
  c.direction = ModOrderDirection::nondecreasing;
  // Equal neighbours satisfy the constraint in either wording, "less than or equal" or "greater
  // than or equal". The reason pointer may be null.
  values = {{"near", "3"}, {"far", "3"}, {"ghost", "3"}};
  EXPECT_TRUE(constraint_satisfied(p, c, source, nullptr));
  values["far"] = "three";
  EXPECT_FALSE(constraint_satisfied(p, c, source, &reason));
  EXPECT_EQ(reason, "constraint references a non-integer value");
  reason = "untouched";
  // The result is false here as well, so a caller that does not look at the kind first would take
  // this for a violated order without a reason.
  c.kind = ModConstraintKind::requires_feature;
  EXPECT_FALSE(constraint_satisfied(p, c, source, &reason));
  EXPECT_EQ(reason, "untouched") << "other kinds are their callers' to check";
}

TEST(ModPlan, CopiesShareVerifiedContents) {
  ModResolution plan;
  ModResolution::Resource r;
  r.sha256 = fingerprint_text(std::string("abc"));
  // The bytes are const behind a shared pointer: copies of a plan share one buffer, and none can
  // change it through this pointer for the others.
  r.data = std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>{'a', 'b', 'c'});
  plan.resources.push_back(r);
  plan.errors.push_back("x requires enabled package y");
  const ModResolution copy = plan;
  ASSERT_EQ(copy.resources.size(), 1u);
  EXPECT_EQ(copy.resources[0].data.get(), plan.resources[0].data.get());
  // The three owners are the local r, the entry in plan and the entry in copy. A deep copy would
  // leave the count at 2.
  EXPECT_EQ(copy.resources[0].data.use_count(), 3);
  // A plan that was never resolved is not ok and has no fingerprint, and copying keeps it that
  // way.
  EXPECT_FALSE(copy.ok);
  EXPECT_TRUE(copy.fingerprint.empty());
  EXPECT_EQ(copy.errors, plan.errors);
}
