// A game-shaped unit written by hand in the generated form: game functions with a
// resume point, a conditional branch with a delay slot, DIV, a fall-through into the
// next function, and two statically translated overlay images with a function at the
// same address (one with a resume point), with the game and overlay dispatch tables.
//
// game  80015EC0 addiu sp,sp,-8 / sw ra,4(sp) / jal 80016000 / addiu a0,zero,5
//       80015ED0 lw ra,4(sp) / addiu sp,sp,8 / jr ra / nop
//       80016000 div a0,a1 / beq t1,zero,80016010 / addiu t1,zero,1
//       8001600C addiu v1,zero,0x11
//       80016010 mflo v0 / mfhi a2 / jr ra / nop
//       80016100 addiu s6,s6,1 / addiu s6,s6,2 / addiu s6,s6,3 / addiu s6,s6,4 (falls through)
//       80016110 addiu s7,zero,7 / jr ra / nop
// overlay image A (entry 80131000, resume point 80131010):
//       addiu sp,sp,-8 / sw ra,4(sp) / jal 80016000 / addiu s5,zero,0xA
//       lw ra,4(sp) / addiu sp,sp,8 / jr ra / nop
// overlay image B (entry 80131000): addiu s5,zero,0xB / jr ra / nop / nop
#include <cstring>
#include <vector>

#include "runtime/core/memory.h"
#include "runtime/disc/crc32.h"
#include "tests/core/core_fixture.h"

int fixture_defer_seen = 0;

// Game and overlay code is cached: one fetch per block start and per 16-byte line.
static bool slice_bail(CPUState *cpu, uint32_t block, uint32_t count) {
  return g_psx_precise_slice && psx_slice_block_impl(cpu, block, count, 0);
}

static void func_80015EC0(CPUState *cpu) {
  g_psx_cyc_bb_defer++;
  if (cpu->pc) {
    uint32_t resume = cpu->pc;
    cpu->pc = 0;
    if (resume == 0x80015ED0) goto b_80015ED0;
  }
  g_psx_last_fn_entry = 0x80015EC0;
  if (slice_bail(cpu, 0x80015EC0, 4)) return psx_fn_epilogue();
  psx_icache_fetch(cpu, 0x80015EC0);
  psx_cyc_step(cpu, 0x20000000);  // addiu sp, sp, -8
  cpu->gpr[29] -= 8;
  {
    uint32_t address = cpu->gpr[29] + 4;  // sw ra, 4(sp)
    if (address & 3) {
      psx_unaligned_access(cpu, address, 0x80015EC4);
      return psx_fn_epilogue();
    }
    psx_cyc_step(cpu, 0xA0000000);
    g_debug_last_store_pc = 0x80015EC4;
    cpu->write_word(address, cpu->gpr[31]);
  }
  psx_cyc_step(cpu, 0x80000000);  // jal 0x80016000
  cpu->gpr[31] = 0x80015ED0;
  psx_cyc_step(cpu, 0x00000010);  // addiu a0, zero, 5
  cpu->gpr[4] = 5;
  return psx_fn_exit(cpu, 0x80016000);
b_80015ED0:
  if (slice_bail(cpu, 0x80015ED0, 4)) return psx_fn_epilogue();
  psx_icache_fetch(cpu, 0x80015ED0);
  cpu->gpr[31] = psx_cyc_load_word(cpu, cpu->gpr[29] + 4, 31, 0x20000000);  // lw ra, 4(sp)
  psx_cyc_step(cpu, 0x20000000);  // addiu sp, sp, 8
  cpu->gpr[29] += 8;
  {
    uint32_t target = cpu->gpr[31];  // jr ra
    psx_cyc_step(cpu, 0x80000000);
    psx_cyc_step(cpu, 0);  // nop
    psx_fn_exit(cpu, target);
  }
}

static void func_80016000(CPUState *cpu) {
  g_psx_cyc_bb_defer++;
  cpu->pc = 0;  // no resume points: every entry starts at the entry
  g_psx_last_fn_entry = 0x80016000;
  if (slice_bail(cpu, 0x80016000, 3)) return psx_fn_epilogue();
  psx_icache_fetch(cpu, 0x80016000);
  psx_cyc_step(cpu, 0x00000030);  // div a0, a1
  psx_div(cpu, cpu->gpr[4], cpu->gpr[5]);
  {
    uint32_t t1 = cpu->gpr[9];  // beq t1, zero, 0x80016010: operands before the delay slot
    psx_cyc_step(cpu, 0x00000200);
    psx_cyc_step(cpu, 0x00000200);  // addiu t1, zero, 1
    cpu->gpr[9] = 1;
    psx_cyc_batch_flush();
    if (t1 == 0) {
      psx_check_interrupts_at(cpu, 0x80016010);
      goto b_80016010;
    }
    psx_check_interrupts_at(cpu, 0x8001600C);
  }
  if (slice_bail(cpu, 0x8001600C, 1)) return psx_fn_epilogue();
  psx_icache_fetch(cpu, 0x8001600C);
  psx_cyc_step(cpu, 0x00000008);  // addiu v1, zero, 0x11
  cpu->gpr[3] = 0x11;
b_80016010:
  if (slice_bail(cpu, 0x80016010, 4)) return psx_fn_epilogue();
  psx_icache_fetch(cpu, 0x80016010);
  psx_cyc_step(cpu, 0x00000004);  // mflo v0
  psx_muldiv_stall(cpu);
  cpu->gpr[2] = cpu->lo;
  psx_cyc_step(cpu, 0x00000040);  // mfhi a2
  psx_muldiv_stall(cpu);
  cpu->gpr[6] = cpu->hi;
  {
    uint32_t target = cpu->gpr[31];  // jr ra
    psx_cyc_step(cpu, 0x80000000);
    psx_cyc_step(cpu, 0);
    psx_fn_exit(cpu, target);
  }
}

