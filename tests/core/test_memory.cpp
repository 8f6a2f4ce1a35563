// The memory bus: regions, segments, mirrors and widths, cache isolation, the store
// filters, BIOS image loading, the guest TTY and the store bookkeeping.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "runtime/core/bios_registry.h"
#include "runtime/core/dirty_ram_tracking.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/memory.h"
#include "runtime/core/mmio.h"
#include "runtime/core/overlay_watch.h"
#include "runtime/core/segment_ledger.h"
#include "runtime/devices/dma.h"
#include "runtime/native/overlay_dispatch.h"
#include "runtime/platform/plat_files.h"
#include "tests/core/fixtures/core_fixture.h"

class Bus : public CoreTest {
 protected:
  // The hook table in SlotStoresReachEveryHook is static and its lambdas capture nothing, so they
  // reach the fixture's cpu through this pointer. It stays null until that test sets it, and
  // cpu_sr() dereferences it without a check.
  static inline CPUState *s_cpu = nullptr;
  static uint32_t &cpu_sr() { return s_cpu->cop0[PSX_COP0_SR]; }
};

// With 2 MiB of RAM the address is cut to its low 21 bits, so 0x80200010 and 0x00600010 both come
// down to offset 0x10. With 8 MiB the mask is 0x7FFFFF and the same store stays at offset
// 0x200010.
TEST_F(Bus, RamMirrorsFollowTheRamSize) {
  psx_write_word(0x80200010, 0x11223344);
  EXPECT_EQ(psx_read_word(0x80000010), 0x11223344u);
  EXPECT_EQ(psx_read_word(0x00600010), 0x11223344u);  // four mirrors across 8 MiB
  EXPECT_EQ(psx_read_word(0xA0400010), 0x11223344u);
  EXPECT_EQ(psx_ram_8mb_active(), 0);

  EXPECT_EQ(psx_mod_set_main_ram_8mb(1), 1);
  EXPECT_EQ(memory_get_ram_bytes(), 0x200000u);  // takes effect at the next start-up
  memory_init(fixture_bios_path().c_str());
  EXPECT_EQ(memory_get_ram_bytes(), 0x800000u);
  EXPECT_EQ(g_psx_ram_mask, 0x7FFFFFu);
  EXPECT_EQ(psx_ram_8mb_active(), 1);
  psx_write_word(0x80200010, 0x55667788);
  // Offset 0x10 held 0x11223344 before memory_init, so a zero here shows two things: the restart
  // cleared RAM, and the store at 2 MiB + 0x10 no longer folds down.
  EXPECT_EQ(psx_read_word(0x80000010), 0u);
  uint32_t at;
  std::memcpy(&at, memory_get_ram_ptr() + 0x200010, 4);
  EXPECT_EQ(at, 0x55667788u);
  // The size request outlives memory_init, so it is withdrawn and applied here to put the process
  // back to 2 MiB.
  psx_ram_reset_size_request();
  EXPECT_EQ(psx_ram_apply_size_request(), 0x200000u);
}

TEST_F(Bus, SegmentsReachTheSamePhysicalMemory) {
  psx_write_word(0x00001000, 0xCAFEBABE);
  EXPECT_EQ(psx_read_word(0x80001000), 0xCAFEBABEu);
  EXPECT_EQ(psx_read_word(0xA0001000), 0xCAFEBABEu);
  EXPECT_EQ(psx_read_word(0x9FC00000), fixture_rom_word(0));
  EXPECT_EQ(psx_read_word(0x1FC00010), fixture_rom_word(0x10));
}

