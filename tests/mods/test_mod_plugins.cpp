// The plugin registry: which ids it takes, the first registration of a slot winning,
// the address rules of the hook lists, what counts as registered and listed, and a
// plan's activation (every session reset, then the enabled plugins' activation) deciding
// which plugins get the VBlank and state-load calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/mods/mod_media.h"
#include "runtime/mods/mod_plugins.h"

using namespace PSXVarnV4;

namespace {

// The callbacks write into this one log, so its order is the order of the calls. A test clears it
// just before the steps it checks. Registrations are not undone between tests, which is why the
// tests use plugin ids of their own.
std::vector<std::string> g_calls;

void reset_a() { g_calls.push_back("reset a"); }
void activate_a() { g_calls.push_back("activate a"); }
void vblank_a() { g_calls.push_back("vblank a"); }
void loaded_a() { g_calls.push_back("loaded a"); }
void reset_b() { g_calls.push_back("reset b"); }
void activate_b() { g_calls.push_back("activate b"); }
void vblank_b() { g_calls.push_back("vblank b"); }
// Fills a slot when its call is not what a test looks at; plan_calls leaves its entries out.
void other() { g_calls.push_back("other"); }

// Registered before the test program's main runs, as the built-in plugins are.
const int g_static_registration = psx_mod_register_vblank_plugin("test.static-early", other);
// Initializers of different source files run in no fixed order, so the registry must be ready to
// take a registration at any point before main.
const bool g_static_hook = mod_register_guest_function_plugin("test.static-hook", 0x8F000000, [](CPUState *, uint32_t) {});

// The calls of the plan tests' plugins, without those of the other tests'.
std::vector<std::string> plan_calls() {
  // Activation resets every registered session, including the one that test.first registers with
  // "other". Without this filter the exact sequences below would depend on which tests ran earlier
  // in the same process.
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
  // 96 characters is the longest id taken. Both strings are named variables because the table
  // keeps only their c_str() pointers.
  const std::string longest(96, 'x'), too_long(97, 'x');
  const Case cases[] = {
      {"test.id-rule_1", 1}, {"x", 1},          {longest.c_str(), 1}, {too_long.c_str(), 0}, {"", 0},
      {nullptr, 0},          {".test.lead", 0}, {"test.trail.", 0},   {"Test.upper", 0},     {"test id", 0},
      {"test/slash", 0}};
  // Dots are accepted inside an id but not at either end; capitals, spaces and slashes are
  // refused, and a null id is answered with 0 like an empty one.
  for (const Case &c : cases)
    EXPECT_EQ(psx_mod_register_activation_plugin(c.id, other), c.ok) << (c.id ? c.id : "(null)");
  EXPECT_EQ(psx_mod_register_activation_plugin("test.null-callback", nullptr), 0);
  // A refused callback must not leave an empty record behind, or the id would count as registered
  // without doing anything.
  EXPECT_FALSE(PSXVarnV4::mod_plugin_registered("test.null-callback"));
}

TEST(ModPlugins, FirstRegistrationOfASlotWins) {
  EXPECT_EQ(psx_mod_register_vblank_plugin("test.first", vblank_a), 1);
  // The slot is the pair of id and kind of callback. A second VBlank callback for the id is
  // refused, while the session reset below is a different slot and goes in.
  EXPECT_EQ(psx_mod_register_vblank_plugin("test.first", vblank_b), 0);
  EXPECT_EQ(psx_mod_register_session_reset_plugin("test.first", other), 1) << "another slot of the same id";
  g_calls.clear();
  // VBlank calls go only to plugins of the active plan, so test.first has to be activated before
  // its callback can be counted.
  mod_runtime_activate_plugins({"test.first"});
  mod_runtime_on_vblank();
  // Switches test.first off again, so that its VBlank callback does not run in later tests.
  mod_runtime_activate_plugins({});
  EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "vblank a"), 1);
  EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "vblank b"), 0);
}

