// Mod plan resolution: which packages take part and every problem reported at once,
// the dependency order, the writes built from option values, collisions reported per
// claimant pair with earlier claimants winning, and the plan fingerprint (a golden text
// and hash that change with any selected option).
#include <gtest/gtest.h>

#include <filesystem>

#include "runtime/mods/mod_plugins.h"
#include "tests/mods/mod_records_fixture.h"
#include "tests/support/disc_fixture.h"

namespace fs = std::filesystem;
using namespace PSXVarnV4;
using mod_records_test::literal;
using mod_records_test::package;
using mod_records_test::Store;

namespace {

void plugin_callback() {}
// The initializer runs during static initialization, so the id is registered before a test can
// resolve a package that names it. The tests below that claim this plugin depend on it.
const int g_plugin = psx_mod_register_activation_plugin("test.resolve-plugin", plugin_callback);

ModPlugin plugin(const std::string &id, const std::string &feature = "main") {
  ModPlugin p;
  p.feature = feature;
  p.id = id;
  return p;
}

// Flattens the plan's package pointers to ids in plan order, so one vector comparison checks both
// membership and order.
std::vector<std::string> ids(const ModResolution &plan) {
  std::vector<std::string> out;
  for (const ModPackage *p : plan.packages) out.push_back(p->id);
  return out;
}

}  // namespace

// Builds one store holding many unrelated faults and compares the whole error vector, so a lost,
// extra or reordered message fails. Resolution has to carry on past each problem instead of
// stopping at the first.
TEST(ModResolve, EveryProblemIsOneLine) {
  Store s;
  ModPackage a = package("a");
  // Both dependencies are installed but neither satisfies a: the only feature of off is disabled,
  // and b is present at a version below 2.0.0. The two cases produce different wording.
  a.dependencies = {{"off", "*"}, {"b", ">=2.0.0"}};
  a.conflicts = {"b"};
  s.add(a);
  ModPackage b = package("b");
  // The conflict is declared from both sides, and each declaration yields its own line, so the
  // pair is reported twice with the names swapped.
  b.conflicts = {"a"};
  b.resolver = "builtin:";
  s.add(b);
  ModPackage off = package("off");
  off.features[0].default_enabled = false;
  off.dependencies = {{"nowhere", "*"}};  // never examined: nothing of it is enabled
  s.add(off);
  ModPackage other = package("other-game");
  // A package aimed at another game is not an error. It goes to left_out and adds nothing to
  // errors.
  other.targets = {{"another", "", ""}};
  s.add(other);
  ModPackage opt = package("opt");
  opt.options = {mod_records_test::integer_option("level", "5")};
  s.add(opt);
  // The text "05" would parse to the number 5, but a leading zero is not an accepted spelling, so
  // the stored value is refused instead of being normalized.
  s.manager.selections["opt"].features["main"].values["level"] = "05";
  s.manager.selections["gone"].enabled = true;
  s.add(package("gone", "1.0.0"));
  // The selection pins version 9.9.9 while the catalog gets 1.0.0. The installed version is not
  // used as a substitute; the pinned one is reported as not installed.
  s.manager.selections["gone"].version = "9.9.9";

  const ModResolution plan = s.resolve();
  EXPECT_FALSE(plan.ok);
  // The order is part of the expectation: the missing selection first, then the dependencies and
  // conflicts of a, then the conflict of b, and after those the resolver and option problems.
  EXPECT_EQ(plan.errors, (std::vector<std::string>{
                             "selected package/version is not installed: gone",
                             "a requires enabled package off",
                             "a requires b >=2.0.0",
                             "a conflicts with b",
                             "b conflicts with a",
                             "b: built-in resolver is unavailable: ",
                             "opt/main: invalid value for level",
                         }));
  EXPECT_EQ(plan.left_out, (std::vector<std::string>{"other-game does not target this game/image"}));
  // A plan with errors is handed back without packages or a fingerprint, so a caller cannot
  // mistake it for a partly usable one.
  EXPECT_TRUE(plan.packages.empty());
  EXPECT_TRUE(plan.fingerprint.empty());
}

