// The generated overlay tables and BIOS unit through the core's lookups: the overlay
// variant is chosen by the bytes in RAM, the BIOS dispatch table serves kernel, shell and
// ROM code with their resume points (every block among them), and the backend describes
// the ROM it came from.
#include <cstring>

#include "cg_ovl_decls.h"
#include "cg_rom_decls.h"
#include "runtime/core/bios_registry.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/memory.h"
#include "runtime/support/crc32.h"
#include "runtime/support/sha256.h"
#include "runtime/native/overlay_dispatch.h"
#include "tests/codegen/codegen_fixture.h"

static std::vector<uint8_t> overlay_image(const char *name) { return guest_program(name).image; }

TEST_F(TranslatedTest, OverlayVariantChosenByBytes) {
  GuestProgram p = guest_program("cg_ovl_main");
  load(p, cg_ovl_game_dispatch_unit());
  const uint32_t results = p.symbol("results");
  uint64_t checks, hits, misses, address_misses;

  poke(0x80100000u, overlay_image("cg_ovl_a"));
  run(p);
  EXPECT_EQ((int32_t)word(results), 31);       // twice(5) * 3 + 1
  EXPECT_EQ((int32_t)word(results + 4), -41);  // twice(-7) * 3 + 1
  psx_overlay_static_get_stats(&checks, &hits, &misses, &address_misses);
  EXPECT_EQ(hits, 4u);  // two entries and two resumes after the callback
  EXPECT_EQ(misses, 0u);

  // Image B at the same address: the variant that matched last (A) is tried first and
  // fails once per entry address; B then matches and is tried first from then on.
  poke(0x80100000u, overlay_image("cg_ovl_b"));
  run(p);
  EXPECT_EQ((int32_t)word(results), 1010);
  EXPECT_EQ((int32_t)word(results + 4), 986);
  psx_overlay_static_get_stats(&checks, &hits, &misses, &address_misses);
  EXPECT_EQ(hits, 8u);
  EXPECT_EQ(misses, 2u);
  EXPECT_EQ(checks, hits + misses);

  // Bytes that match neither image find no variant.
  std::vector<uint8_t> other = overlay_image("cg_ovl_a");
  other[8] ^= 0x40;
  poke(0x80100000u, other);
  EXPECT_EQ(psx_overlay_static_find_variant(0x80100000u), nullptr);
  EXPECT_EQ(psx_overlay_static_find_variant(0x00100000u), nullptr);
}

TEST_F(TranslatedTest, OverlayTablesAreHashedAsTheLookupProbes) {
  const PsxGameDispatchUnit *u = cg_ovl_game_dispatch_unit();
  ASSERT_EQ(u->ov_entry_count, 2u);  // the entry and the resume point after the callback
  EXPECT_EQ(psx_overlay_static_entry_count(), 0u);  // nothing registered yet
  load(guest_program("cg_ovl_main"), u);
  EXPECT_EQ(psx_overlay_static_entry_count(), 2u);
  for (uint32_t e = 0; e < u->ov_entry_count; e++) {
    const PsxOverlayEntry &entry = u->ov_entries[e];
    EXPECT_EQ(entry.variant_count, 2u);
    uint32_t b = psx_ov_hash_bucket(entry.address);
    while (u->ov_hash_addr[b] && u->ov_hash_addr[b] != entry.address) b = (b + 1) & (PSX_OV_HASH_SIZE - 1);
    EXPECT_EQ(u->ov_hash_addr[b], entry.address);
    EXPECT_EQ(u->ov_hash_idx[b], e);
    for (uint32_t v = entry.first_variant; v < entry.first_variant + entry.variant_count; v++) {
      const PsxOverlayVariant &var = u->ov_variants[v];
      ASSERT_EQ(var.range_count, 1u);
      EXPECT_EQ(var.ranges[0].address, 0x00100000u);  // physical
      // The expected CRC is that of the image bytes the function came from.
      std::vector<uint8_t> img = overlay_image(v == entry.first_variant ? "cg_ovl_a" : "cg_ovl_b");
      EXPECT_EQ(var.expected_crc, crc32_compute(img.data(), var.ranges[0].length));
    }
  }
}

// ---- the BIOS unit --------------------------------------------------------------------

static std::string hex_digest(const uint8_t d[32]) {
  char out[65];
  for (int i = 0; i < 32; i++) std::snprintf(out + 2 * i, 3, "%02x", d[i]);
  return out;
}

TEST_F(TranslatedTest, BiosImageDescriptor) {
  std::vector<uint8_t> rom = psx_test_read_file(test_rom_path());
  ASSERT_EQ(rom.size(), 0x80000u);
  const PsxBiosImage &img = psx_bios_active_image();
  EXPECT_EQ(img.kbless_ram_lo, 0x500u);
  EXPECT_EQ(img.kbless_ram_hi, 0x4BA0u);
  EXPECT_EQ(img.kbless_rom_off, 0x1E4D4u);
  EXPECT_EQ(img.shell_entry_phys, 0x30000u);
  EXPECT_EQ(img.deliver_event_ret, 0u);
  EXPECT_EQ(img.size, 0x80000u);
  EXPECT_EQ(img.crc32, crc32_compute(rom.data(), rom.size()));
  EXPECT_EQ(img.image_wordsum, memory_get_bios_checksum());
  uint8_t digest[32];
  psx_sha256_compute(rom.data(), rom.size(), digest);
  EXPECT_EQ(std::string(img.sha256), hex_digest(digest));
  EXPECT_STREQ(img.image_id, "VARNTESTROM");
  EXPECT_EQ(img.bundled, 1u);
  EXPECT_EQ(psx_bios_find("VARNTESTROM"), &VarnTestROM_psx_bios_backend);
}

