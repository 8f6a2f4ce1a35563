// The built-in enhancement plugins: each, activated by a plan that enables it, hands its
// feature's options (or their defaults, for absent or malformed values) to the owner of
// the setting; and the internal-resolution request's bounds.
#include <gtest/gtest.h>

#include <filesystem>

#include "runtime/content/gpu_hd_textures.h"
#include "runtime/core/machine.h"
#include "runtime/core/memory.h"
#include "runtime/core/mod_memory.h"
#include "runtime/devices/device_set.h"
#include "runtime/frontend/register_builtin_plugins.h"
#include "runtime/frontend/settings_entry.h"
#include "runtime/mods/mod_hooks.h"
#include "runtime/mods/mod_live_options.h"
#include "runtime/mods/mod_plugin_requests.h"
#include "runtime/mods/mod_plugins.h"
#include "runtime/mods/mod_runtime_state.h"
#include "runtime/widescreen/pgxp.h"
#include "runtime/widescreen/ws_view.h"
#include "tests/support/test_support.h"

using namespace PSXVarnV4;

namespace {

// One row ties a plugin id to the package and feature that own its options. The fixture reads the
// rows three ways: to fill the plan, to address an option by package and feature, and to find the
// package a resource belongs to.
struct Builtin {
  const char *plugin, *package, *feature;
};
const Builtin kBuiltins[] = {
    {"psx.fast-loading", "psx.enhancement.fast-loading", "fast-loading"},
    {"psx.cd-speed", "psx.enhancement.cd-speed", "cd-speed"},
    {"psx.pgxp", "psx.enhancement.pgxp", "pgxp"},
    {"psx.bezel", "psx.enhancement.bezel", "bezel"},
    {"psx.8mb-ram", "psx.enhancement.8mb-ram", "8mb-ram"},
    {"psx.hd-textures", "psx.enhancement.hd-textures", "hd-textures"},
};

// Agrees to whatever option change it is asked about, so malformed values such as "8x" get past
// the live setter and reach the plugin's own parsing.
int accept(const char *, const char *) { return 1; }

class BuiltinPlugins : public ::testing::Test {
 protected:
  TempDir dir;
  void SetUp() override {
    psx_register_builtin_speed_plugins();  // kept from the static constructors' run
    psx_register_builtin_pgxp_plugin();
    psx_register_builtin_bezel_plugin();
    psx_register_builtin_ram_plugins();
    psx_register_builtin_hd_textures_plugin();
    ASSERT_TRUE(mod_plugin_registered("psx.hd-textures"));
    // A reference to the process-wide state, not a copy: what is set here outlives the test unless
    // TearDown puts it back.
    RuntimeMods &s = mod_runtime_state();
    s.initialized = true;
    s.plan = ModResolution();
    s.plan.ok = true;
    for (const Builtin &b : kBuiltins) {
      s.plan.plugins.push_back({b.plugin, b.package, b.feature});
      psx_mod_register_option_changed_plugin(b.plugin, accept);  // so a test may set options live
    }
    mod_reset_live_options();
    // -1 stands for "no mod request" in these three settings, so a value still at -1 after
    // activation shows that the plugin asked for nothing or was refused.
    settings_entry_set_mod_disc_instant_rate(-1);
    settings_entry_set_mod_disc_speed_divisor(-1);
    settings_entry_set_mod_load_wall_multiplier(-1);
  }
  void TearDown() override {
    // An empty list switches the active plugins off; this comes first, while the plan that
    // describes them is still in place.
    mod_runtime_activate_plugins({});
    mod_reset_live_options();
    mod_runtime_state().plan = ModResolution();
    mod_runtime_state().initialized = false;
    psx_ram_reset_size_request();
    gpu_hd_textures_shutdown();
  }
  // Activates `plugin` with these option values of its feature.
  void activate(const char *plugin, const std::vector<std::pair<const char *, const char *>> &options) {
    // Clears what an earlier activation in the same test set, so options left out of the list fall
    // back to their defaults.
    mod_reset_live_options();
    for (const Builtin &b : kBuiltins) {
      if (std::string(b.plugin) != plugin) continue;
      // A failed ASSERT leaves this helper but not the calling test, and the plugin is then not
      // activated. A plugin id missing from the table sets no options.
      for (const auto &[option, value] : options)
        ASSERT_EQ(psx_mod_set_option_live(b.package, b.feature, option, value), 1);
    }
    mod_runtime_activate_plugins({plugin});
  }
  // Adds a selected file or folder to the plan. Call it before activate(), which is when the
  // plugin looks for it; the entry stays in the plan until TearDown.
  void resource(const char *feature, const char *id, const std::string &path) {
    ModResolution::Resource r;
    for (const Builtin &b : kBuiltins)
      if (std::string(b.feature) == feature) r.package_id = b.package;
    r.feature_id = feature;
    r.id = id;
    r.path = path;
    mod_runtime_state().plan.resources.push_back(r);
  }
};

}  // namespace

