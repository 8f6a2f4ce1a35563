// Code-modification tracking, the instruction-cache model and the dispatch-miss ledger
// with the game-start mark.
#include <cstring>

#include "runtime/core/dirty_ram_tracking.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/icache.h"
#include "runtime/core/kernel_bless.h"
#include "runtime/core/memory.h"
#include "runtime/core/overlay_watch.h"
#include "runtime/core/segment_ledger.h"
#include "runtime/core/timing.h"
#include "tests/core/fixtures/core_fixture.h"

class CodeTracking : public CoreTest {};

TEST_F(CodeTracking, TextGuardComparesBytesWithTheImage) {
  // The image holds zeros at 0x20000 (see the fixture); equal bytes leave the page clean.
  psx_write_word(0x80020000, 0);
  EXPECT_EQ(dirty_ram_text_modified_bitmap_word(1) & 1u, 0u);
  EXPECT_EQ(dirty_ram_text_native_ok(0x20000), 1);
  psx_write_byte(0x80020400, 0x5A);
  EXPECT_EQ(dirty_ram_text_modified_bitmap_word(1) & 1u, 1u);  // page 0x20
  EXPECT_EQ(dirty_ram_text_native_ok(0x20000), 1) << "the 256 bytes at the entry still match";
  EXPECT_EQ(dirty_ram_text_native_ok(0x20380), 0) << "the changed byte is within 256 bytes";
  EXPECT_EQ(dirty_ram_text_diverged_bitmap_word(1) & 1u, 1u);
  EXPECT_EQ(dirty_ram_text_native_ok(0x20000), 0) << "a diverged page stays refused";
  EXPECT_EQ(dirty_ram_text_diverged_pages(), 1u);

  PsxCodeRange r[] = {{0x80020300, 0x200}};
  uint64_t mismatches;
  DirtyRamTextMismatch last;
  EXPECT_EQ(dirty_ram_text_native_ok_ranges_from(r, 1), 0);
  dirty_ram_text_exact_mismatch_stats(&mismatches, &last);
  EXPECT_EQ(mismatches, 1u);
  EXPECT_EQ(last.address, 0x20400u);
  EXPECT_EQ(last.ram_byte, 0x5A);
  PsxCodeRange empty[] = {{0x80020300, 0}};
  EXPECT_EQ(dirty_ram_text_native_ok_ranges_from(empty, 1), 0);

  // The runtime rewrote the text itself: the image follows and the page is trusted again.
  const uint8_t b = 0x5A;
  dirty_ram_text_bless(0x20400, &b, 1);
  EXPECT_EQ(dirty_ram_text_diverged_bitmap_word(1) & 1u, 0u);
  EXPECT_EQ(dirty_ram_text_native_ok(0x20380), 1);
}

// A function's ranges found good from the page bits are remembered; each change that can
// make them bad drops the remembered answer: a store that differs from the image, a write
// that bypasses the bus and marks the pages dirty, a new image, a restored state, forced
// interpretation.
TEST_F(CodeTracking, RangesVerdictFollowsEveryChange) {
  struct Case {
    const char *what;
    void (*change)();
  };
  static const Case kCases[] = {
      {"a store differing from the image", [] { psx_write_byte(0x80020410, 0x5A); }},
      {"a write past the bus, marked dirty",
       [] {
         memory_get_ram_ptr()[0x20410] = 0x5A;
         dirty_ram_mark_executable_range(0x20410, 1);
       }},
      {"a new image elsewhere", [] { dirty_ram_register_text_image(0x40000, new uint8_t[0x1000](), 0x1000); }},
      {"a state restored with other bytes",
       [] {
         memory_get_ram_ptr()[0x20410] = 0x5A;
         dirty_ram_text_guard_resync_after_restore();
       }},
  };
  static const PsxCodeRange kRanges[] = {{0x80020400, 0x40}, {0x80021000, 0x20}};
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.what);
    dirty_ram_reset_for_boot();
    dirty_ram_register_text_image(0x10000, new uint8_t[kFixtureTextBytes](), kFixtureTextBytes);
    memory_get_ram_ptr()[0x20410] = 0;
    // Found from the page bits alone: the answer holds until the generation steps.
    EXPECT_EQ(dirty_ram_text_native_ok_ranges_from(kRanges, 2), 2);
    EXPECT_EQ(dirty_ram_text_native_ok_ranges_from(kRanges, 2), 2) << "asked again";
    c.change();
    EXPECT_EQ(dirty_ram_text_native_ok_ranges_from(kRanges, 2), 0);
  }
  dirty_ram_register_text_image(0x10000, new uint8_t[kFixtureTextBytes](), kFixtureTextBytes);
  memory_get_ram_ptr()[0x20410] = 0;
  EXPECT_EQ(dirty_ram_text_native_ok_ranges_from(kRanges, 2), 2);
  {
    const uint32_t gen = dirty_ram_code_gen();
    MachineSwitch force(PSX_SW_FORCE_INTERP, "1");
    EXPECT_EQ(dirty_ram_text_native_ok_ranges_from(kRanges, 2), 0);
    EXPECT_NE(dirty_ram_code_gen(), gen) << "answers kept by generation no longer hold";
  }
  EXPECT_EQ(dirty_ram_text_native_ok_ranges_from(kRanges, 1), 2) << "the first range alone";
  // A modified page whose bytes still equal the image: yes, but only for now (a store
  // into a modified page passes no hook).
  psx_write_byte(0x80020410, 0x5A);
  psx_write_byte(0x80020410, 0x00);
  EXPECT_EQ(dirty_ram_text_native_ok_ranges_from(kRanges, 2), 1);
}