TEST_F(Bus, WidthsAreLittleEndian) {
  psx_write_word(0x80003000, 0x44332211);
  EXPECT_EQ(psx_read_half(0x80003000) & 0xFFFF, 0x2211u);
  EXPECT_EQ(psx_read_half(0x80003002) & 0xFFFF, 0x4433u);
  EXPECT_EQ(psx_read_byte(0x80003003) & 0xFF, 0x44u);
  psx_write_byte(0x80003001, 0xAB);
  // The bytes start as 11 22 33 44. The byte store makes them 11 AB 33 44, and the half store puts
  // EF CD at offsets 2 and 3, which reads back as 0xCDEFAB11.
  psx_write_half(0x80003002, 0x1234CDEF);  // only the low half is stored
  EXPECT_EQ(psx_read_word(0x80003000), 0xCDEFAB11u);
  EXPECT_EQ(psx_read_half(0xBFC00002) & 0xFFFF, fixture_rom_word(0) >> 16);
  EXPECT_EQ(psx_read_byte(0xBFC00107) & 0xFF, fixture_rom_word(0x104) >> 24);
}

TEST_F(Bus, UnmappedRegionsAndTheirWidths) {
  struct Case {
    uint32_t address, word, half, byte;
  } cases[] = {
      {0x1F100100, 0xFFFFFFFF, 0xFFFF, 0xFF},  // expansion region 1 beyond the mod arena
      {0x1F7FFFFC, 0xFFFFFFFF, 0xFFFF, 0xFF},
      {0x1F800400, 0, 0, 0},  // past the scratchpad: not mirrored
      {0x1F800FFC, 0, 0, 0},
      {0x1FC80000, 0, 0, 0},  // past the ROM
      {0x1A000000, 0, 0, 0},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(psx_read_word(c.address), c.word) << std::hex << c.address;
    // The result is compared without a mask, so narrow reads must come back zero-extended: 0xFFFF
    // for a half in expansion region 1, not 0xFFFFFFFF.
    EXPECT_EQ(psx_read_half(c.address), c.half) << std::hex << c.address;
    EXPECT_EQ(psx_read_byte(c.address), c.byte) << std::hex << c.address;
    psx_write_word(c.address, 0x12345678);  // dropped silently
    EXPECT_EQ(psx_read_word(c.address), c.word) << std::hex << c.address;
  }
}

TEST_F(Bus, ScratchpadIsNotMirrored) {
  psx_write_word(0x1F8003FC, 0xDEADBEEF);
  // If the 1 KiB scratchpad repeated, this store would land at its offset 0. The read through
  // 0x9F800000 and the copy from the host pointer both look there and must find zero.
  psx_write_word(0x1F800400, 0x01020304);
  EXPECT_EQ(psx_read_word(0x1F8003FC), 0xDEADBEEFu);
  EXPECT_EQ(psx_read_word(0x9F800000), 0u);
  uint32_t first;
  std::memcpy(&first, memory_get_scratchpad_ptr(), 4);
  EXPECT_EQ(first, 0u);
}

TEST_F(Bus, Kseg2AndCacheControl) {
  // The counters run on across tests, so the checks compare against these starting values and not
  // against fixed numbers.
  uint64_t reads = g_kseg2_ignored_reads, writes = g_kseg2_ignored_writes;
  EXPECT_EQ(psx_read_word(0xC0001000), 0u);
  EXPECT_EQ(g_kseg2_ignored_reads, reads + 1);
  // The cache control register lies inside KSEG2, yet a word access to it must not count as
  // ignored. The half store further down does count, and leaves the register as it was.
  psx_write_word(0xFFFE0130, 0x804);
  EXPECT_EQ(memory_get_cache_ctrl(), 0x804u);
  EXPECT_EQ(psx_read_word(0xFFFE0130), 0x804u);
  EXPECT_EQ(g_kseg2_ignored_writes, writes);
  EXPECT_EQ(g_kseg2_ignored_reads, reads + 1);
  psx_write_half(0xFFFE0130, 0);  // only word accesses reach the register
  EXPECT_EQ(memory_get_cache_ctrl(), 0x804u);
  EXPECT_EQ(g_kseg2_ignored_writes, writes + 1);
}

