// Feature resources: the path rules (the user's choice, the manifest default only when it
// stays inside the package folder, the generated default), the edits that set paths and
// defaults, shared source bindings, and media preparation through a fake preparer,
// including cancellation and outputs it may not return.
#include <gtest/gtest.h>

#include <filesystem>

#include "runtime/mods/mod_media.h"
#include "tests/mods/mod_records_fixture.h"
#include "tests/support/disc_fixture.h"

namespace fs = std::filesystem;
using namespace PSXVarnV4;
using mod_records_test::Store;

namespace {

ModResource resource(const std::string &id, const std::string &format = "file", const std::string &default_path = "") {
  ModResource r;
  r.feature = "main";
  r.id = id;
  r.label = "Resource " + id;
  r.format = format;
  r.default_path = default_path;
  return r;
}

// A package rooted in a real folder holding data/inside.bin and a link to a file
// outside it.
struct PackageOnDisk {
  // The store holds the catalog that p points into, so p is usable only while this object lives
  // and its package entry stays in place.
  Store store;
  ModPackage *p = nullptr;
  PackageOnDisk() {
    const fs::path root = store.folder("pkg");
    fs::create_directories(root / "data");
    psx_test_write_file((root / "data/inside.bin").string(), "in");
    psx_test_write_file(store.folder("outside.bin"), "out");
    fs::create_symlink(store.folder("outside.bin"), root / "data/escape.bin");
    // A relative link target is looked up from the link's own folder, so this one reaches
    // data/inside.bin and stays within the package.
    fs::create_symlink("inside.bin", root / "data/alias.bin");
    ModPackage pkg = mod_records_test::package("pack");
    pkg.root = root;
    // One resource for each outcome of the default rule: a plain file, a link leading out, a link
    // staying inside, a missing file, a folder where a file is wanted, and no default at all.
    pkg.resources = {resource("inside", "file", "data/inside.bin"), resource("escape", "file", "data/escape.bin"),
                     resource("alias", "file", "data/alias.bin"),   resource("missing", "file", "data/none.bin"),
                     resource("dirasfile", "file", "data"),        resource("nodefault", "folder")};
    p = &store.add(pkg);
    // Indexing inserts an empty selection, so the package has a record in which the user has
    // chosen nothing.
    store.manager.selections["pack"];
  }
};

}  // namespace

// A declared default that fails its check yields an empty path. The generated path is used only
// when the manifest declares no default, so a bad manifest entry is not hidden by a fallback.
TEST(ModResources, PathRules) {
  PackageOnDisk d;
  const fs::path generated = "/generated";
  const ModSelection none;
  struct Case {
    const char *resource;
    fs::path expected;
  } cases[] = {
      {"inside", d.p->root / "data/inside.bin"},
      {"alias", d.p->root / "data/alias.bin"},  // a link that stays inside: not its target
      {"escape", {}},                           // a link out of the package: nothing, not the fallback
      {"missing", {}},
      {"dirasfile", {}},
      {"nodefault", generated},
  };
  for (const Case &c : cases)
    EXPECT_EQ(effective_resource_path(*d.p, none, "main", c.resource, generated), c.expected) << c.resource;
  // The user's choice wins, unchecked; a legacy or undeclared feature has no resources.
  ModSelection chosen;
  // This path is relative and names nothing the test created, yet it comes back as given, even for
  // the resource whose own default is refused.
  chosen.features["main"].resources["escape"] = "relative/choice.bin";
  EXPECT_EQ(effective_resource_path(*d.p, chosen, "main", "escape", generated), fs::path("relative/choice.bin"));
  EXPECT_TRUE(effective_resource_path(*d.p, none, "nope", "inside", generated).empty());
  // The legacy flag is set on a copy, leaving the catalog's package as it was.
  ModPackage legacy = *d.p;
  legacy.features[0].legacy = true;
  EXPECT_TRUE(effective_resource_path(legacy, none, "main", "nodefault", generated).empty());
}

