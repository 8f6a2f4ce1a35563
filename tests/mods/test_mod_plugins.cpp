// The built-in plugin registry: which ids it takes, the first registration of a slot
// winning, and a plan's activation (every session reset, then the enabled plugins'
// activation) deciding which plugins get the VBlank and state-load calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/mods/mod_plugins.h"

namespace {

std::vector<std::string> g_calls;

void reset_a() { g_calls.push_back("reset a"); }
void activate_a() { g_calls.push_back("activate a"); }
void vblank_a() { g_calls.push_back("vblank a"); }
void loaded_a() { g_calls.push_back("loaded a"); }
void reset_b() { g_calls.push_back("reset b"); }
void activate_b() { g_calls.push_back("activate b"); }
void vblank_b() { g_calls.push_back("vblank b"); }
void other() { g_calls.push_back("other"); }

// Registered before the test program's main runs, as the built-in plugins are.
const int g_static_registration = psx_mod_register_vblank_plugin("test.static-early", other);

// The calls of the plan tests' plugins, without those of the other tests'.
std::vector<std::string> plan_calls() {
  std::vector<std::string> out;
  for (const std::string &c : g_calls)
    if (c != "other") out.push_back(c);
  return out;
}

bool has(const std::vector<std::string> &ids, const std::string &id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

TEST(ModPlugins, IdsFollowTheNamingRule) {
  EXPECT_EQ(g_static_registration, 1);
  struct Case {
    const char *id;
    int ok;
  };
  const std::string longest(96, 'x'), too_long(97, 'x');
  const Case cases[] = {
      {"test.id-rule_1", 1}, {"x", 1},          {longest.c_str(), 1}, {too_long.c_str(), 0}, {"", 0},
      {nullptr, 0},          {".test.lead", 0}, {"test.trail.", 0},   {"Test.upper", 0},     {"test id", 0},
      {"test/slash", 0}};
  for (const Case &c : cases)
    EXPECT_EQ(psx_mod_register_activation_plugin(c.id, other), c.ok) << (c.id ? c.id : "(null)");
  EXPECT_EQ(psx_mod_register_activation_plugin("test.null-callback", nullptr), 0);
  EXPECT_FALSE(PSXVarnV4::mod_plugin_registered("test.null-callback"));
}

TEST(ModPlugins, FirstRegistrationOfASlotWins) {
  EXPECT_EQ(psx_mod_register_vblank_plugin("test.first", vblank_a), 1);
  EXPECT_EQ(psx_mod_register_vblank_plugin("test.first", vblank_b), 0);
  EXPECT_EQ(psx_mod_register_session_reset_plugin("test.first", other), 1) << "another slot of the same id";
  g_calls.clear();
  mod_runtime_activate_plugins({"test.first"});
  mod_runtime_vblank_plugins();
  mod_runtime_activate_plugins({});
  EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "vblank a"), 1);
  EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "vblank b"), 0);
}

TEST(ModPlugins, ActivationResetsEverySessionAndRunsOnlyTheEnabled) {
  ASSERT_EQ(psx_mod_register_session_reset_plugin("test.plan-a", reset_a), 1);
  ASSERT_EQ(psx_mod_register_activation_plugin("test.plan-a", activate_a), 1);
  ASSERT_EQ(psx_mod_register_vblank_plugin("test.plan-a", vblank_a), 1);
  ASSERT_EQ(psx_mod_register_savestate_plugin("test.plan-a", loaded_a), 1);
  ASSERT_EQ(psx_mod_register_session_reset_plugin("test.plan-b", reset_b), 1);
  ASSERT_EQ(psx_mod_register_activation_plugin("test.plan-b", activate_b), 1);
  ASSERT_EQ(psx_mod_register_vblank_plugin("test.plan-b", vblank_b), 1);
  ASSERT_EQ(psx_mod_register_savestate_plugin("test.loads-only", other), 1);

  g_calls.clear();
  mod_runtime_activate_plugins({"test.plan-b", "test.not-registered"});
  mod_runtime_vblank_plugins();
  mod_runtime_state_loaded_plugins();
  EXPECT_EQ(plan_calls(), (std::vector<std::string>{"reset a", "reset b", "activate b", "vblank b"}));
  EXPECT_EQ(PSXVarnV4::mod_enabled_plugin_ids(), std::vector<std::string>{"test.plan-b"});

  g_calls.clear();
  mod_runtime_activate_plugins({"test.plan-a", "test.plan-b"});
  mod_runtime_vblank_plugins();
  mod_runtime_state_loaded_plugins();
  EXPECT_EQ(plan_calls(), (std::vector<std::string>{"reset a", "reset b", "activate a", "activate b", "vblank a",
                                                    "vblank b", "loaded a"}));

  g_calls.clear();
  mod_runtime_activate_plugins({});
  mod_runtime_vblank_plugins();
  mod_runtime_state_loaded_plugins();
  EXPECT_EQ(plan_calls(), (std::vector<std::string>{"reset a", "reset b"})) << "switched off: only the resets";
  EXPECT_TRUE(PSXVarnV4::mod_enabled_plugin_ids().empty());

  const std::vector<std::string> ids = PSXVarnV4::mod_registered_plugin_ids();
  EXPECT_TRUE(has(ids, "test.plan-a") && has(ids, "test.plan-b"));
  EXPECT_FALSE(has(ids, "test.loads-only")) << "a state-load callback alone is not listed";
  EXPECT_TRUE(PSXVarnV4::mod_plugin_registered("test.loads-only"));
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
}

}  // namespace
