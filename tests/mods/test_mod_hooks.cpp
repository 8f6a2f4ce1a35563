// The committed plan in the running game: its RAM writes at the trigger behind their
// guards and again after a state load (a rejection at the trigger holding), plugin
// activation in plan order, function-entry hooks (order, finish and filter skips, the
// state a finish names), guest functions returning to ra, instruction and memory-address
// hooks gated by the word in memory, live option values rolled back when no plugin
// accepts them, and the restricted online mode in which only host-output plugins observe. The plan is set on the runtime record directly, over guest RAM.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "psx_cpu.h"
#include "runtime/core/hooks.h"
#include "runtime/core/memory.h"
#include "runtime/mods/host_launch_timing.h"
#include "runtime/mods/mod_hooks.h"
#include "runtime/mods/mod_live_options.h"
#include "runtime/mods/mod_plugins.h"
#include "runtime/mods/mod_runtime.h"
#include "runtime/mods/mod_runtime_state.h"
#include "runtime/support/psx_switch.h"

using namespace PSXVarnV4;

namespace {

// The three addresses lie in KSEG0, far enough apart that patched bytes never land on the hooked
// function. Tests also reach them through KSEG1 by or-ing in 0xA0000000: 0x80010000 becomes
// 0xA0010000, and both mask to physical 0x00010000.
constexpr uint32_t kTrigger = 0x80010000, kPatch = 0x80030000, kHooked = 0x80031000;
// Shared log that callbacks append to in the order they run. Tests compare it whole, so a missing,
// extra or reordered call shows; entries pile up until SetUp or a test clears it.
std::vector<std::string> g_calls;

void loaded_a() { g_calls.push_back("loaded a"); }
const int g_loaded = psx_mod_register_savestate_plugin("test.hooks-a", loaded_a);

void put(uint32_t address, const std::vector<uint8_t> &bytes) {
  for (size_t i = 0; i < bytes.size(); i++) psx_host_write_byte(address + (uint32_t)i, bytes[i]);
}
std::vector<uint8_t> get(uint32_t address, size_t n) {
  std::vector<uint8_t> v;
  for (size_t i = 0; i < n; i++) v.push_back((uint8_t)psx_read_byte(address + (uint32_t)i));
  return v;
}

ModResolution::Write write(uint32_t address, std::vector<uint8_t> expected, std::vector<uint8_t> replace) {
  ModResolution::Write w;
  w.address = address;
  w.expected = std::move(expected);
  w.replace = std::move(replace);
  return w;
}

// A runtime with a committed plan of `writes` and the two test plugins, trigger unhandled.
void commit(std::vector<ModResolution::Write> writes) {
  RuntimeMods &s = mod_runtime_state();
  s.initialized = true;
  // Starting from an empty plan drops the plugins of an earlier commit; otherwise the loop below
  // would add the two again each time a test commits.
  s.plan = ModResolution();
  s.plan.ok = true;
  s.plan.fingerprint = "f00d";
  s.plan.writes = std::move(writes);
  for (const char *id : {"test.hooks-a", "test.hooks-b"}) {
    ModResolution::Plugin p;
    p.id = id;
    p.package_id = "pkg";
    // Index 11 is the last letter of either id and gives feat-a and feat-b; an id with a longer
    // prefix would need another index.
    p.feature_id = std::string("feat-") + id[11];
    s.plan.plugins.push_back(p);
  }
  // Stored as the physical address 0x00010000, so that a dispatch through KSEG0 or KSEG1 can match
  // it.
  s.plan_trigger = kTrigger & 0x1FFFFFFF;
  // A handled trigger or a rejection from an earlier commit would otherwise carry over into this
  // plan.
  s.plan_applied = s.plan_rejected = false;
  mod_reset_live_options();
}

struct ModHooks : ::testing::Test {
  void SetUp() override {
    mod_hooks_install();
    put(kPatch, {1, 2, 3, 4});
    g_calls.clear();
  }
  void TearDown() override {
    // Activating the empty list takes the plugins' hooks out while the plan still exists. Only
    // then are the plan and the mod hook table reset; the next SetUp installs the hooks again.
    mod_runtime_activate_plugins({});
    mod_runtime_state().initialized = false;
    mod_runtime_state().plan = ModResolution();
    psx_hooks_set_mod(nullptr);
  }
};

}  // namespace

