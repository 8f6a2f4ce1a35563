// Dirty-RAM dispatch through the real dispatcher: modified translated code re-run in the
// interpreter, interpreted calls into translated code and back, a call that never
// returns (bail), the instruction guard, rewritten and evicted hot code, stores seen by
// transfers followed inside the run, overlay code made resident under an interpreted
// loop, the sentinel, precise slicing and spans.
#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/bios_registry.h"
#include "runtime/core/dirty_ram_tracking.h"
#include "runtime/core/dirty_ram_dispatch.h"
#include "runtime/core/traps.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/hooks.h"
#include "runtime/core/icache.h"
#include "runtime/core/idle_skip.h"
#include "runtime/core/interp_calls.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/memory.h"
#include "runtime/core/precise_slice.h"
#include "runtime/core/timing.h"
#include "tests/core/fixtures/core_fixture.h"
#include "tests/core/fixtures/guest_loader.h"

// The quiet interrupt check these tests count is open only with the idle detector off.
class DirtyRam : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    g_idle_skip.wait_loops = 0;
  }
  void TearDown() override {
    g_idle_skip.wait_loops = -1;
    CoreTest::TearDown();
  }
};

enum { t1 = 9, t2 = 10, s0 = 16, s1 = 17, s7 = 23, sp = 29, ra = 31 };

TEST_F(DirtyRam, ModifiedTranslatedCodeIsInterpreted) {
  // The function's bytes are the text as loaded: the reference image holds them too.
  GuestExe g = guest_load_exe(cpu, "interp_smc_fn", false);
  ASSERT_EQ(g.entry, 0x80016110u);
  uint8_t *image = new uint8_t[kFixtureTextBytes];
  std::memcpy(image, memory_get_ram_ptr() + 0x10000, kFixtureTextBytes);
  dirty_ram_register_text_image(0x10000, image, kFixtureTextBytes);

  cpu.gpr[ra] = 0x80016400;
  EXPECT_EQ(dirty_ram_dispatch(&cpu, 0x80016110, 0), 1);
  EXPECT_EQ(cpu.gpr[s7], 7u);  // the translated function ran
  uint64_t insns = interp_insns_run();

  // The game rewrites the function's first instruction with a guest store.
  psx_write_word(0x80016110, guest_ram_word(0x1611C));
  EXPECT_EQ(psx_game_text_native_ok(0x80016110), 0);
  cpu.gpr[s7] = 0;
  EXPECT_EQ(dirty_ram_dispatch(&cpu, 0x80016110, 0), 1);
  EXPECT_EQ(cpu.gpr[s7], 9u) << "the rewritten code ran";
  EXPECT_EQ(cpu.pc, 0x80016400u);
  EXPECT_EQ(interp_insns_run(), insns + 3);
  EXPECT_TRUE(interp_exec_pc_bitmap()[0x16110 >> 7] & (1u << ((0x16110 >> 2) & 31)));
  ASSERT_NE(dirty_ram_pc_entry(0x80016110), nullptr);
  EXPECT_EQ(dirty_ram_pc_entry(0x80016110)->insns, 2u);  // the loop's steps; the slot rides on the JR

  // A store into a page the interpreter ran forgets what it ran there.
  psx_write_word(0x80016200, 1);
  EXPECT_FALSE(interp_exec_pc_bitmap()[0x16110 >> 7] & (1u << ((0x16110 >> 2) & 31)));
}

TEST_F(DirtyRam, InterpretedCodeCallsTranslatedCodeAndBack) {
  GuestExe g = guest_load_exe(cpu, "interp_call_native", false);
  ASSERT_EQ(g.entry, 0x80017000u);
  cpu.gpr[sp] = 0x801FFF00;
  cpu.gpr[ra] = 0x80017400;
  uint64_t handoffs = dirty_ram_dispatch_counts().native_handoffs;
  psx_dispatch_call(&cpu, 0x80017000, 0x80017400);
  EXPECT_EQ(cpu.gpr[s0], 6u) << "20 / 3 by the translated function";
  EXPECT_EQ(cpu.gpr[s1], 2u) << "its remainder";
  EXPECT_EQ(cpu.pc, 0u);
  EXPECT_EQ(g_mixed_depth, 0);
  EXPECT_EQ(psx_dispatch_call_bail(), 0);
  EXPECT_EQ(g_psx_dispatch.depth, 0);
  EXPECT_EQ(psx_exec_phase(), 0);
  EXPECT_EQ(dirty_ram_interp_is_active(), 0);
  EXPECT_EQ(dirty_ram_dispatch_counts().native_handoffs, handoffs);
}