TEST(ModResolve, TargetsMatchExactly) {
  Store s;
  ModPackage p = package("p");
  // The game is a wildcard, so only the image digest decides. The comparison is by exact text: 64
  // times 'a' matches, and the same hexadecimal digits in upper case do not.
  p.targets = {{"*", "", std::string(64, 'a')}};
  s.add(p);
  EXPECT_TRUE(s.resolve(std::string(64, 'a')).ok);
  // A package for another image is left out: the plan holds nothing of it and stands.
  const ModResolution upper = s.resolve(std::string(64, 'A'));
  EXPECT_TRUE(upper.ok);
  EXPECT_TRUE(upper.packages.empty());
  EXPECT_EQ(upper.left_out, (std::vector<std::string>{"p does not target this game/image"}));
}

TEST(ModResolve, DependenciesComeFirstThenIdOrder) {
  Store s;
  for (const char *id : {"zeta", "alpha", "mid"}) s.add(package(id));
  // Alpha comes first by id and pulls its dependency zeta in ahead of itself, giving zeta, alpha,
  // mid. Picking the smallest ready id at each step would give mid, zeta, alpha instead, so this
  // pins the depth-first order.
  s.manager.catalog["alpha"]["1.0.0"].dependencies = {{"zeta", "*"}};
  const ModResolution plan = s.resolve();
  ASSERT_TRUE(plan.ok) << plan.errors.front();
  EXPECT_EQ(ids(plan), (std::vector<std::string>{"zeta", "alpha", "mid"}));
  EXPECT_EQ(plan.fingerprint.size(), 64u);

  // This closes the loop alpha, zeta, alpha. The cycle is reported once, under the id where the
  // walk starts, not once for each member.
  s.manager.catalog["zeta"]["1.0.0"].dependencies = {{"alpha", "*"}};
  const ModResolution cycle = s.resolve();
  EXPECT_EQ(cycle.errors, (std::vector<std::string>{"dependency cycle includes alpha"}));
  EXPECT_TRUE(cycle.packages.empty());
}

TEST(ModResolve, WritesFollowOptionValuesAndOrder) {
  Store s;
  ModPackage p = package("p");
  p.options = {mod_records_test::integer_option("lives", "254"), mod_records_test::integer_option("speed", "0")};
  // The stored speed, 0x12345678, is 305419896, so the option's range has to reach that far or the
  // value would be refused before encoding.
  p.options[1].max = 0x7FFFFFFF;
  ModPatch late = literal(0x80010010, {1}, {2});
  late.order = 5;
  ModPatch early = literal(0x80010020, {3}, {3});  // a literal that changes nothing still writes
  early.order = 1;
  // With no replacement bytes of its own, the write starts from the guard {0, 0}. The option puts
  // 254 + 1 = 255 at offset 1, and the result is {0, 0xFF}.
  ModPatch lives = literal(0x80010000, {0, 0}, {});
  lives.replace_option = "lives";
  lives.replace_offset = 1;
  lives.replace_addend = 1;
  // The value is split over two little-endian instruction words. The high half 0x1234 becomes
  // bytes 34 12 in the lui immediate and the low half 0x5678 becomes 78 56 in the ori immediate;
  // the opcode halves 01 3C and 21 34 stay as they are.
  ModPatch lui = literal(0x80020000, {0, 0, 0x01, 0x3C, 0, 0, 0x21, 0x34}, {});
  lui.replace_option = "speed";
  lui.replace_encoding = ModValueEncoding::mips_lui_ori_u32;
  lui.order = 9;
  // The declaration order differs from the order fields on purpose, so the sequence checked below
  // can only come from sorting.
  p.patches = {late, early, lives, lui};
  s.add(p);
  s.manager.selections["p"].features["main"].values["speed"] = std::to_string(0x12345678);
  const ModResolution plan = s.resolve();
  ASSERT_TRUE(plan.ok) << plan.errors.front();
  ASSERT_EQ(plan.writes.size(), 4u);
  EXPECT_EQ(plan.writes[0].address, 0x80010000u);  // order 0, then 1, 5, 9
  EXPECT_EQ(plan.writes[0].replace, (std::vector<uint8_t>{0, 0xFF}));
  EXPECT_EQ(plan.writes[1].address, 0x80010020u);
  EXPECT_EQ(plan.writes[2].address, 0x80010010u);
  EXPECT_EQ(plan.writes[3].replace, (std::vector<uint8_t>{0x34, 0x12, 0x01, 0x3C, 0x78, 0x56, 0x21, 0x34}));

  // 255 + 1 does not fit a byte; the speed write is unchanged at 0 and left out.
  s.manager.selections["p"].features["main"].values = {{"lives", "255"}};
  // The assignment above replaced the whole value map, so speed is back at its default "0" and
  // lives is the only option that can fail.
  const ModResolution bad = s.resolve();
  EXPECT_EQ(bad.errors, (std::vector<std::string>{"p/main: could not encode replace_from option lives"}));
}

