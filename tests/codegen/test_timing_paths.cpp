// Guest time and the scoreboard come out the same whichever way guest code runs: the
// generated blocks' timed forms and the interpreter's engine (both taken while guest time
// is plain) against the ordinary paths every helper takes with the fast forms switched
// off (the devices then serviced at the same cycles) and under conservative event
// stepping, and translated code against the interpreter.
#include <cstring>

#include "cg_calls_decls.h"
#include "cg_calls_hot_decls.h"
#include "cg_isa_decls.h"
#include "cg_isa_hot_decls.h"
#include "cg_long_decls.h"
#include "cg_loop_decls.h"
#include "cg_timing_decls.h"
#include "runtime/core/hooks.h"
#include "runtime/core/icache.h"
#include "runtime/core/memory.h"
#include "runtime/core/timing.h"
#include "tests/codegen/codegen_fixture.h"

namespace {

struct TimingCase {
  const char *program;
  const PsxGameDispatchUnit *(*unit)();
  bool translated_matches_interpreted;  // cg_isa's RFE differs by design
  const char *name = nullptr;           // the case's name where the program has two units
};

void PrintTo(const TimingCase &c, std::ostream *os) { *os << (c.name ? c.name : c.program); }

// What a run leaves behind that guest time decides, and the guest cycles at which the
// devices were caught up with a profiler sample point due (where loads and transfers
// reached the deadline).
struct Outcome {
  uint64_t cycles, hilo_ready, gte_ready, stores;
  uint64_t quiet, fast;  // the interrupt checks: quiet ones, and all that took a fast path
  uint64_t polls;        // the debugger's polls (every 4096 interpreted instructions, at a transfer)
  uint8_t scoreboard[33 + 3];
  uint32_t latency, gpr[32];
  std::vector<uint8_t> ram;
  std::vector<uint64_t> samples;
};

std::vector<uint64_t> *s_samples = nullptr;
uint64_t s_polls = 0;

void note_sample(uint64_t cycle, uint32_t) { s_samples->push_back(cycle); }
void note_poll() { s_polls++; }

// How guest time runs: the fast forms, the ordinary helpers alone, or every cycle through
// the slow device-event path (which leaves out the profiler's sample points).
enum class Mode { kFast, kOrdinary, kConservative };

class TimingPaths : public TranslatedTest, public ::testing::WithParamInterface<TimingCase> {
 protected:
  Outcome run_once(const GuestProgram &p, const PsxGameDispatchUnit *unit, bool cache, Mode mode) {
    SetUp();  // the whole machine afresh: guest time 0
    psx_icache_set_active(cache ? 1 : 0);
    timing_set_fast_forms(mode == Mode::kFast);
    timing_set_event_step_conservative(mode == Mode::kConservative);
    const uint64_t stores = g_guest_store_count, quiet = g_psx_irq_quiet_checks, fast = g_psx_irq_fast_checks;
    Outcome o;
    s_samples = &o.samples;
    timing_set_sample_hook(997, note_sample);
    const PsxDebugHooks installed = psx_hooks_debug();
    PsxDebugHooks with_poll = installed;
    with_poll.poll = note_poll;
    psx_hooks_set_debug(&with_poll);
    s_polls = 0;
    load(p, unit);
    run(p);
    psx_hooks_set_debug(&installed);
    o.polls = s_polls;
    timing_set_sample_hook(0, nullptr);
    timing_set_event_step_conservative(0);
    timing_set_fast_forms(1);
    o.cycles = psx_get_cycle_count();
    o.hilo_ready = cpu.hilo_ready_cycle;
    o.gte_ready = cpu.gte_ready_cycle;
    o.stores = g_guest_store_count - stores;
    o.quiet = g_psx_irq_quiet_checks - quiet;
    o.fast = g_psx_irq_fast_checks - fast;
    std::memcpy(o.scoreboard, cpu.load_slack, sizeof o.scoreboard);
    o.latency = cpu.load_pending_latency;
    std::memcpy(o.gpr, cpu.gpr, sizeof o.gpr);
    o.ram.assign(memory_get_ram_ptr(), memory_get_ram_ptr() + memory_get_ram_bytes());
    return o;
  }
  static void expect_same(const Outcome &a, const Outcome &b, const char *what) {
    EXPECT_EQ(a.cycles, b.cycles) << what;
    EXPECT_EQ(a.hilo_ready, b.hilo_ready) << what;
    EXPECT_EQ(a.gte_ready, b.gte_ready) << what;
    EXPECT_EQ(a.stores, b.stores) << what;
    EXPECT_EQ(0, std::memcmp(a.scoreboard, b.scoreboard, sizeof a.scoreboard)) << what;
    EXPECT_EQ(a.latency, b.latency) << what;
    EXPECT_EQ(0, std::memcmp(a.gpr, b.gpr, sizeof a.gpr)) << what;
    EXPECT_TRUE(a.ram == b.ram) << what;
  }
  static void expect_same_checks(const Outcome &a, const Outcome &b, const char *what) {
    EXPECT_EQ(a.quiet, b.quiet) << what;
    EXPECT_EQ(a.fast, b.fast) << what;
    EXPECT_EQ(a.polls, b.polls) << what;
    EXPECT_GT(a.quiet, 0u) << what;
  }
};

TEST_P(TimingPaths, FastPathsChargeWhatTheOrdinaryPathsCharge) {
  const TimingCase &c = GetParam();
  const GuestProgram p = guest_program(c.program);
  for (bool cache : {false, true}) {
    SCOPED_TRACE(cache ? "instruction cache on" : "instruction cache off");
    const Outcome translated = run_once(p, c.unit(), cache, Mode::kFast);
    const Outcome ordinary = run_once(p, c.unit(), cache, Mode::kOrdinary);
    expect_same(translated, ordinary, "translated: timed forms against ordinary forms");
    expect_same_checks(translated, ordinary, "translated: timed forms against ordinary forms");
    EXPECT_EQ(translated.samples, ordinary.samples) << "translated: devices caught up at other cycles";
    EXPECT_FALSE(translated.samples.empty());
    expect_same(translated, run_once(p, c.unit(), cache, Mode::kConservative), "translated: conservative stepping");
    const Outcome interpreted = run_once(p, nullptr, cache, Mode::kFast);
    const Outcome decoded = run_once(p, nullptr, cache, Mode::kOrdinary);
    expect_same(interpreted, decoded, "interpreted: engine against decoder");
    expect_same_checks(interpreted, decoded, "interpreted: engine against decoder");
    EXPECT_EQ(interpreted.samples, decoded.samples) << "interpreted: devices caught up at other cycles";
    expect_same(interpreted, run_once(p, nullptr, cache, Mode::kConservative), "interpreted: conservative stepping");
    if (c.translated_matches_interpreted) {
      EXPECT_EQ(translated.cycles, interpreted.cycles);
      EXPECT_EQ(0, std::memcmp(translated.scoreboard, interpreted.scoreboard, sizeof translated.scoreboard));
    }
  }
}

// The same program with every block timed and with the default choice, where the blocks
// that are not hot have only their ordinary form, run from the function's table by the
// routine: registers, RAM, guest time and the scoreboard come out the same.
TEST_F(TimingPaths, ColdBlocksRunByTheRoutineLeaveWhatTheirTimedFormsLeave) {
  struct Pair {
    const char *program;
    const PsxGameDispatchUnit *(*all)();
    const PsxGameDispatchUnit *(*hot)();
  };
  for (const Pair &u : {Pair{"cg_isa", cg_isa_game_dispatch_unit, cg_isa_hot_game_dispatch_unit},
                        Pair{"cg_calls", cg_calls_game_dispatch_unit, cg_calls_hot_game_dispatch_unit}}) {
    const GuestProgram p = guest_program(u.program);
    for (bool cache : {false, true}) {
      SCOPED_TRACE(std::string(u.program) + (cache ? ", instruction cache on" : ", instruction cache off"));
      const Outcome timed = run_once(p, u.all(), cache, Mode::kFast);
      const Outcome cold = run_once(p, u.hot(), cache, Mode::kFast);
      expect_same(timed, cold, "every block timed against cold blocks run by the routine");
      expect_same_checks(timed, cold, "every block timed against cold blocks run by the routine");
      EXPECT_EQ(timed.samples, cold.samples) << "devices caught up at other cycles";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, TimingPaths,
                         ::testing::Values(TimingCase{"cg_isa", cg_isa_game_dispatch_unit, false},
                                           TimingCase{"cg_isa", cg_isa_hot_game_dispatch_unit, false, "cg_isa_hot"},
                                           TimingCase{"cg_calls", cg_calls_game_dispatch_unit, true},
                                           TimingCase{"cg_loop", cg_loop_game_dispatch_unit, true},
                                           TimingCase{"cg_timing", cg_timing_game_dispatch_unit, true},
                                           TimingCase{"cg_long", cg_long_game_dispatch_unit, true}),
                         [](const ::testing::TestParamInfo<TimingCase> &i) {
                           return std::string(i.param.name ? i.param.name : i.param.program);
                         });

}  // namespace