TEST_F(TranslatedTest, BiosRunsRomKernelAndShellCode) {
  cpu.gpr[29] = 0x801FFF00u;
  cpu.gpr[31] = 0x80001000u;
  psx_dispatch_call(&cpu, 0xBFC00000u, 0x80001000u);
  EXPECT_EQ(cpu.pc, 0u);
  EXPECT_EQ(cpu.gpr[16], 0x11u);   // ROM code resumed after the kernel call
  EXPECT_EQ(cpu.gpr[17], 0x111u);  // the kernel resumed (by ROM address) after the shell call
  EXPECT_EQ(cpu.gpr[18], 0x22u);   // the shell, dispatched under its ROM address
  EXPECT_EQ(cpu.gpr[19], 0x33u);
  EXPECT_EQ(cpu.gpr[29], 0x801FFF00u);
  EXPECT_EQ(g_psx_cyc_bb_defer, 0);
  // The kernel copy is in RAM; the BIOS call vector at 0xA0 reaches a kernel routine
  // listed only in the ROM's call table.
  std::vector<uint8_t> rom = psx_test_read_file(test_rom_path());
  EXPECT_EQ(std::memcmp(memory_get_ram_ptr() + 0x500, rom.data() + 0x1E4D4, 16), 0);
  cpu.gpr[31] = 0x80001000u;
  psx_dispatch_call(&cpu, 0xA0u, 0x80001000u);
  EXPECT_EQ(cpu.gpr[20], 0x44u);
  EXPECT_GE(cpu.gpr[8], 0x500u);
  EXPECT_LT(cpu.gpr[8], 0x4BA0u);
}

// Interrupt checks name the blocks their code goes on at, and a state saved there resumes
// through the dispatcher: the ROM's copy loop entered at its loop head runs the words
// left and returns.
TEST_F(TranslatedTest, BiosResumesAtABlockItsChecksName) {
  const std::vector<uint8_t> rom = psx_test_read_file(test_rom_path());
  uint32_t loop = 0;  // rom_copy's loop head: lw t3, 0(a0)
  for (uint32_t off = 0; off + 4 <= rom.size() && !loop; off += 4) {
    uint32_t w;
    std::memcpy(&w, rom.data() + off, 4);
    if (w == 0x8C8B0000u) loop = 0xBFC00000u + off;
  }
  ASSERT_NE(loop, 0u);
  std::memset(memory_get_ram_ptr() + 0x2000, 0, 16);
  cpu.gpr[4] = 0xBFC00100u;  // the call table's two words
  cpu.gpr[5] = 0x80002000u;
  cpu.gpr[6] = 8;
  cpu.gpr[29] = 0x801FFF00u;
  cpu.gpr[31] = 0x80001000u;
  psx_dispatch_call(&cpu, loop, 0x80001000u);
  EXPECT_EQ(cpu.pc, 0u);
  EXPECT_EQ(cpu.gpr[6], 0u);
  EXPECT_EQ(cpu.gpr[5], 0x80002008u);
  EXPECT_EQ(std::memcmp(memory_get_ram_ptr() + 0x2000, rom.data() + 0x100, 8), 0);
  EXPECT_EQ(g_psx_cyc_bb_defer, 0);
}

TEST_F(TranslatedTest, KernelBodiesAndPatchRanges) {
  ASSERT_GE(psx_bios_kernel_tables().body_count, 4u);  // k_main, its resume point, k_a0, k_b0
  for (uint32_t i = 0; i < psx_bios_kernel_tables().body_count; i++) {
    const PsxKernelBody &b = psx_bios_kernel_tables().bodies[i];
    if (i) {
      EXPECT_LT(psx_bios_kernel_tables().bodies[i - 1].entry, b.entry);
    }
    EXPECT_LE(b.start, b.entry);
    EXPECT_LT(b.entry, b.end);
    EXPECT_GE(b.start, 0x500u);
    EXPECT_LE(b.end, 0x4BA0u);
  }
  // k_main at 0x500 and its resume point share one body.
  EXPECT_EQ(psx_bios_kernel_tables().bodies[0].entry, 0x500u);
  EXPECT_EQ(psx_bios_kernel_tables().bodies[1].start, 0x500u);
  EXPECT_EQ(psx_bios_kernel_tables().bodies[1].end, psx_bios_kernel_tables().bodies[0].end);
  ASSERT_EQ(psx_bios_kernel_tables().patch_range_count, 1u);
  EXPECT_EQ(psx_bios_kernel_tables().patch_ranges[0].start, 0x520u);
  EXPECT_EQ(psx_bios_kernel_tables().patch_ranges[0].end, 0x524u);
}

// An overlay function resumed at an address that is none of its blocks reports it and
// returns with pc unchanged, without running guest code.
TEST_F(TranslatedTest, OverlayFunctionRefusesABadResume) {
  const PsxGameDispatchUnit *u = cg_ovl_game_dispatch_unit();
  load(guest_program("cg_ovl_main"), u);
  poke(0x80100000u, overlay_image("cg_ovl_a"));
  const PsxOverlayVariant &entry = u->ov_variants[u->ov_entries[0].first_variant];
  g_native_bad_entry = 0;
  cpu.gpr[2] = 0x1234;
  cpu.pc = 0x80100004u;  // inside the function, but no block starts there
  entry.function(&cpu);
  EXPECT_EQ(cpu.pc, 0x80100004u);
  EXPECT_EQ(g_native_bad_entry, 1);
  EXPECT_EQ(g_native_bad_entry_owner, 0x80100000u);
  EXPECT_EQ(g_native_bad_entry_address, 0x80100004u);
  EXPECT_EQ(cpu.gpr[2], 0x1234u);
  EXPECT_EQ(g_psx_cyc_bb_defer, 0);
}