TEST_F(Bus, RomIsReadOnly) {
  psx_write_word(0xBFC00000, 0);
  psx_write_byte(0xBFC00001, 0);
  EXPECT_EQ(psx_read_word(0xBFC00000), fixture_rom_word(0));
  uint32_t sum = 0;
  // The checksum is the sum of the ROM's 131072 words, wrapping at 32 bits.
  for (uint32_t o = 0; o < 0x80000; o += 4) sum += fixture_rom_word(o);
  EXPECT_EQ(memory_get_bios_checksum(), sum);
}

TEST_F(Bus, CacheIsolationRedirectsGuestStores) {
  psx_write_word(0x80000004, 0x11111111);
  // Cache control has to be set before SR bit 16 isolates the cache, because from then on a guest
  // store to the register is swallowed like the others.
  psx_write_word(0xFFFE0130, 0x80);
  cpu.cop0[PSX_COP0_SR] |= 0x10000;
  psx_write_word(0xFFFE0130, 0x81);  // swallowed too: the cache takes every guest store
  EXPECT_EQ(memory_get_cache_ctrl(), 0x80u);

  psx_write_word(0x80000004, 0xA1B2C3D4);
  cpu.cop0[PSX_COP0_SR] &= ~0x10000u;
  EXPECT_EQ(psx_read_word(0x80000004), 0x11111111u);
  // With 0x80 in cache control, the isolated store to RAM offset 4 turns up at scratchpad offset
  // 4, while RAM keeps its old word.
  EXPECT_EQ(psx_read_word(0x1F800004), 0xA1B2C3D4u);

  // Isolation is off at this point, so the register takes the new value. With 0x81 the isolated
  // store is lost altogether: neither RAM nor the scratchpad shows it at offset 8.
  psx_write_word(0xFFFE0130, 0x81);
  cpu.cop0[PSX_COP0_SR] |= 0x10000;
  psx_write_word(0x80000008, 0x5555AAAA);
  psx_host_write_word(0x8000000C, 0x77);  // host stores are not the guest's
  // A depth above zero marks the stores that follow as DMA. It must go back to 0, or later guest
  // stores in this test would be taken for DMA as well.
  memory_set_dma_exec_depth(1);
  psx_write_word(0x80000010, 0x99);  // neither are DMA stores
  memory_set_dma_exec_depth(0);
  cpu.cop0[PSX_COP0_SR] &= ~0x10000u;
  EXPECT_EQ(psx_read_word(0x80000008), 0u);
  EXPECT_EQ(psx_read_word(0x1F800008), 0u);
  EXPECT_EQ(psx_read_word(0x8000000C), 0x77u);
  EXPECT_EQ(psx_read_word(0x80000010), 0x99u);
}

TEST_F(Bus, StoreBookkeeping) {
  uint64_t stores = g_guest_store_count;
  memory_set_track_last_store(1);
  psx_write_word(0x80004000, 0x1234);
  EXPECT_EQ(memory_last_store().address, 0x80004000u);
  EXPECT_EQ(memory_last_store().value, 0x1234u);
  psx_write_half(0x80004004, 1);
  // Tracking records word stores. A half store replaces the record's address with 0xFFFFFFFF, so a
  // reader cannot mistake the earlier word store for the latest one.
  EXPECT_EQ(memory_last_store().address, 0xFFFFFFFFu);
  psx_write_byte(0x80004008, 1);
  memory_set_track_last_store(0);
  EXPECT_EQ(g_guest_store_count, stores + 3);

  // The hook is a plain function pointer, so its lambda cannot capture; the address has to go into
  // a static.
  static uint32_t flushed_at = 0;
  memory_set_overlay_flush([](uint32_t address, uint32_t) { flushed_at = address; });
  psx_write_byte(0x8000400C, 2);
  memory_set_overlay_flush(nullptr);
  EXPECT_EQ(flushed_at, 0x8000400Cu);

  EXPECT_EQ(g_host_store_depth, 0);
  psx_host_write_half(0x80004010, 0xBEEF);
  // A host store raises this depth while it runs and must bring it back to 0, since a leftover
  // count would make later guest stores look like the host's.
  EXPECT_EQ(g_host_store_depth, 0);
  EXPECT_EQ(psx_read_half(0x80004010), 0xBEEFu);
}