// Covers plugins, memory writes and overlays in one plan. At 0x80010002 both a and b write 7 while
// c writes 0, yet c is reported only against a: the earlier claimant keeps the byte, and b's equal
// claim does not take it over.
TEST(ModResolve, CollisionsAreReportedPerPair) {
  Store s;
  ModPackage a = package("a"), b = package("b"), c = package("c");
  // a and b agree on two shared bytes; c changes one of them differently; b's second
  // write has a guard that disagrees with a's; b repeats a's first write exactly.
  a.patches = {literal(0x80010000, {1, 2, 3}, {9, 8, 7})};
  b.patches = {literal(0x80010001, {2, 3, 4}, {8, 7, 6}), literal(0x80010004, {5}, {5}),
               literal(0x80010000, {1, 2, 3}, {9, 8, 7})};
  a.patches.push_back(literal(0x80010004, {4}, {4}));
  c.patches = {literal(0x80010002, {3}, {0})};
  // Naming the same plugin twice within one feature is harmless. The claim by c is the one that
  // collides.
  a.plugins = {plugin("test.resolve-plugin"), plugin("test.resolve-plugin")};
  c.plugins = {plugin("test.resolve-plugin")};
  ModOverlay o;
  o.feature = "main";
  o.target = ModPatchTarget::disc_raw;
  o.offset = 0x18;
  o.file = s.folder("overlay.bin");
  psx_test_write_file(o.file.string(), "ABCD");
  o.size = 4;
  o.sha256 = fingerprint_text(std::string("ABCD"));
  b.overlays = {o};
  ModOverlay o2 = o;
  // The overlays overlap on 0x18 and 0x19, where b has "AB" and c has "CD". Both bytes differ, but
  // the message gives 0x18-0x19, a half-open range covering just the first of them.
  o2.offset = 0x16;  // its bytes at 0x18.. are "CD..", so it differs from b's from 0x18 on
  c.overlays = {o2};
  // Offset 0x1a is the third byte of b's overlay, also 'C', so a write and an overlay that agree
  // on a byte raise no error.
  a.patches.push_back(literal(0x1a, {0}, {'C'}));
  a.patches.back().target = ModPatchTarget::disc_raw;
  for (ModPackage *p : {&a, &b, &c}) s.add(*p);

  const ModResolution plan = s.resolve();
  EXPECT_FALSE(plan.ok);
  // Plugin collisions come first, then memory writes, then overlays. Diagnostics follow the same
  // sequence, which is why index 1 below is the guard mismatch between b and a.
  EXPECT_EQ(plan.errors, (std::vector<std::string>{
                             "c/main collides at plugin:test.resolve-plugin with a/main",
                             "b/main has an incompatible guard at main_exe:0x80010004-0x80010005 with a/main",
                             "c/main collides at main_exe:0x80010002-0x80010003 with a/main",
                             "c/main collides at disc_raw:0x18-0x19 with b/main",
                         }));
  ASSERT_EQ(plan.diagnostics.size(), 4u);
  EXPECT_EQ(plan.diagnostics[1].resource, "main_exe:0x80010004-0x80010005");
  EXPECT_EQ(plan.diagnostics[1].package_id, "b");
  EXPECT_EQ(plan.diagnostics[1].other_package_id, "a");
  EXPECT_TRUE(plan.writes.empty() && plan.overlays.empty() && plan.plugins.empty());
}