TEST_F(ModHooks, GuardsDecideAtTheTriggerAllOrNothing) {
  // The cases differ only in the second guard. In the failing one its last byte is 5 where RAM
  // holds 4, so the reported address is kPatch + 8 + 3 = 0x8003000B.
  struct Case {
    std::vector<uint8_t> second_guard;
    bool applied;
  } cases[] = {{{1, 2, 3, 4}, true}, {{1, 2, 3, 5}, false}};
  for (const Case &c : cases) {
    put(kPatch, {1, 2, 3, 4});
    put(kPatch + 8, {1, 2, 3, 4});
    // The third write overlaps the first, with the guard {1, 2}. It can pass only if guards are
    // compared before any write lands: after the first write those bytes would be 9, 9. The writes
    // then go in plan order, 9 9 9 9 followed by 7 7, leaving 7 7 9 9.
    commit({write(kPatch, {1, 2, 3, 4}, {9, 9, 9, 9}), write(kPatch + 8, c.second_guard, {8, 8, 8, 8}),
            write(kPatch, {1, 2}, {7, 7})});
    mod_runtime_on_dispatch(kTrigger + 4);  // not the trigger
    EXPECT_EQ(get(kPatch, 4), (std::vector<uint8_t>{1, 2, 3, 4}));
    testing::internal::CaptureStderr();
    mod_runtime_on_dispatch(kTrigger | 0xA0000000);  // the trigger through KSEG1
    const std::string err = testing::internal::GetCapturedStderr();
    if (c.applied) {
      EXPECT_EQ(get(kPatch, 4), (std::vector<uint8_t>{7, 7, 9, 9})) << "the later write wins";
      EXPECT_EQ(get(kPatch + 8, 4), (std::vector<uint8_t>{8, 8, 8, 8}));
    } else {
      EXPECT_EQ(get(kPatch, 4), (std::vector<uint8_t>{1, 2, 3, 4})) << "nothing lands";
      EXPECT_EQ(get(kPatch + 8, 4), (std::vector<uint8_t>{1, 2, 3, 4}));
      EXPECT_NE(err.find("mod plan f00d rejected at 0x8003000B (expected-byte guard failed; booting unmodified)"),
                std::string::npos)
          << err;
    }
    // plan_applied is set in both cases: it records that the trigger has been handled, not that
    // the writes landed.
    EXPECT_TRUE(mod_runtime_state().plan_applied);
  }
}

