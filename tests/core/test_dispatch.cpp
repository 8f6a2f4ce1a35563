// The dispatcher through each stage of its order, the call-return contract, the
// generated-function contract of the hand-written units (entry, resume, exits) and the
// game and overlay lookups.
#include <vector>

#include "runtime/core/bios_hle.h"
#include "runtime/core/dirty_ram_tracking.h"
#include "runtime/core/dirty_ram_dispatch.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/interp_calls.h"
#include "runtime/core/interp_probes.h"
#include "runtime/core/machine.h"
#include "runtime/core/segment_ledger.h"
#include "runtime/core/hooks.h"
#include "runtime/core/memory.h"
#include "runtime/core/timing.h"
#include "runtime/native/overlay_dispatch.h"
#include "tests/core/fixtures/core_fixture.h"

enum { v0 = 2, v1 = 3, a0 = 4, a1 = 5, a2 = 6, t0 = 8, t1 = 9, s0 = 16, s1 = 17, s2 = 18, s3 = 19, s4 = 20,
       s5 = 21, s6 = 22, s7 = 23, sp = 29, ra = 31 };

class Dispatch : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    cpu.gpr[sp] = 0x801FFF00;
  }
  void put_words(uint32_t address, std::initializer_list<uint32_t> words) {
    for (uint32_t w : words) {
      psx_write_word(address, w);
      address += 4;
    }
  }
};

TEST_F(Dispatch, BootsThroughRomKernelAndShellCodeWithResumes) {
  uint64_t hits = g_dispatch_static_hits;
  psx_dispatch(&cpu, 0xBFC00000);
  // F0 -> F1 -> F0 resumed at its return address -> kernel -> shell -> kernel resumed.
  EXPECT_EQ(cpu.gpr[t0], 0x80010010u);
  EXPECT_EQ(cpu.gpr[v0], 7u);
  EXPECT_EQ(cpu.gpr[s0], 1u);
  EXPECT_EQ(cpu.gpr[s1], 0x11u);
  EXPECT_EQ(cpu.gpr[s3], 1u);
  EXPECT_EQ(cpu.gpr[ra], 0x54Cu);
  EXPECT_EQ(cpu.pc, 0u);
  EXPECT_EQ(g_dispatch_static_hits, hits + 6);
  EXPECT_EQ(g_psx_last_fn_entry, 0x540u);  // BIOS functions write their entry even when resumed
  EXPECT_EQ(g_debug_current_func_addr, 0x54Cu);
  EXPECT_EQ(g_psx_dispatch.depth, 0);
  EXPECT_EQ(g_psx_cyc_bb_defer, 0);
  EXPECT_EQ(g_psx_cyc_batch, 0u);
  EXPECT_EQ(psx_cycle_count, 3u + 3u + 5u + 3u + 3u + 3u);  // every instruction one cycle
}

// A BIOS table's resume point is an entry naming the function that holds it and the pc
// the function is handed: each row, under any address form, hands its own pc (an entry 0).
namespace {
std::vector<uint32_t> s_handed;
void probe_a(CPUState *c) {
  s_handed.push_back(c->pc);
  c->pc = 0;
}
void probe_b(CPUState *c) {
  s_handed.push_back(0xF0000000u ^ c->pc);
  c->pc = 0;
}
const PsxBiosDispatchEntry kResumeTable[] = {
    {0x1FC01000, 0, probe_a},          {0x1FC01008, 0xBFC01008, probe_a}, {0x1FC01010, 0xBFC01010, probe_a},
    {0x1FC01100, 0, probe_b},          {0x1FC01104, 0xBFC01104, probe_b},
};
}  // namespace

