// VSync-wait emulation: the emulated query leaves the guest exactly as interpreting the
// routine does (registers, the stack it wrote, the cycles it took); its refusals; and
// the event-horizon skip, which moves guest time to the next device event (or the
// CD-ROM's next interrupt when that event is too close) only while a load runs and only
// for registered call sites.
#include <cstring>
#include <string>

#include "runtime/core/dispatch.h"
#include "runtime/core/icache.h"
#include "runtime/core/memory.h"
#include "runtime/core/precise_slice.h"
#include "runtime/core/timing.h"
#include "runtime/core/vsync_hle.h"
#include "tests/core/fixtures/guest_loader.h"
#include "tests/core_time/time_fakes.h"

// Runs the VSync query routine both interpreted and emulated and compares what each leaves behind,
// then checks when the emulation refuses and when it skips guest time. The fixture loads the guest
// routine, fills the four guest words whose addresses emulate() passes and sets known registers.
// Tests that run the query more than once save the CPU state first and restore it, because a run
// changes registers and pc. Whether time is skipped depends on state set by the test: the loading
// flag, the CD-ROM interrupt distance, the registered sites and the fake timers' next event.
enum { v0 = 2, v1 = 3, a0 = 4, s0 = 16, s1 = 17, sp = 29, ra = 31 };
static const uint32_t kFunc = 0x80019000, kCounter = 0x80090100, kGpuStatPtr = 0x80090104, kTimer1Ptr = 0x80090108,
                      kTimer1Cache = 0x8009010C;
// kSite equals kReturn because a skip site is recognised by the return address in ra, so the
// fixture's default call counts as coming from kSite once that is registered.
static const uint32_t kReturn = 0x80017400, kStack = 0x801FFF00, kSite = 0x80017400;

static int s_loading = 0;
// All ones means that no interrupt is coming, as in to_event() of the time fakes; other values are
// a distance in cycles from now.
static uint32_t s_cdrom_irq = 0xFFFFFFFFu;
static int fake_loading() { return s_loading; }
static uint32_t fake_cdrom_irq(uint32_t) { return s_cdrom_irq; }

class VsyncHle : public TimeTest {
 protected:
  void SetUp() override {
    TimeTest::SetUp();
    // The query's counters and site lists live outside the fixture. The exact totals expected
    // below depend on each test starting from zero.
    psx_vsync_query_hle_reset();
    s_loading = 0;
    s_cdrom_irq = 0xFFFFFFFFu;
    // Static storage keeps the table valid until TearDown() clears the hooks, whether or not the
    // pointer is retained.
    static const PsxVsyncLoadHooks hooks = {fake_loading, fake_cdrom_irq};
    psx_vsync_query_hle_set_load_hooks(&hooks);
    guest_load_exe(cpu, "interp_vsync_query");
    psx_host_write_word(kCounter, 1234);
    psx_host_write_word(kGpuStatPtr, 0x1F801814);
    psx_host_write_word(kTimer1Ptr, 0x1F801110);
    psx_host_write_word(kTimer1Cache, 0x77);
    // -1 asks for the current count, which comes back in v0 from kCounter (1234); 0 is the wait
    // mode, which the emulation refuses.
    cpu.gpr[a0] = 0xFFFFFFFFu;
    // Distinct values in s0, s1 and ra show which register was saved in which stack word, and the
    // marks in v0 and v1 show up if just one of the two runs overwrites them.
    cpu.gpr[s0] = 0xAAAA;
    cpu.gpr[s1] = 0xBBBB;
    cpu.gpr[v0] = 0x1111;
    cpu.gpr[v1] = 0x2222;
    cpu.gpr[sp] = kStack;
    cpu.gpr[ra] = kReturn;
    psx_icache_set_active(1);  // the cache model's charges are part of the routine's work
  }
  void TearDown() override {
    psx_vsync_query_hle_set_load_hooks(nullptr);
    psx_vsync_query_hle_reset();
    TimeTest::TearDown();
  }
  int emulate() { return psx_vsync_query_hle_enter(&cpu, kFunc, kCounter, kGpuStatPtr, kTimer1Ptr, kTimer1Cache); }
};