TEST(ModResolve, OverlayAgainstAWriteUsesLowerCaseKeys) {
  Store s;
  ModPackage a = package("a"), b = package("b");
  // The overlay covers 0x18 to 0x1b with "ABCD", so it holds 'C' at 0x1a where this write puts 1.
  // The offset contains a hex letter so that the case of the key shows in the message.
  ModPatch w = literal(0x1a, {0}, {1});
  w.target = ModPatchTarget::disc_raw;
  a.patches = {w};
  ModOverlay o;
  o.feature = "main";
  o.offset = 0x18;
  o.file = s.folder("o.bin");
  psx_test_write_file(o.file.string(), "ABCD");
  o.size = 4;
  o.sha256 = fingerprint_text(std::string("ABCD"));
  b.overlays = {o};
  s.add(a);
  s.add(b);
  EXPECT_EQ(s.resolve().errors, (std::vector<std::string>{"b/main collides at disc_raw:0x1a-0x1b with a/main"}));
  // Edited after installation: refused by its digest.
  psx_test_write_file(o.file.string(), "ABCE");
  // Removing a's write leaves the digest as the only possible complaint. "ABCE" is still four
  // bytes long, so a size check alone would not notice the edit.
  s.manager.catalog["a"]["1.0.0"].patches.clear();
  EXPECT_EQ(s.resolve().errors, (std::vector<std::string>{"b/main: overlay payload changed after installation"}));
}

namespace {

// Two packages, one with a disabled second feature holding an option, one plugin and a
// sparse write.
void golden_store(Store &s) {
  ModPackage a = package("a", "1.2.0");
  a.features.push_back(mod_records_test::feature("extra", false));
  a.options = {mod_records_test::integer_option("lives", "3"), mod_records_test::integer_option("hue", "7", "extra")};
  ModPatch lives = literal(0x80010000, {3, 0}, {});
  lives.replace_option = "lives";
  ModPatch sparse = literal(0x80010100, {0, 0, 0, 0}, {});
  // The window guards four bytes but owns only the one at offset 2. The fingerprint therefore
  // prints the full guard and, separately, owned=2=ab.
  sparse.fields = {{2, {0xAB}, "", ModValueEncoding::u8, 0}};
  a.patches = {lives, sparse};
  a.plugins = {plugin("test.resolve-plugin")};
  s.add(a);
  ModPackage b = package("b");
  b.dependencies = {{"a", "^1.0.0"}};
  // This address directly follows the two-byte window of lives, 0x80010000 to 0x80010001, so the
  // writes touch without overlapping.
  b.patches = {literal(0x80010002, {0}, {1})};
  s.add(b);
  s.manager.selections["a"].features["main"].values["lives"] = "9";
}

}  // namespace

TEST(ModResolve, GoldenFingerprint) {
  Store s;
  golden_store(s);
  const ModResolution plan = s.resolve("d1sc");
  ASSERT_TRUE(plan.ok) << plan.errors.front();
  // The text is compared before its hash so that a mismatch shows which line changed. The stored 9
  // replaces the default 3, the disabled feature still lists its option, and writes appear in plan
  // order. Changing the layout means updating both the text and the hash.
  EXPECT_EQ(plan_fingerprint_text(plan.selections, "d1sc", plan),
            "source_disc=d1sc\n"
            "a@1.2.0\n"
            "feature:main=enabled\n"
            "feature:main:lives=9\n"
            "feature:extra=disabled\n"
            "feature:extra:hue=7\n"
            "b@1.0.0\n"
            "feature:main=enabled\n"
            "main_exe@80010000:0300>0900:a:main\n"
            "sparse_main_exe@80010100:guard=00000000:owned=2=ab,:a:main\n"
            "main_exe@80010002:00>01:b:main\n"
            "plugin:test.resolve-plugin:a:main\n");
  // Checked against sha256sum of the text above.
  EXPECT_EQ(plan.fingerprint, "3bf0eea1f28f2b66511de9ff1eeb527deac7760426fcf812cb4301adc78bd14a");
}