TEST(ModPlugins, ActivationResetsEverySessionAndRunsOnlyTheEnabled) {
  // plan-a fills all four slots and plan-b all but the state-load one. That gap is what shows that
  // an enabled plugin without a callback is passed over.
  ASSERT_EQ(psx_mod_register_session_reset_plugin("test.plan-a", reset_a), 1);
  ASSERT_EQ(psx_mod_register_activation_plugin("test.plan-a", activate_a), 1);
  ASSERT_EQ(psx_mod_register_vblank_plugin("test.plan-a", vblank_a), 1);
  ASSERT_EQ(psx_mod_register_savestate_plugin("test.plan-a", loaded_a), 1);
  ASSERT_EQ(psx_mod_register_session_reset_plugin("test.plan-b", reset_b), 1);
  ASSERT_EQ(psx_mod_register_activation_plugin("test.plan-b", activate_b), 1);
  ASSERT_EQ(psx_mod_register_vblank_plugin("test.plan-b", vblank_b), 1);
  ASSERT_EQ(psx_mod_register_savestate_plugin("test.loads-only", other), 1);

  g_calls.clear();
  // An id nobody registered may stand in the plan: it causes no call and is missing from the
  // enabled ids.
  mod_runtime_activate_plugins({"test.plan-b", "test.not-registered"});
  mod_runtime_on_vblank();
  mod_runtime_state_loaded_plugins();
  // "reset a" appears although plan-a is not enabled, since a reset goes to every registered
  // session and clears what an earlier plan left. "loaded b" is missing because plan-b has no such
  // callback.
  EXPECT_EQ(plan_calls(), (std::vector<std::string>{"reset a", "reset b", "activate b", "vblank b"}));
  EXPECT_EQ(PSXVarnV4::mod_enabled_plugin_ids(), std::vector<std::string>{"test.plan-b"});

  g_calls.clear();
  mod_runtime_activate_plugins({"test.plan-a", "test.plan-b"});
  mod_runtime_on_vblank();
  mod_runtime_state_loaded_plugins();
  // The phases run one after the other over all plugins: both resets come before the first
  // activation, so no plugin's reset can undo what another one's activation has set up.
  EXPECT_EQ(plan_calls(), (std::vector<std::string>{"reset a", "reset b", "activate a", "activate b", "vblank a",
                                                    "vblank b", "loaded a"}));

  g_calls.clear();
  mod_runtime_activate_plugins({});
  mod_runtime_on_vblank();
  mod_runtime_state_loaded_plugins();
  EXPECT_EQ(plan_calls(), (std::vector<std::string>{"reset a", "reset b"})) << "switched off: only the resets";
  EXPECT_TRUE(PSXVarnV4::mod_enabled_plugin_ids().empty());

  // Being registered and being listed differ: every accepted callback makes the id registered, but
  // a state-load callback alone does not put it on the list.
  const std::vector<std::string> ids = PSXVarnV4::mod_registered_plugin_ids();
  EXPECT_TRUE(has(ids, "test.plan-a") && has(ids, "test.plan-b"));
  EXPECT_FALSE(has(ids, "test.loads-only")) << "a state-load callback alone is not listed";
  EXPECT_TRUE(PSXVarnV4::mod_plugin_registered("test.loads-only"));
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
}

}  // namespace