TEST_F(Bus, WatchedWordStoresAreLogged) {
  // Records are addressed by their running number: if the total is n beforehand, the first store
  // becomes record n and the second n + 1. The second store uses the KSEG1 address, so the watch
  // has to go by physical address, and its old value is the 7 from the first.
  uint64_t seq = memory_d44_ring().total();
  psx_write_word(0x80079D44, 7);
  g_debug_last_store_pc = 0x80012345;
  psx_write_word(0xA0079D44, 9);
  ASSERT_EQ(memory_d44_ring().total(), seq + 2);
  const PsxD44Record &r = memory_d44_ring().at(seq + 1);
  EXPECT_EQ(r.seq, seq + 1);
  EXPECT_EQ(r.old_value, 7u);
  EXPECT_EQ(r.new_value, 9u);
  EXPECT_EQ(r.store_pc, 0x80012345u);
  // A channel of -1 means that no DMA channel made the store.
  EXPECT_EQ(r.dma_ch, -1);
}

// A peek returns 1 and the word for aligned addresses in RAM, scratchpad or ROM, and 0 for
// misaligned addresses, KSEG2, I/O registers and expansion region 1. The output pointer may be
// null when just the answer matters.
TEST_F(Bus, PeekReadsOnlyMemoryImages) {
  psx_write_word(0x80000100, 0x600DF00D);
  uint32_t v = 0;
  EXPECT_EQ(psx_peek_word(0x80000100, &v), 1);
  EXPECT_EQ(v, 0x600DF00Du);
  EXPECT_EQ(psx_peek_word(0x80600100, &v), 1);  // mirrored
  EXPECT_EQ(psx_peek_word(0xBFC00008, &v), 1);
  EXPECT_EQ(v, fixture_rom_word(8));
  EXPECT_EQ(psx_peek_word(0x1F800000, nullptr), 1);
  EXPECT_EQ(psx_peek_word(0x80000102, nullptr), 0);
  EXPECT_EQ(psx_peek_word(0xC0000000, nullptr), 0);
  EXPECT_EQ(psx_peek_word(0x1F801070, nullptr), 0);
  EXPECT_EQ(psx_peek_word(0x1F000000, nullptr), 0);
  // Reading a device register can change the device, so a peek at one must leave the access count
  // untouched.
  uint64_t accesses = mmio_counts().accesses;
  psx_peek_word(0x1F801814, &v);
  EXPECT_EQ(mmio_counts().accesses, accesses);
}

TEST_F(Bus, LowBootScratchIsCleared) {
  // Five words are filled, at offsets 0 to 0x10, but just the first 16 bytes are cleared. The word
  // at 0x10 must survive, which pins the end of the cleared range.
  for (uint32_t a = 0; a < 20; a += 4) psx_write_word(0x80000000 + a, 0xFFFFFFFF);
  memory_clear_low_boot_scratch();
  EXPECT_EQ(psx_read_word(0x8000000C), 0u);
  EXPECT_EQ(psx_read_word(0x80000010), 0xFFFFFFFFu);
}

// ---- guest stores through the slots ----------------------------------------------------