TEST_F(DirtyRam, CallThatNeverReturnsBails) {
  GuestExe g = guest_load_exe(cpu, "interp_call_bail", false);
  ASSERT_EQ(g.entry, 0x80017800u);
  cpu.gpr[sp] = 0x801FFF00;
  cpu.gpr[ra] = 0x80017C00;
  uint64_t first = g_psx_dispatch.bail_first, flattened = g_psx_dispatch.bail_flattened;
  psx_dispatch_call(&cpu, 0x80017800, 0x80017C00);
  EXPECT_EQ(g_psx_dispatch.bail_first, first + 1);
  EXPECT_EQ(g_psx_dispatch.bail_flattened, flattened + 1) << "the outermost level continued after the call";
  EXPECT_EQ(cpu.gpr[s0], 1u) << "the code after the call ran";
  EXPECT_EQ(cpu.gpr[sp], 0x801FFF00u);
  EXPECT_EQ(cpu.pc, 0u);
  EXPECT_EQ(psx_dispatch_call_bail(), 0);
  EXPECT_EQ(g_nl_exit_code, 11);
}

TEST_F(DirtyRam, CallContractStartsAndResolvesBails) {
  cpu.gpr[sp] = 0x801FFEFC;  // the callee popped one word too many
  cpu.gpr[ra] = 0x80017010;
  uint64_t first = g_psx_dispatch.bail_first, resolved = g_psx_dispatch.bail_resolved;
  EXPECT_EQ(psx_call_contract(&cpu, 0x80017010, 0x801FFEF8), 1);
  EXPECT_EQ(psx_dispatch_call_bail(), 1);
  EXPECT_EQ(cpu.pc, 0x80017010u);
  EXPECT_EQ(g_psx_dispatch.bail_first, first + 1);
  EXPECT_EQ(psx_call_contract(&cpu, 0x80017010, 0x801FFEF8), 1) << "not the level the bail is heading for";
  EXPECT_EQ(psx_call_contract(&cpu, 0x80017010, 0x801FFEFC), 0);
  EXPECT_EQ(psx_dispatch_call_bail(), 0);
  EXPECT_EQ(cpu.pc, 0u);
  EXPECT_EQ(g_psx_dispatch.bail_resolved, resolved + 1);
  cpu.gpr[sp] = 0x801FFEF8;
  EXPECT_EQ(psx_call_contract(&cpu, 0x80017010, 0x801FFEF8), 0) << "a proper return";
}

TEST_F(DirtyRam, EndlessDirtyLoopYieldsAndResumes) {
  GuestExe g = guest_load_exe(cpu, "interp_bench_loop");
  ASSERT_NE(g.entry, 0u);
  uint64_t yields = dirty_ram_dispatch_counts().guard_yields, insns = interp_insns_run();
  EXPECT_EQ(dirty_ram_dispatch(&cpu, g.entry, 0), 1);
  EXPECT_EQ(dirty_ram_dispatch_counts().guard_yields, yields + 1);
  EXPECT_STREQ(dirty_ram_last_unsupported().reason, "instruction guard");
  EXPECT_GE(interp_insns_run() - insns, 1000000u);
  uint32_t resume = cpu.pc;
  EXPECT_GE(resume, g.entry);
  EXPECT_LT(resume, g.entry + g.size);
  EXPECT_EQ(dirty_ram_interp_chain_target(), resume);
  uint32_t t0 = cpu.gpr[8];
  EXPECT_EQ(dirty_ram_dispatch(&cpu, resume, 0), 1);
  EXPECT_EQ(dirty_ram_dispatch_counts().guard_yields, yields + 2);
  EXPECT_LT(cpu.gpr[8], t0) << "the loop went on from where it yielded";
  const DirtyRamPcEntry *e = dirty_ram_pc_entry(resume);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->nonchained, 0u) << "a resumed run is a chain, not a new entry";
}

TEST_F(DirtyRam, RewrittenLoopRunsAsWritten) {
  // The loop runs often enough to be taken in blocks (with a deadline far ahead, as the
  // device scheduler always holds one); its add is then rewritten.
  GuestExe g = guest_load_exe(cpu, "interp_hot_loop");
  ASSERT_NE(g.entry, 0u);
  psx_next_service_cycle = ~0ull >> 1;
  const auto run = [&] {
    cpu.gpr[t1] = 0;
    cpu.gpr[ra] = 0x80001000;  // the kernel area ends the dispatch
    EXPECT_EQ(dirty_ram_dispatch(&cpu, g.entry, 0), 1);
    EXPECT_EQ(cpu.pc, 0x80001000u);
    return cpu.gpr[t1];
  };
  EXPECT_EQ(run(), 100u);
  // By a host write, which no store hook sees...
  const uint32_t add3 = 0x25290003;  // addiu t1, t1, 3
  std::memcpy(memory_get_ram_ptr() + (g.entry & 0x1FFFFFFF) + 4, &add3, 4);
  EXPECT_EQ(run(), 300u);
  // ...and by a guest store.
  psx_write_word(g.entry + 4, 0x25290002);  // addiu t1, t1, 2
  EXPECT_EQ(run(), 200u);
}