TEST_F(Dispatch, BiosTableRowsHandTheirResumePc) {
  const struct {
    uint32_t address, handed;
  } cases[] = {
      {0xBFC01000, 0},          {0xBFC01008, 0xBFC01008}, {0x9FC01010, 0xBFC01010},
      {0x1FC01008, 0xBFC01008}, {0xBFC01100, 0xF0000000}, {0xBFC01104, 0xF0000000u ^ 0xBFC01104},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.address);
    s_handed.clear();
    cpu.pc = 0x1234;
    cpu.gpr[ra] = 0;
    psx_dispatch_impl(kResumeTable, sizeof kResumeTable / sizeof kResumeTable[0], &cpu, c.address, 0);
    ASSERT_EQ(s_handed.size(), 1u);
    EXPECT_EQ(s_handed[0], c.handed);
    EXPECT_EQ(cpu.pc, 0u);
  }
}

TEST_F(Dispatch, CanonicalAddressesOfKernelShellAndMirrors) {
  uint64_t misses = psx_segment_miss_total();
  cpu.gpr[ra] = 0;
  psx_dispatch(&cpu, 0x80030100);  // shell RAM copy, listed under its ROM address 0x1FC0A600
  EXPECT_EQ(cpu.gpr[s3], 1u);
  EXPECT_EQ(g_debug_current_func_addr, 0x1FC0A600u);
  EXPECT_EQ(psx_segment_miss_total(), misses);  // found in its home segment

  psx_dispatch(&cpu, 0x002005C4);  // a RAM mirror of the kernel body at 0x5C4
  EXPECT_EQ(cpu.gpr[s2], 1u);
  EXPECT_EQ(g_debug_current_func_addr, 0x5C4u);
  EXPECT_EQ(psx_segment_miss_total(), misses);

  psx_dispatch(&cpu, 0xBFC1E598);  // the kernel's bytes in ROM run the body at 0x5C4 ...
  EXPECT_EQ(cpu.gpr[s2], 2u);
  psx_dispatch(&cpu, 0x1FC00100);  // ... and ROM code seen through KUSEG runs the ROM function
  EXPECT_EQ(cpu.gpr[v0], 7u);
  ASSERT_EQ(psx_segment_miss_total(), misses + 2);  // both found in another segment
  SegmentMissRecord r;
  psx_segment_miss_get(&r, misses);
  EXPECT_EQ(r.pc, 0xBFC1E598u);
  EXPECT_EQ(r.home, 0x5C4u);
  psx_segment_miss_get(&r, misses + 1);
  EXPECT_EQ(r.pc, 0x1FC00100u);
  EXPECT_EQ(r.home, 0xBFC00100u);
  EXPECT_EQ(r.kind, 1u);
}

TEST_F(Dispatch, CallVectorsAreDecodedAsJumps) {
  static uint32_t hooked_phys, hooked_t0;
  hooked_phys = 0;
  *psx_bios_hle_hook_slot() = [](CPUState *c, uint32_t phys) {
    if (phys != 0x12345) return 0;
    hooked_phys = phys;
    hooked_t0 = c->gpr[8];
    return 1;
  };
  put_words(0xA0, {0x3C088001, 0x25082345, 0x01000008, 0x00000000});
  uint64_t before = psx_get_cycle_count();
  cpu.gpr[ra] = 0;
  psx_dispatch(&cpu, 0xA0);
  EXPECT_EQ(hooked_phys, 0x12345u);  // continued at 0x80012345 without running the stub
  EXPECT_EQ(hooked_t0, 0x80012345u);
  EXPECT_EQ(psx_get_cycle_count() - before, 4u);
  *psx_bios_hle_hook_slot() = nullptr;

  put_words(0xB0, {0x240805C4, 0x01000008, 0, 0});  // li t0, 0x5C4 / jr t0
  before = psx_get_cycle_count();
  psx_dispatch(&cpu, 0x800000B0);
  EXPECT_EQ(cpu.gpr[t0], 0x5C4u);
  EXPECT_EQ(cpu.gpr[s2], 1u);
  EXPECT_EQ(psx_get_cycle_count() - before, 3u + 3u);

  put_words(0xC0, {0x27BDFFF8, 0x01000008, 0, 0});  // not a jump stub: run what is listed there
  psx_dispatch(&cpu, 0xC0);
  EXPECT_EQ(cpu.gpr[s4], 0x100u);
}