TEST_F(BuiltinPlugins, SpeedPluginsRequestTheirMultipliers) {
  // The expected columns use -1 for "no request". Just the exact text "true" switches a flag on,
  // so "True" leaves the default multiplier 4. Uncapped wins over a given multiplier and is passed
  // as 0. "8x", "0" and "-3" fall back to 4, whereas 1500 parses and is turned down later, leaving
  // -1. Instant reads are divisor 0 with a budget, 32 unless given.
  const struct {
    const char *plugin;
    std::vector<std::pair<const char *, const char *>> options;
    int32_t multiplier, divisor, budget;
  } cases[] = {
      {"psx.fast-loading", {}, 4, -1, -1},
      {"psx.fast-loading", {{"uncapped", "True"}}, 4, -1, -1},
      {"psx.fast-loading", {{"uncapped", "true"}, {"multiplier", "16"}}, 0, -1, -1},
      {"psx.fast-loading", {{"multiplier", "8x"}}, 4, -1, -1},
      {"psx.fast-loading", {{"multiplier", "0"}}, 4, -1, -1},
      {"psx.fast-loading", {{"multiplier", "-3"}}, 4, -1, -1},
      {"psx.fast-loading", {{"multiplier", "16"}}, 16, -1, -1},
      {"psx.fast-loading", {{"multiplier", "1500"}}, -1, -1, -1},  // refused by the receiver
      {"psx.cd-speed", {}, -1, 4, -1},
      {"psx.cd-speed", {{"instant", "true"}}, -1, 0, 32},
      {"psx.cd-speed", {{"instant", "true"}, {"instant_budget", "8"}}, -1, 0, 8},
      {"psx.cd-speed", {{"multiplier", "2"}}, -1, 2, -1},
  };
  for (const auto &c : cases) {
    // Needed per row: the row before 1500 leaves 16 behind, which would otherwise be read back in
    // place of -1.
    settings_entry_set_mod_disc_instant_rate(-1);
    settings_entry_set_mod_disc_speed_divisor(-1);
    settings_entry_set_mod_load_wall_multiplier(-1);
    activate(c.plugin, c.options);
    // The row's index, by pointer difference; this works because c is a reference into the array,
    // not a copy.
    const std::string what = std::string(c.plugin) + " case " + std::to_string(&c - cases);
    EXPECT_EQ(settings_entry_mod_load_wall_multiplier(), c.multiplier) << what;
    EXPECT_EQ(settings_entry_mod_disc_speed_divisor(), c.divisor) << what;
    EXPECT_EQ(settings_entry_mod_disc_instant_rate(), c.budget) << what;
  }
}