namespace {
uint32_t s_cull_site;  // the physical address of the add the cull record below rewrites
uint32_t cull_add_twice(const CPUState *, uint32_t pc, uint32_t, uint32_t r) {
  return (pc & 0x1FFFFFFF) == s_cull_site ? r + 1 : r;
}
int cull_branch_as_is(uint32_t, uint32_t, uint32_t, int taken) { return taken; }
uint32_t cull_value_as_is(uint32_t, uint32_t, uint32_t v) { return v; }
int cull_site_at(uint32_t pc, uint32_t) { return (pc & 0x1FFFFFFF) == s_cull_site; }
}  // namespace

TEST_F(DirtyRam, CullSitesAreFollowedInBlocksBuiltBeforeTheHooks) {
  // The loop's blocks are built with no cull record installed; a record installed after
  // them is followed at its site, whether it names its sites or leaves every instruction
  // one, and removing it runs the plain add again.
  GuestExe g = guest_load_exe(cpu, "interp_hot_loop");
  ASSERT_NE(g.entry, 0u);
  psx_next_service_cycle = ~0ull >> 1;
  s_cull_site = (g.entry + 4) & 0x1FFFFFFF;  // addiu t1, t1, 1
  const auto run = [&] {
    cpu.gpr[t1] = 0;
    cpu.gpr[ra] = 0x80001000;  // the kernel area ends the dispatch
    EXPECT_EQ(dirty_ram_dispatch(&cpu, g.entry, 0), 1);
    EXPECT_EQ(cpu.pc, 0x80001000u);
    return cpu.gpr[t1];
  };
  EXPECT_EQ(run(), 100u);
  EXPECT_EQ(run(), 100u);
  PsxCullHooks named = {cull_add_twice, cull_branch_as_is, cull_value_as_is, cull_value_as_is, cull_site_at};
  PsxCullHooks every = named;
  every.site = nullptr;
  for (const PsxCullHooks *h : {&named, &every, &named}) {
    SCOPED_TRACE(h->site ? "sites named" : "every instruction a site");
    psx_hooks_set_cull(h);
    EXPECT_EQ(run(), 200u);
    EXPECT_EQ(run(), 200u);
  }
  psx_hooks_set_cull(nullptr);
  EXPECT_EQ(run(), 100u);
}

TEST_F(DirtyRam, HotCodeSeesEveryCacheMiss) {
  // Blocks of a loop whose line is evicted on every pass charge each miss, as the decoder
  // (which runs everything under conservative stepping) does.
  GuestExe g = guest_load_exe(cpu, "interp_evicted_loop");
  ASSERT_NE(g.entry, 0u);
  psx_next_service_cycle = ~0ull >> 1;
  const auto run = [&](bool conservative) {
    psx_icache_reset();
    psx_icache_set_active(1);
    cpu.gpr[t1] = cpu.gpr[t2] = 0;
    cpu.gpr[s0] = 0x80001000;  // the kernel area ends the dispatch
    timing_set_event_step_conservative(conservative);
    const uint64_t before = psx_get_cycle_count();
    EXPECT_EQ(dirty_ram_dispatch(&cpu, g.entry, 0), 1);
    timing_set_event_step_conservative(0);
    EXPECT_EQ(cpu.pc, 0x80001000u);
    EXPECT_EQ(cpu.gpr[t1], 50u);
    EXPECT_EQ(cpu.gpr[t2], 50u);
    return psx_get_cycle_count() - before;
  };
  run(false);  // marks the code as executed: blocks from here on
  EXPECT_EQ(run(false), run(true));
}