TEST(ModResolve, FingerprintChangesWithEveryInput) {
  Store s;
  golden_store(s);
  const std::string base = s.resolve("d1sc").fingerprint;
  ASSERT_EQ(base.size(), 64u);
  // Resolving the same store again must give the same fingerprint; otherwise the inequality checks
  // below would prove nothing.
  EXPECT_EQ(s.resolve("d1sc").fingerprint, base);
  EXPECT_NE(s.resolve("d2sc").fingerprint, base);
  // Each edit gets a fresh store, so changes do not add up. The check that the plan is ok matters:
  // a failed plan has an empty fingerprint, which would differ from base and pass for the wrong
  // reason.
  auto changed = [&](auto edit) {
    Store t;
    golden_store(t);
    edit(t.manager);
    const ModResolution plan = t.resolve("d1sc");
    EXPECT_TRUE(plan.ok);
    return plan.fingerprint != base;
  };
  EXPECT_TRUE(changed([](ModPackageManager &m) { m.selections["a"].features["main"].values["lives"] = "8"; }));
  // An option of a disabled feature counts too.
  EXPECT_TRUE(changed([](ModPackageManager &m) { m.selections["a"].features["extra"].values["hue"] = "6"; }));
  // The order value moves the sparse write ahead of lives. The bytes written are the same, so the
  // sequence of writes must itself be part of the fingerprint.
  EXPECT_TRUE(changed([](ModPackageManager &m) { m.catalog["a"]["1.2.0"].patches[1].order = -1; }));
  // No patch belongs to the extra feature, so enabling it leaves the writes alone and changes only
  // its state line.
  EXPECT_TRUE(changed([](ModPackageManager &m) {
    auto &f = m.selections["a"].features["extra"];
    f.enabled = f.explicitly_set = true;
  }));
}

TEST(ModResolve, VerifiedResourcesCarryContentsNotPaths) {
  Store s;
  ModPackage p = package("p");
  p.prepare = "test.unregistered";
  ModResource r;
  r.feature = "main";
  r.id = "donor";
  r.required = true;
  r.size = 5;
  r.sha256 = fingerprint_text(std::string("bytes"));
  p.resources = {r};
  s.add(p);
  EXPECT_EQ(s.resolve().errors, (std::vector<std::string>{"p/main: required resource not selected: donor"}));
  // A preview plan leaves out what only preparation produces.
  EXPECT_TRUE(s.manager.resolve("pellacort", "", "", true).ok);

  const std::string file = s.folder("donor.bin");
  // The wrong content has the same five-byte length as "bytes", so only the digest can tell them
  // apart.
  psx_test_write_file(file, "bytez");
  s.manager.selections["p"].features["main"].resources["donor"] = file;
  EXPECT_EQ(s.resolve().errors, (std::vector<std::string>{"p/main: donor: donor SHA-256 does not match"}));
  psx_test_write_file(file, "bytes");
  const ModResolution plan = s.resolve();
  ASSERT_TRUE(plan.ok) << plan.errors.front();
  ASSERT_EQ(plan.resources.size(), 1u);
  ASSERT_TRUE(plan.resources[0].data);
  EXPECT_EQ(std::string(plan.resources[0].data->begin(), plan.resources[0].data->end()), "bytes");
  const std::string text = plan_fingerprint_text(plan.selections, "", plan);
  // The fingerprint identifies the resource by size and digest. As the path is absent, the same
  // content chosen from another folder gives the same plan text.
  EXPECT_NE(text.find("resource:p:main:donor=file:5:" + r.sha256 + "\n"), std::string::npos) << text;
  EXPECT_EQ(text.find(file), std::string::npos);
}

namespace {

// Builds a write that guards its whole window but owns only the given bytes starting at offset,
// which is relative to address.
ModPatch sparse(uint64_t address, std::vector<uint8_t> guard, uint64_t offset, std::vector<uint8_t> bytes) {
  ModPatch w = literal(address, std::move(guard), {});
  w.fields = {{offset, std::move(bytes), "", ModValueEncoding::u8, 0}};
  return w;
}

}  // namespace