// Stores made through psx_store_* (the slots with their direct RAM path) have every effect
// the bus gives them: each case's hook is seen, whichever way the store went.
TEST_F(Bus, SlotStoresReachEveryHook) {
  struct Case {
    const char *what;
    uint32_t address;
    std::function<void()> arrange;
    std::function<bool()> hook_seen;  // after a store of 0x5A5A5A5A
    std::function<void()> tidy;
  };
  static uint32_t flushed_at, slot_stores;
  const Case cases[] = {
      {"plain RAM", 0x801F0000, [] {}, [] { return psx_read_word(0x801F0000) == 0x5A5A5A5Au; }, [] {}},
      {"game text compared with its image", 0x80020000, [] {},
       [] { return (dirty_ram_text_modified_bitmap_word(0x20 >> 5) >> (0x20 & 31)) & 1; }, [] {}},
      {"kernel page", 0x80000400, [] {}, [] { return dirty_ram_is_dirty(0x400) != 0; }, [] {}},
      {"page the interpreter ran",
       0x801E0040,
       [] {
         // Each bitmap word covers 128 bytes of code, one bit per instruction. Bit 0 marks
         // 0x1E0000, and the store at 0x1E0040 falls in the same 128 bytes, so the whole word is
         // expected to become 0.
         interp_exec_pc_bitmap()[0x1E0000 >> 7] = 1;
         // Page 0x1E0 is number 480, which is bit 0 of word 15.
         interp_exec_page_bitmap()[0x1E0000 >> 17] |= 1u << ((0x1E0000 >> 12) & 31);
         // The bits were set directly in the bitmaps, so the store hooks for page 0x1E0 have to be
         // worked out again before the slot's direct RAM path can take account of them.
         memory_store_hooks_refresh(0x1E0, 0x1E0);
       },
       [] { return interp_exec_pc_bitmap()[0x1E0000 >> 7] == 0; }, [] {}},
      {"overlay-watched page", 0x801D0000, [] { overlay_watch_set_range(0x1D0000, 0x1000); },
       [] { return overlay_watch_pagegen_sum(0x1D0000, 0x1000) == 1; }, [] { overlay_watch_clear_range(0x1D0000, 0x1000); }},
      {"the logged word", 0x80079D44, [] {},
       [] { return memory_d44_ring().at(memory_d44_ring().total() - 1).new_value == 0x5A5A5A5Au; }, [] {}},
      {"isolated cache", 0x801F0010, [] { cpu_sr() |= 0x10000; },
       [] {
         // Isolation ends here and not in tidy, because the check itself needs RAM as the guest
         // normally sees it.
         cpu_sr() &= ~0x10000u;
         return psx_read_word(0x801F0010) == 0;
       },
       [] {}},
      {"last-store tracking", 0x801F0020, [] { memory_set_track_last_store(1); },
       [] { return memory_last_store().address == 0x801F0020u && memory_last_store().value == 0x5A5A5A5Au; },
       [] { memory_set_track_last_store(0); }},
      {"overlay flush hook", 0x801F0030,
       [] { memory_set_overlay_flush([](uint32_t address, uint32_t) { flushed_at = address; }); },
       [] { return flushed_at == 0x801F0030u; }, [] { memory_set_overlay_flush(nullptr); }},
      {"a slot of its own", 0x801F0040, [] { s_cpu->write_word = [](uint32_t, uint32_t) { slot_stores++; }; },
       [] { return slot_stores == 1 && psx_read_word(0x801F0040) == 0; }, [] { s_cpu->write_word = psx_write_word; }},
  };
  s_cpu = &cpu;
  for (const Case &c : cases) {
    c.arrange();
    // Taken after arrange, so the difference covers the store under test and nothing done while
    // preparing it.
    const uint64_t stores = g_guest_store_count;
    g_debug_last_store_pc = 0x80010000;
    psx_store_word(&cpu, c.address, 0x5A5A5A5A);
    EXPECT_TRUE(c.hook_seen()) << c.what;
    // A replaced slot takes the store before the bus sees it, so the bus's store count does not
    // move in that case.
    if (std::string(c.what) != "a slot of its own") {
      EXPECT_EQ(g_guest_store_count, stores + 1) << c.what;
    }
    c.tidy();
  }
  // Half and byte stores take the same way.
  psx_store_half(&cpu, 0x801F0050, 0x12345678);
  psx_store_byte(&cpu, 0x801F0053, 0xABCDEF99);
  // The half store leaves 78 56 at offsets 0 and 1 and the byte store puts 99 at offset 3. Offset
  // 2 was not written and stays 0, giving 0x99005678; the upper register bits are dropped.
  EXPECT_EQ(psx_read_word(0x801F0050), 0x99005678u);
}

