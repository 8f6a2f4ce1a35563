// The function-entry trace: the order in which it drives the per-dispatch services, its
// three rings, arming, and the end of the log at the guest's first jump below 0x40.
#include "runtime/core/dispatch.h"
#include "runtime/core/segment_ledger.h"
#include "runtime/core/hooks.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/memory.h"
#include "runtime/core/timing.h"
#include "runtime/core/traps.h"
#include "runtime/debug/fntrace.h"
#include "runtime/debug/parity_trace.h"
#include "runtime/support/psx_switch.h"
#include "tests/debug/debug_fixture.h"

using FnTrace = DebugTest;

static std::vector<std::string> *s_reads_seen;  // where the context's reads are noted

static uint32_t noting_read(uint32_t address) {
  if (s_reads_seen && (s_reads_seen->empty() || s_reads_seen->back() != "parity")) s_reads_seen->push_back("parity");
  return psx_read_word(address);
}

TEST_F(FnTrace, DrivesTheDispatchServicesInItsFixedOrder) {
  const uint32_t entry = 0x80010000;
  segment_ledger_set_game_range(entry, 0);
  psx_host_write_word(0x108, 0x80001000);
  psx_host_write_word(0x80001000, 0x80002000);
  parity_trace_arm(1);
  fntrace_arm((int)entry);
  g_psx_dispatch.bail_flattened++;  // a bail was flattened since the last dispatch
  static uint64_t tail_at_game_start, log_at_game_start;
  static PsxStateHooks state = {};
  state.boot_state_trigger_capture = [](CPUState *) {
    tail_at_game_start = fntrace_disp_tail_total();
    log_at_game_start = fntrace_total();
  };
  psx_hooks_set_state(&state);
  cpu.read_word = noting_read;
  cpu.gpr[29] = 0x801FFF00;
  cpu.gpr[31] = 0x80012345;
  s_reads_seen = &g_dispatch_calls;
  g_dispatch_calls_on = true;
  const uint64_t tail = fntrace_disp_tail_total(), log = fntrace_total();
  psx_hooks_debug().fntrace_record(&cpu, entry);
  g_dispatch_calls_on = false;
  s_reads_seen = nullptr;
  psx_hooks_set_state(nullptr);
  EXPECT_EQ(g_dispatch_calls, std::vector<std::string>({"mod", "xlate", "parity", "bail", "game-start"}));
  EXPECT_TRUE(fntrace_is_game_started());
  // The tail was written before the game start was marked, the log after it.
  EXPECT_EQ(tail_at_game_start, tail + 1);
  EXPECT_EQ(log_at_game_start, log);
  EXPECT_EQ(fntrace_total(), log + 1);
  ParityRecord p;
  ASSERT_EQ(parity_trace_get(&p, 1), 1u);
  EXPECT_EQ(p.kind, PSX_PARITY_DISPATCH);
  EXPECT_EQ(p.value, entry);
  EXPECT_EQ(p.target, entry);
  EXPECT_EQ(p.thread, 0x80002000u);
  uint32_t site_ra = 0, wild_pc = 0;
  psx_bail_ledger_top(&site_ra, &wild_pc, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(wild_pc, entry);
  // The next dispatch neither records another bail nor looks for the game start again.
  g_dispatch_calls_on = true;
  psx_hooks_debug().fntrace_record(&cpu, 0x80010100);
  g_dispatch_calls_on = false;
  EXPECT_EQ(g_dispatch_calls,
            std::vector<std::string>({"mod", "xlate", "parity", "bail", "game-start", "mod", "xlate"}));
  cpu.read_word = psx_read_word;
}

TEST_F(FnTrace, TheDispatcherCallsItForEveryAddress) {
  const uint64_t tail = fntrace_disp_tail_total();
  cpu.gpr[29] = 0x801FF000;
  cpu.gpr[31] = 0x80001000;
  psx_dispatch_call(&cpu, 0x80016000, 0x80001000);
  ASSERT_GT(fntrace_disp_tail_total(), tail);
  DispTailRecord r;
  ASSERT_EQ(fntrace_disp_tail_get(tail, &r), 1);
  EXPECT_EQ(r.target, 0x80016000u);
  EXPECT_EQ(r.ra, 0x80001000u);
  EXPECT_EQ(r.sp, 0x801FF000u);
}

TEST_F(FnTrace, TailKeepsTheLast128AndStackRegionsChangeOnTheUpperHalf) {
  // The first dispatch of the process may find a previous sp of 0: the region ring
  // starts with the first move between two known regions.
  struct Step {
    uint32_t sp;
    bool recorded;
  };
  const Step steps[] = {{0x801FFF00, false}, {0x801FFE00, false}, {0x801F0000, false},
                        {0x801EFFFC, true},  {0x1F800200, true},  {0x1F8003F0, false}};
  cpu.gpr[29] = 0x801FFF00;
  psx_hooks_debug().fntrace_record(&cpu, 0x80010000);  // settles the previous sp
  uint64_t expect = fntrace_sp_region_total();
  for (const Step &s : steps) {
    cpu.gpr[29] = s.sp;
    psx_hooks_debug().fntrace_record(&cpu, 0x80010000);
    expect += s.recorded;
    EXPECT_EQ(fntrace_sp_region_total(), expect) << std::hex << s.sp;
  }
  SpRegionRecord r;
  ASSERT_EQ(fntrace_sp_region_get(expect - 1, &r), 1);
  EXPECT_EQ(r.prev_sp, 0x801EFFFCu);
  EXPECT_EQ(r.new_sp, 0x1F800200u);
  EXPECT_EQ(r.seq, expect - 1);
  for (uint32_t i = 0; i < 200; i++) {
    cpu.gpr[31] = i;
    psx_hooks_debug().fntrace_record(&cpu, 0x80020000 + i * 4);
  }
  const uint64_t total = fntrace_disp_tail_total();
  DispTailRecord t;
  EXPECT_EQ(fntrace_disp_tail_get(total - 129, &t), 0);
  ASSERT_EQ(fntrace_disp_tail_get(total - 128, &t), 1);
  EXPECT_EQ(t.target, 0x80020000u + 72 * 4);
  EXPECT_EQ(t.ra, 72u);
}

// With no service watching and nothing to log, a dispatch still feeds the tail and the
// stack-region ring and ends the log at the first jump below 0x40.
TEST_F(FnTrace, UnwatchedDispatchesKeepTheRingsAndTheLogsEnd) {
  psx_dispatch_watch_clear(~0u);
  cpu.gpr[29] = 0x801FFF00;
  cpu.gpr[31] = 0x80012345;
  psx_hooks_debug().fntrace_record(&cpu, 0x80010000);  // settles the previous sp
  const uint64_t regions = fntrace_sp_region_total(), tail = fntrace_disp_tail_total();
  cpu.gpr[29] = 0x1F800200;  // the scratchpad: another region
  psx_hooks_debug().fntrace_record(&cpu, 0x80010004);
  EXPECT_EQ(fntrace_sp_region_total(), regions + 1);
  SpRegionRecord r;
  ASSERT_EQ(fntrace_sp_region_get(regions, &r), 1);
  EXPECT_EQ(r.prev_sp, 0x801FFF00u);
  EXPECT_EQ(r.new_sp, 0x1F800200u);
  EXPECT_EQ(r.target, 0x80010004u);
  EXPECT_EQ(interp_insn_log_frozen(), 0u);
  psx_hooks_debug().fntrace_record(&cpu, 0x80000010);  // into the lowest 64 bytes
  EXPECT_EQ(interp_insn_log_frozen(), 1u);
  EXPECT_EQ(fntrace_sp_region_total(), regions + 1);
  ASSERT_EQ(fntrace_disp_tail_total(), tail + 2);
  DispTailRecord t;
  ASSERT_EQ(fntrace_disp_tail_get(tail + 1, &t), 1);
  EXPECT_EQ(t.target, 0x80000010u);
  EXPECT_EQ(t.ra, 0x80012345u);
  EXPECT_EQ(t.sp, 0x1F800200u);
  EXPECT_EQ(t.cycle, psx_get_cycle_count());
}

TEST_F(FnTrace, ArmingAddsOnceUpToThirtyTwoAndZeroClears) {
  for (int i = 0; i < 40; i++) fntrace_arm(0x80010000 + i * 4);
  fntrace_arm(0x80010000);
  EXPECT_EQ(fntrace_arm_count(), 32u);
  EXPECT_EQ(fntrace_arm_get(31), 0x80010000u + 31 * 4);
  EXPECT_EQ(fntrace_arm_get(32), 0u);
  fntrace_arm(-1);
  EXPECT_TRUE(fntrace_logs_all());
  fntrace_arm(0);
  EXPECT_EQ(fntrace_arm_count(), 0u);
  EXPECT_FALSE(fntrace_logs_all());

  const struct {
    const char *text;
    std::vector<uint32_t> armed;
    bool all;
  } cases[] = {
      {"0x80012340,all", {0x80012340}, true},        {"0x80012340 ALL;0x10", {0x80012340, 0x10}, true},
      {"0x80012340,-1", {0x80012340}, true},         {"0x80012340 0 0x20", {0x20}, false},
      {"junk,0x30;alligator 64", {0x30, 64}, false}, {"", {}, false},
      {"All", {}, true},
  };
  for (const auto &c : cases) {
    fntrace_arm_clear();
    fntrace_arm_from_text(c.text);
    std::vector<uint32_t> armed;
    for (uint32_t i = 0; i < fntrace_arm_count(); i++) armed.push_back(fntrace_arm_get(i));
    EXPECT_EQ(armed, c.armed) << c.text;
    EXPECT_EQ(fntrace_logs_all() != 0, c.all) << c.text;
    const uint64_t before = fntrace_total();
    psx_hooks_debug().fntrace_record(&cpu, 0x8001FFF0);  // armed by none of the lists
    EXPECT_EQ(fntrace_total() - before, c.all ? 1u : 0u) << c.text << ": what the log takes";
  }
  fntrace_arm_clear();
}

TEST_F(FnTrace, LogsArmedTargetsWithArgumentsAndStopsAfterAJumpBelow0x40) {
  fntrace_arm(0x80015000);
  frame = 9;
  cpu.gpr[4] = 1, cpu.gpr[5] = 2, cpu.gpr[6] = 3, cpu.gpr[7] = 4, cpu.gpr[19] = 0x33;
  cpu.gpr[29] = 0x801FF000, cpu.gpr[31] = 0x80010010;
  psx_hooks_debug().fntrace_record(&cpu, 0x80015004);  // not armed
  psx_hooks_debug().fntrace_record(&cpu, 0x80015000);
  ASSERT_EQ(fntrace_total(), 1u);
  FnLogRecord r;
  ASSERT_EQ(fntrace_get(0, &r), 1);
  EXPECT_EQ(r.frame, 9u);
  EXPECT_EQ(r.target, 0x80015000u);
  EXPECT_EQ(r.ra, 0x80010010u);
  EXPECT_EQ(r.a0 + r.a1 + r.a2 + r.a3, 10u);
  EXPECT_EQ(r.s3, 0x33u);
  EXPECT_EQ(r.sp, 0x801FF000u);

  fntrace_arm(-1);
  psx_hooks_debug().fntrace_record(&cpu, 0x80016000);
  psx_hooks_debug().fntrace_record(&cpu, 0x00000000);  // the first jump below 0x40: still logged
  psx_hooks_debug().fntrace_record(&cpu, 0x80016000);
  EXPECT_EQ(fntrace_total(), 3u);
  ASSERT_EQ(fntrace_get(2, &r), 1);
  EXPECT_EQ(r.target, 0u);
  EXPECT_EQ(interp_insn_log_frozen(), 1u);
  interp_set_insn_log_frozen(0);                               // cleared elsewhere: logging resumes
  psx_hooks_debug().fntrace_record(&cpu, 0xA0000010);  // physical 0x10
  EXPECT_EQ(fntrace_total(), 4u);
  fntrace_clear();
  EXPECT_EQ(fntrace_total(), 0u);
  EXPECT_EQ(fntrace_get(0, &r), 0);
}

// The developer switch, read at the machine reset, logs every dispatch.
TEST_F(FnTrace, SwitchLogsEveryDispatch) {
  for (const char *value : {"0", "1"}) {
    MachineSwitch all(PSX_SW_FNTRACE_ALL, value);
    const bool on = value[0] == '1';
    EXPECT_EQ(fntrace_logs_all(), on ? 1 : 0);
    const uint64_t before = fntrace_total();
    psx_hooks_debug().fntrace_record(&cpu, 0x80016000);
    psx_hooks_debug().fntrace_record(&cpu, 0x80016100);
    EXPECT_EQ(fntrace_total(), before + (on ? 2 : 0)) << value;
  }
}

// With the system's services in place the dispatch watch decides which of them a
// dispatch reaches: none armed, only the rings, the bail ledger and the log are looked
// at; each armed service gets exactly its own call, in the fixed order.
TEST_F(FnTrace, TheDispatchWatchPassesEachDispatchOnlyToTheArmedServices) {
  struct Case {
    const char *what;
    uint32_t watch;
    bool bail, armed_target;
    std::vector<std::string> calls;
    uint64_t logged;
  };
  const Case cases[] = {
      {"nothing armed", 0, false, false, {}, 0},
      {"a bail since the last dispatch", 0, true, false, {"bail"}, 0},
      {"an armed target", 0, false, true, {}, 1},
      {"the mod plan", PSX_WATCH_MODS, false, false, {"mod"}, 0},
      {"translation", PSX_WATCH_TRANSLATE, false, false, {"xlate"}, 0},
      {"the game's start", PSX_WATCH_GAME_START, false, false, {"game-start"}, 0},
      {"all of them", PSX_WATCH_MODS | PSX_WATCH_TRANSLATE | PSX_WATCH_GAME_START, true, true,
       {"mod", "xlate", "bail", "game-start"}, 1},
  };
  const uint32_t kTarget = 0x80001000;  // kernel code: not the game's start
  cpu.gpr[29] = 0x801FFF00;
  cpu.gpr[31] = 0x80012345;
  for (const Case &c : cases) {
    segment_ledger_set_game_range(0x80010000, 0);  // never reached: the start stays unseen
    psx_dispatch_watch_clear(~0u);
    psx_dispatch_watch_set(c.watch);
    fntrace_arm_clear();
    if (c.armed_target) fntrace_arm((int)kTarget);
    if (c.bail) g_psx_dispatch.bail_flattened++;
    const uint64_t tail = fntrace_disp_tail_total(), log = fntrace_total();
    g_dispatch_calls.clear();
    g_dispatch_calls_on = true;
    psx_hooks_debug().fntrace_record(&cpu, kTarget);
    g_dispatch_calls_on = false;
    EXPECT_EQ(g_dispatch_calls, c.calls) << c.what;
    EXPECT_EQ(fntrace_disp_tail_total(), tail + 1) << c.what << ": the tail takes every dispatch";
    EXPECT_EQ(fntrace_total(), log + c.logged) << c.what;
    EXPECT_EQ(psx_dispatch_watch() & PSX_WATCH_GAME_START, c.watch & PSX_WATCH_GAME_START)
        << c.what << ": the start is still to be seen";
  }
  // The start seen, its bit goes: later dispatches no longer look for it.
  psx_dispatch_watch_clear(~0u);
  psx_dispatch_watch_set(PSX_WATCH_GAME_START);
  segment_ledger_mark_game_started(&cpu);
  psx_hooks_debug().fntrace_record(&cpu, 0x80016000);
  EXPECT_EQ(psx_dispatch_watch() & PSX_WATCH_GAME_START, 0u);
  // Replaced services see every dispatch whatever the bits say.
  fntrace_set_services(&fntrace_default_services());
  EXPECT_NE(psx_dispatch_watch() & PSX_WATCH_ALL, 0u);
  fntrace_set_services(nullptr);
  EXPECT_EQ(psx_dispatch_watch() & PSX_WATCH_ALL, 0u);
  fntrace_arm_clear();
}