TEST_F(DirtyRam, FollowedTransfersSeeStoresAndChargeWhatTheDecoderCharges) {
  // The loop's branches go on inside the run once they are known; one store after pass
  // 300 rewrites the loop's add, a word beside the code, or a word elsewhere. The result
  // follows the store, and guest time, interrupt checks and counts are the decoder's
  // (which runs everything under conservative stepping).
  GuestExe g = guest_load_exe(cpu, "interp_patched_loop");
  ASSERT_NE(g.entry, 0u);
  psx_next_service_cycle = ~0ull >> 1;
  const uint32_t add = g.entry + 8, beside = g.entry + 0x34;
  struct Case {
    const char *name;
    uint32_t at, value, t1;
  } cases[] = {
      {"the loop's own add", add, 0x25290005 /* addiu t1, t1, 5 */, 300 + 300 * 5},
      {"a word beside the code", beside, 0x12345678, 600},
      {"a word elsewhere", 0x801F0000, 0x12345678, 600},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    struct Run {
      uint32_t t1;
      uint64_t cycles, checks, quiet, insns;
    };
    const auto run = [&](bool conservative) {
      const uint32_t original = 0x25290001;  // addiu t1, t1, 1
      psx_write_word(add, original);
      psx_write_word(beside, 0);
      cpu.gpr[t1] = 0;
      cpu.gpr[14] = c.value;  // t6
      cpu.gpr[15] = c.at;     // t7
      cpu.gpr[ra] = 0x80001000;  // the kernel area ends the dispatch
      timing_set_event_step_conservative(conservative);
      const uint64_t cycles = psx_get_cycle_count(), checks = g_psx_irq_fast_checks,
                     quiet = g_psx_irq_quiet_checks, insns = interp_insns_run();
      EXPECT_EQ(dirty_ram_dispatch(&cpu, g.entry, 0), 1);
      timing_set_event_step_conservative(0);
      EXPECT_EQ(cpu.pc, 0x80001000u);
      EXPECT_EQ(fetch_word(c.at), c.value) << "the store was made";
      return Run{cpu.gpr[t1], psx_get_cycle_count() - cycles, g_psx_irq_fast_checks - checks,
                 g_psx_irq_quiet_checks - quiet, interp_insns_run() - insns};
    };
    run(false);  // marks the code as executed: blocks from here on
    const Run followed = run(false), decoded = run(true);
    EXPECT_EQ(followed.t1, c.t1);
    EXPECT_EQ(decoded.t1, c.t1);
    EXPECT_EQ(followed.cycles, decoded.cycles);
    EXPECT_EQ(followed.checks, decoded.checks);
    EXPECT_EQ(followed.quiet, decoded.quiet);
    EXPECT_EQ(followed.insns, decoded.insns);
    EXPECT_GT(followed.quiet, 500u) << "the loop's transfers were checked quietly";
  }
}

namespace {
std::vector<uint64_t> *s_samples = nullptr;
void note_sample(uint64_t cycle, uint32_t) { s_samples->push_back(cycle); }
uint32_t s_debugger_polls = 0;
void note_debugger_poll() { s_debugger_polls++; }
}  // namespace