TEST(ModResources, SetPathChecksKindAndStoresUnchanged) {
  PackageOnDisk d;
  ModPackageManager &m = d.store.manager;
  const std::string file = (d.p->root / "data/inside.bin").string(), folder = (d.p->root / "data").string();
  struct Case {
    const char *resource;
    std::string path;
    const char *error;
  } cases[] = {
      {"unknown", file, "unknown feature resource"},
      {"inside", "", "resource path is empty"},
      {"inside", folder, "selected resource path is not a file"},
      {"nodefault", file, "selected resource path is not a directory"},
      {"nodefault", d.store.folder("absent"), "selected resource path is not a directory"},
  };
  // Every refusal must return false and give its own reason. A folder that does not exist gets the
  // same message as a file offered in place of a folder.
  for (const Case &c : cases) {
    std::string error;
    EXPECT_FALSE(m.set_feature_resource_path("pack", "main", c.resource, c.path, &error)) << c.resource;
    EXPECT_EQ(error, c.error) << c.resource;
  }
  std::string error;
  ASSERT_TRUE(m.set_feature_resource_path("pack", "main", "nodefault", folder, &error)) << error;
  EXPECT_EQ(m.selections["pack"].features["main"].resources["nodefault"], folder);
  // Choosing a path must not count as the user switching the feature on or off, so its enabled
  // state still comes from the default.
  EXPECT_FALSE(m.selections["pack"].features["main"].explicitly_set);
  EXPECT_EQ(m.feature_resource_path("pack", "main", "nodefault"), fs::path(folder));
}

TEST(ModResources, GeneratedDefaultsStayUnderTheModsRoot) {
  PackageOnDisk d;
  ModPackageManager &m = d.store.manager;
  struct Case {
    const char *path;
    const char *error;
  } cases[] = {
      {"texture-packs/../other", "generated resource default must stay relative to mods root"},
      {"texture-packs/./x", "generated resource default must stay relative to mods root"},
      {"/etc", "invalid generated resource default"},
      {"C:/games", "invalid generated resource default"},
      {"", "invalid generated resource default"},
  };
  // The first path would normalize to "other", still under the mods root, but is refused because
  // dot components are not accepted at all. "C:/games" is refused too, although POSIX path rules
  // would treat it as relative.
  for (const Case &c : cases) {
    std::string error;
    EXPECT_FALSE(m.set_generated_feature_resource_default("pack", "main", "nodefault", c.path, &error)) << c.path;
    EXPECT_EQ(error, c.error) << c.path;
  }
  std::string error;
  ASSERT_TRUE(m.set_generated_feature_resource_default("pack", "main", "nodefault", "texture-packs/pellacort", &error));
  // The default is given relative to the mods root and read back as an absolute path under it.
  const fs::path expected = fs::absolute(m.root / "texture-packs/pellacort");
  EXPECT_EQ(m.generated_resource_default("pack", "main", "nodefault"), expected);
  EXPECT_EQ(m.feature_resource_path("pack", "main", "nodefault"), expected);
  // A manifest default that leaves the package is not replaced by the generated one.
  ASSERT_TRUE(m.set_generated_feature_resource_default("pack", "main", "escape", "elsewhere", &error));
  // The generated default was accepted for this resource, but its manifest default still decides,
  // and that one leads out of the package.
  EXPECT_TRUE(m.feature_resource_path("pack", "main", "escape").empty());
  // Setting the root drops the generated defaults even when the folder is the same, so they have
  // to be registered again after this call.
  m.set_root(m.root);
  EXPECT_TRUE(m.generated_resource_default("pack", "main", "nodefault").empty());
}