TEST_F(BuiltinPlugins, PrecisionGeometryRamAndBezel) {
  // Starting at -1 makes the zeros below proof that the call wrote both values.
  int cpu = -1, culling = -1;
  activate("psx.pgxp", {});
  EXPECT_EQ(pgxp_mod_request_take(&cpu, &culling), 1);
  EXPECT_EQ(cpu, 0);
  EXPECT_EQ(culling, 0);
  // "yes" is not "true", so culling stays 0 while cpu_mode becomes 1.
  activate("psx.pgxp", {{"cpu_mode", "true"}, {"culling", "yes"}});
  EXPECT_EQ(pgxp_mod_request_take(&cpu, &culling), 1);
  EXPECT_EQ(cpu, 1);
  EXPECT_EQ(culling, 0);

  psx_ram_reset_size_request();
  activate("psx.8mb-ram", {});
  // 0x800000 is 8 MiB; once the request is reset, the same call answers the console's 2 MiB,
  // 0x200000.
  EXPECT_EQ(psx_ram_apply_size_request(), 0x800000u);
  psx_ram_reset_size_request();
  EXPECT_EQ(psx_ram_apply_size_request(), 0x200000u);

  // A marker value: without an image the plugin must print its notice and leave the path as it
  // was.
  settings_entry_set_bezel_path("before");
  testing::internal::CaptureStdout();
  activate("psx.bezel", {});
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "psxvarn: bezel artwork enabled with no image selected\n");
  EXPECT_EQ(settings_entry_bezel_path(), "before");
  resource("bezel", "artwork", dir.file("frame.png"));
  activate("psx.bezel", {});
  EXPECT_EQ(settings_entry_bezel_path(), dir.file("frame.png"));
}

TEST_F(BuiltinPlugins, HdTexturesUseThePackFolderWithReplacementsOn) {
  std::filesystem::create_directories(dir.file("pack/replacements"));
  testing::internal::CaptureStderr();
  activate("psx.hd-textures", {});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "psxvarn: HD textures require a selected pack folder\n");
  resource("hd-textures", "pack", dir.file("pack"));
  testing::internal::CaptureStdout();
  activate("psx.hd-textures", {});
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("psxvarn: HD textures: " + dir.file("pack") + " (replacements on, dumping off)\n"),
            std::string::npos)
      << out;
  GpuHdTextureDiag diag{};
  gpu_hd_textures_get_diag(&diag);
  // Must stop the test here, since building a std::string from a null pointer is undefined.
  ASSERT_NE(diag.root, nullptr);
  EXPECT_EQ(std::string(diag.root), dir.file("pack"));
  EXPECT_EQ(diag.replacements, 1);
  EXPECT_EQ(diag.dump, 0);
}