TEST_F(DirtyRam, LoopsInBlocksChargeWhatTheDecoderCharges) {
  // Loops whose block goes on to its own start, and loops of a few blocks, run again and
  // again inside the engine, against the decoder (the fast forms off, and conservative stepping): results, guest
  // time, the scoreboard, interrupt checks and counts come out the same, and the devices
  // are caught up at the same cycles (a profiler sample point every 997 cycles puts a
  // deadline inside the loop). The interrupt checks' count starts 100 short of the polls;
  // the debugger is polled every 4096 instructions the dispatch counts.
  const uint32_t table = 0x80150000, scratch = 0x801F0000;
  struct Case {
    const char *name;
    uint32_t offset, passes, special;  // special: the table's entry at pass 1700
    uint32_t t1;                       // 0: not known ahead
  } cases[] = {
      {"computation alone", 0x000, 6000, 0, 6000},
      {"a load used across the loop edge", 0x100, 3000, 0, 3000 * 7},
      {"a load used inside the pass", 0x200, 3000, 0, 3000 * 7},
      {"a device register read on one pass", 0x300, 3000, 0x1F801074, 2999 * 7},
      {"a store into the loop's own code on one pass", 0x400, 3000, 0x80140408, 1701 + 1299 * 5},
      {"a load's credit running into the loop", 0x500, 6000, 0, 6001},
      {"a load's credit outlasting the pass", 0x600, 6000, 0, 6000},
      {"a load's credit outlasting a pass that ran whole", 0x1000, 6000, 0, 6000},
      {"a load in a branch's slot and a lone jump back", 0x700, 6000, 0, 6000 * 7},
      {"a branch taken on every other pass", 0x800, 6000, 0, 6000 + 2 * 3000},
      {"data beside the code stored and loaded back", 0x900, 6000, 0, 3000 * 3001},
      {"a block ending without a transfer", 0xA00, 6000, 0, 6000 * 16},
      {"a device register read on one pass, in blocks", 0xB00, 3000, 0x1F801074, 2999 * 7},
      {"a block going on to itself inside the pass", 0xC00, 3000, 0, 3000 * 3},
  };
  enum Mode { kFast, kOrdinary, kConservative };
  struct Outcome {
    uint32_t t1;
    uint64_t cycles, quiet, insns;
    uint32_t debugger_polls;
    uint8_t scoreboard[33];
    uint32_t latency, slack_reg, last_reg, pending_reg;
    std::vector<uint64_t> samples;
  };
  for (const Case &c : cases) {
    for (bool cache : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (cache ? ", cache on" : ", cache off"));
      const auto run_once = [&](Mode mode) {
        SetUp();  // the whole machine afresh: guest time 0
        GuestExe g = guest_load_exe(cpu, "interp_self_loops");
        EXPECT_EQ(g.entry, 0x80140000u);
        psx_icache_set_active(cache ? 1 : 0);
        timing_set_fast_forms(mode == kFast);
        timing_set_event_step_conservative(mode == kConservative);
        Outcome o;
        s_samples = &o.samples;
        const auto run = [&] {
          psx_write_word(0x80140408, 0x25290001);  // addiu t1, t1, 1
          psx_write_word(scratch, 7);
          for (uint32_t i = 0; i < c.passes; i++) psx_write_word(table + 4 * i, i == 1700 && c.special ? c.special : scratch);
          cpu.gpr[t1] = 0;
          cpu.gpr[11] = c.passes;    // t3
          cpu.gpr[14] = 0x25290005;  // t6: addiu t1, t1, 5
          cpu.gpr[25] = table;       // t9
          cpu.gpr[sp] = scratch;
          cpu.gpr[ra] = 0x80001000;  // the kernel area ends the dispatch
          EXPECT_EQ(dirty_ram_dispatch(&cpu, g.entry + c.offset, 0), 1);
          EXPECT_EQ(cpu.pc, 0x80001000u);
        };
        run();  // marks the code as executed: blocks from here on
        timing_set_sample_hook(997, note_sample);
        psx_devices_service_to_now();  // the deadline at the first sample point
        const PsxDebugHooks installed = psx_hooks_debug();
        PsxDebugHooks with_poll = installed;
        with_poll.poll = note_debugger_poll;
        psx_hooks_set_debug(&with_poll);
        s_debugger_polls = 0;
        g_psx_irq_fast_checks = 8 * PSX_IRQ_POLL_EVERY - 100;
        const uint64_t cycles = psx_get_cycle_count(), quiet = g_psx_irq_quiet_checks, insns = interp_insns_run();
        run();
        timing_set_sample_hook(0, nullptr);
        psx_hooks_set_debug(&installed);
        o.debugger_polls = s_debugger_polls;
        timing_set_event_step_conservative(0);
        timing_set_fast_forms(1);
        o.t1 = cpu.gpr[t1];
        o.cycles = psx_get_cycle_count() - cycles;
        o.quiet = g_psx_irq_quiet_checks - quiet;
        o.insns = interp_insns_run() - insns;
        std::memcpy(o.scoreboard, cpu.load_slack, sizeof o.scoreboard);
        o.latency = cpu.load_pending_latency;
        o.slack_reg = cpu.load_slack_reg;
        o.last_reg = cpu.load_last_reg;
        o.pending_reg = cpu.load_pending_reg;
        return o;
      };
      const Outcome fast = run_once(kFast), ordinary = run_once(kOrdinary), conservative = run_once(kConservative);
      if (c.t1) {
        EXPECT_EQ(fast.t1, c.t1);
      }
      for (const Outcome *o : {&ordinary, &conservative}) {
        const char *what = o == &ordinary ? "against the fast forms off" : "against conservative stepping";
        EXPECT_EQ(fast.t1, o->t1) << what;
        EXPECT_EQ(fast.cycles, o->cycles) << what;
        EXPECT_EQ(fast.insns, o->insns) << what;
        EXPECT_EQ(fast.debugger_polls, o->debugger_polls) << what;
        EXPECT_EQ(0, std::memcmp(fast.scoreboard, o->scoreboard, sizeof fast.scoreboard)) << what;
        EXPECT_EQ(fast.latency, o->latency) << what;
        EXPECT_EQ(fast.slack_reg, o->slack_reg) << what;
        EXPECT_EQ(fast.last_reg, o->last_reg) << what;
        EXPECT_EQ(fast.pending_reg, o->pending_reg) << what;
      }
      // The quiet checks (the full ones depend on where the last check before the run was,
      // which SetUp leaves as earlier tests left it).
      EXPECT_EQ(fast.quiet, ordinary.quiet);
      EXPECT_EQ(fast.quiet, conservative.quiet);
      EXPECT_EQ(fast.samples, ordinary.samples) << "the devices caught up at other cycles";
      EXPECT_GT(fast.samples.size(), 10u);
      EXPECT_GT(fast.debugger_polls, 0u);
      EXPECT_GT(fast.quiet, c.passes / 2) << "the loop's transfers were checked quietly";
    }
  }
}