TEST_F(ModHooks, AStateLoadReappliesTheWritesUnlessTheTriggerRejectedThem) {
  mod_runtime_activate_plugins({"test.hooks-a"});
  // A state saved while patched, loaded before the trigger: the planned bytes pass.
  commit({write(kPatch, {1, 2, 3, 4}, {9, 9, 9, 9})});
  // Before the trigger, a byte passes on a state load if it equals either the expected or the
  // planned byte at its place. Bytes 0 and 1 already hold 9, bytes 2 and 3 still hold 3 and 4, so
  // this mixture is accepted and all four are written.
  put(kPatch, {9, 9, 3, 4});
  testing::internal::CaptureStdout();
  mod_runtime_on_savestate_loaded();
  EXPECT_NE(testing::internal::GetCapturedStdout().find("reapplied mod plan f00d after savestate restore"),
            std::string::npos);
  EXPECT_EQ(get(kPatch, 4), (std::vector<uint8_t>{9, 9, 9, 9}));
  EXPECT_EQ(g_calls, std::vector<std::string>{"loaded a"});

  // Foreign bytes before the trigger: nothing written, no plugin told, trigger still armed.
  commit({write(kPatch, {1, 2, 3, 4}, {9, 9, 9, 9})});
  // Byte 0 passes as the expected 1, but 6 is neither the expected 2 nor the planned 9, so the
  // message names offset 1, 0x80030001.
  put(kPatch, {1, 6, 3, 4});
  g_calls.clear();
  testing::internal::CaptureStderr();
  mod_runtime_on_savestate_loaded();
  EXPECT_NE(testing::internal::GetCapturedStderr().find(
                "mod plan f00d rejected after savestate restore at 0x80030001 (expected-byte guard failed)"),
            std::string::npos);
  EXPECT_EQ(get(kPatch, 4), (std::vector<uint8_t>{1, 6, 3, 4}));
  EXPECT_TRUE(g_calls.empty());
  EXPECT_FALSE(mod_runtime_state().plan_applied);

  // Rejected at the trigger: a later load of a state whose RAM would pass stays unpatched.
  put(kPatch, {1, 2, 3, 4});
  put(kPatch, {0, 2, 3, 4});
  testing::internal::CaptureStderr();
  mod_runtime_on_dispatch(kTrigger);
  testing::internal::GetCapturedStderr();
  // RAM matches the guards again, so it is the remembered rejection and not a comparison that
  // keeps the load from writing.
  put(kPatch, {1, 2, 3, 4});
  mod_runtime_on_savestate_loaded();
  EXPECT_EQ(get(kPatch, 4), (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(g_calls, std::vector<std::string>{"loaded a"}) << "the plan's plugins stay active";

  // Applied at the trigger: a load of an unpatched state gets the writes without guards.
  commit({write(kPatch, {1, 2, 3, 4}, {9, 9, 9, 9})});
  mod_runtime_on_dispatch(kTrigger);
  // 5 is neither expected nor planned. Once the trigger has applied the plan, a load writes
  // without comparing, so these bytes are replaced too.
  put(kPatch, {5, 5, 5, 5});
  mod_runtime_on_savestate_loaded();
  EXPECT_EQ(get(kPatch, 4), (std::vector<uint8_t>{9, 9, 9, 9}));
}

namespace {

CPUState *g_seen_cpu = nullptr;
void entry_a(CPUState *cpu, uint32_t) {
  g_calls.push_back("entry a " + mod_current_plugin()->id);
  g_seen_cpu = cpu;
  EXPECT_EQ(psx_mod_function_entry_active(), 1);
  // The copy has the same contents at another address and is refused, so the state is identified
  // by pointer, not by value.
  CPUState copy = *cpu;
  EXPECT_EQ(psx_mod_finish_function(&copy), 0) << "only the state the hook was handed";
  // a0 is the test's switch: 1 makes this plugin ask to finish the function, any other value lets
  // the next hook run.
  if (cpu->gpr[4] == 1) {
    EXPECT_EQ(psx_mod_finish_function(cpu), 1);
  }
}
int filter_b(CPUState *cpu, uint32_t) {
  g_calls.push_back("filter b");
  return (int)cpu->gpr[5];
}
void guest_fn(CPUState *cpu, uint32_t) {
  g_calls.push_back("guest fn " + mod_current_plugin()->id);
  cpu->gpr[2] = 42;
}
// Registration returns 1 when accepted, so a sum of 3 shows that all went in. The entry callback
// and the filter share one address, which lets a test see their order.
const int g_registered = psx_mod_register_function_entry_plugin("test.hooks-a", kHooked, entry_a) +
                         psx_mod_register_function_filter_plugin("test.hooks-b", kHooked, filter_b) +
                         psx_mod_register_guest_function_plugin("test.hooks-b", 0x8F000010, guest_fn);

}  // namespace

TEST_F(ModHooks, FunctionEntryHooksRunInPlanOrderAndSkipOnRequest) {
  ASSERT_EQ(g_registered, 3);
  commit({});
  const uint64_t scopes = host_launch_timing_ring().total;
  // The list runs b, a while commit stored a, b, so the records below follow the order given to
  // the activation.
  mod_runtime_activate_plugins({"test.hooks-b", "test.hooks-a"});  // plan order as given
  EXPECT_EQ(g_psx_mod_function_entry_hooks, 2u);
  HostLaunchTimingRecord timed[3];
  ASSERT_EQ(host_launch_timing_ring().total, scopes + 3) << "the activation and one scope per plugin";
  ASSERT_EQ(host_launch_timing_snapshot(timed, 3, nullptr, nullptr), 3u);
  EXPECT_STREQ(host_launch_timing_stage_name(timed[0].stage), "plugin_callback");
  EXPECT_STREQ(timed[0].feature, "feat-b") << "in plan order";
  EXPECT_STREQ(timed[1].feature, "feat-a");
  EXPECT_STREQ(host_launch_timing_stage_name(timed[2].stage), "plugin_activation");
  EXPECT_EQ(timed[2].ok, 1u);
  // This activation replaces the one before; if the hooks added up, the calls below would list
  // each callback twice.
  mod_runtime_activate_plugins({"test.hooks-a", "test.hooks-b"});
  struct Case {
    // With finish 1 the entry callback ends the function and the filter is not reached. With
    // filter 2 both run, and the nonzero answer comes back as plain 1.
    uint32_t finish, filter;
    int skipped;
    std::vector<std::string> calls;
  } cases[] = {{0, 0, 0, {"entry a test.hooks-a", "filter b"}},
               {1, 0, 1, {"entry a test.hooks-a"}},
               {0, 2, 1, {"entry a test.hooks-a", "filter b"}}};
  for (const Case &c : cases) {
    CPUState cpu{};
    cpu.gpr[4] = c.finish;
    cpu.gpr[5] = c.filter;
    cpu.gpr[31] = 0x80012344;
    g_calls.clear();
    EXPECT_EQ(psx_mod_function_entry(&cpu, kHooked | 0xA0000000), c.skipped) << "entered through KSEG1";
    EXPECT_EQ(g_calls, c.calls);
    EXPECT_EQ(g_seen_cpu, &cpu);
    EXPECT_EQ(cpu.pc, c.skipped ? 0x80012344u : 0u);
  }
  EXPECT_EQ(psx_mod_function_entry_active(), 0);
  EXPECT_EQ(mod_current_plugin(), nullptr);

  CPUState cpu{};
  cpu.gpr[31] = 0x80012000;
  g_calls.clear();
  EXPECT_EQ(psx_mod_dispatch_guest_function(&cpu, 0x8F000010), 1);
  EXPECT_EQ(cpu.pc, 0x80012000u) << "returns to ra";
  EXPECT_EQ(cpu.gpr[2], 42u);
  EXPECT_EQ(g_calls, std::vector<std::string>{"guest fn test.hooks-b"});
  EXPECT_EQ(psx_mod_dispatch_guest_function(&cpu, 0x8F000014), 0);

  mod_runtime_activate_plugins({});
  EXPECT_EQ(g_psx_mod_function_entry_hooks + *psx_hooks_guest_functions_slot() + *psx_hooks_instruction_hooks_slot(), 0u);
}

namespace {

// A host-output plugin: what it reads and whether its writes and requests took effect.
struct Observed {
  // The starting values differ from what the test expects, such as -1 against 0 or 1 and gpustat 1
  // against 0, so a callback that never ran cannot pass.
  int calls = 0, scope = -1, active = -1, finish = -1;
  uint32_t through_slot = 0, through_api = 0, half = 0, byte = 0, gpustat = 1;
} g_observed;
void observe(CPUState *cpu, uint32_t) {
  Observed &o = g_observed;
  o.calls++;
  o.scope = psx_mod_host_output_scope();
  o.active = psx_mod_function_entry_active();
  o.finish = psx_mod_finish_function(cpu);
  // The reads use both the function pointers in the CPUState and the plugin API. They come before
  // the writes, so they see the bytes SetUp put there.
  o.through_slot = cpu->read_word(kPatch);
  o.half = cpu->read_half(kPatch + 2);
  o.byte = cpu->read_byte(kPatch + 3);
  o.through_api = psx_mod_read_word(kPatch);
  o.gpustat = psx_mod_read_word(0x1F801814);  // a device register: not peekable
  cpu->write_word(kPatch, 0xDEADBEEF);
  cpu->write_byte(kPatch, 0xEE);
  psx_mod_write_word(kPatch, 0xDEADBEEF);
  cpu->gpr[2] = 99;  // the copy's registers are thrown away
}
const int g_observer = psx_mod_register_function_entry_plugin("test.hooks-observer", kHooked, observe);

}  // namespace

// Restricted online play: at a hooked function only the host-output plugin's entry
// callback runs, on a copy whose reads peek and whose writes vanish; the function runs.
// Outside any hook the host-output plugin still cannot write; another plugin can.
TEST_F(ModHooks, RestrictedModeRunsOnlyHostOutputObserversOnACopy) {
  ASSERT_EQ(g_observer, 1);
  commit({});
  ModResolution::Plugin observer;
  observer.id = "test.hooks-observer";
  observer.package_id = "pkg";
  observer.feature_id = "feat-o";
  observer.netplay_host_output = true;
  mod_runtime_state().plan.plugins.push_back(observer);
  mod_runtime_activate_plugins({"test.hooks-a", "test.hooks-observer"});
  mod_runtime_state().netplay_view_only = true;
  CPUState cpu{};
  // Only the word pointers are set. The observer also calls read_half, read_byte and write_byte,
  // which are null here, so the copy it receives must bring its own.
  cpu.read_word = psx_read_word;
  cpu.write_word = psx_write_word;
  cpu.gpr[4] = 1;  // entry a would finish the function
  cpu.gpr[31] = 0x80012344;
  g_calls.clear();
  g_observed = Observed{};
  EXPECT_EQ(psx_mod_function_entry(&cpu, kHooked), 0) << "never skipped";
  EXPECT_TRUE(g_calls.empty()) << "plugins without host output do not run";
  EXPECT_EQ(g_observed.calls, 1);
  EXPECT_EQ(g_observed.scope, 1);
  EXPECT_EQ(g_observed.active, 0);
  EXPECT_EQ(g_observed.finish, 0);
  EXPECT_EQ(g_observed.through_slot, 0x04030201u);
  EXPECT_EQ(g_observed.through_api, 0x04030201u);
  EXPECT_EQ(g_observed.half, 0x0403u);
  EXPECT_EQ(g_observed.byte, 0x04u);
  EXPECT_EQ(g_observed.gpustat, 0u);
  EXPECT_EQ(get(kPatch, 4), (std::vector<uint8_t>{1, 2, 3, 4})) << "every write dropped";
  EXPECT_EQ(cpu.gpr[2], 0u);
  EXPECT_EQ(cpu.pc, 0u);
  EXPECT_EQ(psx_mod_host_output_scope(), 0);
  // Taken after push_back, which may move the elements; the pointer holds while the plugin list is
  // left alone.
  const ModResolution::Plugin *plan_observer = &mod_runtime_state().plan.plugins.back();
  // No hook is running, so what stops this write is the host-output mark of the acting plugin. The
  // same write made as hooks-a, the first in the plan, lands.
  mod_with_plugin(plan_observer, [] { psx_mod_write_word(kPatch, 0x11111111); });
  EXPECT_EQ(get(kPatch, 4), (std::vector<uint8_t>{1, 2, 3, 4}));
  mod_with_plugin(&mod_runtime_state().plan.plugins.front(), [] { psx_mod_write_word(kPatch, 0x11111111); });
  EXPECT_EQ(get(kPatch, 4), (std::vector<uint8_t>{0x11, 0x11, 0x11, 0x11}));
  // TearDown does not clear this flag; left set, it would restrict the tests that follow.
  mod_runtime_state().netplay_view_only = false;
}

namespace {

constexpr uint32_t kLoadWord = 0x8C820000;  // lw v0, 0(a0)
constexpr uint32_t kSite = 0x80032000;
int g_instruction_calls = 0;
void on_instruction(CPUState *cpu, uint32_t) {
  g_instruction_calls++;
  cpu->gpr[0] = 5;
}
uint32_t add_two(const CPUState *, uint32_t, uint32_t, uint32_t address) { return address + 2; }
uint32_t add_four(const CPUState *, uint32_t, uint32_t, uint32_t address) { return address + 4; }
const int g_sites = psx_mod_register_instruction_plugin("test.hooks-a", kSite, kLoadWord, on_instruction) +
                    psx_mod_register_memory_address_plugin("test.hooks-a", kSite, kLoadWord, add_two) +
                    psx_mod_register_memory_address_plugin("test.hooks-b", kSite, kLoadWord, add_four);

// A name missing from the snapshot counts as 0, so a counter not raised yet still gives a starting
// value. The loop stops at 128 even if the returned count is larger.
uint64_t counter(const char *name) {
  const char *names[128];
  uint64_t values[128];
  const int n = psx_mod_counters_snapshot(names, values, nullptr, 128, nullptr);
  for (int i = 0; i < n && i < 128; i++)
    if (std::string(names[i]) == name) return values[i];
  return 0;
}

}  // namespace

TEST_F(ModHooks, InstructionHooksActOnlyWhereTheCodeIsWhatTheyWereWrittenFor) {
  ASSERT_EQ(g_sites, 3);
  commit({});
  mod_runtime_activate_plugins({"test.hooks-a", "test.hooks-b"});
  psx_host_write_word(kSite, kLoadWord);
  CPUState cpu{};
  g_instruction_calls = 0;
  psx_mod_instruction(&cpu, kSite, kLoadWord);
  EXPECT_EQ(g_instruction_calls, 1);
  EXPECT_EQ(cpu.gpr[0], 0u) << "r0 stays 0";
  const uint64_t refused = counter("mod.memory_address.bad_alignment");
  // hooks-a offers 0x80040002, which a four-byte load cannot use. hooks-b then works from the
  // unchanged 0x80040000; building on the refused value would give 0x80040006.
  EXPECT_EQ(psx_mod_memory_address(&cpu, kSite, kLoadWord, 0x80040000), 0x80040004u)
      << "+2 refused, +4 taken";
  EXPECT_EQ(counter("mod.memory_address.bad_alignment"), refused + 1);

  // The caller still passes kLoadWord, so only the word in RAM tells the hooks that the code has
  // changed.
  psx_host_write_word(kSite, 0);  // the code changed under the hook
  psx_mod_instruction(&cpu, kSite, kLoadWord);
  EXPECT_EQ(g_instruction_calls, 1);
  EXPECT_EQ(psx_mod_memory_address(&cpu, kSite, kLoadWord, 0x80040000), 0x80040000u);
}

namespace {

std::string g_seen_value;
int accept_when_yes(const char *, const char *value) {
  char now[16];
  // The offered value is already in place while the callback runs, which is why a refusal has to
  // be rolled back.
  EXPECT_EQ(psx_mod_current_option_value("speed", now, sizeof now), 1);
  g_seen_value = now;
  return std::string(value) == "yes";
}
const int g_options = psx_mod_register_option_changed_plugin("test.hooks-a", accept_when_yes);

}  // namespace

TEST_F(ModHooks, ALiveOptionNoPluginAcceptsIsRolledBack) {
  ASSERT_EQ(g_options, 1);
  commit({});
  char value[8];
  EXPECT_EQ(psx_mod_option_live_capable("pkg", "feat-a"), 1);
  EXPECT_EQ(psx_mod_option_live_capable("pkg", "feat-b"), 0) << "its plugin has no callback";
  EXPECT_EQ(psx_mod_set_option_live("pkg", "feat-b", "speed", "yes"), 0);
  EXPECT_EQ(psx_mod_option_value("pkg", "feat-b", "speed", value, sizeof value), 0);

  EXPECT_EQ(psx_mod_set_option_live("pkg", "feat-a", "speed", "no"), 0);
  EXPECT_EQ(g_seen_value, "no") << "the callback reads the offered value";
  EXPECT_EQ(psx_mod_option_value("pkg", "feat-a", "speed", value, sizeof value), 0) << "rolled back to none";

  EXPECT_EQ(psx_mod_set_option_live("pkg", "feat-a", "speed", "yes"), 1);
  // This refusal comes while a value is set, so the rollback must return to "yes" and not to no
  // value.
  EXPECT_EQ(psx_mod_set_option_live("pkg", "feat-a", "speed", "nope"), 0);
  ASSERT_EQ(psx_mod_option_value("pkg", "feat-a", "speed", value, sizeof value), 1);
  EXPECT_STREQ(value, "yes") << "the earlier live value is back";
  // "yes" takes four bytes with its terminating zero. A size of 3 fails and leaves an empty
  // string, not a cut one; a size of 4 just fits.
  EXPECT_EQ(psx_mod_option_value("pkg", "feat-a", "speed", value, 3), 0) << "no room for the zero";
  EXPECT_STREQ(value, "");
  EXPECT_EQ(psx_mod_option_value("pkg", "feat-a", "speed", value, 4), 1);
  EXPECT_EQ(psx_mod_current_option_value("speed", value, sizeof value), 0) << "outside any callback";
}

namespace {
int g_game_filter_calls = 0;
// It answers 1, so if it ever ran, both the count and the skip result would show it.
int game_filter(CPUState *, uint32_t) { return ++g_game_filter_calls, 1; }
}  // namespace

// The game's own online-play filter: kept once however often it is registered, counted
// in the function-entry total, and never run offline (the probe switch wants exactly 1).
TEST(GameNetplayHooks, RegisteredOnceAndNotRunOffline) {
  // The total covers the whole process, so the test measures a difference; the refused null
  // callbacks must not add to it.
  const uint32_t before = g_psx_mod_function_entry_hooks;
  EXPECT_EQ(psx_game_register_netplay_function_filter(0x80012340, nullptr), 0);
  EXPECT_EQ(psx_game_register_netplay_function_entry(0, nullptr), 0);
  EXPECT_EQ(psx_game_register_netplay_function_filter(0x80012340, game_filter), 1);
  EXPECT_EQ(psx_game_register_netplay_function_filter(0xA0012340, game_filter), 1);  // the same physical address
  EXPECT_EQ(g_psx_mod_function_entry_hooks, before + 1);
  // The value is a 1 with a trailing space, and only an exact 1 turns the probe on. A comparison
  // that trimmed the text would let the filter run here.
  psx_switch_override(PSX_SW_GAME_FILTER_OFFLINE_PROBE, "1 ");
  CPUState cpu{};
  cpu.gpr[31] = 0x80010100;
  EXPECT_EQ(psx_mod_function_entry(&cpu, 0x80012340), 0);
  EXPECT_EQ(g_game_filter_calls, 0);
  psx_switch_restore(PSX_SW_GAME_FILTER_OFFLINE_PROBE);
}