TEST_F(CodeTracking, DirtyPagesAndWindows) {
  EXPECT_EQ(dirty_ram_is_dirty(0x80030000), 0);
  dirty_ram_mark_executable_range(0x30FFE, 4);  // touches two pages
  EXPECT_EQ(dirty_ram_is_dirty(0x80030000), 1);
  EXPECT_EQ(dirty_ram_is_dirty(0x00031000), 1);
  EXPECT_EQ(dirty_ram_is_dirty(0xA0032000), 0);
  EXPECT_EQ(dirty_ram_is_dirty(0x80098000), 1) << "the overlay region always counts as dirty";
  dirty_ram_set_text_image_lo(0x12000);
  EXPECT_EQ(dirty_ram_is_dirty(0x80011000), 1) << "between 0x10000 and the text start";
  dirty_ram_set_text_image_lo(0x10000);
  EXPECT_EQ(dirty_ram_is_dirty(0x80200000), dirty_ram_is_dirty(0x80000000)) << "a mirror of 2 MiB of RAM";
  EXPECT_EQ(dirty_ram_get_bitmap_word_count(), 16u);
  uint32_t words[64];
  for (uint32_t &w : words) w = 0xFFFFFFFF;
  dirty_ram_set_bitmap_words(words, 64);
  EXPECT_EQ(dirty_ram_get_bitmap_word(15), 0xFFFFFFFFu);
  EXPECT_EQ(dirty_ram_get_bitmap_word(16), 0u) << "only the first 16 words are kept";
  dirty_ram_clear_image_baseline();
  EXPECT_EQ(dirty_ram_is_dirty(0x80030000), 0);
  EXPECT_EQ(dirty_ram_is_dirty(0x80001000), 1) << "the kernel area keeps its bits";
}

TEST_F(CodeTracking, KernelBlessFollowsTheRom) {
  PsxKernelBlessStats st;
  EXPECT_EQ(psx_kernel_bless_dispatchable(0x540), 1);
  EXPECT_EQ(psx_kernel_bless_dispatchable(0x5C4), 1);
  EXPECT_EQ(psx_kernel_bless_dispatchable(0x548), 0) << "no body is entered there";
  // A byte inside the patch range of the body at 0x5C4 does not matter ...
  psx_write_byte(0x5C9, 0x77);
  EXPECT_EQ(psx_kernel_bless_dispatchable(0x5C4), 1);
  // ... a byte outside it drops only the verdicts of the bodies containing it.
  psx_kernel_bless_stats(&st);
  uint64_t verifies = st.verifies;
  psx_write_byte(0x5CC, 0x77);
  EXPECT_EQ(psx_kernel_bless_dispatchable(0x540), 1);
  psx_kernel_bless_stats(&st);
  EXPECT_EQ(st.verifies, verifies) << "the body at 0x540 kept its verdict";
  EXPECT_EQ(psx_kernel_bless_dispatchable(0x5C4), 0);
  psx_kernel_bless_stats(&st);
  EXPECT_EQ(st.verifies, verifies + 1);
  EXPECT_EQ(st.rejected, 1u);
  EXPECT_GE(st.patch_skips, 1u);
  EXPECT_EQ(psx_kernel_patch_range_ends_at(0x5CC), 1);
  EXPECT_EQ(psx_kernel_patch_range_ends_at(0x5C8), 0);
  // Restoring the byte and dropping the verdicts blesses it again.
  psx_write_byte(0x5CC, fixture_rom_word(0x1E4D4 + 0xCC) & 0xFF);
  psx_kernel_bless_note_range(0x500, 0x100);
  EXPECT_EQ(psx_kernel_bless_dispatchable(0x5C4), 1);
}