TEST_F(DirtyRam, GuardYieldsWhereTheDecoderYields) {
  // A loop too long for one dispatch, once its code is known, yields at the instruction
  // guard after the same instructions and guest time as the decoder (the fast forms off):
  // one block going on to itself, and blocks going on to each other.
  struct Outcome {
    uint32_t pc, t1;
    uint64_t insns, cycles;
  };
  for (const uint32_t offset : {0x000u, 0x800u}) {
    SCOPED_TRACE(offset);
    const auto run_once = [&](bool fast) {
      SetUp();  // the whole machine afresh: guest time 0
      GuestExe g = guest_load_exe(cpu, "interp_self_loops");
      EXPECT_EQ(g.entry, 0x80140000u);
      psx_next_service_cycle = ~0ull >> 1;
      timing_set_fast_forms(fast);
      cpu.gpr[11] = 1u << 30;                                       // t3: passes
      EXPECT_EQ(dirty_ram_dispatch(&cpu, g.entry + offset, 0), 1);  // marks the code as executed
      const uint64_t insns = interp_insns_run(), cycles = psx_get_cycle_count();
      g_psx_irq_fast_checks = 0;  // the polls then fall due well away from the guard
      EXPECT_EQ(dirty_ram_dispatch(&cpu, cpu.pc, 0), 1);
      timing_set_fast_forms(1);
      EXPECT_STREQ(dirty_ram_last_unsupported().reason, "instruction guard");
      return Outcome{cpu.pc, cpu.gpr[t1], interp_insns_run() - insns, psx_get_cycle_count() - cycles};
    };
    const Outcome fast = run_once(true), decoded = run_once(false);
    EXPECT_EQ(fast.pc, decoded.pc);
    EXPECT_EQ(fast.t1, decoded.t1);
    EXPECT_EQ(fast.insns, decoded.insns);
    EXPECT_EQ(fast.cycles, decoded.cycles);
  }
}

TEST_F(DirtyRam, TransferToAnOverlayEntryAsksEveryTime) {
  // A loop over the overlay entry, interpreted while no variant there is resident, writes
  // variant B's code over its own start after pass 300: its next transfer to the entry
  // hands over to the translated variant, however often the loop went there before.
  fixture_load_overlay(0);
  const uint32_t loop[] = {
      0x25290001,  // 80131000 addiu t1, t1, 1
      0x256BFFFF,  //          addiu t3, t3, -1
      0x116D0006,  //          beq t3, t5, 80131024
      0x00000000,  //          nop
      0x1560FFFB,  // 80131010 bne t3, zero, 80131000
      0x00000000,  //          nop
      0x03E00008,  //          jr ra
      0x00000000,  //          nop
      0x00000000,  // 80131020 nop
      0xADF00000,  // 80131024 sw s0, 0(t7)
      0xADF10004,  //          sw s1, 4(t7)
      0xADF20008,  //          sw s2, 8(t7)
      0xADF3000C,  //          sw s3, 12(t7)
      0x1000FFF6,  //          b 80131010
      0x00000000,  //          nop
  };
  for (uint32_t i = 0; i < sizeof loop / 4; i++) psx_write_word(0x80131000 + 4 * i, loop[i]);
  ASSERT_EQ(psx_overlay_static_can_dispatch(0x80131000), 0);
  psx_next_service_cycle = ~0ull >> 1;
  const uint32_t variant_b[] = {0x2415000B, 0x03E00008, 0, 0};
  for (uint32_t i = 0; i < 4; i++) cpu.gpr[s0 + i] = variant_b[i];
  cpu.gpr[t1] = 0;
  cpu.gpr[11] = 600;         // t3
  cpu.gpr[13] = 300;         // t5
  cpu.gpr[15] = 0x80131000;  // t7
  cpu.gpr[ra] = 0x80001000;
  const uint64_t handoffs = dirty_ram_dispatch_counts().native_handoffs;
  EXPECT_EQ(dirty_ram_dispatch(&cpu, 0x80131000, 0), 1);
  EXPECT_EQ(cpu.gpr[t1], 300u);
  EXPECT_EQ(cpu.pc, 0x80131000u) << "the loop stopped at the entry";
  EXPECT_EQ(dirty_ram_dispatch_counts().native_handoffs, handoffs + 1);
  EXPECT_EQ(dirty_ram_interp_chain_target(), 0x80131000u);
  EXPECT_EQ(psx_overlay_static_can_dispatch(0x80131000), 1);
  fixture_load_overlay(0);
}