TEST(ModResources, SharedSourcesBindAcrossPackages) {
  Store s;
  ModPackage a = mod_records_test::package("a"), b = mod_records_test::package("b");
  ModResource disc = resource("disc", "psx-disc");
  // The resources have different ids in different packages; the common shared_source name alone
  // ties them together.
  disc.shared_source = "donor";
  a.resources = {disc};
  disc.id = "other-disc";
  b.resources = {disc};
  s.add(a);
  s.add(b);
  const std::string file = s.folder("donor.bin");
  psx_test_write_file(file, "x");
  // Another package's own stored path for the same source stands until a binding exists.
  s.manager.selections["a"];
  // The selection of a holds no path, so the lookup borrows the one b stored for the same source.
  // No such file was created, so the borrowed path is not checked for existence.
  s.manager.selections["b"].features["main"].resources["other-disc"] = "/stored/by-b.bin";
  EXPECT_EQ(s.manager.feature_resource_path("a", "main", "disc"), fs::path("/stored/by-b.bin"));
  std::string error;
  ASSERT_TRUE(s.manager.set_feature_resource_path("a", "main", "disc", file, &error)) << error;
  // Setting a shared resource writes the binding under the source name and leaves the selection of
  // a without feature entries.
  EXPECT_EQ(s.manager.source_bindings["donor"], fs::path(file));
  EXPECT_TRUE(s.manager.selections["a"].features.empty());
  // Once the binding exists it takes precedence over the path b had stored itself, so both
  // packages now see the same file.
  EXPECT_EQ(s.manager.feature_resource_path("b", "main", "other-disc"), fs::path(file));
}

namespace {

// A preparer package: one required input and two verified outputs.
ModPackage prepared_package(const std::string &preparer) {
  ModPackage p = mod_records_test::package("prep");
  p.prepare = preparer;
  ModResource in = resource("source");
  // The user has to supply this one, and a preparer may not return it as an output.
  in.input_only = in.required = true;
  ModResource out = resource("converted");
  out.required = true;
  // Carrying a digest and a size is what lets converted be returned as an output; loose has
  // neither and is refused.
  out.sha256 = std::string(64, 'a');
  out.size = 1;
  ModResource unverified = resource("loose");
  p.resources = {in, out, unverified};
  return p;
}

struct Call {
  fs::path input;
  std::string feature;
};
// The fake preparer logs its calls in g_prepared and returns whatever g_outputs holds. Both are
// globals shared between tests, so each test must set or clear them before relying on them.
std::vector<Call> g_prepared;
std::map<std::string, fs::path> g_outputs;

// An empty g_outputs makes the preparer fail with its own message. Using at() means a missing
// "source" input throws instead of being recorded as an empty path.
bool fake_prepare(const ModPrepareContext &c, std::map<std::string, fs::path> &outputs, std::string &error) {
  g_prepared.push_back({c.inputs.at("source"), c.feature_id});
  outputs = g_outputs;
  if (outputs.empty()) error = "nothing converted";
  return !outputs.empty();
}

const bool g_registered = mod_register_media_preparer("test.fake", fake_prepare, nullptr);

}  // namespace

TEST(ModResources, PreparerRegistryRefusesBadIdsAndRepeats) {
  EXPECT_TRUE(g_registered);
  // The first registration of an id stands: even the same function is refused a second time. An id
  // with capitals and a space, and a null function, are refused as well.
  EXPECT_FALSE(mod_register_media_preparer("test.fake", fake_prepare, nullptr));
  EXPECT_FALSE(mod_register_media_preparer("Bad Id", fake_prepare, nullptr));
  EXPECT_FALSE(mod_register_media_preparer("test.empty", nullptr, nullptr));
}