// The switches, read at the machine reset: the interpreter for everything above the
// kernel area, or for the shell's window; kernel bless off; kernel bless without the
// patch ranges, where a changed byte inside one rejects the body.
TEST_F(CodeTracking, SwitchesReadAtTheMachineReset) {
  {
    MachineSwitch force(PSX_SW_FORCE_INTERP, "1");
    EXPECT_EQ(dirty_ram_is_dirty(0x80030000), 1);
    EXPECT_EQ(dirty_ram_text_native_ok(0x20000), 0);
    EXPECT_EQ(dirty_ram_is_dirty(0x80001000), 0) << "the kernel area keeps its bits";
  }
  {
    MachineSwitch shell(PSX_SW_SHELLWIN_INTERP, "1");
    EXPECT_EQ(dirty_ram_is_dirty(0x80030000), 1);
    EXPECT_EQ(dirty_ram_is_dirty(0x8005B000), 0);
  }
  EXPECT_EQ(dirty_ram_is_dirty(0x80030000), 0);
  EXPECT_EQ(dirty_ram_text_native_ok(0x20000), 1);
  {
    MachineSwitch off(PSX_SW_KERNEL_BLESS, "0");
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x540), 0);
  }
  {
    MachineSwitch no_patches(PSX_SW_KERNEL_PATCH_RANGES, "0");
    psx_write_byte(0x5C9, 0x77);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x5C4), 0);
    EXPECT_EQ(psx_kernel_patch_range_ends_at(0x5CC), 0);
  }
  EXPECT_EQ(psx_kernel_bless_dispatchable(0x540), 1);
  EXPECT_EQ(psx_kernel_bless_dispatchable(0x5C4), 1) << "the byte is inside a patch range again";
}

TEST_F(CodeTracking, OverlayWatchGenerations) {
  overlay_watch_set_range(0x130000, 0x2000);
  uint32_t sum = overlay_watch_pagegen_sum(0x130000, 0x2000);
  psx_write_word(0x80131000, 1);
  EXPECT_EQ(overlay_watch_pagegen_sum(0x130000, 0x2000), sum + 1);
  EXPECT_EQ(overlay_watch_pagegen_sum(0x130000, 0), 0u);
  overlay_watch_clear_range(0x130000, 0x2000);
  psx_write_word(0x80131000, 2);
  EXPECT_EQ(overlay_watch_pagegen_sum(0x130000, 0x2000), sum + 1);
}

// The cycles one instruction fetch charges.
static uint64_t fetch_cost(CPUState *c, uint32_t address) {
  const uint64_t before = psx_get_cycle_count();
  psx_icache_fetch(c, address);
  return psx_get_cycle_count() - before;
}

TEST_F(CodeTracking, InstructionCacheCosts) {
  psx_icache_reset();
  psx_icache_set_active(1);
  CPUState c{};
  auto cost = [&](uint32_t address) { return fetch_cost(&c, address); };
  EXPECT_EQ(cost(0x80001238), 5u) << "word 2 of a cold line";
  EXPECT_EQ(cost(0x8000123C), 0u);
  EXPECT_EQ(cost(0x80001234), 6u) << "word 1 missed again";
  EXPECT_EQ(cost(0x80001238), 0u);
  EXPECT_EQ(cost(0xBFC00000), 4u) << "uncached";
  EXPECT_EQ(cost(0xBFC00000), 4u);
  EXPECT_EQ(cost(0x00001238), 7u - 2u) << "another segment is another tag";
  // An isolated store in tag-test mode validates the words whose bits are set.
  psx_icache_isc_store(0x804, 0x80001230, 0x5);
  EXPECT_EQ(g_psx_icache_tv[0x230 / 4], 0x80001230u);
  EXPECT_EQ(g_psx_icache_tv[0x234 / 4], 0x80001236u);
  EXPECT_EQ(g_psx_icache_tv[0x238 / 4], 0x80001238u);
  EXPECT_EQ(g_psx_icache_tv[0x23C / 4], 0x8000123Eu);
  psx_icache_isc_store(0x800, 0x80001230, 0);  // cache control without a line mode: ignored
  EXPECT_EQ(g_psx_icache_tv[0x230 / 4], 0x80001230u);
  psx_icache_isc_store(0x801, 0x80001230, 0);  // invalidation
  EXPECT_EQ(cost(0x80001230), 7u);
  psx_icache_set_active(0);
  EXPECT_EQ(cost(0x80005000), 0u) << "the model switched off charges nothing";
}