static void func_80016110(CPUState *cpu) {
  g_psx_cyc_bb_defer++;
  cpu->pc = 0;
  g_psx_last_fn_entry = 0x80016110;
  fixture_defer_seen = g_psx_cyc_bb_defer;
  if (slice_bail(cpu, 0x80016110, 3)) return psx_fn_epilogue();
  psx_icache_fetch(cpu, 0x80016110);
  psx_cyc_step(cpu, 0x00800000);  // addiu s7, zero, 7
  cpu->gpr[23] = 7;
  uint32_t target = cpu->gpr[31];  // jr ra
  psx_cyc_step(cpu, 0x80000000);
  psx_cyc_step(cpu, 0);
  psx_fn_exit(cpu, target);
}

static void func_80016100(CPUState *cpu) {
  g_psx_cyc_bb_defer++;
  cpu->pc = 0;
  g_psx_last_fn_entry = 0x80016100;
  if (slice_bail(cpu, 0x80016100, 4)) return psx_fn_epilogue();
  psx_icache_fetch(cpu, 0x80016100);
  for (uint32_t k = 1; k <= 4; k++) {  // addiu s6, s6, k
    psx_cyc_step(cpu, 0x00400000);
    cpu->gpr[22] += k;
  }
  // Runs off the end into the next translated function.
  if (psx_game_text_native_ok(0x80016110)) func_80016110(cpu);
  else cpu->pc = 0x80016110;
  psx_fn_epilogue();
}

// ---- overlays --------------------------------------------------------------------

static void ov_00130000_0000000A_0000000A_func_80131000(CPUState *cpu) {
  g_psx_cyc_bb_defer++;
  if (cpu->pc) {
    uint32_t resume = cpu->pc;
    cpu->pc = 0;
    if (resume == 0x80131010) goto b_80131010;
    cpu->pc = resume;
    psx_native_bad_entry(cpu, 0x80131000, resume);
    return psx_fn_epilogue();
  }
  g_psx_last_fn_entry = 0x80131000;
  if (slice_bail(cpu, 0x80131000, 4)) return psx_fn_epilogue();
  psx_icache_fetch(cpu, 0x80131000);
  psx_cyc_step(cpu, 0x20000000);  // addiu sp, sp, -8
  cpu->gpr[29] -= 8;
  psx_cyc_step(cpu, 0xA0000000);  // sw ra, 4(sp)
  g_debug_last_store_pc = 0x80131004;
  cpu->write_word(cpu->gpr[29] + 4, cpu->gpr[31]);
  psx_cyc_step(cpu, 0x80000000);  // jal 0x80016000
  cpu->gpr[31] = 0x80131010;
  psx_cyc_step(cpu, 0x00200000);  // addiu s5, zero, 0xA
  cpu->gpr[21] = 0xA;
  return psx_fn_exit(cpu, 0x80016000);
b_80131010:
  if (slice_bail(cpu, 0x80131010, 4)) return psx_fn_epilogue();
  psx_icache_fetch(cpu, 0x80131010);
  cpu->gpr[31] = psx_cyc_load_word(cpu, cpu->gpr[29] + 4, 31, 0x20000000);  // lw ra, 4(sp)
  psx_cyc_step(cpu, 0x20000000);  // addiu sp, sp, 8
  cpu->gpr[29] += 8;
  {
    uint32_t target = cpu->gpr[31];  // jr ra
    psx_cyc_step(cpu, 0x80000000);
    psx_cyc_step(cpu, 0);
    psx_fn_exit(cpu, target);
  }
}

static void ov_00130000_0000000A_0000000A_func_80131010(CPUState *cpu) {
  cpu->pc = 0x80131010;
  ov_00130000_0000000A_0000000A_func_80131000(cpu);
}