TEST_F(Dispatch, HleHookAndPluginStagesComeFirst) {
  *psx_bios_hle_hook_slot() = [](CPUState *, uint32_t phys) { return phys == 0x5C4 ? 1 : 0; };
  cpu.gpr[ra] = 0;
  psx_dispatch(&cpu, 0x5C4);
  EXPECT_EQ(cpu.gpr[s2], 0u);  // the service was emulated, pc := ra
  EXPECT_EQ(cpu.pc, 0u);
  *psx_bios_hle_hook_slot() = nullptr;

  psx_hooks_publish_guest_functions(1);  // asked first; no plugin replaces this address
  psx_dispatch(&cpu, 0x5C4);
  psx_hooks_publish_guest_functions(0);
  EXPECT_EQ(cpu.gpr[s2], 1u);
}

TEST_F(Dispatch, UnknownAddressReachesTheTrap) {
  // A clean kernel-area page (page 0 holds the kernel copy and is interpreted).
  EXPECT_EXIT(psx_dispatch(&cpu, 0x80002200), testing::ExitedWithCode(1),
              "unknown dispatch: addr=0x80002200 phys=0x00002200");
  EXPECT_EXIT(psx_dispatch(&cpu, 0xBFC00700), testing::ExitedWithCode(1),
              "unknown dispatch: addr=0x1FC00700 phys=0x1FC00700");  // an untranslated-address stub
}

TEST_F(Dispatch, CallEndsWhenTheCalleeReturnsOnItsStack) {
  const uint32_t ret = 0xBFC00400;
  cpu.gpr[ra] = ret;
  psx_dispatch_call(&cpu, 0xBFC00100, ret);
  EXPECT_EQ(cpu.pc, 0u);
  EXPECT_EQ(cpu.gpr[v0], 7u);
  EXPECT_EQ(cpu.gpr[s4], 0u);  // the return address itself did not run

  psx_dispatch_call(&cpu, 0xBFC00200, ret);  // moves its stack into the scratchpad
  EXPECT_EQ(cpu.pc, 0u);
  EXPECT_EQ(cpu.gpr[sp], 0x1F8003F0u);
  EXPECT_EQ(cpu.gpr[s4], 0u);

  cpu.gpr[sp] = 0x801FFF00;
  psx_dispatch_call(&cpu, 0xBFC00300, ret);  // returns on another stack: keeps running there
  EXPECT_EQ(cpu.pc, 0u);
  EXPECT_EQ(cpu.gpr[s4], 1u);
  EXPECT_EQ(cpu.gpr[sp], 0x801FFF00u);
  EXPECT_EQ(g_psx_dispatch.depth, 0);
}

TEST_F(Dispatch, CallBailsAreFlattenedOrLeftToOuterLevels) {
  const uint32_t ret = 0xBFC00400;
  uint64_t first = g_psx_dispatch.bail_first, flattened = g_psx_dispatch.bail_flattened, resolved = g_psx_dispatch.bail_resolved;
  cpu.gpr[ra] = ret;
  psx_dispatch_call(&cpu, 0xBFC00500, ret);  // leaves with pc 0 on another stack
  EXPECT_EQ(g_psx_dispatch.bail_first, first + 1);
  EXPECT_EQ(g_psx_dispatch.bail_flattened, flattened + 1);
  EXPECT_EQ(psx_dispatch_call_bail(), 0);
  EXPECT_EQ(cpu.gpr[s4], 1u);  // the outermost level continued at ra
  EXPECT_EQ(cpu.pc, 0u);

  g_psx_dispatch.depth = 1;  // the same inside a nested dispatch: unwind to the outer level
  cpu.gpr[ra] = ret;
  psx_dispatch_call(&cpu, 0xBFC00500, ret);
  EXPECT_EQ(psx_dispatch_call_bail(), 1);
  EXPECT_EQ(cpu.pc, ret);
  EXPECT_EQ(g_psx_dispatch.depth, 1);

  g_psx_dispatch.depth = 0;  // an outer call that gets back to its own return address resolves it
  cpu.gpr[sp] = 0x801FFF00;
  psx_dispatch_call(&cpu, 0xBFC00100, ret);
  EXPECT_EQ(psx_dispatch_call_bail(), 0);
  EXPECT_EQ(g_psx_dispatch.bail_resolved, resolved + 1);
  EXPECT_EQ(cpu.pc, 0u);
}