// Shadow execution: a re-run of native code by the interpreter sees the cache as the
// native run found it, and the live tags come back afterwards.
TEST_F(CodeTracking, InstructionCacheShadowRecordAndReplay) {
  psx_icache_reset();
  psx_icache_set_active(1);
  CPUState c{};
  auto cost = [&](uint32_t address) { return fetch_cost(&c, address); };
  EXPECT_EQ(cost(0x80004000), 7u);  // warm before the shadow run
  EXPECT_EQ(psx_icache_shadow_replay_begin(), 0) << "nothing recorded";
  ASSERT_EQ(psx_icache_shadow_record_begin(), 1);
  EXPECT_EQ(psx_icache_shadow_record_begin(), 0) << "already recording";
  EXPECT_EQ(cost(0x80004010), 7u) << "the native run warms another line";
  ASSERT_EQ(psx_icache_shadow_replay_begin(), 1);
  // During the lockstep replay (which holds guest time still) the model runs on the tags
  // of the recording's start.
  timing_set_replay_active(1);
  EXPECT_EQ(g_psx_icache_tv[0x10 / 4], 1u) << "cold then";
  psx_icache_fetch(&c, 0x80004010);
  psx_icache_fetch(&c, 0x80004020);
  EXPECT_EQ(g_psx_icache_tv[0x10 / 4], 0x80004010u) << "the replay refills the line the native run refilled";
  psx_icache_shadow_replay_end();
  EXPECT_EQ(psx_icache_shadow_replay_begin(), 0) << "idle again";
  timing_set_replay_active(0);
  EXPECT_EQ(cost(0x80004010), 0u) << "the live tags are back";
  EXPECT_EQ(cost(0x80004020), 7u) << "and the replay's fetches left no trace in them";

  // Without a shadow replay the model stands still during a lockstep replay.
  timing_set_replay_active(1);
  EXPECT_EQ(cost(0x80004030), 0u);
  psx_icache_isc_store(0x801, 0x80004010, 0);
  timing_set_replay_active(0);
  EXPECT_EQ(cost(0x80004010), 0u) << "the isolated store was not applied";
  EXPECT_EQ(cost(0x80004030), 7u);

  // An abort during a replay puts the live tags back too.
  ASSERT_EQ(psx_icache_shadow_record_begin(), 1);
  EXPECT_EQ(cost(0x80004040), 7u);
  ASSERT_EQ(psx_icache_shadow_replay_begin(), 1);
  EXPECT_EQ(g_psx_icache_tv[0x40 / 4], 1u) << "the recording's start: the line was cold";
  psx_icache_shadow_abort();
  EXPECT_EQ(g_psx_icache_tv[0x40 / 4], 0x80004040u);
  EXPECT_EQ(psx_icache_shadow_record_begin(), 1) << "idle after the abort";
  psx_icache_shadow_abort();
}

TEST_F(CodeTracking, IsolatedStoresReachTheCacheThroughTheBus) {
  psx_icache_reset();
  psx_icache_set_active(1);
  psx_write_word(0xFFFE0130, 0x804);
  cpu.cop0[PSX_COP0_SR] |= 0x10000;  // IsC
  psx_write_word(0x80002230, 0xF);
  cpu.cop0[PSX_COP0_SR] &= ~0x10000u;
  EXPECT_EQ(g_psx_icache_tv[0x230 / 4], 0x80002230u);
  EXPECT_EQ(g_psx_icache_tv[0x23C / 4], 0x8000223Cu);
  EXPECT_EQ(psx_read_word(0x80002230), 0u) << "the store did not reach RAM";
}