// What a run of the query leaves behind.
struct QueryOutcome {
  uint32_t gpr[32], hi, lo;
  uint32_t below_sp[4];  // sp - 16 .. sp - 4
  uint64_t cycles;
};

static QueryOutcome outcome(const CPUState &cpu, uint64_t start) {
  QueryOutcome o{};
  std::memcpy(o.gpr, cpu.gpr, sizeof o.gpr);
  o.hi = cpu.hi;
  o.lo = cpu.lo;
  // Reads at the fixed kStack, not at the sp the run left, so both runs are compared on the same
  // words. The clock is read after this loop, so any cost of the reads would fall on both runs
  // alike.
  for (uint32_t i = 0; i < 4; i++) o.below_sp[i] = psx_read_word(kStack - 16 + 4 * i);
  o.cycles = psx_get_cycle_count() - start;
  return o;
}

TEST_F(VsyncHle, EmulatedQueryLeavesWhatInterpretingItLeaves) {
  const CPUState before = cpu;
  // Both runs must start with a cold instruction cache; otherwise the second would find lines
  // loaded by the first and take fewer cycles.
  psx_icache_reset();
  uint64_t start = psx_get_cycle_count();
  psx_dispatch_call(&cpu, kFunc, kReturn);  // the routine as written, interpreted
  // The interpreted call ends with pc at 0, while the emulation leaves pc at the caller. That is
  // why pc is checked apart and is no part of QueryOutcome.
  ASSERT_EQ(cpu.pc, 0u);
  const QueryOutcome interpreted = outcome(cpu, start);
  ASSERT_EQ(interpreted.gpr[v0], 1234u);

  // Wipes what the interpreted run saved, so the comparison cannot pass on its leftovers if the
  // emulation stores nothing.
  for (uint32_t i = 0; i < 4; i++) psx_host_write_word(kStack - 16 + 4 * i, 0);
  cpu = before;
  psx_icache_reset();
  start = psx_get_cycle_count();
  ASSERT_EQ(emulate(), 1);
  EXPECT_EQ(cpu.pc, kReturn) << "continues at the caller";
  const QueryOutcome emulated = outcome(cpu, start);

  for (uint32_t r = 0; r < 32; r++) EXPECT_EQ(emulated.gpr[r], interpreted.gpr[r]) << "register " << r;
  EXPECT_EQ(emulated.hi, interpreted.hi);
  EXPECT_EQ(emulated.lo, interpreted.lo);
  // The saved registers below the caller's stack: s0, s1, ra at sp - 16, -12, -8.
  for (uint32_t i = 0; i < 4; i++) EXPECT_EQ(emulated.below_sp[i], interpreted.below_sp[i]) << "sp - " << 16 - 4 * i;
  EXPECT_EQ(emulated.below_sp[0], 0xAAAAu);
  EXPECT_EQ(emulated.below_sp[1], 0xBBBBu);
  EXPECT_EQ(emulated.below_sp[2], kReturn);
  EXPECT_EQ(emulated.cycles, interpreted.cycles) << "the same loads, fetches and steps";
  // Equality alone would also hold if both runs charged too little. The floor is 23 + 7 * 7 = 72
  // cycles, and the count must exceed it.
  EXPECT_GT(emulated.cycles, 23u + 7u * 7) << "23 steps and seven cache lines missed, loads waiting";
  EXPECT_EQ(g_debug_last_store_pc, kFunc + 28);
}