// ---- game functions ------------------------------------------------------------------

TEST_F(Dispatch, GameFunctionsCallAndResume) {
  cpu.gpr[a1] = 0;
  cpu.gpr[t1] = 0;
  cpu.gpr[ra] = 0;
  psx_dispatch(&cpu, 0x80015EC0);
  EXPECT_EQ(cpu.gpr[v0], 0xFFFFFFFFu);  // 5 / 0
  EXPECT_EQ(cpu.gpr[a2], 5u);
  EXPECT_EQ(cpu.gpr[t1], 1u);
  EXPECT_EQ(cpu.gpr[v1], 0u);  // branched on t1 from before its delay slot
  EXPECT_EQ(cpu.gpr[sp], 0x801FFF00u);
  EXPECT_EQ(cpu.gpr[ra], 0u);
  EXPECT_EQ(cpu.pc, 0u);
  EXPECT_EQ(g_psx_last_fn_entry, 0x80016000u);  // the resume did not touch it
  EXPECT_EQ(g_psx_cyc_bb_defer, 0);
}

// Without the function trace the dirty-RAM path alone sees the game's entry: the start is
// marked at its first dispatch, and a later boot's entry is marked again.
TEST_F(Dispatch, GameStartIsMarkedAtTheEntryWithoutTheTrace) {
  ASSERT_EQ(psx_hooks_debug().fntrace_record, nullptr);
  cpu.gpr[ra] = 0;
  segment_ledger_set_game_range(0x80015EC0, 0);
  EXPECT_EQ(fntrace_is_game_started(), 0);
  psx_dispatch(&cpu, 0x80015EC0);
  EXPECT_EQ(fntrace_is_game_started(), 1);
  segment_ledger_set_game_range(0x80015EC0, 0);
  EXPECT_EQ(fntrace_is_game_started(), 0);
  cpu.gpr[ra] = 0;
  psx_dispatch(&cpu, 0x80015EC0);
  EXPECT_EQ(fntrace_is_game_started(), 1);
}

TEST_F(Dispatch, GameEntryResumeAndJal) {
  cpu.pc = 0;
  ASSERT_EQ(psx_dispatch_game_compiled(&cpu, 0x80015EC0), 1);  // one function: exits at the JAL
  EXPECT_EQ(cpu.pc, 0x80016000u);
  EXPECT_EQ(cpu.gpr[ra], 0x80015ED0u);
  EXPECT_EQ(cpu.gpr[a0], 5u);
  EXPECT_EQ(g_psx_last_fn_entry, 0x80015EC0u);

  g_psx_last_fn_entry = 0;
  ASSERT_EQ(psx_dispatch_game_compiled(&cpu, 0x80015ED0), 1);  // resumes at the return address
  EXPECT_EQ(cpu.pc, 0u);                                        // and returns to the saved ra
  EXPECT_EQ(cpu.gpr[sp], 0x801FFF00u);
  EXPECT_EQ(g_psx_last_fn_entry, 0u);

  cpu.gpr[sp] = 0x801FFF00;
  cpu.pc = 0x80015EC4;  // none of its resume points: starts at the entry
  PsxGenFn g0 = fixture_game_unit()->records[0].function;
  g0(&cpu);
  EXPECT_EQ(cpu.pc, 0x80016000u);
  EXPECT_EQ(cpu.gpr[sp], 0x801FFEF8u);
  EXPECT_EQ(g_psx_last_fn_entry, 0x80015EC0u);
}