TEST(ModResources, PreparationStoresOutputsOrLeavesSelectionsAlone) {
  Store s;
  s.add(prepared_package("test.fake"));
  s.manager.selections["prep"];
  const std::string input = s.folder("input.bin");
  psx_test_write_file(input, "raw");
  std::vector<std::string> progress;
  // Returning true lets the preparation continue. Each report is expected to pass -1 as its
  // fraction, and only the messages are collected.
  auto report = [&](float fraction, const std::string &message) {
    EXPECT_EQ(fraction, -1.0f);
    progress.push_back(message);
    return true;
  };
  std::string error;
  // The required input has no path yet: refused before the preparer runs.
  g_prepared.clear();
  EXPECT_FALSE(s.manager.prepare_resources("pellacort", "disc.bin", "imports", &error, false, report));
  // The error names the resource by its label, "Resource source", not by its id.
  EXPECT_EQ(error, "Package prep: select Resource source");
  EXPECT_TRUE(g_prepared.empty());

  ASSERT_TRUE(s.manager.set_feature_resource_path("prep", "main", "source", input, &error)) << error;
  // Copied after the input path is set, so the comparison in the loop also shows that this path
  // survives each failed run.
  const auto before = s.manager.selections;
  struct Case {
    std::map<std::string, fs::path> outputs;
    // The failures are, in turn: the preparer itself fails, a declared output has no digest, an
    // input is returned as an output, and an id is not declared.
    const char *error;
  } failures[] = {
      {{}, "Package prep: nothing converted"},
      {{{"loose", "/out/loose"}}, "preparer returned an undeclared or unverified output"},
      {{{"source", "/out/source"}}, "preparer returned an undeclared or unverified output"},
      {{{"elsewhere", "/out/x"}}, "preparer returned an undeclared or unverified output"},
  };
  for (const Case &c : failures) {
    g_outputs = c.outputs;
    EXPECT_FALSE(s.manager.prepare_resources("pellacort", "disc.bin", "imports", &error, false, report));
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(s.manager.selections.at("prep").features.at("main").resources, before.at("prep").features.at("main").resources);
  }
  g_outputs = {{"converted", "/out/converted.bin"}};
  // The failed runs above also reported progress and called the preparer, so both logs are emptied
  // before the counts are checked.
  progress.clear();
  g_prepared.clear();
  ASSERT_TRUE(s.manager.prepare_resources("pellacort", "disc.bin", "imports", &error, false, report)) << error;
  ASSERT_EQ(g_prepared.size(), 1u);
  EXPECT_EQ(g_prepared[0].input, fs::path(input));
  // The callback runs once before the preparer and once after it, which gives a caller two points
  // at which to stop.
  EXPECT_EQ(progress, (std::vector<std::string>{"Preparing Feature main", "Verifying prepared content"}));
  EXPECT_EQ(s.manager.selections["prep"].features["main"].resources["converted"], "/out/converted.bin");
  // Another game: the package is skipped.
  g_prepared.clear();
  // A package that does not target the game is no failure: the call succeeds without running the
  // preparer, and a null progress callback is accepted.
  EXPECT_TRUE(s.manager.prepare_resources("another", "disc.bin", "imports", &error, false, nullptr));
  EXPECT_TRUE(g_prepared.empty());
}

TEST(ModResources, ProgressCallbackCancels) {
  Store s;
  s.add(prepared_package("test.fake"));
  const std::string input = s.folder("input.bin");
  psx_test_write_file(input, "raw");
  std::string error;
  ASSERT_TRUE(s.manager.set_feature_resource_path("prep", "main", "source", input, &error)) << error;
  g_outputs = {{"converted", "/out/converted.bin"}};
  for (const char *stop : {"Preparing Feature main", "Verifying prepared content"}) {
    g_prepared.clear();
    // Returns false only at the chosen message, which cancels there. The comparison is between a
    // std::string and a C string, so it is by content.
    auto cancel_at = [&](float, const std::string &message) { return message != stop; };
    EXPECT_FALSE(s.manager.prepare_resources("pellacort", "disc.bin", "imports", &error, false, cancel_at)) << stop;
    EXPECT_EQ(error, "Preparation canceled.");
    // Stopping at the first message means the preparer is not called. Stopping at the second comes
    // after it has run once, and its output must still not reach the selection.
    EXPECT_EQ(g_prepared.size(), std::string(stop) == "Preparing Feature main" ? 0u : 1u);
    EXPECT_FALSE(s.manager.selections["prep"].features["main"].resources.count("converted"));
  }
}

TEST(ModResources, MissingPreparerFailsOnlyForEnabledTargetedFeatures) {
  Store s;
  // add returns a reference to the package held by the manager, so the later change to p affects
  // the next preparation directly.
  ModPackage &p = s.add(prepared_package("test.absent"));
  std::string error;
  EXPECT_FALSE(s.manager.prepare_resources("pellacort", "", "", &error, false, nullptr));
  // The required input has no path here either, yet the absent preparer is what gets reported, so
  // that check comes first.
  EXPECT_EQ(error, "Package prep: media preparer is not installed");
  EXPECT_TRUE(s.manager.prepare_resources("another", "", "", &error, false, nullptr));
  // With its only feature off, the package needs no preparation, and the absent preparer no longer
  // matters.
  p.features[0].default_enabled = false;
  EXPECT_TRUE(s.manager.prepare_resources("pellacort", "", "", &error, false, nullptr));
}