// Each cause of refusal is put right before the next is set up, so a 0 comes from the one
// condition under test.
TEST_F(VsyncHle, DeclinesWhatItDoesNotModel) {
  cpu.gpr[a0] = 0;  // wait mode
  EXPECT_EQ(emulate(), 0);
  cpu.gpr[a0] = 0xFFFFFFFFu;
  psx_precise_set_mode(1);
  EXPECT_EQ(emulate(), 0);
  psx_precise_set_mode(0);
  psx_host_write_word(kTimer1Ptr, 0x1F801120);  // another counter: not the routine's layout
  EXPECT_EQ(emulate(), 0);
  psx_host_write_word(kTimer1Ptr, 0x1F801110);
  // Any nonzero argument is stored as 1, and the call returns the setting now in force, not the
  // former one.
  EXPECT_EQ(psx_vsync_query_hle_set_enabled(5), 1);
  EXPECT_EQ(psx_vsync_query_hle_set_enabled(0), 0);
  EXPECT_EQ(emulate(), 0);
  EXPECT_EQ(cpu.gpr[sp], kStack) << "nothing was done";
  psx_vsync_query_hle_set_enabled(1);
  EXPECT_EQ(psx_vsync_query_hle_try(&cpu, kFunc), 0) << "no routine configured";
  psx_vsync_query_hle_configure(kFunc, kCounter, kGpuStatPtr, kTimer1Ptr, kTimer1Cache);
  // The address must be exactly the configured entry; one instruction further on is declined even
  // with the routine configured.
  EXPECT_EQ(psx_vsync_query_hle_try(&cpu, kFunc + 4), 0);
  EXPECT_EQ(psx_vsync_query_hle_try(&cpu, kFunc), 1);
  char json[1024];
  std::string text(json, (size_t)psx_vsync_query_hle_stats_json(json, sizeof json));
  // Seven attempts were made but five are counted: 2 + 1 + 1 refusals and one handled. The other
  // two refused attempts leave no trace in these counters.
  EXPECT_EQ(text,
            "\"enabled\":1,\"horizon_enabled\":1,\"extra_horizon_enabled\":1,\"horizon_any\":0,\"calls\":5,"
            "\"handled\":1,\"fallback_mode\":2,\"fallback_diagnostic\":1,\"fallback_layout\":1,\"horizon_sites\":0,"
            "\"horizon_hits\":0,\"horizon_cycles\":0,\"extra_horizon_sites\":0,\"extra_horizon_hits\":0,"
            "\"extra_horizon_cycles\":0");
}

// Cycles a query took beyond the routine's own: the skipped guest time.
struct SkipCase {
  const char *what;
  int loading;
  bool site, extra_site;
  uint64_t next_event;  // cycles to the next device event
  uint32_t cdrom_irq;   // the controller's next interrupt
  uint64_t skipped;
};

class VsyncHorizon : public VsyncHle, public ::testing::WithParamInterface<SkipCase> {};

TEST_P(VsyncHorizon, SkipsToTheEventHorizonOnlyWhileLoading) {
  const SkipCase &c = GetParam();
  // The routine's own cycles, from the same state with nothing to skip.
  const CPUState before = cpu;
  psx_icache_reset();
  uint64_t start = psx_get_cycle_count();
  ASSERT_EQ(emulate(), 1);
  const uint64_t own = psx_get_cycle_count() - start;
  // Same registers and a cold cache again, so the second run's own cost equals the measured one
  // and the difference is purely the skip.
  cpu = before;
  psx_icache_reset();

  // Sites, loading flag and interrupt distance are set after the measuring run, so that run had no
  // reason to skip.
  if (c.site) psx_vsync_query_hle_add_event_horizon_site(kSite);
  if (c.extra_site) psx_vsync_query_hle_add_extra_event_horizon_site(kSite);
  s_loading = c.loading;
  s_cdrom_irq = c.cdrom_irq;
  start = psx_get_cycle_count();
  // The skip covers the full distance as seen on entry, and the routine's own cycles come on top:
  // with 3000 the clock ends at start + own + 3000.
  g_fakes.events[FAKE_TIMERS].next = start + c.next_event;
  ASSERT_EQ(emulate(), 1);
  EXPECT_EQ(psx_get_cycle_count() - start - own, c.skipped);
  uint64_t hits = 0, cycles = 0;
  psx_vsync_query_hle_horizon_totals(&hits, &cycles);
  EXPECT_EQ(hits, c.skipped ? 1u : 0u);
  EXPECT_EQ(cycles, c.skipped);
  EXPECT_EQ(cpu.gpr[v0], 1234u);
}