static void ov_00130000_0000000B_0000000B_func_80131000(CPUState *cpu) {
  g_psx_cyc_bb_defer++;
  if (cpu->pc) {  // no resume points: any value is a bad entry, pc stays as it is
    psx_native_bad_entry(cpu, 0x80131000, cpu->pc);
    return psx_fn_epilogue();
  }
  g_psx_last_fn_entry = 0x80131000;
  if (slice_bail(cpu, 0x80131000, 4)) return psx_fn_epilogue();
  psx_icache_fetch(cpu, 0x80131000);
  psx_cyc_step(cpu, 0x00200000);  // addiu s5, zero, 0xB
  cpu->gpr[21] = 0xB;
  uint32_t target = cpu->gpr[31];  // jr ra
  psx_cyc_step(cpu, 0x80000000);
  psx_cyc_step(cpu, 0);
  psx_fn_exit(cpu, target);
}

static const uint32_t kOverlayA[] = {0x27BDFFF8, 0xAFBF0004, 0x0C005800, 0x2415000A,
                                     0x8FBF0004, 0x27BD0008, 0x03E00008, 0x00000000};
static const uint32_t kOverlayB[] = {0x2415000B, 0x03E00008, 0x00000000, 0x00000000};
static const PsxCodeRange psx_ov_static_ranges_00000[] = {{0x00131000, sizeof kOverlayA}};
static const PsxCodeRange psx_ov_static_ranges_00001[] = {{0x00131000, sizeof kOverlayB}};

// ---- tables --------------------------------------------------------------------------

static const PsxGameDispatchEntry k_psx_game_dispatch[] = {
    {0x80015EC0, 0, 0, 1, func_80015EC0},
    {0x80015ED0, 0x80015ED0, 0, 1, func_80015EC0},
    {0x80016000, 0, 1, 1, func_80016000},
    {0x80016100, 0, 2, 1, func_80016100},
    {0x80016110, 0, 3, 1, func_80016110},
};
static const PsxCodeRange k_psx_game_code_ranges[] = {
    {0x80015EC0, 0x20}, {0x80016000, 0x20}, {0x80016100, 0x10}, {0x80016110, 0x0C}};
static const uint32_t kIndexBase = 0x15EC0;
static const uint32_t kIndexCount = (0x16118 - kIndexBase) / 4 + 1;

static const PsxOverlayEntry psx_ov_entries[] = {{0x80131000, 0, 2}, {0x80131010, 2, 1}};

static const uint8_t *bytes_of(const uint32_t *words) { return reinterpret_cast<const uint8_t *>(words); }

const PsxGameDispatchUnit *fixture_game_unit() {
  static uint16_t index[kIndexCount];
  static uint32_t hash_addr[PSX_OV_HASH_SIZE], hash_idx[PSX_OV_HASH_SIZE];
  static PsxOverlayVariant variants[3];
  static PsxGameDispatchUnit unit;
  if (unit.index) return &unit;
  const uint32_t records = sizeof k_psx_game_dispatch / sizeof k_psx_game_dispatch[0];
  for (uint32_t i = 0; i < records; i++)
    index[((k_psx_game_dispatch[i].address & 0x1FFFFFFF) - kIndexBase) / 4] = (uint16_t)(i + 1);
  for (uint32_t e = 0; e < 2; e++) {
    uint32_t b = psx_ov_hash_bucket(psx_ov_entries[e].address);
    while (hash_addr[b]) b = (b + 1) & (PSX_OV_HASH_SIZE - 1);
    hash_addr[b] = psx_ov_entries[e].address;
    hash_idx[b] = e;
  }
  const uint32_t crc_a = crc32_compute(bytes_of(kOverlayA), sizeof kOverlayA);
  const uint32_t crc_b = crc32_compute(bytes_of(kOverlayB), sizeof kOverlayB);
  variants[0] = {psx_ov_static_ranges_00000, 1, crc_a, ov_00130000_0000000A_0000000A_func_80131000};
  variants[1] = {psx_ov_static_ranges_00001, 1, crc_b, ov_00130000_0000000B_0000000B_func_80131000};
  variants[2] = {psx_ov_static_ranges_00000, 1, crc_a, ov_00130000_0000000A_0000000A_func_80131010};
  unit = PsxGameDispatchUnit{0x10000,       0xD8000,  kIndexBase,      kIndexCount,
                             index,         k_psx_game_dispatch, records, k_psx_game_code_ranges,
                             4,             hash_addr, hash_idx,         psx_ov_entries,
                             2,             variants, 3};
  return &unit;
}

void fixture_load_overlay(char image) {
  uint8_t *ram = memory_get_ram_ptr() + 0x130000;
  std::memset(ram, 0, 0x2000);
  if (image == 'A') std::memcpy(ram + 0x1000, kOverlayA, sizeof kOverlayA);
  if (image == 'B') std::memcpy(ram + 0x1000, kOverlayB, sizeof kOverlayB);
}

PsxGenFn fixture_overlay_function(char image) {
  return image == 'A' ? ov_00130000_0000000A_0000000A_func_80131000 : ov_00130000_0000000B_0000000B_func_80131000;
}