TEST_F(CodeTracking, SegmentMissLedger) {
  psx_segment_miss_reset();
  auto has_code = [](uint32_t a) { return (int)(a == 0x80012000u || a == 0x00013000u); };
  EXPECT_EQ(psx_segment_miss_note(0x00012000, has_code, 1, 2, 3), 0x80012000u);
  EXPECT_EQ(psx_segment_miss_note(0x00012000, has_code, 1, 2, 3), 0x80012000u);
  EXPECT_EQ(psx_segment_miss_unique(), 1u);
  EXPECT_EQ(psx_segment_miss_note(0xA0013000, has_code, 0, 0, 0), 0x00013000u);
  EXPECT_EQ(psx_segment_miss_note(0x80012000, has_code, 0, 0, 0), 0u) << "code in its own segment";
  EXPECT_EQ(psx_segment_miss_note(0x80014000, has_code, 0, 0, 0), 0u) << "code nowhere";
  uint32_t pcs[4], kinds[4];
  uint64_t counts[4];
  ASSERT_EQ(psx_segment_miss_summary(pcs, nullptr, counts, kinds, 4), 2u);
  EXPECT_EQ(pcs[0], 0x00012000u);
  EXPECT_EQ(counts[0], 2u);
  EXPECT_EQ(kinds[0], 0u);
  EXPECT_STREQ(psx_segment_miss_kind_name(kinds[0]), "game");
  EXPECT_STREQ(psx_segment_miss_kind_name(1), "bios");
  psx_segment_miss_record(0x00014000, 0x80014000, 0, 0, 0);
  psx_segment_miss_record(0x00013FFC, 0x80013FFC, 0, 0, 0);
  ASSERT_EQ(psx_segment_miss_summary(pcs, nullptr, nullptr, nullptr, 4), 4u);
  EXPECT_EQ(pcs[1], 0x00013FFCu) << "equal counts: the lower pc first";
  EXPECT_EQ(pcs[2], 0x00014000u);
  EXPECT_EQ(pcs[3], 0xA0013000u);

  psx_segment_miss_reset();
  for (uint32_t i = 0; i < 5000; i++) psx_segment_miss_record_kind(0x1000 + 4 * (i % 7), 0x80001000, 0, 0, 0, 1);
  EXPECT_EQ(psx_segment_miss_total(), 5000u);
  SegmentMissRecord rec;
  psx_segment_miss_get(&rec, 904);
  EXPECT_EQ(rec.seq, 904u);
  psx_segment_miss_get(&rec, 903);
  EXPECT_EQ(rec.seq, 4999u) << "the ring holds the last 4,096";
}

TEST_F(CodeTracking, GameStartMarkRunsOnce) {
  segment_ledger_set_game_range(0x80010000, 0);
  dirty_ram_mark_executable_range(0x30000, 4);
  psx_write_word(0x80000004, 0x1234);
  segment_ledger_maybe_mark_game_started(&cpu, 0x80020000);
  EXPECT_EQ(fntrace_is_game_started(), 0) << "no translated function there";
  segment_ledger_maybe_mark_game_started(&cpu, 0x00010000);
  EXPECT_EQ(fntrace_is_game_started(), 1);
  EXPECT_EQ(psx_read_word(0x80000004), 0u) << "the low boot scratch was cleared";
  EXPECT_EQ(dirty_ram_is_dirty(0x80030000), 0) << "the text baseline was cleared";
  psx_write_word(0x80000004, 0x1234);
  segment_ledger_maybe_mark_game_started(&cpu, 0x80010000);
  EXPECT_EQ(psx_read_word(0x80000004), 0x1234u) << "the side effects ran once";
  segment_ledger_set_game_range(0x80010000, 0);
  EXPECT_EQ(segment_ledger_restore_game_started(1), 1);
  EXPECT_EQ(psx_read_word(0x80000004), 0x1234u) << "a restored flag runs nothing";
  // A translated game function that is valid for RAM also starts the game.
  segment_ledger_set_game_range(0x80010000, 0);
  segment_ledger_maybe_mark_game_started(&cpu, 0x80016000);
  EXPECT_EQ(fntrace_is_game_started(), 1);
}