TEST_F(Dispatch, DivideAndBranchForms) {
  struct Case {
    uint32_t n, d, t1, lo, hi, v1;
  } cases[] = {
      {5, 0, 0, 0xFFFFFFFF, 5, 0},
      {(uint32_t)-5, 0, 7, 1, (uint32_t)-5, 0x11},
      {0x80000000, (uint32_t)-1, 0, 0x80000000, 0, 0},
      {17, 5, 3, 3, 2, 0x11},
  };
  for (const Case &c : cases) {
    cpu.gpr[a0] = c.n;
    cpu.gpr[a1] = c.d;
    cpu.gpr[t1] = c.t1;
    cpu.gpr[v1] = 0;
    cpu.gpr[ra] = 0x80015ED0;
    ASSERT_EQ(psx_dispatch_game_compiled(&cpu, 0x80016000), 1);
    EXPECT_EQ(cpu.gpr[v0], c.lo) << c.n << " / " << c.d;
    EXPECT_EQ(cpu.gpr[a2], c.hi) << c.n << " / " << c.d;
    EXPECT_EQ(cpu.gpr[v1], c.v1) << "t1 " << c.t1;
    EXPECT_EQ(cpu.pc, 0x80015ED0u);
  }
}

TEST_F(Dispatch, FallThroughNestsTheGeneratedDepth) {
  cpu.gpr[ra] = 0;
  fixture_defer_seen = 0;
  psx_dispatch(&cpu, 0x80016100);
  EXPECT_EQ(fixture_defer_seen, 2);
  EXPECT_EQ(cpu.gpr[s6], 10u);
  EXPECT_EQ(cpu.gpr[s7], 7u);
  EXPECT_EQ(g_psx_cyc_bb_defer, 0);
  EXPECT_EQ(g_psx_cyc_batch, 0u);
  EXPECT_EQ(psx_cycle_count, 7u);
}

// The records remembered as runnable are the registered unit's: with another unit (or
// none) registered, an address is asked afresh.
TEST_F(Dispatch, RunnableRecordsFollowTheRegisteredUnit) {
  const PsxGameDispatchUnit *unit = fixture_game_unit();
  const struct {
    const PsxGameDispatchUnit *unit;
    int ran;
  } cases[] = {{unit, 1}, {unit, 1}, {nullptr, 0}, {unit, 1}};
  for (const auto &c : cases) {
    psx_game_dispatch_register(c.unit);
    cpu.gpr[a0] = 17;
    cpu.gpr[a1] = 5;
    cpu.gpr[v0] = 0;
    cpu.gpr[ra] = 0x80015ED0;
    EXPECT_EQ(psx_dispatch_game_compiled(&cpu, 0x80016000), c.ran) << "unit " << c.unit;
    EXPECT_EQ(cpu.gpr[v0], c.ran ? 3u : 0u);
  }
}

TEST_F(Dispatch, GameRecordLookups) {
  EXPECT_EQ(psx_game_is_function_entry(0x80015EC0), 1);
  EXPECT_EQ(psx_game_is_function_entry(0x80015ED0), 1);
  EXPECT_EQ(psx_game_is_function_entry(0xA0015EC0), 0);  // only the KSEG0 form has a record
  EXPECT_EQ(psx_game_is_function_entry(0x00015EC0), 0);
  EXPECT_EQ(psx_game_is_function_entry(0x80015EC4), 0);
  EXPECT_EQ(psx_game_is_function_entry(0x80015EC2), 0);
  EXPECT_EQ(psx_game_is_function_entry(0x80015EB0), 0);
  EXPECT_EQ(psx_game_is_function_entry(0x80FFFFF0), 0);
  EXPECT_EQ(psx_dispatch_game_compiled(&cpu, 0xA0015EC0), 0);
  EXPECT_EQ(psx_game_text_native_ok(0x80016110), 1);
  EXPECT_EQ(psx_game_text_native_ok_full(0x80016110), 1);
  EXPECT_EQ(psx_game_address_in_text(0x80010000), 1);
  EXPECT_EQ(psx_game_address_in_text(0xA00D7FFC), 1);
  EXPECT_EQ(psx_game_address_in_text(0x8000FFFC), 0);
  EXPECT_EQ(psx_game_address_in_text(0x800D8000), 0);
  psx_game_dispatch_register(nullptr);
  EXPECT_EQ(psx_game_address_in_text(0x80010000), 0);
  EXPECT_EQ(psx_game_is_function_entry(0x80015EC0), 0);
}