// The sample game's skyline: activated, its records go into the GPU-DMA arena, which
// becomes the widescreen host arena; each entry of the scene function links every record
// once into the ordering table's hills slot, also when the function runs again over the
// same table (a second link would make the walk a cycle). Off again, no arena is left.
TEST_F(BuiltinPlugins, TheSkylineLinksItsRecordsOnceAtTheHillsDepth) {
  // The skyline is not in the fixture's table, so it is registered and added to the plan by hand.
  psx_register_builtin_skyline_plugin();
  mod_runtime_state().plan.plugins.push_back({"pellacort.skyline", "pellacort-skyline", "skyline"});
  psx_mod_memory_reset();
  mod_runtime_activate_plugins({"pellacort.skyline"});
  ASSERT_EQ(ws_bg2d_host_arena(), 1);
  // A 256-entry table as the game's DMA clear leaves it, its top in the clear channel.
  psx_device_set_install();
  constexpr uint32_t kOt = 0x80100000, kTop = kOt + 4 * 255, kScene = 0x80011100;  // geometry_draw_cube
  // Entry k holds the 24-bit address of entry k - 1, and entry 0 the end mark 0xFFFFFF. Entry 5,
  // for example, holds 0x100010.
  for (uint32_t k = 0; k < 256; k++) psx_write_word(kOt + 4 * k, k ? (kOt + 4 * (k - 1)) & 0xFFFFFF : 0xFFFFFF);
  psx_write_word(0x1F8010E0, kTop & 0xFFFFFF);
  CPUState cpu{};
  cpu.gpr[31] = 0x80012000;
  EXPECT_EQ(psx_mod_function_entry(&cpu, kScene), 0) << "the game's function runs on";
  EXPECT_EQ(psx_mod_function_entry(&cpu, kScene), 0);
  std::vector<uint32_t> walk;
  // Follows the links from the top entry; the limit of 1000 ends the loop if a record linked twice
  // has made a cycle.
  for (uint32_t at = kTop & 0xFFFFFF; at != 0xFFFFFF && walk.size() < 1000;
       at = psx_read_word(0x80000000u | at) & 0xFFFFFF)
    walk.push_back(at);
  ASSERT_LT(walk.size(), 1000u) << "the walk ends";
  std::vector<uint32_t> records;
  size_t first = 0;
  for (size_t i = 0; i < walk.size(); i++) {
    // Table entries lie below the arena's base, so the address alone tells them from records.
    if (walk[i] < PSX_MOD_GPU_DMA_BASE) continue;
    if (records.empty()) first = i;
    records.push_back(walk[i]);
    EXPECT_EQ(psx_read_word(0x80000000u | walk[i]) >> 24, 3u) << "a 3-word packet";
    // The packet is a tag and three words, 16 bytes, so this marker at byte 28 lies beyond what
    // the GPU is sent.
    EXPECT_EQ(psx_read_word(0x80000000u | (walk[i] + 28)), kWsHostRecordMagic);
  }
  ASSERT_GE(records.size(), 12u);
  EXPECT_EQ(walk.size(), 256 + records.size()) << "each record once";
  // The walk runs downwards from entry 255, so entry 253 is at index 2 and the records start at
  // index 3. With 12 records, entry 252 would follow at index 15, which also shows that they are
  // contiguous.
  EXPECT_EQ(walk[first - 1], (kOt + 4 * 253) & 0xFFFFFF) << "after the hills' entry";
  EXPECT_EQ(walk[first + records.size()], (kOt + 4 * 252) & 0xFFFFFF);
  mod_runtime_activate_plugins({});
  ws_view_set_mod_arena(0, 0);  // as the session's set-up does
  EXPECT_EQ(ws_bg2d_host_arena(), 0);
  // Takes the earlier records out of the chain, so an unchanged word after the next entry means
  // nothing was linked.
  psx_write_word(kOt + 4 * 253, (kOt + 4 * 252) & 0xFFFFFF);
  EXPECT_EQ(psx_mod_function_entry(&cpu, kScene), 0);
  EXPECT_EQ(psx_read_word(kOt + 4 * 253), (kOt + 4 * 252) & 0xFFFFFF) << "nothing linked when off";
  psx_mod_memory_reset();
}

TEST(InternalResolutionRequest, Bounds) {
  const struct {
    unsigned lines;
    int result, kept;
  } cases[] = {{119, 0, 480}, {8193, 0, 480}, {120, 1, 120}, {8192, 1, 8192}, {0, 1, 0}};
  for (const auto &c : cases) {
    // A known value before each case: 119 is refused and leaves 480, while 0 is accepted and
    // replaces it.
    ASSERT_EQ(psx_mod_set_internal_resolution(480), 1);
    EXPECT_EQ(psx_mod_set_internal_resolution(c.lines), c.result) << c.lines;
    EXPECT_EQ(psx_mod_internal_resolution_request(), c.kept) << c.lines;
  }
  psx_mod_internal_resolution_reset();
  EXPECT_EQ(psx_mod_internal_resolution_request(), 0);
  // A null plugin id is refused with 0, even with a valid callback.
  EXPECT_EQ(psx_mod_register_activation_plugin(nullptr, [] {}), 0);
}