namespace {

// These four only fill hook slots and are never run here. entry_a and entry_b differ so that a
// refusal for a taken address is also tested with another function.
void entry_a(CPUState *, uint32_t) {}
void entry_b(CPUState *, uint32_t) {}
int filter_a(CPUState *, uint32_t) { return 1; }
uint32_t redirect(const CPUState *, uint32_t, uint32_t, uint32_t address) { return address; }

TEST(ModPlugins, RegistrationBeforeMainIsKept) {
  EXPECT_TRUE(g_static_hook);
  EXPECT_TRUE(mod_plugin_registered("test.static-early"));
  ASSERT_EQ(mod_guest_functions("test.static-hook").size(), 1u);
  // The segment bits are dropped: 0x8F000000 and 0x1FFFFFFF gives 0x0F000000.
  EXPECT_EQ(mod_guest_functions("test.static-hook")[0].address, 0x0F000000u) << "kept under its physical address";
  EXPECT_TRUE(has(mod_registered_plugin_ids(), "test.static-hook"));
}

TEST(ModPlugins, FunctionHooksAreOnePerPhysicalAddressAndPlugin) {
  // Entry and filter hooks share one slot per plugin and physical address. 0x80012340, 0x00012340
  // and 0xA0012340 all come down to 0x00012340, so the first takes the slot and the next two are
  // refused whatever their kind.
  EXPECT_TRUE(mod_register_function_entry_plugin("test.fn-a", 0x80012340, entry_a));
  EXPECT_FALSE(mod_register_function_filter_plugin("test.fn-a", 0x00012340, filter_a)) << "KUSEG alias of the same";
  EXPECT_FALSE(mod_register_function_entry_plugin("test.fn-a", 0xA0012340, entry_b)) << "KSEG1 alias of the same";
  EXPECT_TRUE(mod_register_function_filter_plugin("test.fn-b", 0x00012340, filter_a)) << "another plugin";
  EXPECT_TRUE(mod_register_function_filter_plugin("test.fn-a", 0x80012344, filter_a));
  EXPECT_FALSE(mod_register_function_entry_plugin("test.fn-a", 0, entry_a)) << "address 0";
  EXPECT_FALSE(mod_register_function_entry_plugin("test.fn-a", 0x80012348, nullptr));
  EXPECT_FALSE(mod_register_function_entry_plugin("Bad", 0x80012348, entry_a));
  const std::vector<ModFunctionEntryHook> hooks = mod_function_entry_hooks("test.fn-a");
  // Two are left of all the attempts for test.fn-a: the entry at 0x80012340 and the filter at
  // 0x80012344. The filter of test.fn-b at the same place is not mixed in.
  ASSERT_EQ(hooks.size(), 2u);
  // The physical address only decides whether a slot is taken; the hook keeps its address with the
  // segment. Code comparing hook addresses has to allow for that.
  EXPECT_EQ(hooks[0].address, 0x80012340u) << "the address as given";
  EXPECT_TRUE(hooks[0].entry && !hooks[0].filter);
  EXPECT_TRUE(!hooks[1].entry && hooks[1].filter);
  EXPECT_TRUE(mod_function_entry_hooks("test.unknown").empty());
  EXPECT_FALSE(mod_plugin_registered("test.unknown")) << "a query creates no record";
}

TEST(ModPlugins, GuestFunctionsLiveWhereTheConsoleHasNoMemory) {
  struct Case {
    uint32_t address;
    bool ok;
  };
  // The rows run in order against one registry, so the last is refused only because the first took
  // its address. Accepted addresses lie physically from 0x0F000000 to 0x0FFFFFFC: 0x8EFFFFFC is
  // one word below, 0x9F000000 is above, and 0x8F000302 is not on a word boundary.
  const Case cases[] = {{0x8F000100, true},  {0xAF000200, true},  {0x0FFFFFFC, true},  {0x8EFFFFFC, false},
                        {0x9F000000, false}, {0xCF000000, false}, {0x8F000302, false}, {0x8F000100, false}};
  for (const Case &c : cases)
    EXPECT_EQ(mod_register_guest_function_plugin("test.guest", c.address, entry_a), c.ok) << std::hex << c.address;
  // Stricter than the function hooks above: 0xAF000100 is physically 0x0F000100, which test.guest
  // holds, and here an address belongs to one plugin only.
  EXPECT_FALSE(mod_register_guest_function_plugin("test.guest-other", 0xAF000100, entry_a))
      << "another plugin at the same physical address";
  EXPECT_EQ(mod_guest_functions("test.guest").size(), 3u);
}

TEST(ModPlugins, InstructionAndMemoryAddressHooks) {
  // The top six bits of a MIPS instruction are its opcode: 0x23 for lw and 0x2B for sw, while the
  // last two words have 0x27 and 0x2C, which are neither loads nor stores on the console's CPU. A
  // memory address hook given such a word is refused.
  const uint32_t lw = 0x8C820004, sw = 0xAC820004, op27 = 0x9C820004, op2c = 0xB0820004;
  // The bound is on the physical address: 0x807FFFFC is 0x007FFFFC, the last word below 8 MB.
  EXPECT_TRUE(mod_register_instruction_plugin("test.insn", 0x807FFFFC, 0, entry_a)) << "last word of main RAM";
  EXPECT_FALSE(mod_register_instruction_plugin("test.insn", 0x80800000, 0, entry_a)) << "past main RAM";
  EXPECT_FALSE(mod_register_instruction_plugin("test.insn", 0x80010002, 0, entry_a)) << "not a word";
  EXPECT_FALSE(mod_register_instruction_plugin("test.insn", 0xC0010000, 0, entry_a)) << "above KSEG1";
  EXPECT_FALSE(mod_register_memory_address_plugin("test.insn", 0x80010000, op27, redirect));
  EXPECT_FALSE(mod_register_memory_address_plugin("test.insn", 0x80010000, op2c, redirect));
  EXPECT_FALSE(mod_register_memory_address_plugin("Bad Id", 0x80010000, 0, redirect)) << "word checked first";
  // For memory address hooks a slot is the physical address together with the instruction word, so
  // lw and sw at 0x80010000 can both be hooked, while the KUSEG alias with the same word is
  // refused.
  EXPECT_TRUE(mod_register_memory_address_plugin("test.insn", 0x80010000, lw, redirect));
  EXPECT_FALSE(mod_register_memory_address_plugin("test.insn", 0x00010000, lw, redirect)) << "same address and word";
  EXPECT_TRUE(mod_register_memory_address_plugin("test.insn", 0x80010000, sw, redirect)) << "another word";
  // The order of registration matters: an instruction hook is refused where a memory hook already
  // holds the address and word, but a memory hook may follow an instruction hook, as at
  // 0x80010010.
  EXPECT_FALSE(mod_register_instruction_plugin("test.insn", 0x80010000, lw, entry_a)) << "after a memory hook";
  EXPECT_TRUE(mod_register_instruction_plugin("test.insn", 0x80010010, lw, entry_a));
  EXPECT_TRUE(mod_register_memory_address_plugin("test.insn", 0x80010010, lw, redirect)) << "the other order";
  const std::vector<ModInstructionHook> hooks = mod_instruction_hooks("test.insn");
  // Five were accepted: the last word of RAM, lw and sw at 0x80010000, and the pair at 0x80010010.
  // They come back in the order of registration.
  ASSERT_EQ(hooks.size(), 5u);
  // Unlike function entry hooks, these are kept under the physical address.
  EXPECT_EQ(hooks[0].address, 0x007FFFFCu);
  EXPECT_TRUE(hooks[1].memory_address && !hooks[1].instruction);
  // Instruction hooks alone make a registered plugin that is not listed.
  EXPECT_TRUE(mod_plugin_registered("test.insn"));
  EXPECT_FALSE(has(mod_registered_plugin_ids(), "test.insn"));
}

TEST(ModPlugins, InvokersCallOnlyWhatIsSet) {
  g_calls.clear();
  ASSERT_TRUE(mod_register_activation_plugin("test.invoke", activate_a));
  ASSERT_TRUE(mod_register_savestate_plugin("test.invoke", loaded_a));
  // The invokers go straight to the callback by id. test.invoke was never activated through a
  // plan, so being registered is enough here.
  mod_invoke_activation_plugin("test.invoke");
  mod_invoke_savestate_plugin("test.invoke");
  // An empty slot and an unknown id are both passed over without a call, and asking for the
  // unknown id creates no record.
  mod_invoke_vblank_plugin("test.invoke");
  mod_invoke_activation_plugin("test.invoke-unknown");
  EXPECT_EQ(g_calls, (std::vector<std::string>{"activate a", "loaded a"}));
  EXPECT_FALSE(mod_plugin_registered("test.invoke-unknown"));
}

TEST(ModPlugins, ResolversAndPreparersKeepTheFirst) {
  const ModBuiltinResolverFn resolver = [](const ModPackage &, const ModSelection &, const ModBuiltinResolverContext &,
                                           std::vector<ModResolution::Write> &, std::vector<std::string> &) {
    return true;
  };
  EXPECT_TRUE(mod_register_builtin_resolver("test.plugins-resolver", resolver));
  // The id alone decides: even the same function is refused a second time. The resolver is only
  // registered here, not run.
  EXPECT_FALSE(mod_register_builtin_resolver("test.plugins-resolver", resolver));
  EXPECT_FALSE(mod_register_builtin_resolver("test.empty-resolver", nullptr));
  const ModPrepareFn prepare = [](const ModPrepareContext &, std::map<std::string, std::filesystem::path> &,
                                  std::string &) { return true; };
  EXPECT_TRUE(mod_register_media_preparer("test.plugins-preparer", prepare, nullptr));
  // The second attempt brings an alternate that the first lacks, so a replaced or merged record
  // would show in the check below.
  EXPECT_FALSE(mod_register_media_preparer("test.plugins-preparer", prepare, prepare));
  EXPECT_FALSE(mod_find_media_preparer("test.plugins-preparer")->alternate) << "the first stays";
}

}  // namespace
