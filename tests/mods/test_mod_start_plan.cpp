// The plan the mod runtime resolves at game start: nothing is resolved while no feature
// is enabled, a texture-pack feature gets its generated folder under the mods root, and
// the resolved plan comes back with its fingerprint.
#include <gtest/gtest.h>

#include <filesystem>

#include "runtime/mods/mod_plugins.h"
#include "runtime/mods/mod_runtime.h"
#include "tests/mods/mod_store_fixture.h"

namespace fs = std::filesystem;
using namespace PSXVarnV4;

namespace {

void textures_on() {}
const int g_textures = psx_mod_register_activation_plugin("psx.hd-textures", textures_on);

}  // namespace

TEST(ModStartPlan, TexturePacksGetTheirFolderAndThePlanResolves) {
  ASSERT_EQ(g_textures, 1);
  mod_store_test::ModsRoot mods;
  mods.write("bundled", "hd", "1.0.0",
             "format_version = 7\nid = \"hd\"\nversion = \"1.0.0\"\nname = \"HD\"\n[[target]]\ngame_id = \"*\"\n" +
                 mod_store_test::feature("textures") +
                 "[[plugin]]\nfeature = \"textures\"\nid = \"psx.hd-textures\"\n"
                 "[[resource]]\nfeature = \"textures\"\nid = \"pack\"\nlabel = \"Pack\"\nformat = \"folder\"\n");
  mod_runtime_set_root(mods.root());
  EXPECT_TRUE(mod_runtime_resolve_start_plan("PLCT_000.01", "", "").packages.empty());
  EXPECT_FALSE(fs::exists(mods.root() + "/texture-packs"));

  std::string error;
  ASSERT_TRUE(mod_runtime_store().set_feature_enabled("hd", "textures", true, &error)) << error;
  const ModResolution plan = mod_runtime_resolve_start_plan("PLCT_000.01", "", "");
  ASSERT_TRUE(plan.ok) << plan.errors.front();
  const fs::path folder = fs::absolute(fs::path(mods.root()) / "texture-packs" / "PLCT_000.01");
  EXPECT_TRUE(fs::is_directory(folder));
  ASSERT_EQ(plan.resources.size(), 1u);
  EXPECT_EQ(plan.resources[0].path, folder);
  ASSERT_EQ(plan.plugins.size(), 1u);
  EXPECT_EQ(plan.fingerprint.size(), 64u);
  mod_runtime_set_root({});
}