TEST_F(DirtyRam, SentinelAndRefusals) {
  uint64_t reach = dirty_ram_dispatch_counts().sentinel_reach, traps = traps_sentinel_reaches(),
           zero = dirty_ram_pc_zero().count;
  EXPECT_EQ(dirty_ram_dispatch(&cpu, 0x80000048, 0), 1);
  EXPECT_EQ(cpu.pc, 0u);
  EXPECT_EQ(dirty_ram_dispatch_counts().sentinel_reach, reach + 1);
  EXPECT_EQ(traps_sentinel_reaches(), traps + 1);
  EXPECT_EQ(dirty_ram_pc_zero().count, zero + 1);
  EXPECT_EQ(dirty_ram_pc_zero_latched(), 1);

  // A clean kernel-area page no owner takes is not handled.
  EXPECT_EQ(dirty_ram_dispatch(&cpu, 0x80003000, 0), 0);
  // Unsupported code at the entry: not handled, nothing ran.
  GuestExe g = guest_load_exe(cpu, "interp_unsupported");
  uint64_t insns = interp_insns_run();
  EXPECT_EQ(dirty_ram_dispatch(&cpu, g.entry + 0x40, 0), 0);
  EXPECT_EQ(interp_insns_run(), insns);
}

TEST_F(DirtyRam, KernelAreaEntryRunsOneBlock) {
  GuestExe g = guest_load_exe(cpu, "interp_cases");
  ASSERT_NE(g.entry, 0u);
  // Copy a few instructions of a dirty program to the kernel area and dispatch there.
  for (uint32_t o = 0; o < 0x40; o += 4) psx_write_word(0x80002000 + o, guest_ram_word((g.entry & 0x1FFFFFFF) + o));
  EXPECT_EQ(dirty_ram_dispatch(&cpu, 0x80002000, 0), 1);
  // crt0 starts with a BSS-clearing loop: the first control transfer ends the block.
  EXPECT_NE(cpu.pc, 0u);
  EXPECT_EQ(cpu.pc & 0xFFFFF000u, 0x80002000u);
}

// The switches are read at the machine reset.
TEST_F(DirtyRam, PreciseSliceOffUnlessSwitchedOn) {
  GuestExe g = guest_load_exe(cpu, "interp_cases");
  {
    MachineSwitch off(PSX_SW_PRECISE_SLICE, "0");
    EXPECT_EQ(psx_tf_gate_closed(PSX_TFG_SLICE), 0u);
    EXPECT_EQ(psx_slice_block_impl(&cpu, g.entry, 8, 1), 0);
  }
  MachineSwitch on(PSX_SW_PRECISE_SLICE, "1");
  EXPECT_NE(psx_tf_gate_closed(PSX_TFG_SLICE), 0u);
  EXPECT_EQ(psx_slice_block_impl(&cpu, g.entry, 8, 0), 0) << "no event inside the block";
  uint64_t fired = psx_precise_slice_exit().fired;
  EXPECT_EQ(psx_slice_block_impl(&cpu, g.entry, 8, 1), 1);
  EXPECT_EQ(psx_precise_slice_exit().fired, fired + 1);
  EXPECT_EQ(psx_precise_slice_exit().reason, 1u) << "ended at the first control transfer into a dirty page";
  EXPECT_EQ(cpu.pc, psx_precise_slice_exit().pc);
  EXPECT_EQ(psx_precise_mode(), 0);
  EXPECT_EQ(dirty_ram_interp_is_active(), 0);
  MachineSwitch always(PSX_SW_PRECISE_ALWAYS, "1");
  EXPECT_EQ(psx_slice_block_impl(&cpu, g.entry, 8, 0), 1) << "every block, an event inside or not";
}

