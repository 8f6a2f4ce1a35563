// The game executable's dispatch lookups over the tables its generated unit publishes:
// translated game functions by guest address (two array reads), and the identity of the
// generated code. The unit's overlay variants are overlay_static's.
#include "runtime/core/bios_registry.h"
#include "runtime/core/dirty_ram_tracking.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/game_compiled.h"
#include "runtime/core/hooks.h"
#include "runtime/core/ls_lockstep.h"
#include "runtime/core/memory.h"
#include "runtime/support/crc32.h"

// The installed hook records, read on hot paths: the references are fetched once.
static const PsxModHooks &s_mod_hooks = psx_hooks_mod();

static const PsxGameDispatchUnit *s_game = nullptr;

// The records that may run, by address (game_compiled.h): every dispatch of game text asks.
static PsxGameRunnable s_runnable[kPsxGameRunnableSlots];

void psx_game_dispatch_register(const PsxGameDispatchUnit *unit) {
  s_game = unit;
  // The remembered records and routes are the last unit's.
  for (PsxGameRunnable &slot : s_runnable) slot = PsxGameRunnable{};
  psx_dispatch_forget_game_routes();
  overlay_static_register(unit);
}

int psx_game_unit_linked() { return s_game != nullptr; }

uint32_t psx_game_codegen_identity() {
  static const PsxGameDispatchUnit *s_for_game = nullptr;
  static const PsxBiosBackend *s_for_bios = nullptr;
  static uint32_t s_identity = 0;
  static bool s_known = false;
  const PsxBiosBackend *bios = psx_bios_active_backend();
  if (s_known && s_for_game == s_game && s_for_bios == bios) return s_identity;
  uint32_t crc = 0xFFFFFFFFu;
  auto add = [&crc](const void *p, uint64_t n) { crc = crc32_update(crc, p, n); };
  if (s_game) {
    const uint32_t shape[] = {s_game->text_lo,        s_game->text_hi,         s_game->index_base,
                              s_game->index_count,    s_game->record_count,    s_game->range_count,
                              s_game->ov_entry_count, s_game->ov_variant_count};
    add(shape, sizeof shape);
    for (uint32_t i = 0; i < s_game->record_count; i++) {
      const PsxGameDispatchEntry &r = s_game->records[i];
      const uint32_t words[] = {r.address, r.resume, r.first_range, r.range_count};
      add(words, sizeof words);
    }
    if (s_game->ranges) add(s_game->ranges, (uint64_t)s_game->range_count * sizeof *s_game->ranges);
    for (uint32_t i = 0; s_game->ov_variants && i < s_game->ov_variant_count; i++)
      add(&s_game->ov_variants[i].expected_crc, sizeof(uint32_t));
  }
  if (bios) {
    add(&bios->image->crc32, sizeof(uint32_t));
    if (bios->kernel_bodies) add(bios->kernel_bodies, (uint64_t)bios->kernel_body_count * sizeof(PsxKernelBody));
  }
  s_for_game = s_game;
  s_for_bios = bios;
  s_identity = ~crc;
  s_known = true;
  return s_identity;
}

// The record of exactly this address (so only the KSEG0 form finds it).
static const PsxGameDispatchEntry *game_record(uint32_t address) {
  if (!s_game || !s_game->index || (address & 3)) return nullptr;
  uint32_t v = (address & 0x1FFFFFFF) - s_game->index_base;
  if ((uint64_t)v >= (uint64_t)s_game->index_count * 4) return nullptr;
  uint32_t i = s_game->index[v / 4];
  if (i == 0 || i > s_game->record_count) return nullptr;
  const PsxGameDispatchEntry *rec = &s_game->records[i - 1];
  return rec->address == address ? rec : nullptr;
}

// The record's code still equals the text it was translated from: 0 no, 1 yes, 2 yes
// until the code generation steps.
static int record_native_ok(const PsxGameDispatchEntry *rec) {
  if (!rec || rec->range_count == 0) return 0;
  if ((uint64_t)rec->first_range + rec->range_count > s_game->range_count) return 0;
  return dirty_ram_text_native_ok_ranges_from(&s_game->ranges[rec->first_range], rec->range_count);
}

int psx_game_address_in_text(uint32_t address) {
  if (!s_game) return 0;
  return ((address & 0x1FFF8000u) - s_game->text_lo) < s_game->text_hi - s_game->text_lo;
}

int psx_game_text_native_ok(uint32_t address) { return record_native_ok(game_record(address)) != 0; }

int psx_game_text_native_ok_full(uint32_t address) { return psx_game_text_native_ok(address); }

int psx_game_is_function_entry(uint32_t address) { return game_record(address) != nullptr; }

PsxGameRunnable *psx_game_runnable_slots() { return s_runnable; }

const PsxGameDispatchEntry *psx_game_runnable_find(uint32_t address) {
  const PsxGameDispatchEntry *rec = game_record(address);
  const int ok = record_native_ok(rec);
  if (ok == 2)
    s_runnable[(address >> 2) & (kPsxGameRunnableSlots - 1)] = PsxGameRunnable{address, dirty_ram_code_gen(), rec};
  return ok ? rec : nullptr;
}

void psx_game_run_record_compared(CPUState *cpu, uint32_t address, const PsxGameDispatchEntry *rec) {
  const int compared = ls_func_enter(cpu, address);
  psx_game_record_enter(cpu, address, rec);
  if (compared) ls_at_leader(address, cpu);  // the function's first leader
  psx_game_record_call(cpu, address, rec);
  if (compared) ls_func_exit(cpu, address, 1);
}

int psx_dispatch_game_compiled(CPUState *cpu, uint32_t address) {
  const PsxGameDispatchEntry *rec = psx_game_runnable(address);
  if (!rec) return 0;
  psx_game_run_record(cpu, address, rec);
  return 1;
}

// The hooks run outside the lockstep comparison: their bus accesses are not recorded and
// the compared segment starts from the registers they leave (a skipped one is dropped).
int psx_mod_function_entry_hook(CPUState *cpu, uint32_t entry) {
  if (!s_mod_hooks.function_entry) return 0;
  cpu->pc = entry;
  ls_suppress_begin();
  const int skipped = s_mod_hooks.function_entry(cpu, entry);
  ls_suppress_end();
  if (skipped) {
    ls_func_abandon();
    return 1;
  }
  cpu->pc = 0;
  ls_rebase_at_entry(entry, cpu);
  return 0;
}