TEST(ModResolve, WritePairsAcceptedOrRefused) {
  struct Case {
    const char *name;
    // The first patch goes into package a and the second into b, so b is the later claimant and
    // the one named first in an error. Guards must agree even on bytes neither side owns: in the
    // third case a owns 0x100 and b owns 0x103, but 5 against 6 at 0x101 is refused.
    ModPatch first, second;
    std::vector<std::string> errors;
  } cases[] = {
      {"equal bytes where both own", literal(0x100, {1, 2, 3}, {7, 8, 9}), literal(0x101, {2, 3, 4}, {8, 9, 6}), {}},
      {"sparse fields apart on one window", sparse(0x100, {0, 0, 0, 0}, 0, {1}), sparse(0x100, {0, 0, 0, 0}, 2, {2}),
       {}},
      {"a guard byte differs outside both owned ranges", sparse(0x100, {0, 5, 0, 0}, 0, {1}),
       sparse(0x100, {0, 6, 0, 0}, 3, {2}),
       {"b/main has an incompatible guard at main_exe:0x101-0x102 with a/main"}},
      {"one byte, two values", sparse(0x100, {0, 0}, 1, {1}), sparse(0x100, {0, 0}, 1, {2}),
       {"b/main collides at main_exe:0x101-0x102 with a/main"}},
  };
  for (const Case &c : cases) {
    Store s;
    ModPackage a = package("a"), b = package("b");
    a.patches = {c.first};
    b.patches = {c.second};
    s.add(a);
    s.add(b);
    const ModResolution plan = s.resolve();
    EXPECT_EQ(plan.errors, c.errors) << c.name;
    // Accepted overlapping writes both stay in the plan and are not merged; a refused pair leaves
    // it empty.
    EXPECT_EQ(plan.writes.size(), c.errors.empty() ? 2u : 0u) << c.name;
  }
}

TEST(ModResolve, RepeatedClaimsOfOneOwnerStayOnce) {
  Store s;
  ModPackage a = package("a");
  a.features.push_back(mod_records_test::feature("other"));
  a.plugins = {plugin("test.resolve-plugin"), plugin("test.resolve-plugin")};
  a.patches = {literal(0x100, {1}, {2}), literal(0x100, {1}, {2})};
  s.add(a);
  const ModResolution once = s.resolve();
  ASSERT_TRUE(once.ok);
  EXPECT_EQ(once.plugins.size(), 1u);
  EXPECT_EQ(once.writes.size(), 1u);
  // Ownership is per feature, not per package. Moving the second claim to another enabled feature
  // of the same package turns a harmless repeat into a collision.
  s.manager.catalog["a"]["1.0.0"].plugins[1].feature = "other";
  EXPECT_EQ(s.resolve().errors,
            (std::vector<std::string>{"a/other collides at plugin:test.resolve-plugin with a/main"}));
}

namespace {

bool g_emit_broken = false;

// Emits one write a declarative package never could: its window wraps the address space
// or its field lies outside it.
bool broken_writes(const ModPackage &p, const ModSelection &, const ModBuiltinResolverContext &,
                   std::vector<ModResolution::Write> &writes, std::vector<std::string> &) {
  ModResolution::Write w;
  w.package_id = p.id;
  w.feature_id = "main";
  // Two guard bytes make a two-byte window. At UINT64_MAX it would run past the last address, and
  // in the other case a two-byte field at offset 1 ends at 3, beyond the window.
  w.expected = {0, 0};
  if (g_emit_broken) {
    w.address = UINT64_MAX;
    w.replace = {1, 1};
  } else {
    w.address = 0x100;
    w.fields = {{1, {1, 1}}};
  }
  writes.push_back(w);
  // Reporting success leaves the refusal to the checks made on the emitted writes, not to a
  // failure of the resolver itself.
  return true;
}

const bool g_resolver = mod_register_builtin_resolver("test.broken", broken_writes);

}  // namespace

TEST(ModResolve, MalformedBuiltinWritesAreRefused) {
  ASSERT_TRUE(g_resolver);
  for (bool wraps : {true, false}) {
    // The flag has to be set before resolve, since the resolver reads it when called. The same
    // message is expected for both kinds of bad write.
    g_emit_broken = wraps;
    Store s;
    ModPackage p = package("p");
    p.resolver = "builtin:test.broken";
    s.add(p);
    EXPECT_EQ(s.resolve().errors, (std::vector<std::string>{"p/main: resolver emitted invalid write"}));
  }
}