// Game text goes to the dirty-RAM path unless the BIOS table lists it and it is as
// written; whether it was written to is asked only where the table lists it.
TEST_F(Dispatch, GameTextGoesToTheDirtyRamPathUnlessTheTableListsIt) {
  // A text window over the low RAM, where the table lists a function at 0xC0.
  static const PsxGameDispatchUnit low = {0, 0x8000, 0, 0, nullptr, nullptr, 0, nullptr, 0,
                                          nullptr, nullptr, nullptr, 0, nullptr, 0};
  psx_game_dispatch_register(&low);
  put_words(0xC0, {0x27BDFFF8, 0x01000008, 0, 0});      // addiu sp, sp, -8 / jr t0 (not a stub)
  put_words(0x6000, {0x26B50001, 0x03E00008, 0, 0});    // addiu s5, s5, 1 / jr ra
  struct Case {
    uint32_t address;
    bool written;
    uint32_t s4, s5;  // the table's function adds 0x100 to s4; the RAM code 1 to s5
  } const cases[] = {{0xC0, false, 0x100, 0}, {0xC0, true, 0, 0}, {0x6000, false, 0, 1}, {0x6000, true, 0, 1}};
  for (const Case &c : cases) {
    const uint32_t written[64] = {c.written ? 0x41u : 0u};  // pages 0 and 6
    dirty_ram_set_bitmap_words(written, 64);
    cpu.gpr[s4] = cpu.gpr[s5] = cpu.gpr[ra] = 0;
    cpu.gpr[t0] = 0;
    cpu.gpr[sp] = 0x801FFF00;
    psx_dispatch(&cpu, c.address);
    EXPECT_EQ(cpu.gpr[s4], c.s4) << std::hex << c.address << " written " << c.written;
    EXPECT_EQ(cpu.gpr[s5], c.s5) << std::hex << c.address << " written " << c.written;
  }
  dirty_ram_set_bitmap_words(nullptr, 0);
  psx_game_dispatch_register(nullptr);
}

// Once the game has started, the two probe sites still count their dispatches though
// their text is ordinary game text, and a span armed over game text has it interpreted
// however it is reached.
TEST_F(Dispatch, ProbeSitesAndSpansTakeTheWholeDirtyRamPath) {
  static const PsxGameDispatchUnit probe = {0x18000, 0x20000, 0, 0, nullptr, nullptr, 0, nullptr, 0,
                                            nullptr, nullptr, nullptr, 0, nullptr, 0};
  psx_game_dispatch_register(&probe);
  dirty_ram_set_bitmap_words(nullptr, 0);
  psx_dispatch_watch_clear(PSX_WATCH_GAME_START);  // as once the game has started
  put_words(0x1A954, {0x26B50001, 0x03E00008, 0, 0});  // addiu s5, s5, 1 / jr ra
  put_words(0x1A970, {0x26B50001, 0x03E00008, 0, 0});
  g_sites.dd954.reset();
  psx_machine_frame_set(3);
  for (uint32_t address : {0x8001A970u, 0x8001A954u, 0x8001A970u, 0x8001A954u}) {
    cpu.gpr[s5] = cpu.gpr[ra] = 0;
    cpu.gpr[sp] = 0x801FFF00;
    psx_dispatch(&cpu, address);
    EXPECT_EQ(cpu.gpr[s5], 1u) << std::hex << address;
  }
  EXPECT_EQ(g_sites.dd954.cur_count, 2u) << "each dispatch at the site, the other address none";
  put_words(0x1A990, {0x26B50001, 0x03E00008, 0, 0});
  dirty_ram_span_set(0x1A990, 0x1A9A0);
  cpu.gpr[s5] = cpu.gpr[ra] = 0;
  cpu.gpr[sp] = 0x801FFF00;
  psx_dispatch(&cpu, 0x8001A990u);
  EXPECT_EQ(cpu.gpr[s5], 1u);
  EXPECT_EQ(dirty_ram_pc_entry(0x8001A990u), nullptr) << "span code keeps no per-entry statistics";
  dirty_ram_span_set(0, 0);
  psx_dispatch_watch_set(PSX_WATCH_GAME_START);
  psx_game_dispatch_register(nullptr);
}