TEST_F(DirtyRam, SpanArguments) {
  DirtyRamSpanFailure f;
  EXPECT_EQ(interp_calls_run_span(&cpu, 0x80017000, 0x80017000, 10), 1);
  EXPECT_EQ(interp_calls_run_span(&cpu, 0x80017010, 0x80017000, 10), 0);
  interp_calls_span_last_failure(&f);
  EXPECT_EQ(f.code, 6u);
  EXPECT_EQ(interp_calls_run_span(&cpu, 0x80017000, 0xA0017010, 10), 0);
  EXPECT_EQ(interp_calls_run_span(nullptr, 0x80017000, 0x80017010, 10), 0);
  uint32_t lo, hi;
  dirty_ram_span_get(&lo, &hi);
  EXPECT_EQ(hi, 0u) << "no span is left behind";
}

TEST_F(DirtyRam, SpanRunsGuestCodeToItsEnd) {
  GuestExe g = guest_load_exe(cpu, "interp_call_native", false);
  cpu.gpr[sp] = 0x801FFF00;
  cpu.gpr[ra] = 0x80017400;
  // From the entry to the instruction before the final JR: the call inside the span
  // runs natively and returns inside it.
  EXPECT_EQ(interp_calls_run_span(&cpu, g.entry, g.entry + 0x1C, 1000), 1);
  EXPECT_EQ(cpu.gpr[s0], 6u);
  EXPECT_EQ(cpu.gpr[s1], 2u);
  EXPECT_EQ(cpu.pc, g.entry + 0x1C);
}

// A callee reached from inside a span that leaves with another continuation than its
// return address: the span fails with code 7 and names that continuation.
static void dispatch_call_elsewhere(CPUState *cpu, uint32_t, uint32_t) { cpu->pc = 0x80016200; }

TEST_F(DirtyRam, SpanCallThatComesBackElsewhereFailsWithCode7) {
  GuestExe g = guest_load_exe(cpu, "interp_call_native", false);
  PsxBiosBackend wrong = TestBIOS_psx_bios_backend;
  wrong.dispatch_call = dispatch_call_elsewhere;
  ASSERT_EQ(psx_bios_activate(&wrong), 1);
  cpu.gpr[sp] = 0x801FFF00;
  cpu.gpr[ra] = 0x80017400;
  EXPECT_EQ(interp_calls_run_span(&cpu, g.entry, g.entry + 0x1C, 1000), 0);
  psx_bios_activate(&TestBIOS_psx_bios_backend);
  DirtyRamSpanFailure f;
  interp_calls_span_last_failure(&f);
  EXPECT_EQ(f.code, 7u);
  EXPECT_EQ(f.pc, 0x80016000u) << "the callee";
  EXPECT_EQ(f.ra, g.entry + 0x14) << "the call's return address";
  EXPECT_EQ(f.wrong_pc, 0x80016200u);
  EXPECT_EQ(f.start, g.entry);
  EXPECT_EQ(f.end, g.entry + 0x1C);
  uint32_t lo, hi;
  dirty_ram_span_get(&lo, &hi);
  EXPECT_EQ(hi, 0u) << "the span is cleared on failure too";
}

// Recurses `levels` times with 4 KiB of host stack each, then enters the translated
// function at 0x80016110 from the interpreter's side.
static __attribute__((noinline)) int enter_deep(CPUState *cpu, int levels, volatile char *outer) {
  volatile char frame[4096];
  frame[levels & 4095] = outer ? outer[0] : 0;  // the frame stays live across the call
  const int r = levels > 0 ? enter_deep(cpu, levels - 1, frame) : interp_enter_compiled(cpu, 0x80016110);
  return r + frame[levels & 4095] * 0;
}

TEST_F(DirtyRam, DeepHostStackTurnsTheNextNativeCallIntoABail) {
  cpu.gpr[ra] = 0x80017400;
  cpu.gpr[s7] = 0;
  // Shallow: the translated function runs.
  EXPECT_EQ(enter_deep(&cpu, 4, nullptr), 1);
  EXPECT_EQ(cpu.gpr[s7], 7u);
  EXPECT_EQ(psx_dispatch_call_bail(), 0);
  EXPECT_EQ(g_mixed_depth, 0);
  // Past the default watermark of 700 KiB: nothing runs; a bail carries the target to
  // the outermost dispatcher, which continues there with a short host stack.
  cpu.gpr[s7] = 0;
  EXPECT_EQ(enter_deep(&cpu, 200, nullptr), 1);
  EXPECT_EQ(cpu.gpr[s7], 0u) << "not run on the deep stack";
  EXPECT_EQ(cpu.pc, 0x80016110u);
  EXPECT_EQ(psx_dispatch_call_bail(), 1);
  EXPECT_EQ(g_mixed_depth, 0);
  psx_dispatch_set_call_bail(0);
}