// ---- store filters -------------------------------------------------------------------

class StoreFilters : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    // The filters depend on the active BIOS image and on the game-started flag, so both are set
    // here for the whole group.
    ASSERT_EQ(psx_bios_activate(&TestSCPH_psx_bios_backend), 1);
    segment_ledger_restore_game_started(1);
  }
  // Puts the SCPH-1001 BIOS's own code (its ROM word) at the storing PC's RAM copy.
  static void bios_code_at(uint32_t pc, uint32_t rom_offset) {
    uint32_t word = fixture_rom_word(rom_offset);
    // The mask drops the segment, so 0x80056EB4 and 0x00056EB4 name the same copy. The word goes
    // straight into host memory, past the bus and its filters.
    std::memcpy(memory_get_ram_ptr() + (pc & 0x1FFFFF), &word, 4);
  }
  // Stores `value` at `address` from `pc` over a different word; true when it landed.
  static bool lands(uint32_t pc, uint32_t address, uint32_t value = 0xC0DE) {
    g_debug_last_store_pc = 0;
    // Seeding with the inverse from PC 0, which no filter matches, makes the result clear: a
    // dropped store leaves ~value, which can never equal value.
    psx_write_word(address, ~value);
    g_debug_last_store_pc = pc;
    psx_write_word(address, value);
    return psx_read_word(address) == value;
  }
};

TEST_F(StoreFilters, FixedPcsNeverClearWordZero) {
  // The stored value is 0xC0DE, so the filter goes by PC and address and not by whether the store
  // would write zero. The neighbouring word at 4 stays writable from the same PCs.
  for (uint32_t pc : {0x80012434u, 0x800125ACu, 0xBFC04E90u, 0xBFC04EF0u, 0xBFC05164u, 0xBFC0D634u}) {
    EXPECT_FALSE(lands(pc, 0x80000000)) << std::hex << pc;
    EXPECT_TRUE(lands(pc, 0x80000004)) << std::hex << pc;
  }
  g_debug_last_store_pc = 0x80012434;
  psx_write_half(0x80000000, 0x77);  // only word stores are filtered
  EXPECT_EQ(psx_read_half(0x80000000), 0x77u);
}

TEST_F(StoreFilters, BiosCodePcsNeedTheirOwnCodeInRam) {
  // Each of these PCs runs from a copy 0x18000 above its ROM offset: 0x56EB4 - 0x3EEB4 = 0x18000,
  // and likewise for the other three.
  struct Case {
    uint32_t pc, rom;
  } cases[] = {{0x80056EB4, 0x3EEB4}, {0x800585E4, 0x405E4}, {0x80058788, 0x40788}, {0x80059C50, 0x41C50}};
  for (const Case &c : cases) {
    // RAM at the PC does not hold the BIOS word yet, so other code at the same address may store
    // freely. Once the word is in place, the same store is dropped.
    EXPECT_TRUE(lands(c.pc, 0x80000000)) << std::hex << c.pc;
    bios_code_at(c.pc, c.rom);
    EXPECT_FALSE(lands(c.pc, 0x80000000)) << std::hex << c.pc;
  }
  // This copy lies lower in RAM than in the ROM: 0x10A00 - 0xF00 = 0xFB00. Its PC is kept off the
  // word at 0xC, while the one at 0x10 stays writable.
  bios_code_at(0xF00, 0x10A00);
  EXPECT_FALSE(lands(0x00000F00, 0x8000000C));
  EXPECT_TRUE(lands(0x00000F00, 0x80000010));
}