// A dispatch of ordinary game text past the recursion limit halts like any other.
TEST_F(Dispatch, RecursionGuardTripsAtGameText) {
  static const PsxGameDispatchUnit text = {0x18000, 0x20000, 0, 0, nullptr, nullptr, 0, nullptr, 0,
                                           nullptr, nullptr, nullptr, 0, nullptr, 0};
  psx_game_dispatch_register(&text);
  put_words(0x1A970, {0x26B50001, 0x03E00008, 0, 0});  // addiu s5, s5, 1 / jr ra
  psx_dispatch_watch_clear(PSX_WATCH_GAME_START);
  EXPECT_EXIT(
      {
        psx_dispatch_depth_exchange(1000);
        psx_dispatch(&cpu, 0x8001A970u);
      },
      testing::ExitedWithCode(1), "dispatch recursion guard tripped");
  psx_dispatch_watch_set(PSX_WATCH_GAME_START);
  psx_game_dispatch_register(nullptr);
}

// Whether game text is listed is remembered by address: a table that lists an address
// the last one did not (or the other way round) is asked afresh.
namespace {
void add_s4(CPUState *c) {
  c->gpr[s4] += 0x100;
  c->pc = c->gpr[ra];
}
const PsxBiosDispatchEntry kListsGameText[] = {{0x6000, 0, add_s4}};
}  // namespace

TEST_F(Dispatch, GameTextRouteFollowsTheTable) {
  static const PsxGameDispatchUnit low = {0, 0x8000, 0, 0, nullptr, nullptr, 0, nullptr, 0,
                                          nullptr, nullptr, nullptr, 0, nullptr, 0};
  psx_game_dispatch_register(&low);
  put_words(0x6000, {0x26B50001, 0x03E00008, 0, 0});  // addiu s5, s5, 1 / jr ra
  dirty_ram_set_bitmap_words(nullptr, 0);  // unwritten: the table's function serves it where listed
  const struct {
    const PsxBiosDispatchEntry *table;
    uint32_t count, s4, s5;
  } cases[] = {{kResumeTable, 5, 0, 1}, {kListsGameText, 1, 0x100, 0}, {kResumeTable, 5, 0, 1}};
  for (const auto &c : cases) {
    cpu.gpr[s4] = cpu.gpr[s5] = cpu.gpr[ra] = 0;
    cpu.gpr[sp] = 0x801FFF00;
    psx_dispatch_impl(c.table, c.count, &cpu, 0x80006000, 0);
    EXPECT_EQ(cpu.gpr[s4], c.s4) << "table of " << c.count;
    EXPECT_EQ(cpu.gpr[s5], c.s5) << "table of " << c.count;
  }
  psx_game_dispatch_register(nullptr);
}

// ---- overlays --------------------------------------------------------------------------