// The rows bracket the limits. An event 1200000 cycles away is still skipped to and one at 1200001
// is not, so the upper limit is inclusive. An event 40 cycles away is too close and the CD-ROM
// interrupt is used instead: at 5000 it is skipped to, at 2000000 it is too far and nothing is
// skipped.
INSTANTIATE_TEST_SUITE_P(
    Cases, VsyncHorizon,
    ::testing::Values(SkipCase{"registered_site_while_loading", 1, true, false, 3000, 0xFFFFFFFFu, 3000},
                      SkipCase{"cdrom_idle", 0, true, false, 3000, 0xFFFFFFFFu, 0},
                      SkipCase{"unregistered_site", 1, false, false, 3000, 0xFFFFFFFFu, 0},
                      SkipCase{"extra_site", 1, false, true, 3000, 0xFFFFFFFFu, 3000},
                      SkipCase{"event_too_close_cdrom_irq_later", 1, true, false, 40, 5000, 5000},
                      SkipCase{"event_too_close_cdrom_irq_too_far", 1, true, false, 40, 2000000, 0},
                      SkipCase{"event_too_far", 1, true, false, 1200001, 0xFFFFFFFFu, 0},
                      SkipCase{"event_at_the_limit", 1, true, false, 1200000, 0xFFFFFFFFu, 1200000}),
    [](const ::testing::TestParamInfo<SkipCase> &info) { return std::string(info.param.what); });

TEST_F(VsyncHle, ExtraSitesCountApartAndCanBeSwitchedOff) {
  psx_vsync_query_hle_add_extra_event_horizon_site(kSite);
  s_loading = 1;
  g_fakes.events[FAKE_TIMERS].next = psx_get_cycle_count() + 3000;
  EXPECT_EQ(psx_vsync_query_hle_set_extra_horizon_enabled(0), 0);
  const CPUState before = cpu;
  ASSERT_EQ(emulate(), 1);
  // Starts at 1 so that reading 0 afterwards proves the call wrote it.
  uint64_t hits = 1;
  psx_vsync_query_hle_horizon_totals(&hits, nullptr);
  EXPECT_EQ(hits, 0u);
  psx_vsync_query_hle_set_extra_horizon_enabled(1);
  cpu = before;
  // Set afresh from the current clock, because the run before used up part of the distance and the
  // expected skip is exactly 3000.
  g_fakes.events[FAKE_TIMERS].next = psx_get_cycle_count() + 3000;
  ASSERT_EQ(emulate(), 1);
  char json[1024];
  std::string text(json, (size_t)psx_vsync_query_hle_stats_json(json, sizeof json));
  EXPECT_NE(text.find("\"horizon_hits\":0,\"horizon_cycles\":0,\"extra_horizon_sites\":1,\"extra_horizon_hits\":1,"
                      "\"extra_horizon_cycles\":3000"),
            std::string::npos)
      << text;
  // Any site, once asked for.
  EXPECT_EQ(psx_vsync_query_hle_set_horizon_any(1), 1);
  cpu = before;
  cpu.gpr[ra] = kReturn;
  g_fakes.events[FAKE_TIMERS].next = psx_get_cycle_count() + 3000;
  ASSERT_EQ(emulate(), 1);
  // The totals add both kinds of hit: the extra site's one from the second run and one more from
  // the run just made.
  psx_vsync_query_hle_horizon_totals(&hits, nullptr);
  EXPECT_EQ(hits, 2u);
}

TEST_F(VsyncHle, SiteListsIgnoreZeroDuplicatesAndOverflow) {
  psx_vsync_query_hle_add_event_horizon_site(0);
  // These fill the list, from 0x80010000 to 0x80010178 in steps of 8. The 49th address lies
  // outside that range, so it cannot match one of them.
  for (uint32_t i = 0; i < 48; i++) psx_vsync_query_hle_add_event_horizon_site(0x80010000 + 8 * i);
  psx_vsync_query_hle_add_event_horizon_site(0x80010000);  // again
  psx_vsync_query_hle_add_event_horizon_site(0x80020000);  // the 49th
  char json[1024];
  std::string text(json, (size_t)psx_vsync_query_hle_stats_json(json, sizeof json));
  EXPECT_NE(text.find("\"horizon_sites\":48,"), std::string::npos) << text;
  // The 49th is not listed: a load waiting there is not skipped.
  s_loading = 1;
  g_fakes.events[FAKE_TIMERS].next = psx_get_cycle_count() + 3000;
  cpu.gpr[ra] = 0x80020000;
  ASSERT_EQ(emulate(), 1);
  uint64_t hits = 1;
  psx_vsync_query_hle_horizon_totals(&hits, nullptr);
  EXPECT_EQ(hits, 0u);
}