TEST_F(StoreFilters, ApplyOnlyAfterTheGameStartedAndWithTheScph1001Image) {
  segment_ledger_restore_game_started(0);
  EXPECT_TRUE(lands(0x80012434, 0x80000000));
  segment_ledger_restore_game_started(1);
  EXPECT_FALSE(lands(0x80012434, 0x80000000));
  bios_code_at(0x80056EB4, 0x3EEB4);
  ASSERT_EQ(psx_bios_activate(&TestBIOS_psx_bios_backend), 1);
  // The matching word is still in RAM, so the change of active image alone turns this rule off.
  EXPECT_TRUE(lands(0x80056EB4, 0x80000000));
  EXPECT_FALSE(lands(0x80012434, 0x80000000));  // rule 2 holds for every image
}

TEST_F(StoreFilters, CardEventBlockStatusIsProtectedWhenAsked) {
  bios_code_at(0x1CE4, 0x117E4);
  const uint32_t evcb = 0x80040010;
  auto block = [&](uint32_t mode) {
    // PC 0 keeps the filter out of the way while the block is built; otherwise a PC left from the
    // previous round would still be set.
    g_debug_last_store_pc = 0;
    psx_write_word(evcb - 4, 0xF0000011);
    psx_write_word(evcb, 0x4000);
    psx_write_word(evcb + 4, mode);
    psx_write_word(evcb + 8, 0x2000);
  };
  {
    // This switch lives just for the inner block, so it is gone before the one that turns
    // protection on is made.
    MachineSwitch off(PSX_SW_GLORV_CARD_EVCB_PROTECT, "0");  // not asked for: the store lands
    block(0x4);
    g_debug_last_store_pc = 0x1CE4;
    psx_write_word(evcb, 0x2000);
    EXPECT_EQ(psx_read_word(evcb), 0x2000u);
  }
  MachineSwitch protect(PSX_SW_GLORV_CARD_EVCB_PROTECT, "1");
  for (uint32_t mode : {0x4u, 0x100u, 0x200u, 0x2000u, 0x8000u}) {
    block(mode);
    g_debug_last_store_pc = 0x1CE4;
    psx_write_word(evcb, 0x2000);
    // The store of 0x2000 is dropped and the status stays 0x4000. That takes the right PC with its
    // BIOS word in RAM, one of these modes and this very value; the cases below change the mode
    // and then the value, and the store lands.
    EXPECT_EQ(psx_read_word(evcb), 0x4000u) << "mode " << mode;
  }
  block(0x1);  // another mode word
  g_debug_last_store_pc = 0x1CE4;
  psx_write_word(evcb, 0x2000);
  EXPECT_EQ(psx_read_word(evcb), 0x2000u);
  block(0x4);  // another value
  g_debug_last_store_pc = 0x1CE4;
  psx_write_word(evcb, 0x1000);
  EXPECT_EQ(psx_read_word(evcb), 0x1000u);
}

// ---- BIOS image loading ------------------------------------------------------------

TEST(BiosImage, MissingFolderOrWrongSizeStopsWithTheMessage) {
  TempDir dir;
  std::string missing = dir.file("none.bin");
  // EXPECT_EXIT runs the call in a child process, so the exit does not end the test run. The
  // message is matched as a regular expression, which is why the size check below escapes its
  // parentheses.
  EXPECT_EXIT(memory_init(missing.c_str()), testing::ExitedWithCode(1),
              "FATAL: cannot open BIOS file: " + missing);
  EXPECT_EXIT(memory_init(dir.path().c_str()), testing::ExitedWithCode(1),
              "FATAL: cannot open BIOS file: " + dir.path());
  // One byte short, one byte over and empty: the size must be exactly 524288, with no padding or
  // cutting.
  for (size_t size : {size_t(524287), size_t(524289), size_t(0)}) {
    std::string path = dir.file("bios" + std::to_string(size) + ".bin");
    std::vector<uint8_t> bytes(size, 0xAA);
    std::string err;
    ASSERT_EQ(plat_write_file_atomic(path, bytes.data(), bytes.size(), &err), 1) << err;
    EXPECT_EXIT(memory_init(path.c_str()), testing::ExitedWithCode(1),
                "FATAL: BIOS file " + path + " is " + std::to_string(size) + " bytes \\(expected 524288\\)");
  }
}