TEST_F(Dispatch, OverlayVariantChosenByTheCodeInRam) {
  uint64_t checks, hits, variant_misses, address_misses;
  fixture_load_overlay('A');
  const PsxOverlayVariant *v = psx_overlay_static_find_variant(0x80131000);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->function, fixture_overlay_function('A'));
  psx_overlay_static_get_stats(&checks, nullptr, &variant_misses, nullptr);
  EXPECT_EQ(checks, 1u);
  EXPECT_EQ(variant_misses, 0u);

  fixture_load_overlay('B');  // A is tried first, then B matches and is remembered
  v = psx_overlay_static_find_variant(0x80131000);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->function, fixture_overlay_function('B'));
  psx_overlay_static_get_stats(&checks, nullptr, &variant_misses, nullptr);
  EXPECT_EQ(checks, 3u);
  EXPECT_EQ(variant_misses, 1u);
  EXPECT_EQ(psx_overlay_static_find_variant(0x80131000)->function, fixture_overlay_function('B'));
  psx_overlay_static_get_stats(&checks, nullptr, &variant_misses, nullptr);
  EXPECT_EQ(checks, 4u);
  EXPECT_EQ(variant_misses, 1u);

  EXPECT_EQ(psx_overlay_static_find_variant(0x80131010), nullptr);  // A's resume point, B loaded
  fixture_load_overlay(0);
  EXPECT_EQ(psx_overlay_static_find_variant(0x80131000), nullptr);
  EXPECT_EQ(psx_overlay_static_can_dispatch(0x80131000), 0);

  EXPECT_EQ(psx_overlay_static_find_variant(0x00131000), nullptr);  // KUSEG: an address miss
  EXPECT_EQ(psx_overlay_static_find_variant(0x80131004), nullptr);  // no entry there
  psx_overlay_static_get_stats(nullptr, &hits, nullptr, &address_misses);
  EXPECT_EQ(address_misses, 2u);
  EXPECT_EQ(hits, 0u);
}

TEST_F(Dispatch, OverlayFunctionsRunResumeAndRefuseBadEntries) {
  fixture_load_overlay('B');
  cpu.gpr[ra] = 0;
  psx_dispatch(&cpu, 0x80131000);
  EXPECT_EQ(cpu.gpr[s5], 0xBu);

  fixture_load_overlay('A');  // calls a game function and resumes at 0x80131010
  cpu.gpr[a0] = 5;
  cpu.gpr[a1] = 3;
  psx_dispatch(&cpu, 0x80131000);
  EXPECT_EQ(cpu.gpr[s5], 0xAu);
  EXPECT_EQ(cpu.gpr[v0], 5u / 3u);
  EXPECT_EQ(cpu.gpr[sp], 0x801FFF00u);
  EXPECT_EQ(cpu.pc, 0u);

  uint32_t address, variants;
  uint64_t hits;
  ASSERT_EQ(psx_overlay_static_entry_count(), 2u);
  ASSERT_EQ(psx_overlay_static_entry_stats(0, &address, &variants, &hits), 1);
  EXPECT_EQ(address, 0x80131000u);
  EXPECT_EQ(variants, 2u);
  EXPECT_EQ(hits, 2u);
  ASSERT_EQ(psx_overlay_static_entry_stats(1, &address, &variants, &hits), 1);
  EXPECT_EQ(address, 0x80131010u);
  EXPECT_EQ(hits, 1u);
  EXPECT_EQ(psx_overlay_static_entry_stats(2, nullptr, nullptr, nullptr), 0);

  g_native_bad_entry = 0;
  uint32_t sp_before = cpu.gpr[sp];
  cpu.pc = 0x80131004;  // not one of its blocks
  fixture_overlay_function('A')(&cpu);
  EXPECT_EQ(cpu.pc, 0x80131004u);
  EXPECT_EQ(cpu.gpr[sp], sp_before);
  EXPECT_EQ(g_native_bad_entry, 1);
  EXPECT_EQ(g_native_bad_entry_owner, 0x80131000u);
  EXPECT_EQ(g_native_bad_entry_address, 0x80131004u);
  EXPECT_EQ(g_psx_cyc_bb_defer, 0);
}