TEST(BiosImage, UnreadableFileCannotBeOpened) {
  if (geteuid() == 0) GTEST_SKIP() << "file permissions do not bind root";
  TempDir dir;
  std::string path = dir.file("locked.bin");
  // The size is right, so the missing read permission is the one thing left that can stop the
  // load.
  std::vector<uint8_t> bytes(0x80000);
  std::string err;
  ASSERT_EQ(plat_write_file_atomic(path, bytes.data(), bytes.size(), &err), 1) << err;
  // The permissions go after the write, since the file has to be created with its full size first.
  chmod(path.c_str(), 0);
  EXPECT_EXIT(memory_init(path.c_str()), testing::ExitedWithCode(1), "FATAL: cannot open BIOS file");
}

// ---- guest TTY -------------------------------------------------------------------------

TEST(GuestTty, LinesGoToStandardErrorAndTheRingKeepsEverything) {
  psx_guest_tty_reset();
  testing::internal::CaptureStderr();
  for (const char *p = "hello\r\nworld\n"; *p; p++) psx_guest_tty_putchar(*p);
  // One character more than the 256 that fit on a line of output, so the line is split and the
  // last x gets a "tty: " prefix of its own.
  std::string long_line(257, 'x');
  for (char c : long_line) psx_guest_tty_putchar(c);
  psx_guest_tty_putchar('\n');
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "tty: hello\ntty: world\ntty: " + std::string(256, 'x') + "\ntty: x\n");

  char buf[8];
  uint64_t total = 0;
  EXPECT_EQ(psx_guest_tty_snapshot(buf, sizeof buf, &total), sizeof buf);
  // The carriage return is left out of the standard error text but still counts here: 13
  // characters from the first string, then 257 x's and a newline.
  EXPECT_EQ(total, 13u + 258u);
  // A short buffer receives the newest characters in their original order, without a terminating
  // zero, hence the explicit length.
  EXPECT_EQ(std::string(buf, 8), "xxxxxxx\n");
  // With a null buffer the call copies nothing and returns the count it would have given.
  EXPECT_EQ(psx_guest_tty_snapshot(nullptr, 5, nullptr), 5u);
  EXPECT_EQ(psx_guest_tty_snapshot(buf, 0, nullptr), 0u);
  psx_guest_tty_reset();
  EXPECT_EQ(psx_guest_tty_snapshot(buf, sizeof buf, &total), 0u);
  EXPECT_EQ(total, 0u);
}

TEST(GuestTty, RingKeepsTheNewest64KiB) {
  psx_guest_tty_reset();
  testing::internal::CaptureStderr();
  for (uint32_t i = 0; i < 70000; i++) psx_guest_tty_putchar(i % 10 == 9 ? '\n' : '0' + (char)(i % 10));
  testing::internal::GetCapturedStderr();
  // Larger than both the ring and the input, so the 65536 returned is the ring's limit and not the
  // buffer's.
  std::vector<char> all(100000);
  uint64_t total = 0;
  ASSERT_EQ(psx_guest_tty_snapshot(all.data(), all.size(), &total), 65536u);
  EXPECT_EQ(total, 70000u);
  // The first 70000 - 65536 = 4464 characters have been overwritten. The pattern repeats every 10,
  // so the oldest one left is '4', and the last one, number 69999, is a newline.
  EXPECT_EQ(all[0], '0' + (char)((70000 - 65536) % 10));
  EXPECT_EQ(all[65535], '\n');
  psx_guest_tty_reset();
}
